// Time sources driven by the real program: frame schedules, repetitions,
// call_later and its cancelling from its own callback, a paused parent, and
// the refusals scripts meet.
#include "program/ScriptText.h"

namespace program_test {
namespace time_source_program_test {
namespace {

// Code that leaves the global on the stack, for use as an argument to the helpers. SetG is its
// counterpart: its value must be code that pushes exactly one value, which the pop then stores.
std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {global}\n"; }
// Script i of the game as a callable.
std::string Script(int32_t i) { return N(100000 + i); }
// Arguments in script order: parent source, period, units (0 seconds, 1 frames), callback,
// callback arguments, repetitions (-1 repeats without end). The last two may be left out.
std::string Create(const std::vector<std::string>& args) { return Call("time_source_create", args); }
std::string NoArgs() { return Call("array_create", {N(0)}); }

// Callbacks, in script order: each prints its letter and the frame.
std::string Callbacks()
{
    // The order of the names fixes the script indices that Script(i) refers to: a is 0, b 1, c 2,
    // d 3, e 4 and q 5. Inserting a name before the end shifts the later ones.
    std::string text;
    for (const char* name : {"a", "b", "c", "d", "e", "q"}) {
        text += std::string("script s_") + name + "\n" + Say(name, {G("f")});
        // Script e cancels the handle in h while its own firing is still running.
        if (std::string(name) == "e") text += Do(Call("call_cancel", {G("h")}));
        text += "end\n";
    }
    return text;
}

std::string Game(const std::string& create, const std::string& beginStep)
{
    // f starts at 0 and each begin step adds 1 before beginStep runs, so a callback that prints 3
    // ran after the third begin step and before the fourth. Both events set f first, so the code
    // passed in can rely on it.
    return "project Test\nspeed 60\n" + Callbacks() + "code ctl_create\n" + SetG("f", N(0)) + create +
           "end\ncode ctl_begin\n" + SetG("f", Add(G("f"), N(1))) + beginStep +
           "end\nobject o\nevent 0 0 ctl_create\nevent 3 1 ctl_begin\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

// What the lines "tag ..." printed after the tag, joined by blanks.
std::string Frames(const std::string& out, const std::string& tag)
{
    std::string frames;
    std::istringstream in(out);
    // The blank belongs to the prefix, so tag "c" does not pick up the "c-done" lines.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag + " ", 0) == 0) frames += (frames.empty() ? "" : " ") + line.substr(tag.size() + 1);
    return frames;
}

TEST_F(ProgramTest, FrameTimeSourcesFireOnTheirSchedule)
{
    // Source p has a period of 100 frames, which the 12 frames of the run never reach, so its
    // callback adds no "a" line. Only p is started: q must run because its parent does.
    const std::string create =
        SetVar("a", Create({N(1), N(3), N(1), Script(0), NoArgs(), N(-1)})) + Do(Call("time_source_start", {Var("a")})) +
        SetVar("b", Create({N(1), N(2.5), N(1), Script(1), NoArgs(), N(-1)})) + Do(Call("time_source_start", {Var("b")})) +
        SetVar("c", Create({N(1), N(1), N(1), Script(2), NoArgs(), N(3)})) + Do(Call("time_source_start", {Var("c")})) +
        SetG("d", Call("call_later", {N(2), N(1), Script(3)})) +
        Say("dexists", {Call("time_source_exists", {G("d")})}) +
        SetG("h", Call("call_later", {N(1), N(1), Script(4), N(1)})) +
        SetVar("p", Create({N(1), N(100), N(1), Script(0)})) + SetVar("q", Create({Var("p"), N(1), N(1), Script(5), NoArgs(), N(-1)})) +
        Do(Call("time_source_start", {Var("p")}));
    // Step 4 pauses p, after which q may not fire though q itself is never paused. Step 6 reads c
    // after its three repetitions and starts it again; step 12 ends the game, before a and b would
    // be due once more.
    const std::string begin =
        If(G("f"), N(4), Do(Call("time_source_pause", {Var("p")})) + Say("qstate", {Call("time_source_get_state", {Var("q")})})) +
        If(G("f"), N(6),
           Say("c-done", {Call("time_source_get_state", {Var("c")}), Call("time_source_get_reps_completed", {Var("c")})}) +
               Do(Call("time_source_start", {Var("c")}))) +
        If(G("f"), N(12), Do(Call("game_end")));
    Write("g.win", Game(create, begin));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("3 6 9", Frames(run.out, "a"));
    // The period 2.5 became 2, hence every second frame, with the warning below.
    EXPECT_EQ("2 4 6 8 10", Frames(run.out, "b"));
    EXPECT_NE(std::string::npos, run.out.find(
        "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n"));
    // Three repetitions, a rest, then three more: a restart counts from zero again.
    EXPECT_EQ("1 2 3 6 7 8", Frames(run.out, "c"));
    EXPECT_EQ("3 3", Frames(run.out, "c-done"));
    EXPECT_EQ("2", Frames(run.out, "d"));
    // The handle from call_later is not a source that scripts can look up, even while its call is
    // pending.
    EXPECT_EQ("0", Frames(run.out, "dexists"));
    EXPECT_EQ("1", Frames(run.out, "e")) << "a cancelled loop never fires again";
    EXPECT_EQ("1 2 3", Frames(run.out, "q"));
    EXPECT_EQ("2", Frames(run.out, "qstate"));
}

TEST_F(ProgramTest, TimeSourceRefusalsAndConversions)
{
    // Each Try keeps a refusal from ending the create event, so the later lines still run. The
    // call with three arguments is refused before it takes an index; the other three refusals each
    // use one up, which makes p index 6 and q index 7.
    const std::string create =
        Try(Do(Create({N(1), N(1), N(1)})), "argc") + Try(Do(Create({N(1), N(1), N(7), Script(0)})), "units") +
        Try(Do(Create({N(1), N(1), N(1), S("nope")})), "callback") +
        Try(Do(Create({N(1), N(1), N(1), Script(0), NoArgs(), N(-2)})), "reps") +
        Do(Call("time_source_reset", {N(1)})) + Do(Call("time_source_start", {N(0)})) +
        SetVar("p", Create({N(1), N(0.25), N(0), Script(0)})) + SetVar("q", Create({Var("p"), N(1), N(1), Script(0)})) +
        // The refused sources took indices 3 to 5: indices are never reused.
        Do(Call("time_source_destroy", {Var("p")})) +
        Say("period", {Call("time_source_get_period", {Var("p")}), Call("time_source_get_period", {N(0)}),
                       Call("time_source_get_parent", {Var("q")})}) +
        Do(Call("time_source_destroy", {Var("p"), N(1)})) +
        Say("gone", {Call("time_source_exists", {Var("p")}), Call("time_source_exists", {Var("q")})}) +
        Say("bpm", {Call("time_seconds_to_bpm", {N(0.5)}), Call("time_seconds_to_bpm", {N(0)}),
                    Call("time_bpm_to_seconds", {N(120)})}) +
        Do(Call("game_end"));
    Write("g.win", Game(create, ""));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // Both streams are searched together, so the test does not depend on which one a message goes
    // to.
    const std::string out = run.out + run.err;
    for (const char* message :
         {"time_source_create: 4-7 arguments are required", "Illegal time source unit type: 7",
          "Time source callback must be a method or function", "Illegal time source repetition value: -2",
          "Error: Cannot reset a built-in time source\n",
          "Error: Cannot change the state of a stateless built-in time source\n",
          "Error: Cannot destroy the time source (index 6) until its children have been destroyed\n"})
        EXPECT_NE(std::string::npos, out.find(message)) << message << "\n" << out;
    // The first destroy was refused because of the child q, so p still answers with its period and
    // q still names 6 as its parent. The built-in source 0 has no period to report.
    EXPECT_EQ("0.25 undefined 6", Frames(run.out, "period"));
    // With the second argument true, the destroy takes q along with p.
    EXPECT_EQ("0 0", Frames(run.out, "gone"));
    // 60 / 0.5 is 120, 60 / 0 is infinite rather than an error, and 60 / 120 is 0.5.
    EXPECT_EQ("120 inf 0.50", Frames(run.out, "bpm"));
}

TEST_F(ProgramTest, AMethodCallbackAndItsArgumentsOutliveCollections)
{
    // A method bound to nothing and an argument array, held only by the
    // source; every frame collects everything before the sources fire.
    const std::string undefined = "push.v $argument3$ {argument}\n";  // past the count
    // Clearing m after the create call drops the script's last reference to the method, and the
    // array was never stored at all.
    const std::string create =
        SetVar("m", Call("method", {undefined, Script(0)})) +
        SetVar("t", Create({N(1), N(2), N(1), Var("m"), Call("array_create", {N(3), N(7)}), N(-1)})) +
        SetVar("m", N(0)) + Do(Call("time_source_start", {Var("t")}));
    // The collection runs in all seven steps, so it comes before each of the three firings
    // expected at 2, 4 and 6.
    const std::string begin = Do(Call("gc_collect")) + If(G("f"), N(7), Do(Call("game_end")));
    Write("g.win", Game(create, begin));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("2 4 6", Frames(run.out, "a"));
}

}  // namespace
}  // namespace time_source_program_test
}  // namespace program_test
