// The texture request's state machine: one page of a dynamic group found
// in the save area or beside the game, read (on a job when stepped a frame
// at a time), decoded on a job when it should become resident, and made
// into the page's native texture on the main thread.
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoad.h"
#include "gfx/TextureLoadManagerInternal.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "platform/FileAsync.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>

namespace TextureLoadManager {
namespace {

// Drives a TextureRequest through its TEXREQ states, each step doing one state's work and storing
// the next. ProcessTextureRequest either takes a single step, leaving the request queued for later
// ones, or loops to TEXREQ_FINISHED in one call. On the queued route, OnFileFetched and
// OnImageDecoded find the request by id and move it out of its waiting state. The queues'
// recursive lock covers both steps and callbacks, so a callback may also arrive inside the call
// that started it. The data and pixels buffers belong to the request until a step swaps them out
// or its destructor frees them.
constexpr uint32_t kRawBlock = 0x5CA1AB13;
constexpr size_t kMaxFileName = 259;

// The id travels through the callback's user pointer instead of the request's address, so a result
// arriving after the request was deleted finds no match rather than a dangling pointer.
void* AsUser(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }
int32_t IdOf(void* user) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(user)); }

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t U24(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

// A borrowed native belongs to a placeholder page, so a page showing one still counts as not
// loaded.
bool Loaded(const TexturePage* page) { return page->native && !page->borrowed; }

std::string PageFileName(const TexturePage* page, int32_t textureId)
{
    char name[kMaxFileName + 1];
    const TextureGroup* group = GR_TextureGroup_Get(page->group);
    if (!group) {
        snprintf(name, sizeof name, "texture_%d.qztex", page->fileIndex);
        return name;
    }
    if (group->loadType == TEXGROUP_RUNTIME) {
        // The id's position in the group picks the name at the same position; a position past the
        // last name gives an empty string.
        const auto at = std::find(group->textures.begin(), group->textures.end(), textureId);
        const auto k = static_cast<size_t>(at - group->textures.begin());
        return k < group->fileNames.size() ? group->fileNames[k].substr(0, kMaxFileName) : std::string();
    }
    // Directory "tex", name "level", file number 3 and extension ".png" give "tex/level_3.png".
    if (!group->directory.empty()) {
        snprintf(name, sizeof name, "%s/%s_%d%s", group->directory.c_str(), group->name.c_str(), page->fileNumber,
                 group->extension.c_str());
    } else {
        snprintf(name, sizeof name, "%s_%d%s", group->name.c_str(), page->fileNumber, group->extension.c_str());
    }
    return name;
}

void FileFetched(uint8_t* data, int32_t size, void* user) { OnFileFetched(data, size, IdOf(user)); }
void ImageDecoded(uint8_t* pixels, int32_t width, int32_t height, void* user)
{
    OnImageDecoded(pixels, width, height, IdOf(user));
}

void FreeData(TextureRequest* r)
{
    MemoryManager::Free(r->data.exchange(nullptr));
    r->dataSize = 0;
}

void FreePixels(TextureRequest* r) { MemoryManager::Free(r->pixels.exchange(nullptr)); }

int32_t AfterLoaded(const TextureRequest* r) { return r->prepare ? TEXREQ_PREPARE : TEXREQ_LOADED; }

// A page loaded by another route meanwhile: the request's data go.
bool AlreadyLoaded(TextureRequest* r)
{
    if (!Loaded(r->page)) return false;
    FreeData(r);
    FreePixels(r);
    r->state = AfterLoaded(r);
    return true;
}

// The checks states 3, 5 and 6 begin with; true when the state was decided.
bool Settled(TextureRequest* r)
{
    // Cancellation is tested first, so a cancelled request drops its buffers even when its page
    // has loaded meanwhile. AlreadyLoaded does its own clean-up and state change, which is why its
    // branch is empty.
    if (r->cancelled) {
        FreeData(r);
        FreePixels(r);
        r->state = TEXREQ_CANCELLED;
    } else if (!r->page) {
        r->state = TEXREQ_BAD_ID;
    } else if (AlreadyLoaded(r)) {
    } else if (!r->data.load()) {
        r->state = TEXREQ_NO_FILE;
    } else {
        return false;
    }
    return true;
}

void FindFile(TextureRequest* r, bool oneStep)
{
    if (r->cancelled) return void(r->state = TEXREQ_CANCELLED);
    if (!r->page) return void(r->state = TEXREQ_BAD_ID);
    if (Loaded(r->page)) return void(r->state = AfterLoaded(r));
    r->fileName = PageFileName(r->page, r->textureId);
    std::string path;
    int32_t size = 0;
    uint8_t* data = nullptr;
    const char* name = r->fileName.c_str();
    // A copy in the save area wins, and it is read whole here even when stepping; only the other
    // route waits in TEXREQ_READING.
    if (File_ResolveSavePath(path, name) == 0 && File_ExistsAtPath(path)) {
        data = File_LoadWhole(path, &size);
    } else {
        // A run-time group keeps its files' resolved paths.
        if (name[0] == '/') path = name;
        else if (File_ResolveBundlePath(path, name) != 0) path.clear();
        if (oneStep) {
            // Without a job manager the read completes inside the call.
            r->state = TEXREQ_READING;
            // The waiting state has to be set by now, since OnFileFetched frees bytes meant for a
            // request that is not in TEXREQ_READING.
            if (path.empty() || !File_LoadWholeAsync(path, FileFetched, AsUser(r->id))) r->state = TEXREQ_NO_FILE;
            return;
        }
        if (!path.empty()) data = File_LoadWhole(path, &size);
    }
    if (!data || size <= 0) {
        MemoryManager::Free(data);
        return void(r->state = TEXREQ_NO_FILE);
    }
    r->data = data;
    r->dataSize = size;
    r->state = oneStep && r->prepare ? TEXREQ_START_DECODE : TEXREQ_CREATE;
}

// Judges by the leading bytes alone: kinds 1 to 4 may go to a decode job, 5 is a raw block with
// its own path in CreatePageTexture, and -1 covers the rest, including data shorter than four
// bytes.
int32_t DecodeKind(const uint8_t* p, int32_t size)
{
    if (size < 4) return -1;
    if (p[0] == 0x89 && p[1] == 0x50 && p[2] == 0x4E && p[3] == 0x47) return 1;
    if (U32(p) == 0x716F6966 || U32(p) == 0x716F7A32) return 2;
    if (memcmp(p, "GIF8", 4) == 0) return 3;
    if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return 4;
    if (U32(p) == kRawBlock) return 5;
    return -1;
}

void StartDecode(TextureRequest* r, bool oneStep)
{
    if (Settled(r)) return;
    r->decodeKind = DecodeKind(r->data, r->dataSize);
    auto decode = Texture_DecoderHooks().decodeAsync;
    // Run to completion, the image is decoded when its device texture is made.
    if (oneStep && r->decodeKind >= 1 && r->decodeKind <= 4 && decode) {
        // The state is set before the job starts because OnImageDecoded refuses a result in
        // another state. The request keeps its data meanwhile, as CreatePageTexture needs them
        // afterwards. A refused job falls through to TEXREQ_CREATE.
        r->state = TEXREQ_DECODING;
        if (decode(r->data, r->dataSize, ImageDecoded, AsUser(r->id))) return;
    }
    r->state = TEXREQ_CREATE;
}

// A raw block (taken over): its size in the header, its bytes the texels.
NativeTexture* CreateFromRawBlock(uint8_t* data, int32_t size)
{
    NativeTexture* native = nullptr;
    // Width sits in bytes 7 to 9 and height in 10 to 12, hence the 13 bytes needed; width bytes 0,
    // 1, 0 read as 256. Shorter data leave both at 0, which the next test refuses.
    const int32_t w = size >= 13 ? static_cast<int32_t>(U24(data + 7)) : 0;
    const int32_t h = size >= 13 ? static_cast<int32_t>(U24(data + 10)) : 0;
    if (w > 0 && h > 0 && w <= kTextureHardCap && h <= kTextureHardCap)
        native = Graphics::CreateTextureFromPixels(data, size, w, h, nullptr, TEXFORMAT_UNKNOWN_DDS, TEXCREATE_RAW_COPY);
    MemoryManager::Free(data);
    return native;
}

// A data-file page's file whose image has another size than the page's
// record is refused, as an image inside the data file is. A record without
// a size (the page stands 1 x 1 then) takes any size.
bool UnlikeRecord(const TexturePage* page, const NativeTexture* native)
{
    if (page->fileIndex < 0 || (page->width == 1 && page->height == 1)) return false;
    if (native->width == page->width && native->height == page->height) return false;
    TXTR_ReportUnlikeRecord(page->fileIndex, native->width, native->height, page->width, page->height);
    return true;
}

// The page's own native texture from the request's data (taken over).
bool CreatePageTexture(TextureRequest* r)
{
    const int32_t size = r->dataSize;
    uint8_t* data = r->data.exchange(nullptr);
    NativeTexture* native = nullptr;
    // A request run to completion goes from finding its file straight to TEXREQ_CREATE, without
    // StartDecode setting decodeKind, so the first four bytes are tested here too.
    if (r->decodeKind == 5 || (size >= 4 && U32(data) == kRawBlock)) {
        native = CreateFromRawBlock(data, size);
    } else {
        native = Graphics::CreateTextureFromImage(data, size, nullptr, true);
        if (native) native->ownsData = true;
        else MemoryManager::Free(data);
    }
    if (!native) return false;
    // The size is checked before it is narrowed to the page's 16-bit fields and before
    // page->native is set, so a refused image leaves the page's texture and size as they were.
    if (native->width <= 0 || native->height <= 0 || native->width > kTextureHardCap || native->height > kTextureHardCap ||
        UnlikeRecord(r->page, native)) {
        Graphics::FreeTexture(native);
        return false;
    }
    if (Queues().settings.debugMessages > 0)
        g_OutputConsole.Output("Loaded texture - %s - %d(%08x)\n", r->fileName.c_str(), size, static_cast<uint32_t>(size));
    native->textureId = r->textureId;
    TexturePage* page = r->page;
    page->native = native;
    page->borrowed = 0;
    page->width = page->actualWidth = static_cast<int16_t>(native->width);
    page->height = page->actualHeight = static_cast<int16_t>(native->height);
    page->texelWidth = 1.0f / static_cast<float>(native->width);
    page->texelHeight = 1.0f / static_cast<float>(native->height);
    return true;
}

void Create(TextureRequest* r)
{
    if (Settled(r)) return;
    r->state = CreatePageTexture(r) ? AfterLoaded(r) : TEXREQ_DECODE_FAILED;
}

void Decoded(TextureRequest* r)
{
    if (Settled(r)) return;
    const int32_t w = r->width, h = r->height;
    if (!CreatePageTexture(r)) {
        FreePixels(r);
        return void(r->state = TEXREQ_DECODE_FAILED);
    }
    uint8_t* pixels = r->pixels.exchange(nullptr);
    // Decoded pixels go up only when their size matches the native's; otherwise they are dropped,
    // and the encoded data serve when the device texture is needed. Mode -1 asks for no generated
    // mip levels.
    if (w == r->page->native->width && h == r->page->native->height)
        Graphics::PrepareTexture(r->page->native, true, -1, pixels, w, h);
    MemoryManager::Free(pixels);
    r->state = TEXREQ_LOADED;
}

void Prepare(TextureRequest* r)
{
    if (r->cancelled) return void(r->state = TEXREQ_CANCELLED);
    if (r->page && Loaded(r->page)) Graphics::PrepareTexture(r->page->native);
    r->state = TEXREQ_LOADED;
}

// The end states: the group's status is taken again.
bool Finish(TextureRequest* r, bool ok)
{
    if (r->page) {
        const int32_t state = r->state;
        // loadFailed keeps GR_Texture_CheckReady from starting the same load again. A cancelled
        // request does not set it, so its page can still be asked for later.
        if (state == TEXREQ_NO_FILE || state == TEXREQ_DECODE_FAILED) r->page->loadFailed = -1;
        GR_TextureGroup_UpdateStatus(r->page->group);
    }
    r->state = TEXREQ_FINISHED;
    return ok;
}

}  // namespace

bool StepTextureRequest(TextureRequest* r, bool oneStep)
{
    switch (r->state.load()) {
    case TEXREQ_NEW:
        r->page = GR_Texture_Entry(r->textureId);
        r->state = r->page ? TEXREQ_FIND_FILE : TEXREQ_BAD_ID;
        // Only stepped requests join the queue, and they do so before a callback could look for
        // them by id; one run to completion stays with its caller.
        if (oneStep) Queues().textures.push_back(r);
        return true;
    case TEXREQ_FIND_FILE: FindFile(r, oneStep); return true;
    case TEXREQ_START_DECODE: StartDecode(r, oneStep); return true;
    case TEXREQ_CREATE:
    case TEXREQ_DECODED:
        // With uploadsLeft at 2, two requests pass and the third keeps its state to try again. The
        // count goes on falling below zero, so it has to be set afresh before more can pass.
        if (oneStep && Queues().uploadsLeft-- <= 0) return true;  // the next frame's
        r->state == TEXREQ_CREATE ? Create(r) : Decoded(r);
        return true;
    case TEXREQ_PREPARE: Prepare(r); return true;
    case TEXREQ_LOADED: return Finish(r, true);
    case TEXREQ_CANCELLED: return Finish(r, r->page != nullptr);
    case TEXREQ_BAD_ID:
    case TEXREQ_NO_FILE:
    case TEXREQ_DECODE_FAILED:
    case TEXREQ_FAILED: return Finish(r, false);
    default: return true;  // reading, decoding, finished: waiting or done
    }
}

bool ProcessTextureRequest(TextureRequest* request, bool oneStep)
{
    std::lock_guard<std::recursive_mutex> lock(Queues().lock);
    if (oneStep) return StepTextureRequest(request, true);
    // Both waiting states are entered only with oneStep, so a new request run this way never waits
    // and the loop ends. The last step is Finish, whose answer is returned.
    bool ok = true;
    while (request->state != TEXREQ_FINISHED) ok = StepTextureRequest(request, false);
    return ok;
}

TextureRequest* NewTextureRequest(int32_t textureId, bool prepare)
{
    auto* r = new TextureRequest();
    std::lock_guard<std::recursive_mutex> lock(Queues().lock);
    r->id = NextId(&Queues().nextTexture);
    r->textureId = textureId;
    r->prepare = prepare;
    return r;
}

TextureRequest* FindTextureRequest(int32_t requestId)
{
    std::lock_guard<std::recursive_mutex> lock(Queues().lock);
    for (TextureRequest* r : Queues().textures)
        if (r->id == requestId) return r;
    return nullptr;
}

TextureRequest* FindTextureRequestFor(int32_t textureId, bool prepare)
{
    // The prepare flag must match too, and finished requests are passed over so that a page can be
    // loaded anew.
    std::lock_guard<std::recursive_mutex> lock(Queues().lock);
    for (TextureRequest* r : Queues().textures)
        if (r->textureId == textureId && r->prepare == prepare && r->state != TEXREQ_FINISHED) return r;
    return nullptr;
}

void OnFileFetched(uint8_t* data, int32_t size, int32_t requestId)
{
    std::lock_guard<std::recursive_mutex> lock(Queues().lock);
    TextureRequest* r = FindTextureRequest(requestId);
    // Bytes for a request that is gone would otherwise be lost.
    if (!r || r->state != TEXREQ_READING) return MemoryManager::Free(data);
    if (data && size > 0) {
        r->data = data;
        r->dataSize = size;
        r->state = r->prepare ? TEXREQ_START_DECODE : TEXREQ_CREATE;
        return;
    }
    MemoryManager::Free(data);
    r->state = TEXREQ_NO_FILE;
}

void OnImageDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId)
{
    std::lock_guard<std::recursive_mutex> lock(Queues().lock);
    // While decodes are held, results are parked before the request is looked up, so it stays in
    // TEXREQ_DECODING and is judged only on release.
    if (Queues().holdDecodes) return Queues().held.push_back({pixels, width, height, requestId});
    TextureRequest* r = FindTextureRequest(requestId);
    if (!r || r->state != TEXREQ_DECODING) return MemoryManager::Free(pixels);
    if (!pixels) return void(r->state = TEXREQ_DECODE_FAILED);
    r->pixels = pixels;
    r->width = width;
    r->height = height;
    r->state = TEXREQ_DECODED;
}

void HoldDecodes(bool hold)
{
    std::vector<HeldDecode> held;
    {
        std::lock_guard<std::recursive_mutex> lock(Queues().lock);
        Queues().holdDecodes = hold;
        if (hold) return;
        // The list is moved out with holdDecodes already false, so the replay reaches the requests
        // instead of growing the list being walked.
        held.swap(Queues().held);
    }
    for (const HeldDecode& d : held) OnImageDecoded(d.pixels, d.width, d.height, d.requestId);
}

int32_t HeldDecodeCount()
{
    std::lock_guard<std::recursive_mutex> lock(Queues().lock);
    return static_cast<int32_t>(Queues().held.size());
}

}  // namespace TextureLoadManager

TextureRequest::~TextureRequest()
{
    MemoryManager::Free(data.load());
    MemoryManager::Free(pixels.load());
}
