// The program's start-up, loop and restart, run inside the test process.
#include "support/CaptureFd.h"

#include "builder/GameBuilder.h"
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "draw/DrawBuiltins.h"
#include "os/Clock.h"
#include "startup/BuiltinRegistry.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "stdlib/DebugOutput.h"
#include "vm/FunctionTable.h"
#include "world/GameControl.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace program_loop_test {

namespace {

// A newline at the end of the text adds no empty last line, while blank lines in between are kept.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Must run before InitVXLFunctions or Program_Main, which use the registrars. Several tests call
// it in one process; that is harmless for the two registrars added here, since a registrar already
// in its category is kept once.
void InstallSubsystems()
{
    GameControl_Install();
    Builtins_AddRegistrar(BUILTINS_MISC, InitDebugOutputFunctions);
    Builtins_AddRegistrar(BUILTINS_RESOURCE, Draw_RegisterSpriteResourceFunctions);
}

// The comparison covers names and order, so a new built-in has to be entered in the list at the
// place where its category registers it.
TEST(BuiltinRegistration, RegistersOneListInCategoryOrder)
{
    // What this build registers, in order; it grows as subsystems land.
    const std::vector<std::string> expected = {
        // Game..
        "move_random", "place_free", "place_empty", "place_meeting", "place_snapped", "move_snap",
        "move_towards_point", "move_contact_solid", "move_contact_all", "move_outside_solid", "move_outside_all",
        "move_and_collide", "move_bounce_solid", "move_bounce_all", "move_wrap", "motion_set", "motion_add",
        "distance_to_point", "distance_to_object", "path_start", "path_end", "mp_linear_step", "mp_linear_path",
        "mp_linear_step_object", "mp_linear_path_object", "mp_potential_settings", "mp_potential_step",
        "mp_potential_path", "mp_potential_step_object", "mp_potential_path_object", "mp_grid_create",
        "mp_grid_destroy", "mp_grid_clear_all", "mp_grid_clear_cell", "mp_grid_clear_rectangle", "mp_grid_add_cell",
        "mp_grid_get_cell", "mp_grid_add_rectangle", "mp_grid_add_instances", "mp_grid_path", "mp_grid_draw",
        "mp_grid_to_ds_grid", "collision_point", "collision_point_list", "collision_rectangle",
        "collision_rectangle_list", "collision_circle", "collision_circle_list", "collision_ellipse",
        "collision_ellipse_list", "collision_line", "collision_line_list", "instance_find", "instance_exists",
        "instance_number", "instance_position", "instance_position_list", "instance_nearest", "instance_furthest",
        "instance_place", "instance_place_list", "instance_create_depth", "instance_copy", "instance_change",
        "instance_destroy", "position_empty", "position_meeting", "position_destroy", "position_change",
        "instance_id_get", "instance_deactivate_all", "instance_deactivate_object", "instance_deactivate_region",
        "instance_activate_all", "instance_activate_object", "instance_activate_region", "room_goto",
        "room_goto_previous", "room_goto_next", "room_previous", "room_next", "room_restart", "game_end",
        "game_restart", "game_load", "game_save", "game_save_buffer", "game_load_buffer", "game_change", "sleep",
        "scheduler_resolution_set", "scheduler_resolution_get", "point_in_rectangle", "point_in_triangle",
        "point_in_circle", "rectangle_in_rectangle", "rectangle_in_triangle", "rectangle_in_circle",
        "@@NewVXLObject@@", "@@NewVXLArray@@", "@@This@@", "@@Global@@",  // Math.. (the interpreter's own)
        "@@Other@@", "@@GlobalScope@@", "@@Null@@", "@@NullObject@@", "@@GetInstance@@", "@@NewObject@@",
        "@@NewProperty@@", "@@CopyStatic@@", "@@SetStatic@@", "@@typeof@@", "@@new@@", "@@delete@@", "@@instanceof@@", "@@try_hook@@",
        "@@try_unhook@@", "@@throw@@", "@@finish_catch@@", "@@finish_finally@@", "exception_unhandled_handler",
        "$PRINT", "$FAIL", "$ERROR", "ERROR", "testFailed",
        "method", "method_get_index", "method_get_self", "method_call", "typeof", "instanceof", "is_instanceof",
        "weak_ref_create", "weak_ref_alive", "weak_ref_any_alive",
        // Resource..
        "asset_get_index", "asset_get_type", "asset_get_ids", "path_exists", "path_get_name",
        "path_get_length", "path_get_kind", "path_get_closed", "path_get_precision", "path_get_number",
        "path_get_point_x", "path_get_point_y", "path_get_point_speed", "path_get_x", "path_get_y",
        "path_get_speed", "path_set_kind", "path_set_closed", "path_set_precision", "path_add",
        "path_duplicate", "path_assign", "path_append", "path_delete", "path_add_point", "path_insert_point",
        "path_change_point", "path_delete_point", "path_clear_points", "path_reverse", "path_mirror",
        "path_flip", "path_rotate", "path_rescale", "path_shift", "timeline_exists", "timeline_get_name",
        "timeline_add", "timeline_delete", "timeline_moment_clear", "timeline_clear", "timeline_size",
        "timeline_max_moment", "timeline_moment_add_script",
        "font_add_enable_aa", "font_add_get_enable_aa",
        "tag_get_asset_ids", "tag_get_assets", "asset_get_tags", "asset_add_tags", "asset_remove_tags",
        "asset_has_tags", "asset_has_any_tag", "asset_clear_tags", "script_exists", "script_get_name",
        "script_execute", "script_execute_ext", "sprite_exists", "sprite_get_name",
        "sprite_get_number", "sprite_get_width", "sprite_get_height", "sprite_get_xoffset", "sprite_get_yoffset",
        "sprite_get_bbox_mode", "sprite_get_bbox_left", "sprite_get_bbox_right", "sprite_get_bbox_top",
        "sprite_get_bbox_bottom", "sprite_collision_mask", "sprite_set_offset", "sprite_set_bbox_mode",
        "sprite_set_bbox", "sprite_get_tpe", "sprite_set_cache_size",
        "sprite_set_cache_size_ext", "font_set_cache_size", "sprite_set_speed", "sprite_get_speed_type",
        "sprite_get_speed", "sprite_get_convex_hull", "sprite_get_nineslice", "sprite_set_nineslice",
        "sprite_nineslice_create",
        "debug_get_callstack",  // Misc..
        "variable_global_exists", "variable_global_get", "variable_global_set", "variable_instance_exists",
        "variable_instance_get", "variable_instance_set", "variable_instance_get_names",
        "variable_instance_names_count", "variable_struct_exists", "variable_struct_get", "variable_struct_set",
        "variable_struct_set_pre", "variable_struct_set_post", "variable_struct_get_names",
        "variable_struct_names_count", "variable_struct_remove", "variable_clone", "variable_get_hash",
        "struct_exists", "struct_exists_from_hash", "struct_get", "struct_get_from_hash", "struct_set",
        "struct_set_from_hash", "struct_get_names", "struct_names_count", "struct_remove", "struct_remove_from_hash",
        "struct_foreach", "static_get", "static_set", "gc_collect", "gc_enable", "gc_is_enabled", "gc_get_stats",
        "gc_target_frame_time", "gc_get_target_frame_time",
        "show_debug_message",
        "show_debug_message_ext", "is_debug_overlay_open", "show_debug_overlay", "show_debug_log", "debug_event",
    };
    InstallSubsystems();
    // Empties the function table first, since entries left by an earlier test would stand ahead of
    // the expected list.
    Function_Shutdown();
    CaptureFd out;
    InitVXLFunctions();
    // Ends the capture before the checks, so that their failure messages are not swallowed by it.
    const std::string printed = out.Finish();
    std::vector<std::string> names;
    // Walks the table by index, so the names come out in the order of registration.
    for (int32_t i = 0; i < Function_Count(); ++i) names.push_back(Function_GetEntry(i)->name);
    EXPECT_EQ(expected, names);
    // The progress line names each category, even those without entries: Graphic and File are
    // printed although the list above has groups only for Game, Math, Resource and Misc.
    EXPECT_NE(std::string::npos,
              printed.find("Game..Math..Graphic..File..Resource..Interaction..3D..Particle..Misc..Time..DS..Sound.."
                           "Physics..Gamepad..Buffers..Networking..Shaders..Quza..Multiplayer..Fini\n"))
        << printed;
    Function_Shutdown();
}

// Registrars of one category run in the order added, however many there are.
std::vector<int> g_ran;
// A registrar takes no arguments, so it cannot be told its number. Each N instantiates a function
// of its own with its own address, which gives twelve distinct registrars.
template <int N>
void Mark()
{
    g_ran.push_back(N);
}

TEST(BuiltinRegistration, EveryRegistrarOfACategoryRuns)
{
    // Drops the registrars that an earlier InstallSubsystems left, so that only the marks run.
    Builtins_ClearRegistrars();
    const std::vector<BuiltinRegistrar> marks = {Mark<0>, Mark<1>, Mark<2>, Mark<3>, Mark<4>, Mark<5>,
                                                 Mark<6>, Mark<7>, Mark<8>, Mark<9>, Mark<10>, Mark<11>};
    for (BuiltinRegistrar r : marks) EXPECT_TRUE(Builtins_AddRegistrar(BUILTINS_TIME, r));
    EXPECT_TRUE(Builtins_AddRegistrar(BUILTINS_TIME, Mark<3>));  // already there: kept once
    // InitVXLFunctions starts from an empty table here, as in the test above.
    Function_Shutdown();
    CaptureFd out;
    InitVXLFunctions();
    out.Finish();
    Function_Shutdown();
    // The marks must not run again in later tests; those that need the real registrars call
    // InstallSubsystems themselves.
    Builtins_ClearRegistrars();
    // Twelve entries, with 3 only at its first place: the repeated registration reported success
    // but neither ran twice nor moved it.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), g_ran);
}

int g_frames = 0;
// Takes the place of the frame step and clears the running flag on call 120, which is what ends
// Program_MainLoop in the test below.
void CountAndEndAt120()
{
    if (++g_frames == 120) g_Program.running = false;
}

TEST(MainLoop, RunsFramesAtTheGameSpeed)
{
    // Program_Steps returns a reference to shared state, so a copy is kept and written back once
    // the loop has ended; later tests would otherwise run the counting step as their frame.
    ProgramSteps saved = Program_Steps();
    Program_Steps().gameFrame = CountAndEndAt120;
    Program_Steps().roomChange = nullptr;
    g_frames = 0;
    // The loop is called directly, without Program_Main, so the timing, the game speed and the
    // loop's flags are prepared by hand.
    Timing_Start();
    GameSpeed_Set(60);
    g_Program.running = true;
    g_Program.skipMainLoop = false;
    const int64_t start = os::Clock_Micros();
    Program_MainLoop();
    const double seconds = static_cast<double>(os::Clock_Micros() - start) / 1e6;
    Program_Steps() = saved;
    EXPECT_EQ(120, g_frames);
    // 120 frames at 60 per second take about 2 s; loose bounds for slow machines.
    EXPECT_GT(seconds, 1.8);
    // The lower bound proves that the loop waits at all, since 120 nearly empty frames would
    // otherwise end almost at once. The upper bound allows four times the nominal 2 s.
    EXPECT_LT(seconds, 8.0);
    // Keeps the speed of 60 from reaching later tests.
    GameSpeed_Reset();
}

// The start-up trace of each pass: "Create Error Form" to "Entering main
// loop.", without the lines that hold addresses or times.
std::vector<std::vector<std::string>> StartUps(const std::string& output)
{
    std::vector<std::vector<std::string>> passes;
    // Becomes true only after a pass has been added, so passes.back() below always has an element
    // to refer to.
    bool inside = false;
    for (const std::string& line : Lines(output)) {
        // Each occurrence opens a new pass, which is how a restart inside one Program_Main is
        // counted separately.
        if (line == "Create Error Form") {
            passes.emplace_back();
            inside = true;
        }
        // A result of 0 from rfind with position 0 means that the line begins with the text. Such
        // lines differ between equal passes and would break the comparison.
        if (!inside || line.rfind("initialise everything!", 0) == 0 || line.find(" took ") != std::string::npos)
            continue;
        passes.back().push_back(line);
        // The closing line is stored before the flag drops, so it belongs to the pass; what the
        // running game prints afterwards is left out.
        if (line == "Entering main loop.") inside = false;
    }
    return passes;
}

// Writes the game described by `text` to `path`.
void WriteGame(const std::string& text, const std::string& path)
{
    // Goes from text to description to file bytes. A failed ASSERT leaves only this function, not
    // the test that called it, and marks that test as failed.
    GameDescription description;
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(text, &description, &error)) << error;
    ASSERT_TRUE(Game_Build(description, &built, &error)) << error;
    // The temporary stream closes the file at the end of the statement, so the program can open it
    // at once. Binary mode keeps the bytes unchanged.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
}

// Runs the program twice in this process, with two passes each, and requires the same start-up
// trace four times. State that survives a pass and changes the next start shows up as a differing
// line.
TEST(ProgramRestart, EveryPassStartsLikeTheFirst)
{
    const std::string dir = testing::TempDir() + "ravlin-restart-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string game = dir + "/r.win";
    // The global script prints started and then calls game_end, so each pass ends by itself. The
    // popz.v after each call discards its result.
    WriteGame("project Restart\nspeed 60\ncode init\npush.s \"started\"\nconv.s.v\n"
              "call.i show_debug_message {argc=1}\npopz.v\ncall.i game_end {argc=0}\npopz.v\n"
              "end\nglobal-script init\n",
              game);

    InstallSubsystems();
    CaptureFd out;
    for (int run = 0; run < 2; ++run) {
        // The second Program_Main runs in the same process, so the static state must be put back
        // before each run.
        Program_ResetStaticState();
        // The -exit option names the same file, so when the game ends the program starts over with
        // it: two runs of two passes give the four passes checked below.
        EXPECT_EQ(0, Program_Main("ravlin -game " + game + " -exit " + game));
    }
    // The capture ends before the first check, so that failure messages reach the real output.
    const std::string printed = out.Finish();
    const auto passes = StartUps(printed);
    ASSERT_EQ(4u, passes.size()) << printed;
    for (size_t i = 1; i < passes.size(); ++i) EXPECT_EQ(passes[0], passes[i]) << "pass " << i;
    size_t started = 0;
    // The comparison adds 1 for a matching line and 0 otherwise. A total of 4 shows that the
    // script ran once in each pass, which the trimmed traces alone would not show.
    for (const std::string& line : Lines(printed)) started += line == "started";
    EXPECT_EQ(4u, started);
    Program_ResetStaticState();
    std::filesystem::remove_all(dir);
}

// Started in place of the collector's worker only when none runs yet.
std::atomic<bool> g_standInRan{false};
// Records that it ran, then sleeps in steps of 1 ms until a stop is requested, so that the
// shutdown can join it. The flag is atomic because this thread writes it and the test reads it.
int64_t StandInWorker(CThread* thread)
{
    g_standInRan = true;
    while (!thread->StopRequested()) os::Sleep_Micros(1000);
    return 0;
}
// Gives the start call the argument-free form that a preload step needs.
void StartStandInWorker() { GC_StartWorker(StandInWorker); }

// A thread made while a preload step's library loads waits for the loader
// throughout: the collector's worker, which the data file's chunk loop
// would otherwise start, is running before the preload steps.
TEST(ProgramStart, TheCollectorsWorkerRunsBeforeThePreloadSteps)
{
    const std::string game = testing::TempDir() + "ravlin-worker-" + std::to_string(getpid()) + ".win";
    WriteGame("project Worker\nspeed 60\n", game);
    InstallSubsystems();
    // Saved before the extra step is added; writing the copy back removes that step again.
    const ProgramSteps saved = Program_Steps();
    Program_Steps().preload.Add(StartStandInWorker);
    g_standInRan = false;
    Program_ResetStaticState();
    CaptureFd out;
    EXPECT_EQ(0, Program_Main("ravlin -game " + game + " -headless"));
    out.Finish();
    // Without this, later program runs in this process would still carry the added preload step.
    Program_Steps() = saved;
    Program_ResetStaticState();
    // The shutdown joined whichever worker ran.
    EXPECT_FALSE(g_standInRan);
    std::filesystem::remove(game);
}

}  // namespace

}  // namespace program_loop_test
