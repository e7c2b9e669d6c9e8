// The one rollback game the program can hold: the part of its record the
// rollback variables read, with the reset that tearing a game down
// applies. Sessions, players and inputs come with the netcode. Main thread.
#pragma once

#include <cstdint>
#include <string>

class CScriptObject;

struct RollbackGame {
    bool running = false;
    int64_t currentFrame = 0;
    int64_t eventId = 0;
    CScriptObject* eventParam = nullptr;  // the last event's parameter struct; none before the first
    std::string apiHost = "rollback.invalid";
};
extern RollbackGame g_RollbackGame;

// Back to the idle state; options and the API host are kept.
void Rollback_Reset();
// The text after the first "=" of the first command-line token (after the
// program's own path) that starts with the name and holds a "="; "" when
// none does.
std::string Rollback_GetLaunchParameter(const char* name);
// "https://" and the launch parameter api_env, else the stored host.
std::string Rollback_ApiServer();

// The rollback variables.
void Rollback_Install();
