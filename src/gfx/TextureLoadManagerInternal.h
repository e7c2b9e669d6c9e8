// The load manager's queues, for its own files only.
#pragma once

#include "gfx/TextureLoadManager.h"

#include <vector>

namespace TextureLoadManager {

struct HeldDecode {
    uint8_t* pixels;
    int32_t width, height, requestId;
};

struct State {
    std::recursive_mutex lock;
    std::vector<TextureRequest*> textures;
    std::vector<SpriteLoadJob*> jobs;
    std::vector<TextureGroupRequest*> groups;
    int32_t nextTexture = 0, nextGroup = 0, nextJob = 0;
    Settings settings;
    // Page textures made (and uploaded) in the frame step still allowed: a
    // group's pages finishing together spread over a few frames.
    int32_t uploadsLeft = 0;
    bool holdDecodes = false;
    std::vector<HeldDecode> held;
};
State& Queues();

// The next value of an id counter, restarting at 0 instead of going negative.
int32_t NextId(int32_t* counter);

// One step of a texture request; false when it failed.
bool StepTextureRequest(TextureRequest* request, bool oneStep);

}  // namespace TextureLoadManager
