// A game that plays a tone on a moving emitter, run by the real program on
// SDL's disk driver and measured in the file the driver writes: the tone
// is heard on the left, attenuated, then on the right once the emitter has
// crossed to the other side.
#include "audio/ToneGame.h"
#include "support/DiskCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace emitter_game_test {

namespace {

std::string Push(int value) { return "push.i.e " + std::to_string(value) + "\nconv.i.v\n"; }
std::string PushSelf(const char* name) { return std::string("push.v $") + name + "$ {self}\n"; }
// name(args...) with the result dropped; arguments are pushed last first.
std::string Call(const std::string& name, const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}
// Runs code in the frame when the counter f equals n.
std::string InFrame(int n, const std::string& code)
{
    const std::string skip = "skip" + std::to_string(n);
    return PushSelf("f") + Push(n) + "set.v.v {eq}\nbf " + skip + "\n" + code + skip + ": ";
}

// Runs code once, in the first frame where the instance's track position
// has reached `seconds`: what was rendered decides, not how many frames
// ran (a loaded machine renders fewer blocks per frame).
// `seconds` is code that pushes the position to reach.
std::string OnceHeardAt(const std::string& instance, const std::string& seconds, const std::string& flag,
                        const std::string& code)
{
    const std::string skip = "heard_" + flag;
    return PushSelf(flag.c_str()) + Push(0) + "set.v.v {eq}\nbf " + skip + "\n" + PushSelf(instance.c_str()) +
           "call.i audio_sound_get_track_position {argc=1}\n" + seconds + "set.v.v {ge}\nbf " + skip + "\n" + code +
           Push(1) + "pop.v.v $" + flag + "$ {self}\n" + skip + ": ";
}
std::string OnceHeard(const std::string& instance, const char* seconds, const std::string& flag, const std::string& code)
{
    return OnceHeardAt(instance, std::string("push.d ") + seconds + "\nconv.d.v\n", flag, code);
}
std::string Zero(const char* name) { return Push(0) + "pop.v.v $" + std::string(name) + "$ {self}\n"; }
// f counts frames; a game whose audio never moves ends at frame 6000.
std::string CountAndGiveUp(const std::string& code)
{
    return PushSelf("f") + Push(1) + "add.v.v\npop.v.v $f$ {self}\n" + code +
           InFrame(6000, Call("game_end", {})) + Push(0) + "popz.v\n";
}

// The number of float samples in a capture that are not finite numbers.
size_t NonFiniteSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    size_t bad = 0;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) bad += !std::isfinite(v);
    return bad;
}

using EmitterGame = ToneGame;

TEST_F(EmitterGame, AToneOnAnEmitterMovesFromTheLeftToTheRight)
{
    // Inverse clamped distance, reference 100: at 200 units the tone is at
    // half its level; +x is the listener's left. The emitter crosses once
    // 0.3 s of the tone were heard (later when the machine is slow to run the
    // step); the game ends 0.5 s of the tone after that, so each side is heard
    // long enough for the crossing's ramp to weigh little in its level.
    const std::string create = Call("audio_falloff_set_model", {Push(2)}) +
                               "call.i audio_emitter_create {argc=0}\npop.v.v $e$ {self}\n" +
                               Call("audio_emitter_position", {PushSelf("e"), Push(200), Push(0), Push(0)}) +
                               Push(0) + Push(1) + Push(0) + PushSelf("e") +
                               "call.i audio_play_sound_on {argc=4}\npop.v.v $snd$ {self}\n" + Zero("f") +
                               Zero("moved") + Zero("over") + Zero("at");
    const std::string step = CountAndGiveUp(
        OnceHeard("snd", "0.3", "moved",
                  Call("audio_emitter_position", {PushSelf("e"), Push(-200), Push(0), Push(0)}) + PushSelf("snd") +
                      "call.i audio_sound_get_track_position {argc=1}\npop.v.v $at$ {self}\n") +
        OnceHeardAt("snd", PushSelf("at") + "push.d 0.5\nconv.d.v\nadd.v.v\n", "over", Call("game_end", {})));
    BuildGame(create, step, 4);

    const program_test::ProgramRun run =
        Run({"-game", "t.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("Error: ")) << run.out;
    const std::vector<ChannelMeasure> channels = MeasureCapture(Path("out.raw"));
    ASSERT_EQ(2u, channels.size());
    for (const ChannelMeasure& m : channels) printf("%.2f Hz %.3f dB frames %ld..%ld\n", m.hz, m.db, m.first, m.last);
    const ChannelMeasure& left = channels[0];
    const ChannelMeasure& right = channels[1];
    // The source's RMS is 0.5 / sqrt(2); each side hears all of it, at half
    // the level. The spans include the fade in and the crossing's ramp.
    const double expected = 20 * std::log10(0.5 / std::sqrt(2.0)) - 6.02;
    for (const ChannelMeasure* m : {&left, &right}) {
        EXPECT_NEAR(1000, m->hz, 2);
        EXPECT_NEAR(expected, m->db, 0.25);
    }
    // Left first, then right; the two overlap only by the ramp of the one
    // block where the emitter crossed. The left side is heard for at least the
    // stretch of the tone that decided its move.
    EXPECT_LT(left.first, right.first);
    EXPECT_GE(left.last, right.first);
    EXPECT_LT(left.last, right.first + 2048);
    EXPECT_GT(right.last, left.last);
    EXPECT_GE(left.last - left.first, 0.3 * 48000 - 2048);
}

// One value that is not a finite number, given to a sound, an emitter, the
// listener or a group, made every later output frame non-finite, other
// sounds' included. Positions are refused; gains become 0. A silent sound
// carries each value, so the plain tone's level shows what it did to the
// mix.
TEST_F(EmitterGame, ValuesThatAreNotFiniteNumbersLeaveTheMixClean)
{
    const std::string silent = Push(1);
    const std::string nan = "push.d nan\nconv.d.v\n", inf = "push.d inf\nconv.d.v\n";
    const struct {
        const char* what;
        std::string code;
        bool toneGoesOn;  // else the tone's own gain became 0
        size_t refusals;
    } cases[] = {
        {"emitter position",
         Call("audio_play_sound_on", {PushSelf("e"), silent, Push(1), Push(0)}) +
             Call("audio_emitter_position", {PushSelf("e"), nan, Push(0), Push(0)}) +
             Call("audio_emitter_velocity", {PushSelf("e"), Push(0), inf, Push(0)}),
         true, 2},
        {"listener position", Call("audio_listener_position", {nan, Push(0), Push(0)}), true, 1},
        {"instance gain",
         Push(0) + Push(1) + silent + "call.i audio_play_sound {argc=3}\npop.v.v $s$ {self}\n" +
             Call("audio_sound_gain", {PushSelf("s"), inf, Push(0)}),
         true, 0},
        {"asset gain", Call("audio_sound_gain", {silent, nan, Push(0)}) + Call("audio_play_sound", {silent, Push(1), Push(1)}),
         true, 0},
        {"play at a position",
         Call("audio_play_sound_at", {silent, nan, Push(0), Push(0), Push(100), Push(300), Push(1), Push(1), Push(0)}),
         true, 1},
        {"group gain", Call("audio_group_set_gain", {Push(0), inf, Push(0)}), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The value comes once the tone has been heard for 0.1 s and the
        // game ends after 0.5 s of it.
        const std::string create = "call.i audio_emitter_create {argc=0}\npop.v.v $e$ {self}\n" + Push(0) + Push(1) +
                                   Push(0) + "call.i audio_play_sound {argc=3}\npop.v.v $plain$ {self}\n" + Zero("f") +
                                   Zero("given") + Zero("over");
        const std::string step = CountAndGiveUp(OnceHeard("plain", "0.1", "given", c.code) +
                                                OnceHeard("plain", "0.5", "over", Call("game_end", {})));
        // A tone far longer than the 0.5 s heard: a loaded machine may
        // stall the frames for a while after the create event, while the
        // mix goes on.
        BuildGame(create, step, 4);
        const program_test::ProgramRun run =
            Run({"-game", "t.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw")});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        size_t refusals = 0;
        for (size_t at = run.out.find("Value is not a finite number"); at != std::string::npos;
             at = run.out.find("Value is not a finite number", at + 1))
            ++refusals;
        EXPECT_EQ(c.refusals, refusals) << run.out;
        EXPECT_EQ(0u, NonFiniteSamples(Path("out.raw")));
        const std::vector<ChannelMeasure> channels = MeasureCapture(Path("out.raw"));
        ASSERT_EQ(2u, channels.size());
        if (!c.toneGoesOn) continue;
        // Mono at 0.5 on both sides at the plain play's pan gain, for 0.5 s.
        for (const ChannelMeasure& m : channels) {
            EXPECT_NEAR(1000, m.hz, 2);
            EXPECT_NEAR(20 * std::log10(0.5 / std::sqrt(2.0) * 0.70710677), m.db, 0.25);
            EXPECT_GE(m.last - m.first, 24000 - 1024);
        }
    }
}

}  // namespace

}  // namespace emitter_game_test
