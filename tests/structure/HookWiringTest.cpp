// The program's wiring: with every subsystem installed as the program does
// it and a game started, each hook record's members are filled, except the
// few on the optional list below with the reason they may stay empty. A hook
// that only a test fixture fills would let the suites pass while games
// misbehave.
#include "HookReflect.h"
#include "support/CaptureFd.h"

#include "app/Subsystems.h"
#include "builder/GameBuilder.h"
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/Random.h"
#include "core/ScriptObject.h"
#include "draw/DrawHooks.h"
#include "draw/SpriteInfo.h"
#include "draw/SpriteSequenceHooks.h"
#include "draw/SpriteSkeletonHooks.h"
#include "ds/BufferSurface.h"
#include "ds/BufferTable.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoadManager.h"
#include "input/Gestures.h"
#include "input/IOState.h"
#include "input/InputPasses.h"
#include "layers/Layer.h"
#include "layers/LayerDraw.h"
#include "layers/LayerUIHooks.h"
#include "net/HttpThreads.h"
#include "net/SocketServer.h"
#include "net/WallpaperLink.h"
#include "os/Clock.h"
#include "os/DialogBackend.h"
#include "platform/Csv.h"
#include "platform/Dialogs.h"
#include "platform/Display.h"
#include "platform/ExtensionCallbacks.h"
#include "platform/Highscore.h"
#include "platform/OSInfo.h"
#include "platform/Zip.h"
#include "skeleton/SkeletonMemoryHooks.h"
#include "startup/ChunkLoop.h"
#include "startup/Path.h"
#include "startup/Program.h"
#include "startup/Scripts.h"
#include "startup/Tileset.h"
#include "startup/Timeline.h"
#include "stdlib/ArrayBuiltins.h"
#include "stdlib/Json.h"
#include "stdlib/ResourceTables.h"
#include "stdlib/ValueToText.h"
#include "vm/FunctionTable.h"
#include "vm/InterpreterDebug.h"
#include "vm/VMHooks.h"
#include "world/AsyncDispatch.h"
#include "world/CollisionBuiltins.h"
#include "world/EffectHooks.h"
#include "world/EventBuiltins.h"
#include "world/FrameLoop.h"
#include "world/FrameSpans.h"
#include "world/GameChange.h"
#include "world/GameSaveHooks.h"
#include "world/InputEventHooks.h"
#include "world/InstanceBuiltins.h"
#include "world/InstanceCollision.h"
#include "world/InstanceSkeleton.h"
#include "world/InstanceSpriteHooks.h"
#include "world/LayerHooks.h"
#include "world/MPGrid.h"
#include "world/ParticleHooks.h"
#include "world/PhysicsHooks.h"
#include "world/Room.h"
#include "world/RoomFlow.h"
#include "world/SequenceHooks.h"
#include "world/TilemapTests.h"
#include "world/UILayerHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace hook_wiring_test {

namespace fs = std::filesystem;

namespace {

// Members that may stay empty in a running game, "Record.member" (or
// "Record" for the whole record), each with the reason.
const std::map<std::string, std::string> kOptionalHooks = {
    {"ClockHooks", "tests put a virtual clock there; the program runs on the monotonic clock"},
    {"DialogBackendHooks", "tests script the dialogs' answers; the program shows the dialogs"},
    {"ConsoleHooks.overlayLog", "filled when the debug overlay is first shown"},
    {"ProgramSteps.gameFrame", "read only by the basic iteration, which the world's frame loop replaces"},
    {"ResourceLookup[13].exists", "particle emitters are numbered per system: no index names one alone"},
    {"ResourceLookup[29]", "tile maps are no asset kind: their references are never looked up"},
};

// Records that are not process-wide hook records, with the reason.
const std::map<std::string, std::string> kNotRecords = {
    {"AtlasPageHooks", "a parameter of each atlas read, handed in by its caller"},
};

// True for any type with an items member that has empty(), so such a list of steps is recognised
// by its shape. CollectEmpty counts it as unfilled while it holds no entry.
template <class T>
constexpr bool kIsStepList = requires(T t) { t.items.empty(); };

// The empty members of a record, as "Record.member".
template <class T>
void CollectEmpty(const std::string& record, T& hooks, std::vector<std::string>* empty)
{
    // The generic lambda is instantiated once per member type, so the if constexpr chain picks the
    // right test at compile time and a branch that would not compile for that type is dropped.
    hook_reflect::ForEachMember(hooks, [&](std::string_view name, auto& member) {
        using M = std::remove_cvref_t<decltype(member)>;
        // Starts true, so a member that is neither a pointer, a step list nor a std::function is
        // never reported. A std::atomic falls in that group, which is why ConsoleHooks needs a
        // collector of its own in Records().
        bool filled = true;
        // Three kinds can be empty: a raw pointer that is null, a step list with no items, and a
        // std::function with no target. The last is recognised by its target_type() method, so its
        // signature need not be known here.
        if constexpr (std::is_pointer_v<M>) filled = member != nullptr;
        else if constexpr (kIsStepList<M>) filled = !member.items.empty();
        else if constexpr (requires { member.target_type(); }) filled = static_cast<bool>(member);
        // The text built here is what IsOptional looks up: a null nanos in ClockHooks becomes
        // "ClockHooks.nanos". A change of format must be made in the keys of kOptionalHooks too.
        if (!filled) empty->push_back(record + "." + std::string(name));
    });
}

// One entry of the wiring check. The two tests that use it need different halves: the header scan
// reads only the name, while the run of a game calls collect.
struct Record {
    // Must be spelled as the struct is in its header, since it is compared with the names
    // DeclaredRecords finds.
    std::string name;
    // Appends to the list it is given and never clears it, so the collectors can share one list.
    // CheckingIterate empties that list first.
    std::function<void(std::vector<std::string>*)> collect;
};

// Type is used only as text, for the entry's name and as the prefix of its members, so the caller
// must pair it with the right accessor. The accessor expression sits inside a lambda without
// captures: it is evaluated at each collect, not when the table is built, and can use only what is
// reachable at namespace scope.
#define HOOK_RECORD(Type, accessor) \
    Record { #Type, [](std::vector<std::string>* e) { CollectEmpty(#Type, accessor, e); } }

// Builds a fresh table on each call and reads no hook while doing so, so it can be called before
// any subsystem is installed. A new record type needs an entry here or in kNotRecords, or
// EveryDeclaredRecordIsChecked fails.
std::vector<Record> Records()
{
    // An accessor may be a call that returns a reference or a plain variable, as for
    // SkeletonMemoryHooks, because CollectEmpty binds it to a non-const lvalue reference.
    std::vector<Record> records = {
        HOOK_RECORD(ArraySortHooks, Array_SortHooks()),
        HOOK_RECORD(AssetNameLookup, Asset_NameLookup()),
        HOOK_RECORD(AsyncLoadHooks, Async_LoadHooks()),
        HOOK_RECORD(AsyncNetHooks, Async_NetHooks()),
        HOOK_RECORD(AsyncPayloadHooks, Async_PayloadHooks()),
        HOOK_RECORD(BufferSurfaceHooks, Buffer_SurfaceHooks()),
        HOOK_RECORD(BufferVertexHooks, Buffer_VertexHooks()),
        HOOK_RECORD(CallableNameLookup, const_cast<CallableNameLookup&>(Function_CallableLookup())),
        HOOK_RECORD(ClockHooks, os::Clock_Hooks()),
        HOOK_RECORD(CollisionListHooks, Collision_ListHooks()),
        HOOK_RECORD(CsvGridHooks, CSV_GridHooks()),
        HOOK_RECORD(DialogBackendHooks, os::Dialog_BackendHooks()),
        HOOK_RECORD(DialogDebuggerHooks, Dialog_DebuggerHooks()),
        HOOK_RECORD(DisplayViewHooks, Display_ViewHooks()),
        HOOK_RECORD(DrawHooks, Draw_Hooks()),
        HOOK_RECORD(ErrorHooks, Error_Hooks()),
        HOOK_RECORD(EventBuiltinHooks, World_EventBuiltinHooks()),
        HOOK_RECORD(ExtensionDataHooks, Extension_DataHooks()),
        HOOK_RECORD(ExtensionHttpHooks, Extension_HttpHooks()),
        HOOK_RECORD(ExtensionRunHooks, World_ExtensionHooks()),
        HOOK_RECORD(ExtensionSpriteHooks, Extension_SpriteHooks()),
        HOOK_RECORD(FrameLoopHooks, FrameLoop_Hooks()),
        HOOK_RECORD(FrameSpanHooks, FrameSpans_Hooks()),
        HOOK_RECORD(GCHooks, GC_Hooks()),
        HOOK_RECORD(GameChangeHooks, World_GameChangeHooks()),
        HOOK_RECORD(GameSaveHooks, Game_SaveHooks()),
        HOOK_RECORD(GestureHooks, Gesture_Hooks()),
        HOOK_RECORD(HighscoreDrawHooks, Highscore_DrawHooks()),
        HOOK_RECORD(HttpWorkerHooks, HTTP_WorkerHooks()),
        HOOK_RECORD(ImageDecoderHooks, Texture_DecoderHooks()),
        HOOK_RECORD(InputEventHooks, World_InputEventHooks()),
        HOOK_RECORD(InputHooks, Input_Hooks()),
        HOOK_RECORD(InputSeamHooks, Input_SeamHooks()),
        HOOK_RECORD(InstanceFunctionHooks, World_InstanceFunctionHooks()),
        HOOK_RECORD(InstanceIdLookup, Resource_InstanceIds()),
        HOOK_RECORD(InstanceSkeletonHooks, Instance_SkeletonHooks()),
        HOOK_RECORD(InstanceSpriteHooks, Instance_SpriteHooks()),
        HOOK_RECORD(JsonContainerHooks, JSON_ContainerHooks()),
        HOOK_RECORD(LayerEffectHooks, Layer_EffectHooks()),
        HOOK_RECORD(LayerHooks, Layer_Hooks()),
        HOOK_RECORD(LayerParticleHooks, Layer_ParticleHooks()),
        HOOK_RECORD(LayerSequenceHooks, Layer_SequenceHooks()),
        HOOK_RECORD(LayerUIHooks, Layer_UIHooks()),
        HOOK_RECORD(LoadHooks, Load_Hooks()),
        HOOK_RECORD(MPGridDSHooks, MPGrid_DSHooks()),
        HOOK_RECORD(MPGridDrawHooks, MPGrid_DrawHooks()),
        HOOK_RECORD(NetworkDebuggerHooks, Network_DebuggerHooks()),
        HOOK_RECORD(OSInfoHooks, OSInfo_Hooks()),
        HOOK_RECORD(ObjectHooks, Object_Hooks()),
        HOOK_RECORD(PathDrawHooks, Path_DrawHooks()),
        HOOK_RECORD(PhysicsHooks, World_PhysicsHooks()),
        HOOK_RECORD(ProgramSteps, Program_Steps()),
        HOOK_RECORD(RandomSeedHooks, Random_SeedHooks()),
        HOOK_RECORD(RoomViewHooks, Room_ViewHooks()),
        HOOK_RECORD(ScriptHooks, Script_Hooks()),
        HOOK_RECORD(SkeletonLoadHooks, Skeleton_LoadHooks()),
        HOOK_RECORD(SkeletonMemoryHooks, SkeletonRuntime_MemoryHooks),
        HOOK_RECORD(SpriteInfoHooks, Sprite_InfoHooks()),
        HOOK_RECORD(SpriteMaskHooks, Instance_SpriteMaskHooks()),
        HOOK_RECORD(SpriteSequenceHooks, Sprite_SequenceHooks()),
        HOOK_RECORD(SpriteSkeletonHooks, Sprite_SkeletonHooks()),
        HOOK_RECORD(SurfaceHooks, Surface_Hooks()),
        HOOK_RECORD(TextureGroupAssetHooks, TextureGroup_AssetHooks()),
        HOOK_RECORD(TextureLoadHooks, TextureLoad_Hooks()),
        HOOK_RECORD(TilemapTestHooks, Tilemap_TestHooks()),
        HOOK_RECORD(TilesetDrawHooks, Tileset_DrawHooks()),
        HOOK_RECORD(TimelineHooks, Timeline_Hooks()),
        HOOK_RECORD(VMDebugHooks, VM_DebugHooks()),
        HOOK_RECORD(VMHooks, VM_Hooks()),
        HOOK_RECORD(VectorAntialiasHooks, Display_VectorAntialiasHooks()),
        HOOK_RECORD(WallpaperLinkHooks, WallpaperLink_Hooks()),
        HOOK_RECORD(WorldEffectHooks, World_EffectHooks()),
        HOOK_RECORD(WorldParticleHooks, World_ParticleHooks()),
        HOOK_RECORD(WorldSequenceHooks, World_SequenceHooks()),
        HOOK_RECORD(WorldUILayerHooks, World_UILayerHooks()),
        HOOK_RECORD(ZipHooks, Zip_Hooks()),
    };
    // Its one member is atomic: written from any thread.
    records.push_back({"ConsoleHooks", [](std::vector<std::string>* e) {
                           // The name is written out by hand here and has to stay equal to its key
                           // in kOptionalHooks, or the empty overlay log would be reported.
                           if (!Console_Hooks().overlayLog.load()) e->push_back("ConsoleHooks.overlayLog");
                       }});
    // One lookup record per run-time table and asset kind.
    records.push_back({"ResourceLookup", [](std::vector<std::string>* e) {
                           // The table's number becomes part of the name, as in
                           // "ResourceLookup[13].exists". The optional list refers to tables by
                           // that number, so renumbering ResourceTableId means updating its keys.
                           for (int t = 0; t < RESOURCE_TABLE_COUNT; ++t)
                               CollectEmpty("ResourceLookup[" + std::to_string(t) + "]",
                                            Resource_Lookup(static_cast<ResourceTableId>(t)), e);
                       }});
    return records;
}

// The record types the headers of src declare, each with its header's
// path under src.
std::map<std::string, std::string> DeclaredRecords()
{
    // The name must start in the first column after "struct " and end in one of the three
    // suffixes. Nested, indented or class-declared types are not found, and neither is a name that
    // goes on after the suffix, such as FooHooksTable.
    const std::regex declaration(R"(^struct (\w+(Hooks|Steps|Lookup))\b)");
    const fs::path src = fs::path(RAVLIN_SOURCE_DIR) / "src";
    std::map<std::string, std::string> records;
    // The directory walk comes in no fixed order; keying the result by record name gives the tests
    // a stable one.
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        // Group 1 is the whole name and group 2 just its suffix. The match refers into line, so it
        // is used before the next getline. The path is stored with forward slashes, because it is
        // later compared with the text of the design notes.
        while (std::getline(in, line))
            if (std::regex_search(line, m, declaration)) records[m[1]] = fs::relative(entry.path(), src).generic_string();
    }
    return records;
}

// Compares names only and runs no collector, so it needs neither an installed subsystem nor a
// game.
TEST(HookWiring, EveryDeclaredRecordIsChecked)
{
    std::set<std::string> checked;
    for (const Record& r : Records()) checked.insert(r.name);
    for (const auto& [name, header] : DeclaredRecords())
        EXPECT_TRUE(checked.count(name) || kNotRecords.count(name)) << name << " is missing from the wiring check";
}

// The rows of the design notes' hook table that name a record: the record
// with the header the row says declares it.
std::map<std::string, std::string> DesignTableRecords()
{
    // Group 1 is the record and group 3 the header. "| `FooHooks` | a/Foo.h | ..." gives FooHooks
    // and a/Foo.h. The header cell must be one word without spaces; backticks around it would
    // become part of the path and fail the comparison.
    const std::regex row(R"(^\| `(\w+(Hooks|Steps|Lookup))` [^|]*\| ([^ |]+) \|)");
    // If the notes cannot be opened, the loop reads nothing and the map stays empty, so the test
    // reports a missing row for each declared record.
    std::ifstream in(fs::path(RAVLIN_SOURCE_DIR) / "docs/DESIGN.md");
    std::map<std::string, std::string> rows;
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, row)) rows[m[1]] = m[3];
    return rows;
}

// docs/DESIGN.md lists every hook record with the header that declares it,
// and no record that is gone.
TEST(HookWiring, TheDesignNotesListEveryRecord)
{
    const std::map<std::string, std::string> declared = DeclaredRecords();
    const std::map<std::string, std::string> rows = DesignTableRecords();
    for (const auto& [name, header] : declared) {
        // A record in kNotRecords needs no row, yet may have one: the second loop asks only that
        // some header declares it.
        if (kNotRecords.count(name)) continue;
        const auto row = rows.find(name);
        if (row == rows.end())
            ADD_FAILURE() << "docs/DESIGN.md's hook table has no row for `" << name << "` (declared in " << header
                          << "): add one saying who fills it and what an unfilled entry does";
        else
            EXPECT_EQ(header, row->second) << "the header docs/DESIGN.md's hook table gives for `" << name << "`";
    }
    // The reverse direction, which catches a row left behind after its record was renamed or
    // removed.
    for (const auto& [name, header] : rows)
        EXPECT_TRUE(declared.count(name)) << "docs/DESIGN.md's hook table lists `" << name << "` (" << header
                                          << "), which no header of src declares";
}

// The empty members while the first frame of a game runs, after the
// program's whole start-up.
std::vector<std::string> g_empty;
// Tells a clean result from no result: g_empty is also empty when the game never reached a frame.
bool g_ran = false;
// The iteration step the installation put in ProgramSteps, kept so that CheckingIterate can still
// run it.
void (*g_iterate)() = nullptr;

// Takes the place of the main loop's step. It collects before it calls the real step, so a hook
// first filled during that frame still counts as empty, then clears running so that the game ends
// after this frame.
void CheckingIterate()
{
    g_empty.clear();
    g_ran = true;
    for (const Record& r : Records()) r.collect(&g_empty);
    g_iterate();
    g_Program.running = false;
}

// Tries the full name first, then the part before the first dot. "ClockHooks.nanos" is excused
// through "ClockHooks", while another member of ResourceLookup[13] than exists is not, since only
// that one member is listed.
bool IsOptional(const std::string& member)
{
    return kOptionalHooks.count(member) || kOptionalHooks.count(member.substr(0, member.find('.')));
}

// A script runs before the first frame: the interpreter fills its hooks
// when code first runs.
const char* kGame = "project Wiring\nspeed 60\ncode init\npush.d 0\nconv.d.v\npopz.v\nend\n"
                    "global-script init\nroom r0\nroom-order 0\n";

TEST(HookWiring, TheProgramFillsEveryHook)
{
    Subsystems_InstallAll();
    // Saved after the installation has filled it and before the next line replaces it; otherwise
    // CheckingIterate would call a null pointer or itself.
    g_iterate = Program_Steps().mainLoopIterate;
    // The collector finds this wrapper in mainLoopIterate, so that member reads as filled during
    // the check.
    Program_Steps().mainLoopIterate = CheckingIterate;

    GameDescription game;
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(kGame, &game, &error)) << error;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/ravlin-wiring-XXXXXX";
    const fs::path dir = mkdtemp(folder);
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before Program_Main opens it.
    std::ofstream(dir / "t.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    {
        // The block ends the capture before the expectations below print their messages.
        CaptureFd out;
        Program_Main("ravlin -game " + (dir / "t.win").string());
    }
    fs::remove_all(dir);

    // Joined into one string so that a single failure lists all the unfilled members, one per
    // line.
    std::string unfilled;
    for (const std::string& member : g_empty)
        if (!IsOptional(member)) unfilled += member + "\n";
    EXPECT_EQ("", unfilled) << "hooks the program leaves empty";
    EXPECT_TRUE(g_ran) << "the game ran no frame";
}

#undef HOOK_RECORD

}  // namespace

}  // namespace hook_wiring_test
