// The game-wide values scripts see as score, lives, health and their
// display, reset at every game start. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct GameValues {
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showLives = false;
    bool showHealth = false;
    bool scoreDisplayAssigned = false;  // show_score was assigned (kept in saves)
    std::string captionScore;
    std::string captionLives;
    std::string captionHealth = "Health: ";
    int32_t transitionKind = 0;
    bool drawEventEnabled = true;  // draw_enable_drawevent: rooms draw and frames are shown
};
extern GameValues g_GameValues;

// Score 0, lives -1, health 100, the shown values and the captions.
void Game_ResetGlobals();

class CInstance;
struct RValue;
// The index-th instance of the running room's active list as an instance
// reference (the instance_id variable); no instance when out of range.
bool GV_InstanceId(CInstance* self, int32_t index, RValue* out);
