// The background sprite loads of sprite_add_ext: one job per load, read or
// downloaded and decoded off the main thread, then finished on the main
// thread once a frame, which posts the image-load event (60) with
// {"filename", "id", "http_status", "status"}. Job lookups and changes
// from other threads go through the manager's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TPE;

enum SpriteLoadState : int32_t {
    SPRITELOAD_LOADING = 0,
    SPRITELOAD_DECODED = 6,
    SPRITELOAD_LOAD_FAILED = 13,
    SPRITELOAD_DECODE_FAILED = 14,
};

struct SpriteLoadJob {
    int32_t id = -1;
    std::string fileName;
    int32_t spriteIndex = -1;
    int32_t frames = 1;
    int32_t originX = 0, originY = 0;
    bool prefetch = false;
    uint8_t* data = nullptr;  // the file's bytes (engine allocator)
    int32_t dataSize = 0;
    int32_t width = 0, height = 0;
    std::vector<TPE*> entries;  // one trimmed entry per frame
    float boxLeft = 0, boxRight = 0, boxTop = 0, boxBottom = 0;
    uint8_t* pixels = nullptr;  // the decoded image, kept for the upload
    bool keepPixels = true;
    int32_t httpStatus = 0;
    bool spriteDeleted = false;
    // A decode reads `data` until it reports: the job stays until then.
    bool decoding = false;
    bool orphaned = false;  // left by an ended game: finished without an event
    std::atomic<int32_t> state{SPRITELOAD_LOADING};

    ~SpriteLoadJob();
};

// What the manager asks of the sprites above it.
struct TextureLoadHooks {
    // Whether the sprite slot still holds a sprite. Unfilled: never.
    bool (*spriteExists)(int32_t index) = nullptr;
    // Fills the sprite from a decoded job. Unfilled: false.
    bool (*finish)(SpriteLoadJob* job) = nullptr;
};
TextureLoadHooks& TextureLoad_Hooks();

namespace TextureLoadManager {
std::recursive_mutex& Lock();
// Takes the job over; its id from now on.
int32_t ProcessJob(SpriteLoadJob* job);
// Under the lock: the job, or null when it is gone.
SpriteLoadJob* FindJob(int32_t id);
// Under the lock: the sprite's loads end with status -2.
void MarkSpriteDeleted(int32_t spriteIndex);
// Main thread, once a frame: finished jobs are completed and their events posted.
void Step();
// Game end: every job dropped without an event.
void Clear();
int32_t JobCount();
}  // namespace TextureLoadManager

// Posts event 60 with the payload of a sprite load.
void SpriteLoad_PostEvent(const char* fileName, int32_t id, int32_t httpStatus, int32_t status);

// Fills the asynchronous step's hook and the game end's clean-up.
void TextureLoadManager_Install();
