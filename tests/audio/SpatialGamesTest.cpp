// A tone on an emitter to the listener's left, under each falloff model and
// with a moving emitter, run by the real program on SDL's disk driver: the
// level the left channel carries is the model's attenuation of the plain
// tone, and a source moving toward the listener is heard higher by the
// Doppler ratio.
#include "audio/ToneGame.h"
#include "program/ScriptText.h"
#include "support/DiskCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace program_test {
namespace spatial_games_test {
namespace {

struct Case {
    const char* what;
    int model;
    double distance, reference, maximum, factor, velocity;
    double attenuation;  // 0: nothing is heard
    double hz;
    double listenerX = 0, lookZ = 1;  // the listener's place on x and the z it looks along
    int side = 0;                     // the channel that hears it: 0 left, 1 right
};

// The tone (sound 0) on an emitter at (distance, 0, 0), played in the
// second frame: the listener set in the first reaches the mixer with the
// first frame's audio step. The game ends once the tone has played out.
std::string Create(const Case& c)
{
    return Do(Call("audio_falloff_set_model", {N(c.model)})) +
           Do(Call("audio_listener_position", {N(c.listenerX), N(0), N(0)})) +
           Do(Call("audio_listener_orientation", {N(0), N(0), N(c.lookZ), N(0), N(1), N(0)})) +
           SetVar("e", Call("audio_emitter_create")) +
           Do(Call("audio_emitter_position", {Var("e"), N(c.distance), N(0), N(0)})) +
           Do(Call("audio_emitter_falloff", {Var("e"), N(c.reference), N(c.maximum), N(c.factor)})) +
           Do(Call("audio_emitter_velocity", {Var("e"), N(c.velocity), N(0), N(0)})) + SetVar("f", N(0));
}

std::string Step()
{
    const std::string play = SetVar("snd", Call("audio_play_sound_on", {Var("e"), N(0), N(0), N(1)}));
    const std::string over = If(Call("audio_is_playing", {Var("snd")}), N(0), Do(Call("game_end")));
    return SetVar("f", Add(Var("f"), N(1))) + When("f", 2, play) + If(Var("f"), N(2), over, "gt") +
           When("f", 6000, Do(Call("game_end")));
}

using SpatialGames = ToneGame;

TEST_F(SpatialGames, EachFalloffModelAttenuatesAndAnApproachingSourceIsHeardHigher)
{
    // x = +distance is the left of a listener looking along +z, beyond the
    // reference distance: one channel alone carries the attenuated tone.
    const double fade = std::sqrt(200.0 / 300.0);  // ((max - d) / (max - ref))^(d / max) at 200 of 100..400
    const Case cases[] = {
        {"none", 0, 300, 100, 500, 1, 0, 1, 1000},
        {"linear", 3, 300, 100, 500, 1, 0, 0.5, 1000},
        {"linear clamped beyond the maximum", 4, 700, 100, 500, 1, 0, 0, 0},
        {"exponent", 5, 200, 100, 500, 2, 0, 0.25, 1000},
        {"exponent clamped at the maximum", 6, 200, 100, 150, 1, 0, 100.0 / 150.0, 1000},
        {"inverse fade", 7, 200, 100, 400, 1, 0, fade * 0.5, 1000},
        {"exponent fade", 8, 200, 100, 400, 2, 0, fade * 0.25, 1000},
        // The speed of sound is 343.3: toward the listener at a tenth of it.
        {"approaching", 0, 200, 100, 500, 1, -34.33, 1, 1000 * 343.3 / (343.3 - 34.33)},
        // Distance from the listener's place; turned round, it hears the
        // emitter on its right.
        {"listener moved", 5, 300, 100, 500, 2, 0, 0.25, 1000, 100},
        {"listener turned round", 0, 300, 100, 500, 1, 0, 1, 1000, 0, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildGame(Create(c), Step());
        const ProgramRun run = Run({"-game", "t.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw")});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("Error: ")) << run.out;
        const std::vector<ChannelMeasure> channels = MeasureCapture(Path("out.raw"));
        ASSERT_EQ(2u, channels.size());
        const ChannelMeasure& heard = channels[static_cast<size_t>(c.side)];
        EXPECT_EQ(-1, channels[static_cast<size_t>(1 - c.side)].first) << "the other channel is silent";
        if (c.attenuation == 0) {
            EXPECT_EQ(-1, heard.first) << heard.db;
            continue;
        }
        EXPECT_NEAR(20 * std::log10(0.5 / std::sqrt(2.0) * c.attenuation), heard.db, 0.25);
        EXPECT_NEAR(c.hz, heard.hz, 2);
    }
}

}  // namespace
}  // namespace spatial_games_test
}  // namespace program_test
