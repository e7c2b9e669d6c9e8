// The texture pages (TXTR) and page entries (TPAG) of the game data file.
// Pages keep their image data where it lies in the file and are decoded
// when first drawn. Every offset, length and page number is checked: a
// record outside the file fails the load naming it, an entry outside its
// page is clipped to it.
#include "gfx/TextureLoad.h"

#include "core/DebugConsole.h"
#include "gfx/Texture.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureTable.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kPageRecord = 28;

// The page entries of the TPAG chunk last loaded (registered as live).
std::vector<TPE*> g_fileEntries;
// The texture id of each data-file page of the TXTR chunk last loaded.
std::vector<int32_t> g_pageIds;

void ForgetFileEntries()
{
    for (TPE* e : g_fileEntries) TPE_Unregister(e);
    g_fileEntries.clear();
}

bool TPAG_Load(const WadChunk& chunk)
{
    ForgetFileEntries();
    g_pageIds.clear();
    g_WadFile.texturePages = nullptr;
    if (!chunk.Need(0, 4, "the page entry count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    if (!chunk.Need(4, 4ull * count, "the page entry list")) return false;
    g_fileEntries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4ull * i);
        uint8_t* at = offset ? Wad_At(offset, sizeof(TPE)) : nullptr;
        if (!at) return Wad_Fail("Damaged game file: chunk TPAG, page entry %u: offset %u lies outside the file\n", i, offset);
        // Entries are read in place as 16-bit fields.
        if (offset % alignof(TPE)) return Wad_Fail("Damaged game file: chunk TPAG, page entry %u: offset %u is odd\n", i, offset);
        auto* entry = reinterpret_cast<TPE*>(at);
        g_fileEntries.push_back(entry);
        TPE_Register(entry);
    }
    g_WadFile.texturePages = chunk.data;
    return true;
}

// Checks the records of pages [first, end) up to the first one with image
// data or outside the file, taking each one's fields as its seed (seeds[k]
// for page first + k): a page whose image is not in the file is known by its
// record until it is first used. Returns the page it stopped at.
uint32_t ReadSeeds(const uint8_t* list, uint32_t first, uint32_t end, TexturePageSeed* seeds)
{
    // The image in locals (the seeds' stores could otherwise alias it); a
    // record lies inside it when 0 < offset <= last, one unsigned test.
    const uint8_t* const image = g_WadFile.image;
    const uint64_t last = g_WadFile.size >= kPageRecord ? g_WadFile.size - kPageRecord : 0;
    uint32_t i = first;
    for (; i < end; ++i) {
        const uint32_t offset = Wad_ReadU32(list + 4ull * i);
        if (offset - 1ull >= last) break;
        const uint8_t* r = image + offset;
        if (Wad_ReadU32(r + 24)) break;
        TexturePageSeed& seed = seeds[i - first];
        seed.fileIndex = static_cast<int32_t>(i);
        seed.width = static_cast<int16_t>(Wad_ReadU32(r + 12));
        seed.height = static_cast<int16_t>(Wad_ReadU32(r + 16));
        seed.mipLevels = static_cast<int32_t>(Wad_ReadU32(r + 4));
        seed.fileNumber = static_cast<int32_t>(Wad_ReadU32(r + 20));
        if (seed.width <= 0 || seed.height <= 0)
            g_OutputConsole.Output("Texture page %d has zero size\n", static_cast<int32_t>(i));
    }
    return i;
}

// A page whose image header claims another size than its record is refused
// before anything decodes it: a few bytes of header could otherwise claim a
// huge image. The page keeps the record's size and its texture the refused
// header's format 0, which is never decoded, so it draws as a blank.
void RefuseUnlikeRecord(uint32_t index, const uint8_t* record, TexturePage* page)
{
    NativeTexture* native = page->native;
    const int16_t width = static_cast<int16_t>(Wad_ReadU32(record + 12));
    const int16_t height = static_cast<int16_t>(Wad_ReadU32(record + 16));
    if (!native || native->format == 0 || width <= 0 || height <= 0) return;
    if (native->width == width && native->height == height) return;
    TXTR_ReportUnlikeRecord(static_cast<int32_t>(index), native->width, native->height, width, height);
    native->width = page->width = page->actualWidth = width;
    native->height = page->height = page->actualHeight = height;
    native->format = 0;
    page->texelWidth = 1.0f / width;
    page->texelHeight = 1.0f / height;
}

// A page whose image is in the file; false (the load fails) for a record or
// image outside it.
bool LoadPage(uint32_t index, uint32_t offset, int32_t* id)
{
    const uint8_t* r = offset ? Wad_At(offset, kPageRecord) : nullptr;
    if (!r) return Wad_Fail("Damaged game file: chunk TXTR, texture page %u: offset %u lies outside the file\n", index, offset);
    const uint32_t flags = Wad_ReadU32(r), mips = Wad_ReadU32(r + 4), length = Wad_ReadU32(r + 8);
    const uint32_t dataOffset = Wad_ReadU32(r + 24);
    const uint8_t* data = Wad_At(dataOffset, length);
    if (!data || length > 0x7FFFFFFFu)
        return Wad_Fail("Damaged game file: chunk TXTR, texture page %u: image data (%u bytes at %u) lies outside the file\n",
                        index, length, dataOffset);
    *id = GR_Texture_AddFromChunk(data, static_cast<int32_t>(length), flags & 1);
    TexturePage* page = GR_Texture_Entry(*id);
    RefuseUnlikeRecord(index, r, page);
    if (!page->native || page->native->width <= 0 || page->native->height <= 0)
        g_OutputConsole.Output("Texture page %d has zero size\n", static_cast<int32_t>(index));
    page->fileIndex = static_cast<int32_t>(index);
    page->mipLevels = static_cast<int32_t>(mips);
    page->fileNumber = static_cast<int32_t>(Wad_ReadU32(r + 20));
    if (mips && page->native) {
        page->native->mipCount = static_cast<int32_t>(mips);
        page->native->flags |= TEXFLAG_MARKED_MIPS;
    }
    return true;
}

// Clips the source rectangle to its page.
void ClipToPage(TPE* e, int32_t index)
{
    int32_t pw = 0, ph = 0;
    if (!GR_Texture_LogicalSize(e->texturePage, &pw, &ph)) return;
    const bool inside = e->x >= 0 && e->y >= 0 && e->w >= 0 && e->h >= 0 && e->x + e->w <= pw && e->y + e->h <= ph;
    if (inside) return;
    g_OutputConsole.Output("Texture page entry %d lies outside texture page %d\n", index, e->texturePage);
    e->x = static_cast<int16_t>(std::clamp<int32_t>(e->x, 0, pw));
    e->y = static_cast<int16_t>(std::clamp<int32_t>(e->y, 0, ph));
    e->w = static_cast<int16_t>(std::clamp<int32_t>(e->w, 0, pw - e->x));
    e->h = static_cast<int16_t>(std::clamp<int32_t>(e->h, 0, ph - e->y));
}

void FixUpEntries(const std::vector<int32_t>& ids)
{
    if (!g_WadFile.texturePages) return;
    for (size_t i = 0; i < g_fileEntries.size(); ++i) {
        TPE* e = g_fileEntries[i];
        if (e->texturePage < 0 || static_cast<size_t>(e->texturePage) >= ids.size()) {
            g_OutputConsole.Output("what!!!!\n");
            continue;
        }
        e->texturePage = static_cast<int16_t>(ids[static_cast<size_t>(e->texturePage)]);
        ClipToPage(e, static_cast<int32_t>(i));
    }
}

}  // namespace

void TXTR_ReportUnlikeRecord(int32_t index, int32_t width, int32_t height, int32_t recordWidth, int32_t recordHeight)
{
    g_OutputConsole.Output("Texture page %d: its image is %d x %d, its record says %d x %d\n", index, width, height,
                           recordWidth, recordHeight);
    g_OutputConsole.Output("an error occured\n");
}

bool TXTR_Load(const WadChunk& chunk)
{
    if (!chunk.Need(0, 4, "the texture page count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    if (count > 0x7FFF || !chunk.Need(4, 4ull * count, "the texture page list")) {
        if (count > 0x7FFF) return Wad_Fail("Damaged game file: chunk TXTR: %u texture pages are too many\n", count);
        return false;
    }
    const uint8_t* list = chunk.data + 4;
    std::vector<int32_t> ids(count, -1);
    // Runs of pages without image data are read straight into the table;
    // a page with data, or a record outside the file, is read on its own.
    for (uint32_t i = 0; i < count;) {
        const uint32_t end = ReadSeeds(list, i, count, GR_Texture_SeedSpace(count - i));
        GR_Texture_AddSpaceSeeds(end - i, &ids[i]);
        if (end > i) {
            i = end;
        } else if (LoadPage(i, Wad_ReadU32(list + 4ull * i), &ids[i])) {
            ++i;
        } else {
            return false;
        }
    }
    FixUpEntries(ids);
    g_pageIds = std::move(ids);
    TextureGroups_AssignPages(g_pageIds);
    return true;
}

const std::vector<int32_t>& TXTR_PageIds() { return g_pageIds; }

void Textures_Install()
{
    Load_SetChunkOwner(Wad_Tag("TPAG"), TPAG_Load);
    Load_SetChunkOwner(Wad_Tag("TXTR"), TXTR_Load);
    TextureGroups_Install();
}
