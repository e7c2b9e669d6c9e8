// The parts of a game save that writing, reading and checking share: the
// save's marker, the header and the views. For the world's save files only.
#pragma once

#include "world/SaveStream.h"

#include <cstdint>
#include <string>

struct CRoom;
struct CView;

constexpr int32_t kSaveMarker = 854;

// The header's values as a save holds them.
struct SaveHeader {
    int32_t room = -1;
    int32_t pendingRoom = -1;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false, scoreDisplayAssigned = false;
    std::string captionScore;
    int32_t lives = 0;
    bool showLives = false;
    std::string captionLives;
    double health = 0;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursorSprite = -1;
    int32_t drawnFrames = 0;
    bool drawEventEnabled = true;
};

void Save_WriteHeader(SaveWriter& w);
// False unless the marker is there (or when the header is cut short).
bool Save_ReadHeader(SaveReader& r, SaveHeader* header);
// All but the room index, which the rooms' reading sets.
void Save_ApplyHeader(const SaveHeader& header);
void Save_WriteView(SaveWriter& w, const CView& view);
void Save_ReadView(SaveReader& r, CView* view);
// The offset of the first damage of the save from the buffer's position,
// or -1 when every section is whole. Leaves the position where it was.
int32_t Save_FindDamage(IBuffer* buffer);
