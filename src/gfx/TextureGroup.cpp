// The texture group table with its free-index stack, the TGIN chunk and the
// status bytes that sum up a group's pages.
#include "gfx/TextureGroup.h"

#include "core/DebugConsole.h"
#include "gfx/Texture.h"
#include "gfx/TextureLoad.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace {

// Keeps the table of texture groups, filled from the TGIN chunk and extended or cut back at run
// time. TGIN_Load reads the records through a bounds-checked view of the whole file, and
// TextureGroups_AssignPages then turns their data-file indices into texture ids, once per group.
// Adding and deleting take indices from a stack of free ones and put them back, so an index can
// serve again after a delete. The status bytes are stored, not live: GR_TextureGroup_UpdateStatus
// works them out from the pages and GR_TextureGroup_GetStatus reads them.
constexpr int32_t kGrowth = 5;
// Eight 32-bit words: offsets of three strings, the load type, then offsets of four lists.
constexpr uint32_t kEntryBytes = 32;

// Both vectors keep the same length. Taking an index moves `top` up and returning one moves it
// down, so `top` equal to the length means that none is free.
struct GroupTable {
    std::vector<TextureGroup> records;
    std::vector<int32_t> freeIndices;  // from `top` upwards: free group indices
    int32_t top = 0;
};
GroupTable g_groups;

bool InTable(int32_t index) { return index >= 0 && index < static_cast<int32_t>(g_groups.records.size()); }

uint32_t U32(const uint8_t* p) { return Wad_ReadU32(p); }

// A checked reader over the whole data file.
struct FileView {
    const uint8_t* file;
    uint64_t size;
    std::string* why;

    // Subtracts instead of adding, so a huge offset or length cannot wrap round. With size 100,
    // offset 90 allows 10 bytes but not 11.
    bool Has(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }

    bool Fail(const std::string& text) const
    {
        *why = text;
        return false;
    }

    // Absent (offset 0) gives an empty string.
    bool Text(uint32_t offset, std::string* out, const char* what, uint32_t group) const
    {
        out->clear();
        if (!offset) return true;
        // The search stops at the end of the file, so a string without its closing zero is
        // refused, not read past the end.
        const void* end = offset < size ? memchr(file + offset, 0, size - offset) : nullptr;
        if (!end) return Fail("the " + std::string(what) + " of texture group " + std::to_string(group) + " lies outside the file");
        out->assign(reinterpret_cast<const char*>(file + offset), static_cast<const char*>(end));
        return true;
    }

    bool List(uint32_t offset, std::vector<int32_t>* out, const char* what, uint32_t group) const
    {
        out->clear();
        if (!offset) return true;
        const uint32_t count = Has(offset, 4) ? U32(file + offset) : 0;
        // The product is made in 64 bits; in 32 bits a count of 0x40000000 would come out as 0
        // bytes and pass. As the check precedes the resize, a damaged count cannot ask for a huge
        // list.
        if (!Has(offset, 4) || !Has(offset + 4ull, 4ull * count))
            return Fail("the " + std::string(what) + " list of texture group " + std::to_string(group) +
                        " lies outside the file");
        out->resize(count);
        for (uint32_t i = 0; i < count; ++i) (*out)[i] = static_cast<int32_t>(U32(file + offset + 4 + 4ull * i));
        return true;
    }
};

bool ReadGroup(const FileView& view, uint32_t index, uint32_t at, TextureGroup* g)
{
    if (!view.Has(at, kEntryBytes))
        return view.Fail("texture group " + std::to_string(index) + " lies outside the file");
    // Offsets in a record count from the start of the file, not of the chunk.
    const uint8_t* e = view.file + at;
    g->loadType = static_cast<int32_t>(U32(e + 12));
    g->inUse = 1;
    g->loaded = g->loadType == TEXGROUP_IN_FILE;
    // Stops at the first part that fails, so *why keeps the reason for that one.
    return view.Text(U32(e), &g->name, "name", index) && view.Text(U32(e + 4), &g->directory, "directory", index) &&
           view.Text(U32(e + 8), &g->extension, "extension", index) &&
           view.List(U32(e + 16), &g->textures, "texture", index) && view.List(U32(e + 20), &g->sprites, "sprite", index) &&
           view.List(U32(e + 24), &g->fonts, "font", index) && view.List(U32(e + 28), &g->tilesets, "tile set", index);
}

// The pages of one group: ids for data-file indices (in place), the group
// and on-demand bytes.
void AssignGroupPages(int32_t index, TextureGroup* g, const std::vector<int32_t>& ids)
{
    const bool onDemand = g->name.compare(0, 6, "__QZ__") == 0;
    const int32_t tableSize = GR_Texture_TableSize();
    // Plain pointers: the stores into the list would otherwise make the
    // compiler read both vectors' bounds again on every page.
    int32_t* list = g->textures.data();
    const size_t count = g->textures.size();
    const int32_t* idOf = ids.data();
    const size_t files = ids.size();
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t file = list[i];
        // Unsigned: a negative index or id is past the end as well.
        const int32_t id = static_cast<uint32_t>(file) < files ? idOf[file] : -1;
        if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(tableSize)) {
            g_OutputConsole.Output("Texture group \"%s\" lists texture %d, which the game does not have\n",
                                   g->name.c_str(), file);
            continue;
        }
        // Kept ids are packed to the front. `kept` never passes `i`, so no unread entry is
        // overwritten. With ids {7, 8, 9}, the list {2, 5, 0} becomes {9, 7} and 5 is reported.
        list[kept++] = id;
    }
    // Only ever shrinks the list, so `list` still points at its data in the next call.
    g->textures.resize(kept);
    GR_Texture_SetGroup(list, kept, index, onDemand);
    // Keeps a later call from taking these texture ids for data-file indices and translating them
    // again.
    g->pagesAssigned = true;
}

bool LoadChunk(const WadChunk& chunk)
{
    std::string why;
    if (TGIN_Load(g_WadFile.image, g_WadFile.size, chunk.data, chunk.size, &why)) {
        // Page ids exist already only if the pages were read first. Otherwise the groups keep
        // their data-file indices until TextureGroups_AssignPages is called.
        if (!TXTR_PageIds().empty()) TextureGroups_AssignPages(TXTR_PageIds());
        return true;
    }
    if (why.empty()) return true;  // a newer version: the game runs without groups
    return Wad_Fail("Damaged game file: chunk TGIN: %s\n", why.c_str());
}

// Whether the page counts as loaded for its group; `failed` and `resident` are updated.
bool PageLoaded(int32_t id, TextureGroup* g)
{
    const TexturePage* page = GR_Texture_Entry(id);
    if (!page || !page->inUse) return false;
    // Noted before the test for a native texture, so a failed page is recorded even though it does
    // not count as loaded.
    if (page->loadFailed) g->failed = 1;
    if (!page->native || page->borrowed) return false;
    // A page can be loaded without being resident, so this clears the group's byte but still
    // reports the page as loaded.
    if (!(page->native->flags & TEXFLAG_RESIDENT)) g->resident = 0;
    return true;
}

}  // namespace

TextureGroupAssetHooks& TextureGroup_AssetHooks()
{
    // One shared set, made on first use; callers fill it in through the returned reference.
    static TextureGroupAssetHooks hooks;
    return hooks;
}

bool TGIN_Load(const uint8_t* file, uint64_t fileSize, const uint8_t* body, uint64_t bodySize, std::string* why)
{
    why->clear();
    if (bodySize < 8) {
        *why = "the chunk is shorter than its header";
        return false;
    }
    const auto version = static_cast<int32_t>(U32(body));
    if (version > 1) {
        g_OutputConsole.Output("Texture groups of version %d are not supported; the game has none\n", version);
        // *why stays empty here, which is how LoadChunk tells an unsupported version from a
        // damaged chunk.
        return false;
    }
    const uint32_t count = U32(body + 4);
    if (8ull + 4ull * count > bodySize) {
        *why = std::to_string(count) + " texture groups do not fit in the chunk";
        return false;
    }
    const FileView view{file, fileSize, why};
    // Records are built aside and moved in only when all have been read, so a failure halfway
    // leaves the present table untouched.
    std::vector<TextureGroup> records(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadGroup(view, i, U32(body + 8 + 4ull * i), &records[i])) return false;
    g_groups.records = std::move(records);
    g_groups.freeIndices.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) g_groups.freeIndices[i] = static_cast<int32_t>(i);
    // All loaded groups are in use, so the stack starts with nothing free and the first added
    // group makes the table grow.
    g_groups.top = static_cast<int32_t>(count);
    return true;
}

void TextureGroups_AssignPages(const std::vector<int32_t>& ids)
{
    for (size_t i = 0; i < g_groups.records.size(); ++i) {
        TextureGroup& g = g_groups.records[i];
        if (g.inUse && !g.pagesAssigned && g.loadType != TEXGROUP_RUNTIME)
            AssignGroupPages(static_cast<int32_t>(i), &g, ids);
    }
}

TextureGroup* GR_TextureGroup_Add(int32_t* index)
{
    GroupTable& t = g_groups;
    // With 3 loaded groups the table grows to 8, the new group gets index 3 and `top` becomes 4.
    if (t.top == static_cast<int32_t>(t.records.size())) {
        const auto old = static_cast<int32_t>(t.records.size());
        t.records.resize(static_cast<size_t>(old + kGrowth));
        t.freeIndices.resize(static_cast<size_t>(old + kGrowth));
        for (int32_t i = old; i < old + kGrowth; ++i) t.freeIndices[static_cast<size_t>(i)] = i;
    }
    const int32_t at = t.freeIndices[static_cast<size_t>(t.top++)];
    TextureGroup& g = t.records[static_cast<size_t>(at)];
    if (g.inUse) g_OutputConsole.Output("Trying to reuse texture group ID %d which is still in use!\n", at);
    g = TextureGroup();
    g.inUse = 1;
    *index = at;
    // Growing the table can move the records, so this pointer holds only until the next add; keep
    // the index instead.
    return &g;
}

bool GR_TextureGroup_Delete(int32_t index)
{
    TextureGroup* g = GR_TextureGroup_Get(index);
    // Groups from the data file with another load type cannot be deleted. A freshly added group
    // has load type 0, so its creator must set TEXGROUP_RUNTIME for this to accept it.
    if (!g || g->loadType != TEXGROUP_RUNTIME) return false;
    TextureLoadManager::CancelGroupRequest(index);
    // Vertices still in the batch may use the group's textures, so they are drawn before any page
    // is freed.
    Graphics::Flush();
    for (int32_t id : g->textures) {
        TexturePage* page = GR_Texture_Entry(id);
        if (!page || !page->inUse) continue;
        GR_Texture_Free(id);
        // The placeholder slots made for the group's files go with it.
        page->group = -1;
        GR_Texture_ReleaseSlot(id);
    }
    GR_TextureGroup_UpdateStatus(index);
    std::lock_guard<std::recursive_mutex> lock(TextureLoadManager::Lock());
    // The index goes on top of the stack, so the next added group takes the one freed last.
    g_groups.freeIndices[static_cast<size_t>(--g_groups.top)] = index;
    const TextureGroupAssetHooks& hooks = TextureGroup_AssetHooks();
    // The hooks need the group's lists, so they run before the record is reset below.
    for (int32_t s : g->sprites)
        if (hooks.deleteSprite) hooks.deleteSprite(s);
    for (int32_t f : g->fonts)
        if (hooks.deleteFont) hooks.deleteFont(f);
    for (int32_t t : g->tilesets)
        if (hooks.deleteTileset) hooks.deleteTileset(t);
    // A run-time group owns all its lists: nothing of it stays.
    *g = TextureGroup();
    return true;
}

TextureGroup* GR_TextureGroup_Get(int32_t index)
{
    if (!InTable(index)) return nullptr;
    TextureGroup& g = g_groups.records[static_cast<size_t>(index)];
    // A free slot gives null just like an index outside the table, so callers need only one test.
    return g.inUse ? &g : nullptr;
}

TextureGroup* GR_TextureGroup_FindByTexture(int32_t textureId)
{
    // Compares with the stored list values, so a texture id is matched properly only once the
    // group's pages have been assigned.
    for (TextureGroup& g : g_groups.records)
        if (g.inUse && std::find(g.textures.begin(), g.textures.end(), textureId) != g.textures.end()) return &g;
    return nullptr;
}

int32_t GR_TextureGroup_Find(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < g_groups.records.size(); ++i) {
        const TextureGroup& g = g_groups.records[i];
        if (g.inUse && strcasecmp(g.name.c_str(), name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

void GR_TextureGroup_UpdateStatus(int32_t index)
{
    TextureGroup* g = GR_TextureGroup_Get(index);
    if (!g) return;
    // Starts from the best case and lets pages take it away, so a group without textures ends as
    // loaded and resident.
    g->loaded = g->resident = 1;
    g->failed = 0;
    for (int32_t id : g->textures) {
        if (PageLoaded(id, g)) continue;
        // One page that is not loaded settles both bytes for the group, so the rest need not be
        // looked at.
        g->loaded = g->resident = 0;
        break;
    }
}

int32_t GR_TextureGroup_GetStatus(int32_t index)
{
    const TextureGroup* g = GR_TextureGroup_Get(index);
    if (!g) return -1;
    if (g->resident) return 3;
    // Residency was tested first, so a pending request shows as loading only while the pages are
    // not yet loaded.
    if (TextureLoadManager::FindGroupRequest(index, 0) != -1) return g->loaded ? 2 : 1;
    return g->loaded ? 2 : 0;
}

// The table length, free slots included: a bound for looping over indices, not the number of
// groups in use.
int32_t GR_TextureGroup_Count() { return static_cast<int32_t>(g_groups.records.size()); }

// Drops the records and the free stack together; the pages themselves are not freed here.
void GR_TextureGroup_Clear() { g_groups = GroupTable(); }

void TextureGroups_Install() { Load_SetChunkOwner(Wad_Tag("TGIN"), LoadChunk); }
