// A game that plays a tone on a moving emitter, run by the real program on
// SDL's disk driver and measured in the file the driver writes: the tone
// is heard on the left, attenuated, then on the right once the emitter has
// crossed to the other side.
#include "audio-fixtures/AudioFixtures.h"
#include "support/DiskCapture.h"
#include "program/RunProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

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

using EmitterGame = program_test::ProgramTest;

TEST_F(EmitterGame, AToneOnAnEmitterMovesFromTheLeftToTheRight)
{
    // Inverse clamped distance, reference 100: at 200 units the tone is at
    // half its level; +x is the listener's left.
    const std::string create = Call("audio_falloff_set_model", {Push(2)}) +
                               "call.i audio_emitter_create {argc=0}\npop.v.v $e$ {self}\n" +
                               Call("audio_emitter_position", {PushSelf("e"), Push(200), Push(0), Push(0)}) +
                               Call("audio_play_sound_on", {PushSelf("e"), Push(0), Push(1), Push(0)}) +
                               Push(0) + "pop.v.v $f$ {self}\n";
    const std::string step = PushSelf("f") + Push(1) + "add.v.v\npop.v.v $f$ {self}\n" +
                             InFrame(30, Call("audio_emitter_position", {PushSelf("e"), Push(-200), Push(0), Push(0)})) +
                             InFrame(60, Call("game_end", {})) + Push(0) + "popz.v\n";
    const std::string description = "project Test\nspeed 60\ncode create\n" + create + "end\ncode step\n" + step +
                                    "end\nobject o_tone\nevent 0 0 create\nevent 3 0 step\nroom r0\n"
                                    "instance 0 100001 x=0 y=0\nroom-order 0\n";
    GameDescription game;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(description, &game, &error)) << error;
    GameSoundDesc tone;
    tone.name = "tone";
    tone.kind = 101;
    tone.duration = 1.0f;
    game.sounds = {tone};
    game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
    fixtures::ToneSpec spec{fixtures::ToneShape::Sine, 1000, 0.5, 48000, 1, 48000};
    game.audioData = {{false, fixtures::WavImage(fixtures::Tone(spec), fixtures::WavSpec{})}};
    BuiltGame built;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    std::ofstream(Path("t.win"), std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));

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
    // block where the emitter crossed (how long each side lasts depends on
    // the pace of the frames).
    EXPECT_LT(left.first, right.first);
    EXPECT_GE(left.last, right.first);
    EXPECT_LT(left.last, right.first + 2048);
    EXPECT_GT(right.last, left.last);
}

}  // namespace
