/*
 * Walks the game data file twice and sends each chunk to the code that reads it. Code_Load forgets
 * the previous image, reads strings, header and code list, then checks the code table and links
 * the variables. LoadGameData must follow it, because the global object is sized from the variable
 * counts found there. In the second walk a registered owner is preferred to the kOwners table, and
 * damage is carried in g_WadFile.error.
 */
#include "startup/ChunkLoop.h"

#include "core/DebugConsole.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptObject.h"
#include "startup/CodeTable.h"
#include "startup/GameHeader.h"
#include "startup/Path.h"
#include "startup/Scripts.h"
#include "startup/Tags.h"
#include "startup/Tileset.h"
#include "startup/Timeline.h"
#include "startup/WadFile.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

LoadHooks g_hooks;

bool IsHeaderTag(uint32_t tag)
{
    return tag == Wad_Tag("GEN8") || tag == Wad_Tag("GENL") || tag == 0x374E4547u;
}

// Handles one chunk of the first walk; false means damage. VARI and FUNC are merely noted for
// Code_Load, which uses them after the walk, so their place in the file does not matter.
bool PrePassChunk(const WadChunk& chunk, WadChunk* vari, WadChunk* func)
{
    if (chunk.size == 0) return true;
    if (chunk.tag == Wad_Tag("STRG")) {
        g_DebugConsole.Output("ID_STRG\n");
        return STRG_Read(chunk);
    }
    if (IsHeaderTag(chunk.tag)) {
        g_DebugConsole.Output("Get Header Information\n");
        // The header is read before the built-ins are registered because registration can depend
        // on it: Builtins_Restricted looks at g_GameHeader.restricted.
        if (!Header_ReadPrePass(chunk)) return false;
        g_DebugConsole.Output("InitVXLFunctions\n");
        if (g_hooks.registerBuiltins) g_hooks.registerBuiltins();
        return true;
    }
    if (chunk.tag == Wad_Tag("CODE")) {
        g_DebugConsole.Output("Code_Load()\n");
        return CODE_Read(chunk);
    }
    if (chunk.tag == Wad_Tag("EXTN") && g_hooks.extensionChunk) return g_hooks.extensionChunk(chunk);
    if (chunk.tag == Wad_Tag("VARI")) *vari = chunk;
    if (chunk.tag == Wad_Tag("FUNC")) *func = chunk;
    return true;
}

// --- Inline handlers of the chunk loop ------------------------------------------------

bool ReadTextOffsets(const WadChunk& chunk, uint64_t at, uint32_t count, std::vector<const char*>* out)
{
    // Checked before the resize, so a damaged count cannot ask for more entries than the chunk
    // holds. The 4ull keeps the product from wrapping in 32 bits.
    if (!chunk.Need(at, 4ull * count, "the text list")) return false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        bool ok;
        (*out)[i] = Wad_Text(Wad_ReadU32(chunk.data + at + 4 * i), &ok);
        if (!ok) return Wad_Fail("Damaged game file: text %u of chunk %s lies outside the file\n", i, chunk.Name().c_str());
    }
    return true;
}

bool FEAT_Load(const WadChunk& chunk)
{
    if (!chunk.Need(0, 4, "the feature count")) return false;
    return ReadTextOffsets(chunk, 4, Wad_ReadU32(chunk.data), &g_WadFile.features);
}

// Reads pairs of a name offset and a tpe offset, 8 bytes each, after the version and the count.
// Three images therefore take 24 bytes starting at offset 8. A version other than 1 is accepted
// with its images left unread.
bool EMBI_Load(const WadChunk& chunk)
{
    if (!chunk.Need(0, 4, "the version")) return false;
    // Particle shapes are looked up among these by the particle system, when there is one.
    if (Wad_ReadU32(chunk.data) != 1) return true;
    if (!chunk.Need(4, 4, "the image count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data + 4);
    if (!chunk.Need(8, 8ull * count, "the embedded images")) return false;
    std::vector<WadEmbeddedImage>& images = g_WadFile.embeddedImages;
    images.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* pair = chunk.data + 8 + 8ull * i;
        bool ok;
        images[i].name = Wad_Text(Wad_ReadU32(pair), &ok);
        const uint32_t tpe = Wad_ReadU32(pair + 4);
        // A zero offset is valid and gives null; a nonzero offset outside the file also gives null
        // but is reported as damage below.
        images[i].tpe = tpe ? Wad_At(tpe, 1) : nullptr;
        if (!ok || (tpe && !images[i].tpe))
            return Wad_Fail("Damaged game file: embedded image %u lies outside the file\n", i);
    }
    return true;
}

bool TPAG_Load(const WadChunk& chunk)
{
    // Keeps a pointer into the image without reading the data, so it is valid only as long as the
    // image is.
    g_WadFile.texturePages = chunk.data;
    return true;
}

bool NINE_Load(const WadChunk&)
{
    g_DebugConsole.Output("Nine-slice resource type not handled yet\n");
    return true;
}

bool Pass(const WadChunk&) { return true; }

using ChunkHandler = bool (*)(const WadChunk&);

struct ChunkOwner {
    // Four letters and the terminator, so that the tag can be passed to Wad_Tag as a string.
    char tag[5];
    ChunkHandler load;
};

// Tags the loop knows. Chunks whose owners are not part of this build yet
// (or that the pre-pass read) are passed over: their data is not looked at.
constexpr ChunkOwner kOwners[] = {
    {"ACRV", Pass},       {"AGRP", Pass},      {"AUDO", Pass},      {"BGND", BGND_Load},
    {"CODE", CODE_Renumber}, {"DAFL", Pass},   {"EMBI", EMBI_Load}, {"EXTN", Pass},
    {"FEAT", FEAT_Load},  {"FEDS", Pass},      {"FONT", Pass},      {"FUNC", FUNC_Load},
    {"GEN8", GEN8_Load},  {"GLOB", GLOB_Load}, {"HELP", Pass},      {"LANG", LANG_Load},
    {"NINE", NINE_Load},  {"OBJT", Pass},      {"OPTN", OPTN_Load}, {"PATH", PATH_Load},
    {"PSEM", Pass},       {"PSPS", Pass},      {"PSYS", Pass},      {"RASP", Pass},
    {"ROOM", Pass},       {"SCPT", SCPT_Load}, {"SEQN", Pass},      {"SHDR", Pass},
    {"SOND", Pass},       {"SPRT", Pass},      {"STAT", Pass},      {"STRG", Pass},
    {"TAGS", TAGS_Load},  {"TGIN", Pass},      {"TMLN", TMLN_Load},      {"TPAG", TPAG_Load},
    {"TXTR", Pass},       {"UILR", Pass},      {"VARI", Pass},      {"VXEN", VXEN_Load},
};

// Loaders the layers above registered, by tag.
std::vector<std::pair<uint32_t, ChunkHandler>> g_registeredOwners;

ChunkHandler RegisteredOwner(uint32_t tag)
{
    for (const auto& [t, load] : g_registeredOwners)
        if (t == tag) return load;
    return nullptr;
}

const ChunkOwner* OwnerOf(uint32_t tag)
{
    for (const ChunkOwner& owner : kOwners)
        if (Wad_Tag(owner.tag) == tag) return &owner;
    return nullptr;
}

// One chunk of the loop; false only on damage. *unknown gets the tag of the first unknown chunk.
bool MainLoopChunk(const WadChunk& chunk, std::string* unknown)
{
    const std::string name = chunk.Name();
    g_DebugConsole.Output("Process Chunk: %s   %u  (%4.2fMB)\n", name.c_str(), chunk.size,
                          static_cast<double>(static_cast<float>(chunk.size) * (1.0f / 1048576.0f)));
    // An empty chunk is skipped before the owner lookup, so even an unrecognised tag does no harm
    // when its size is 0.
    if (chunk.size == 0) return true;
    // Asked before the built-in table, so a registered loader takes over a tag that kOwners passes
    // over, such as "OBJT".
    if (ChunkHandler load = RegisteredOwner(chunk.tag)) return load(chunk) && g_WadFile.error.empty();
    const ChunkOwner* owner = OwnerOf(chunk.tag);
    if (!owner) {
        g_DebugConsole.Output("unknown Chunk %s:%d\n", name.c_str(), static_cast<int32_t>(chunk.tag));
        // Copies the four tag bytes in memory order for the message in LoadGameData. Returning
        // true lets the walk reach the later chunks.
        if (unknown->empty()) unknown->assign(reinterpret_cast<const char*>(&chunk.tag), 4);
        return true;
    }
    // The result is not used here: a loader from kOwners reports damage through g_WadFile.error.
    owner->load(chunk);
    return g_WadFile.error.empty();
}

// The global object, the collector's root holder and its freeing worker,
// and the generation that objects made while loading join.
void CreateGlobalObject()
{
    // Set before the first allocation so that the prototype and the global object join the load
    // generation as well.
    GC_SetAllocationGeneration(kGCLoadGeneration);
    CScriptObject* prototype = Object_CreatePrototype();
    // The larger count wins: with 40 globals and 25 instance names the object gets 40 slots.
    const uint32_t slots = std::max(g_VariableCounts.globals, g_VariableCounts.instances);
    CScriptObject* global = CScriptObject::Allocate(static_cast<int32_t>(slots), RV_UNSET, OBJECT_KIND_STRUCT);
    global->SetPrototype(prototype);
    Object_SetGlobal(global);
    GC_CreateRootHolder();
    GC_RememberGlobalObject(global);
    GC_StartWorker();  // once: a worker already running is kept
}

void FindFallbackTexture()
{
    for (const WadEmbeddedImage& image : g_WadFile.embeddedImages) {
        if (image.name && strstr(image.name, "fallbacktexture")) {
            // Points into the embeddedImages vector, so resizing that vector would leave the
            // pointer dangling. The first name containing the text wins.
            g_WadFile.fallbackTexture = &image;
            return;
        }
    }
}

}  // namespace

LoadHooks& Load_Hooks() { return g_hooks; }

// Keeps at most one entry per tag, so the first match is the whole answer. Null for a tag that has
// no entry changes nothing.
void Load_SetChunkOwner(uint32_t tag, ChunkLoader load)
{
    for (auto it = g_registeredOwners.begin(); it != g_registeredOwners.end(); ++it) {
        if (it->first != tag) continue;
        if (load) {
            it->second = load;
        } else {
            g_registeredOwners.erase(it);
        }
        // Returns right after the change, since erase has made the iterator invalid.
        return;
    }
    if (load) g_registeredOwners.emplace_back(tag, load);
}

// Leaves the hooks and the registered chunk owners in place; they belong to the program and not to
// one image.
void Load_Reset()
{
    Script_Free();
    CodeTable_Reset();
    Header_Reset();
    Path_FreeAll();
    Timeline_FreeAll();
    Tags_Free();
    Background_FreeAll();
}

bool Code_Load()
{
    Load_Reset();
    if (!Wad_CheckContainer()) return false;
    // A chunk whose data is still null after the walk was absent or empty, and its step below is
    // skipped.
    WadChunk vari, func;
    bool ok = Wad_WalkChunks([&](const WadChunk& chunk) { return PrePassChunk(chunk, &vari, &func); });
    // The variable chains lead into code whose layout the header fixes:
    // they are linked once the whole list has been seen.
    ok = ok && Code_CheckTable();
    if (ok && vari.data) {
        g_DebugConsole.Output("VARI_Load()\n");
        ok = VARI_Load(vari);
    }
    // Only the names are scanned here; the function chains are linked when the second walk reaches
    // FUNC_Load.
    if (ok && func.data) FUNC_ReadUsage(func);
    return ok;
}

bool LoadGameData()
{
    WadFile& w = g_WadFile;
    g_DebugConsole.Output("initialise everything! %p, %u\n", static_cast<void*>(w.image), w.size);
    if (Script_Count() > 0) g_DebugConsole.Output("Script_Init called with Script_Main_number %d\n", Script_Count());
    Script_Free();
    Options_Reset();
    // An error left by Code_Load ends the load here, before the global object is created.
    if (!w.image || !w.error.empty()) return false;
    if (g_hooks.skeletonMemory) g_hooks.skeletonMemory();
    CreateGlobalObject();
    std::string unknown;
    bool ok = Wad_CheckContainer() && Wad_WalkChunks([&](const WadChunk& chunk) { return MainLoopChunk(chunk, &unknown); });
    // A chunk this program does not know means a file it cannot play.
    if (ok && !unknown.empty()) {
        Wad_NoteProblem(("is not a game data file this program plays (unknown chunk " + unknown + ")").c_str());
        ok = false;
    }
    FindFallbackTexture();
    // Reached on failure too, so that objects made after loading do not join the load generation.
    GC_SetAllocationGeneration(0);
    return ok;
}

