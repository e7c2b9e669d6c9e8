// The texture table: one entry per texture id, the data file's pages and
// those made at run time, and the registry of live page entries that every
// script texture handle is checked against.
#include "gfx/TextureTable.h"

#include "core/Error.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/gl/GLBackend.h"
#include "startup/WadFile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <unordered_set>
#include <utility>
#include <vector>

float g_DrawDepth = 0.0f;

namespace {

// Pages come from blocks that never move or shrink: a game declaring many
// pages costs no allocation a page, and a table cleared for the next game
// takes the same pages again.
class PageBlocks {
public:
    TexturePage* Take()
    {
        if (m_used == m_blocks.size() * kPagesPerBlock) m_blocks.push_back(std::make_unique<TexturePage[]>(kPagesPerBlock));
        TexturePage* page = &m_blocks[m_used / kPagesPerBlock][m_used % kPagesPerBlock];
        ++m_used;
        return page;
    }
    void Rewind() { m_used = 0; }
    // Each page taken since the last rewind.
    template <typename Visit>
    void ForEachTaken(Visit visit)
    {
        for (size_t i = 0; i < m_used; ++i) visit(&m_blocks[i / kPagesPerBlock][i % kPagesPerBlock]);
    }

private:
    static constexpr size_t kPagesPerBlock = 256;
    std::vector<std::unique_ptr<TexturePage[]>> m_blocks;
    size_t m_used = 0;
};

PageBlocks g_pages;

// One slot of the table. A page declared by its seed gets its entry when
// something first touches it: a game declaring many pages pays at load only
// for the seeds.
struct Slot {
    TexturePage* page = nullptr;  // null while only seeded
    int32_t group = -1;           // the seeded page's
    uint8_t onDemand = 0;         // the seeded page's
    uint8_t listed = 0;           // on the free list
};

// Makes elements of a plain type without clearing them: space grown for
// seeds is written by the caller before it is read.
template <typename T>
struct Uncleared : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Uncleared<U>;
    };
    Uncleared() = default;
    template <typename U>
    Uncleared(const Uncleared<U>&)
    {
    }
    template <typename U>
    void construct(U* at)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

std::vector<Slot> g_table;
// The seed of each slot, beside the table so that a run of seeds is read
// from the file straight into it; read only while the slot has no entry.
// Longer than the table only between GR_Texture_SeedSpace and the
// GR_Texture_AddSpaceSeeds that follows it.
std::vector<TexturePageSeed, Uncleared<TexturePageSeed>> g_seeds;
// Released slots, lowest id on top (a min-heap), each listed once: the next
// slot is the lowest free one without scanning the table.
std::vector<int32_t> g_freeIds;
std::unordered_set<const TPE*> g_liveEntries;

// A seed's logical size: the record's when it has one, 1 x 1 otherwise.
void SeedSize(const TexturePageSeed& seed, int16_t* width, int16_t* height)
{
    const bool sized = seed.width > 0 && seed.height > 0;
    *width = sized ? seed.width : 1;
    *height = sized ? seed.height : 1;
}

// The entry a seed stands for: a data-file page in use without its image.
void FillFromSeed(TexturePage* page, const Slot& slot, const TexturePageSeed& seed)
{
    *page = TexturePage();
    page->inUse = 1;
    SeedSize(seed, &page->width, &page->height);
    page->actualWidth = page->width;
    page->actualHeight = page->height;
    page->texelWidth = 1.0f / static_cast<float>(page->width);
    page->texelHeight = 1.0f / static_cast<float>(page->height);
    page->fileIndex = seed.fileIndex;
    page->mipLevels = seed.mipLevels;
    page->fileNumber = seed.fileNumber;
    page->group = slot.group;
    page->onDemand = slot.onDemand;
}

TexturePage* Page(int32_t id)
{
    Slot& slot = g_table[static_cast<size_t>(id)];
    if (!slot.page) {
        slot.page = g_pages.Take();
        FillFromSeed(slot.page, slot, g_seeds[static_cast<size_t>(id)]);
    }
    return slot.page;
}

TexturePage* InUse(int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(g_table.size())) return nullptr;
    TexturePage* page = Page(id);
    return page->inUse ? page : nullptr;
}

void FillFromNative(TexturePage* page, int32_t width, int32_t height)
{
    page->width = static_cast<int16_t>(std::min(width, 32767));
    page->height = static_cast<int16_t>(std::min(height, 32767));
    const NativeTexture* n = page->native;
    page->actualWidth = static_cast<int16_t>(std::min(n ? n->width : width, 32767));
    page->actualHeight = static_cast<int16_t>(std::min(n ? n->height : height, 32767));
    page->texelWidth = page->actualWidth > 0 ? 1.0f / page->actualWidth : 1.0f;
    page->texelHeight = page->actualHeight > 0 ? 1.0f / page->actualHeight : 1.0f;
}

int32_t Adopt(NativeTexture* native, int32_t width, int32_t height)
{
    const int32_t id = GR_Texture_AllocSlot();
    TexturePage* page = Page(id);
    page->native = native;
    page->inUse = 1;
    native->textureId = id;
    FillFromNative(page, width, height);
    return id;
}

// The data file's fallback image, when it is ready, as the placeholder.
TexturePage* FallbackPage()
{
    const WadEmbeddedImage* image = g_WadFile.fallbackTexture;
    if (!image || !image->tpe || !Wad_Contains(image->tpe, sizeof(TPE))) return nullptr;
    int16_t page;
    memcpy(&page, image->tpe + offsetof(TPE, texturePage), sizeof page);
    if (!GR_Texture_CheckReady(page, false, true, false, false)) return nullptr;
    return InUse(page);
}

}  // namespace

int32_t GR_Texture_TableSize() { return static_cast<int32_t>(g_table.size()); }

TexturePage* GR_Texture_Entry(int32_t id)
{
    if (id < 0 || id >= static_cast<int32_t>(g_table.size())) return nullptr;
    return Page(id);
}

namespace {

// The lowest released slot that is still free, or -1 when the next one is
// a new one at the end.
int32_t TakeFreeSlot()
{
    while (!g_freeIds.empty()) {
        std::pop_heap(g_freeIds.begin(), g_freeIds.end(), std::greater<>());
        const int32_t id = g_freeIds.back();
        g_freeIds.pop_back();
        g_table[static_cast<size_t>(id)].listed = 0;
        if (!Page(id)->inUse) return id;
    }
    return -1;
}


// The lowest free slot, or a new one at the end (without its entry yet).
int32_t TakeSlot()
{
    const int32_t id = TakeFreeSlot();
    if (id >= 0) return id;
    g_table.emplace_back();
    g_seeds.emplace_back();
    return static_cast<int32_t>(g_table.size() - 1);
}

}  // namespace

int32_t GR_Texture_AllocSlot()
{
    const int32_t id = TakeSlot();
    TexturePage* page = Page(id);
    *page = TexturePage();
    page->fileIndex = -1;
    page->group = -1;
    return id;
}

TexturePageSeed* GR_Texture_SeedSpace(size_t count)
{
    g_seeds.resize(g_table.size() + count);
    return g_seeds.data() + g_table.size();
}

void GR_Texture_AddSpaceSeeds(size_t count, int32_t* ids)
{
    const size_t base = g_table.size();
    TexturePageSeed* space = g_seeds.data() + base;
    size_t i = 0;
    for (int32_t id; i < count && (id = TakeFreeSlot()) >= 0; ++i) {
        // A reused slot already has its entry: it takes the seed at once.
        Slot& slot = g_table[static_cast<size_t>(id)];
        g_seeds[static_cast<size_t>(id)] = space[i];
        slot.group = -1;
        slot.onDemand = 0;
        FillFromSeed(slot.page, slot, space[i]);
        ids[i] = id;
    }
    // The rest take new slots at the end, their seeds moved down over those reused.
    if (i) std::copy(space + i, space + count, space);
    g_table.resize(base + (count - i));
    g_seeds.resize(g_table.size());
    std::iota(ids + i, ids + count, static_cast<int32_t>(base));
}

void GR_Texture_SetGroup(const int32_t* ids, size_t count, int32_t group, bool onDemand)
{
    for (size_t i = 0; i < count; ++i) {
        Slot& slot = g_table[static_cast<size_t>(ids[i])];
        (slot.page ? slot.page->group : slot.group) = group;
        (slot.page ? slot.page->onDemand : slot.onDemand) = onDemand;
    }
}

bool GR_Texture_LogicalSize(int32_t id, int32_t* width, int32_t* height)
{
    if (id < 0 || id >= static_cast<int32_t>(g_table.size())) return false;
    const Slot& slot = g_table[static_cast<size_t>(id)];
    int16_t w = 0, h = 0;
    if (slot.page) {
        w = slot.page->width;
        h = slot.page->height;
    } else {
        SeedSize(g_seeds[static_cast<size_t>(id)], &w, &h);
    }
    *width = w;
    *height = h;
    return true;
}

int32_t GR_Texture_Adopt(NativeTexture* native, int32_t width, int32_t height) { return Adopt(native, width, height); }

int32_t GR_Texture_Create(int32_t width, int32_t height, bool renderTarget, int32_t format)
{
    uint32_t flags = renderTarget ? static_cast<uint32_t>(TEXCREATE_TARGET) : 0u;
    if (renderTarget && (format == 7 || format == TEXFORMAT_DEPTH)) flags |= TEXCREATE_DEPTH;
    NativeTexture* native = Graphics::CreateTexture(width, height, 0, flags, format);
    return Adopt(native, width, height);
}

int32_t GR_Texture_CreateFromImage(const void* data, int32_t size)
{
    NativeTexture* native = Graphics::CreateTextureFromImage(data, size, nullptr, true);
    if (!native) return -1;
    return Adopt(native, native->width, native->height);
}

int32_t GR_Texture_CreateFromMemory(int32_t width, int32_t height, const void* data, int32_t size, int32_t format,
                                    uint32_t flags)
{
    const int64_t raw = Graphics::LevelBytes(format, width, height);
    NativeTexture* native = nullptr;
    if (size == raw || (flags & TEXCREATE_RAW_COPY)) {
        native = Graphics::CreateTextureFromPixels(data, size, width, height, nullptr, format, flags);
    } else {
        native = Graphics::CreateTextureFromImage(data, size, nullptr, !(flags & 0x1));
    }
    if (!native) return -1;
    return Adopt(native, width, height);
}

int32_t GR_Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* bitmap)
{
    std::vector<uint32_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = 0xFFFFFFu | static_cast<uint32_t>(bitmap[i]) << 24;
    const int32_t id = GR_Texture_Create(width, height, false, TEXFORMAT_RGBA8);
    TexturePage* page = GR_Texture_Get(id, false, true, true, true);
    if (!page || !Graphics::CopySurface(page->native, width, height, rgba.data(),
                                        static_cast<int32_t>(rgba.size() * 4), TEXFORMAT_RGBA8)) {
        GR_Texture_Free(id);
        return -1;
    }
    return id;
}

int32_t GR_Texture_AddFromChunk(const void* data, int32_t size, uint32_t flags)
{
    const int32_t id = GR_Texture_AllocSlot();
    TexturePage* page = Page(id);
    page->inUse = 1;
    page->width = page->height = page->actualWidth = page->actualHeight = 1;
    page->texelWidth = page->texelHeight = 1.0f;
    if (!data) return id;
    page->native = Graphics::CreateTextureFromImage(data, size, nullptr, !(flags & 0x1));
    if (page->native) {
        page->native->textureId = id;
        FillFromNative(page, page->native->width, page->native->height);
    }
    return id;
}

void GR_Texture_ClearTable()
{
    // Only the slots something touched have an entry, each a page taken.
    g_pages.ForEachTaken([](TexturePage* page) {
        if (page->native && !page->borrowed) Graphics::FreeTexture(page->native);
    });
    g_table.clear();
    g_seeds.clear();
    g_pages.Rewind();
    g_freeIds.clear();
}

void GR_Texture_ReleaseSlot(int32_t id)
{
    TexturePage* page = GR_Texture_Entry(id);
    if (!page) return;
    page->inUse = 0;
    Slot& slot = g_table[static_cast<size_t>(id)];
    if (slot.listed) return;
    slot.listed = 1;
    g_freeIds.push_back(id);
    std::push_heap(g_freeIds.begin(), g_freeIds.end(), std::greater<>());
}

void GR_Texture_Free(int32_t id)
{
    TexturePage* page = GR_Texture_Entry(id);
    if (!page) return;
    if (page->native && !page->borrowed) {
        Graphics::FreeTexture(page->native);
        page->native = nullptr;
    }
    if (page->fileIndex == -1) GR_Texture_ReleaseSlot(id);
}

bool GR_Texture_FormatSupported(int32_t format)
{
    if (!GR_HasDevice()) return format >= 6 && format <= 15 && format != 7 && format != 8 && format != 11;
    return GL_FormatRenderable(format);
}

namespace {

bool Ready(const TexturePage* page) { return page->native && !page->borrowed; }

// Runs a new request queued or to completion; a completed one is freed here.
template <typename Request, typename Process>
void Run(Request* request, bool synchronous, Process process)
{
    const bool queued = TextureLoadManager::Config().asynchronous && !synchronous;
    process(request, queued);
    if (!queued) delete request;
}

// May start loading the page (or its whole group); true when the group is loaded.
bool StartLoad(int32_t id, const TexturePage* page, bool force, bool synchronous, bool wholeGroup)
{
    if (!force && !page->onDemand && !TextureLoadManager::Config().automatic) return false;
    const TextureGroup* group = GR_TextureGroup_Get(page->group);
    if (wholeGroup && group && group->loadType == TEXGROUP_DYNAMIC) {
        if (group->loaded) return true;
        if (TextureLoadManager::FindGroupRequest(page->group, 1) != -1) return false;
        Run(TextureLoadManager::NewGroupRequest(page->group, true), synchronous, TextureLoadManager::ProcessGroupRequest);
        return false;
    }
    if (Ready(page) || TextureLoadManager::FindTextureRequestFor(id, true)) return false;
    Run(TextureLoadManager::NewTextureRequest(id, true), synchronous, TextureLoadManager::ProcessTextureRequest);
    return false;
}

// The loading sprite's first page, then the data file's fallback image.
TexturePage* Placeholder()
{
    auto first = TextureLoad_Hooks().spriteFirstTexture;
    const int32_t sprite = TextureLoadManager::Config().loadingSprite;
    const int32_t loading = sprite >= 0 && first ? first(sprite) : -1;
    if (loading >= 0 && GR_Texture_CheckReady(loading, true, true, false, false)) {
        TexturePage* page = InUse(loading);
        if (page && Ready(page)) return page;
    }
    return FallbackPage();
}

}  // namespace

bool GR_Texture_CheckReady(int32_t id, bool answerAnyway, bool force, bool synchronous, bool wholeGroup)
{
    const TexturePage* page = InUse(id);
    if (!page) return false;
    // Pages without image data (dynamic groups) load here on first use.
    if (!Ready(page) && page->fileIndex != -1 && !page->loadFailed && StartLoad(id, page, force, synchronous, wholeGroup)) return true;
    return answerAnyway || Ready(page);
}

TexturePage* GR_Texture_Get(int32_t id, bool answerAnyway, bool force, bool synchronous, bool wholeGroup)
{
    TexturePage* page = InUse(id);
    if (!page) return nullptr;
    if (GR_Texture_CheckReady(id, answerAnyway, force, synchronous, wholeGroup)) return page;
    TexturePage* placeholder = Placeholder();
    if (!placeholder || placeholder == page) return nullptr;
    page->borrowed = 1;
    page->native = placeholder->native;
    return page;
}

NativeTexture* GR_Texture_GetNative(int32_t id)
{
    const TexturePage* page = GR_Texture_Get(id, false, false, false, true);
    return page && !page->borrowed ? page->native : nullptr;
}

void TPE_Register(TPE* entry)
{
    if (entry) g_liveEntries.insert(entry);
}

void TPE_Unregister(TPE* entry) { g_liveEntries.erase(entry); }

bool TPE_IsLive(const TPE* entry) { return entry && g_liveEntries.count(entry) != 0; }


bool GR_Texture_ResolveHandle(int64_t handle, int32_t* textureId, const TPE** entry)
{
    *textureId = -1;
    *entry = nullptr;
    if (handle == -1) return false;
    if (handle >= 0 && handle < GR_Texture_TableSize()) {
        if (!InUse(static_cast<int32_t>(handle))) return false;
        *textureId = static_cast<int32_t>(handle);
        return true;
    }
    // Anything else is trusted as a page entry only when it is one.
    const auto* candidate = reinterpret_cast<const TPE*>(static_cast<uintptr_t>(handle));
    if (!TPE_IsLive(candidate)) return false;
    *entry = candidate;
    return true;
}
