// The texture load manager brings pages that are not inside the data file
// into memory and onto the device (pages of dynamic texture groups, read
// beside the game or from the save area, decoded on jobs and uploaded on
// the main thread) and carries the background sprite loads of sprite_add,
// which end with the image-load event (60) {"filename", "id",
// "http_status", "status"}. Work sits in three queues, each a small state
// machine advanced one step a frame by Update (or run to completion at once
// in synchronous mode). Worker completions find their record by id under
// the lock and write its state and data atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TPE;
struct TexturePage;

// --- Texture requests: one page to load ----------------------------------------------
enum TextureRequestState : int32_t {
    TEXREQ_NEW = 0,
    TEXREQ_FIND_FILE = 1,
    TEXREQ_READING = 2,
    TEXREQ_START_DECODE = 3,
    TEXREQ_DECODING = 4,
    TEXREQ_CREATE = 5,
    TEXREQ_DECODED = 6,
    TEXREQ_PREPARE = 7,
    TEXREQ_LOADED = 8,
    TEXREQ_CANCELLED = 9,
    TEXREQ_FINISHED = 10,
    TEXREQ_BAD_ID = 11,
    TEXREQ_NO_FILE = 12,
    TEXREQ_DECODE_FAILED = 13,
    TEXREQ_FAILED = 14,
};

struct TextureRequest {
    int32_t id = -1;
    int32_t textureId = -1;
    bool prepare = false;
    std::string fileName;
    std::atomic<uint8_t*> data{nullptr};  // the file's bytes (engine allocator)
    std::atomic<int32_t> dataSize{0};
    std::atomic<uint8_t*> pixels{nullptr};  // decoded RGBA (engine allocator)
    std::atomic<int32_t> width{0}, height{0};
    int32_t decodeKind = -1;  // 1 PNG, 2 qoif, 3 GIF, 4 JPEG, 5 raw block
    std::atomic<int32_t> state{TEXREQ_NEW};
    bool cancelled = false;
    TexturePage* page = nullptr;

    ~TextureRequest();
};

// --- Group requests: every page of one group --------------------------------------------
enum GroupRequestState : int32_t {
    GROUPREQ_NEW = 0,
    GROUPREQ_WAITING = 1,
    GROUPREQ_LOADED = 2,
    GROUPREQ_CANCELLED = 3,
    GROUPREQ_FINISHED = 4,
    GROUPREQ_BAD_GROUP = 5,
    GROUPREQ_PAGE_FAILED = 6,
};

struct TextureGroupRequest {
    int32_t id = -1;
    int32_t group = -1;
    bool prefetch = false;
    std::atomic<int32_t> state{GROUPREQ_NEW};
    bool cancelled = false;
};

// --- Sprite load jobs: sprite_add of a file or URL ----------------------------------------
enum SpriteLoadState : int32_t {
    SPRITELOAD_NEW = 0,
    SPRITELOAD_FETCHING = 1,     // the main file is read or downloaded and decoded
    SPRITELOAD_ATLAS_PAGES = 2,  // a skeleton's atlas pages are read
    SPRITELOAD_PAGE_WAIT = 3,
    SPRITELOAD_PAGE_DECODE = 4,
    SPRITELOAD_PAGE_DECODING = 5,
    SPRITELOAD_BUILD = 6,        // the sprite is filled from the result
    SPRITELOAD_DONE = 7,
    SPRITELOAD_DELETED = 8,      // the sprite went before the load ended
    SPRITELOAD_CANCELLED = 9,
    SPRITELOAD_REPORTED = 10,
    SPRITELOAD_FINISHED = 11,
    SPRITELOAD_NO_SPRITE = 12,   // no skeleton, no pages or no sprite
    SPRITELOAD_LOAD_FAILED = 13,
    SPRITELOAD_DECODE_FAILED = 14,
    SPRITELOAD_BUILD_FAILED = 15,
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
    int32_t httpStatus = 200;
    // A skeleton's atlas pages (filled by the skeleton code).
    void* skeleton = nullptr;
    // The folder of the skeleton's files and its two texts while they are
    // read (engine allocator); pagesOutstanding counts the texts first.
    std::string directory;
    std::atomic<uint8_t*> atlasText{nullptr}, jsonText{nullptr};
    std::atomic<int32_t> atlasLength{0}, jsonLength{0};
    std::vector<std::string> pageNames;
    std::vector<uint8_t*> pageData;
    std::vector<int32_t> pageSizes;
    std::vector<uint8_t*> pagePixels;
    std::vector<int32_t> pageWidths, pageHeights;
    std::atomic<int32_t> pagesOutstanding{0};
    // A decode reads `data` until it reports: the job stays until then.
    bool decoding = false;
    bool cancelled = false;   // left by an ended game: finished without an event
    bool failed = false;      // its sprite was deleted: status -2
    bool handedOver = false;  // the sprite owns what the job read
    std::atomic<int32_t> state{SPRITELOAD_NEW};

    ~SpriteLoadJob();
};

// What the manager asks of the sprites above it.
struct TextureLoadHooks {
    // Whether the sprite slot still holds a sprite. Unfilled: never.
    bool (*spriteExists)(int32_t index) = nullptr;
    // Fills the sprite from a decoded job. Unfilled: false.
    bool (*finish)(SpriteLoadJob* job) = nullptr;
    // The texture id of a sprite's first frame, or -1 (the loading
    // placeholder). Unfilled: -1.
    int32_t (*spriteFirstTexture)(int32_t index) = nullptr;
};
TextureLoadHooks& TextureLoad_Hooks();

// One page of a skeleton load job, handed to a page read or decode on the
// heap; the completion frees it.
struct SkeletonPageRef {
    int32_t jobId;
    int32_t page;
};

// The skeleton code's part of a skeleton sprite's load (its atlas pages).
// Unfilled: no job has a skeleton, and one that asks for its pages ends
// with status -3.
struct SkeletonLoadHooks {
    // The job's atlas page names are in job->pageNames.
    bool (*hasSkeleton)(const SpriteLoadJob* job) = nullptr;
    // Completion of a page read (user data: a SkeletonPageRef).
    void (*onPageRead)(uint8_t* data, int32_t size, void* user) = nullptr;
    // A job body (argument: the job id) that waits for the page reads and
    // moves the job on.
    void (*waitPageReads)(void* jobId) = nullptr;
    // Starts the decode of one fetched page as a job holding `token`
    // (user data: a SkeletonPageRef); false when it did not start.
    bool (*decodePage)(const uint8_t* data, int32_t size, void* user, int32_t token) = nullptr;
    // A job body that waits for the decode token and moves the job to 6.
    void (*waitPageDecodes)(void* jobId) = nullptr;
    // Frees a skeleton the job still holds when it goes (main thread).
    void (*freeSkeleton)(void* skeleton) = nullptr;
};
SkeletonLoadHooks& Skeleton_LoadHooks();

namespace TextureLoadManager {
std::recursive_mutex& Lock();
// Settings (main thread).
struct Settings {
    bool automatic = true;     // pages load on first use
    bool debugDisplay = false;
    bool asynchronous = true;  // requests queue and advance once a frame
    int32_t loadingSprite = -1;
    int32_t debugMessages = 0;  // texture_debug_messages
};
Settings& Config();

// Frame step: one step of every request and job; the finished ones go.
void Update();

// Processes a request: appended and stepped once when oneStep, else run to
// completion (the caller then frees it). True when it ended well.
bool ProcessTextureRequest(TextureRequest* request, bool oneStep);
bool ProcessGroupRequest(TextureGroupRequest* request, bool oneStep);
// New records with their next id.
TextureRequest* NewTextureRequest(int32_t textureId, bool prepare);
TextureGroupRequest* NewGroupRequest(int32_t group, bool prefetch);

// Under the lock.
TextureRequest* FindTextureRequest(int32_t requestId);
// The pending request of a texture with that prepare byte, or null.
TextureRequest* FindTextureRequestFor(int32_t textureId, bool prepare);
// Request id of a pending group request (prefetch byte, or any), or -1.
int32_t FindGroupRequest(int32_t group, int32_t prefetch);
void CancelGroupRequest(int32_t group);
// Cancels every texture request of the id and every group request of its group.
void CancelTexture(int32_t textureId);

bool LoadGroup(int32_t group, bool prefetch, bool oneStep);
bool UnloadGroup(int32_t group);

// Worker completions.
void OnFileFetched(uint8_t* data, int32_t size, int32_t requestId);
void OnImageDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId);

// Sprite jobs: takes the job over (state 0 -> 1); its id from now on.
int32_t ProcessJob(SpriteLoadJob* job);
// Under the lock: the job, or null when it is gone.
SpriteLoadJob* FindRequest(int32_t id);
// Under the lock: the sprite's loads end with status -2.
void MarkSpriteDeleted(int32_t spriteIndex);

// Game end: everything queued is cancelled and dropped.
void Clear();
int32_t JobCount();
int32_t TextureRequestCount();
int32_t GroupRequestCount();

// Tests: while held, finished decodes wait; released, they are delivered.
void HoldDecodes(bool hold);
int32_t HeldDecodeCount();
}  // namespace TextureLoadManager

// Posts event 60 with the payload of a sprite load.
void SpriteLoad_PostEvent(const char* fileName, int32_t id, int32_t httpStatus, int32_t status);

// Fills the asynchronous step's hook and the game end's clean-up.
void TextureLoadManager_Install();
