// A game that plays a tone on an emitter through buses, run by the real
// program on SDL's disk driver: on the main bus, through a bus with a
// low-pass, after the main bus's gain was halved, and through a bus with a
// reverb. Only the capture's levels are measured (by the numpy script
// beside the test support), never when things happened. Also what the bus
// built-ins tell the scripts, and audio_bus_main under -noaudio.
#include "audio/ToneGame.h"
#include "program/ScriptText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace program_test {
namespace bus_game_test {
namespace {

constexpr int kToneFrames = 48000;

// bus.effects[slot] = effect
std::string SetSlot(const std::string& bus, int slot, const std::string& effect)
{
    return Var(effect) + Var(bus) + "push.i.e " + std::to_string(slot) + "\npop.v.v $effects$ {stacktop, indexed}\n";
}

std::string Tone() { return SetVar("snd", Call("audio_play_sound_on", {Var("e"), N(0), N(0), N(1)})); }

std::string MainBus() { return "push.v $audio_bus_main$ {builtin}\n"; }

std::string Create()
{
    return SetVar("st", N(1)) + SetVar("stage", N(1)) + SetVar("f", N(0)) +
           SetVar("e", Call("audio_emitter_create")) + SetVar("lp", Call("audio_bus_create")) +
           SetVar("rv", Call("audio_bus_create")) + SetVar("lpf", Call("audio_effect_create", {N(4)})) +
           SetVar("verb", Call("audio_effect_create", {N(5)})) + SetSlot("lp", 0, "lpf") + SetSlot("rv", 2, "verb") +
           If(Call("audio_emitter_get_bus", {Var("e")}), MainBus(), Say("emitter on the main bus")) +
           Do(Call("audio_bus_clear_emitters", {MainBus()})) + Tone();
}

// What the next stage changes before its tone.
std::string Stage(int stage)
{
    switch (stage) {
    case 2:
        return Do(Call("audio_emitter_bus", {Var("e"), Var("lp")})) +
               If(Call("audio_emitter_get_bus", {Var("e")}), Var("lp"), Say("emitter on the low-pass bus")) +
               Say("listed", {Call("audio_bus_get_emitters", {Var("lp")})});
    case 3:
        return Do(Call("audio_emitter_bus", {Var("e"), MainBus()})) +
               Do(Call("variable_struct_set", {MainBus(), S("gain"), N(0.5)}));
    case 4:
        return Do(Call("variable_struct_set", {MainBus(), S("gain"), N(1)})) +
               Do(Call("audio_emitter_bus", {Var("e"), Var("rv")}));
    default:
        return "";
    }
}

// st 1: the tone plays; st 2: a silent sound plays between tones, and the
// next stage starts once half a second of it was heard (0.9 s after the
// last tone, for the reverb's tail).
std::string Step()
{
    std::string next = SetVar("stage", Add(Var("stage"), N(1))) + SetVar("st", N(1));
    for (int stage = 2; stage <= 4; ++stage) next += When("stage", stage, Stage(stage) + Tone());
    next += When("stage", 5, Do(Call("game_end")));
    const std::string gap = SetVar("gap", Call("audio_play_sound", {N(1), N(1), N(0)})) + SetVar("st", N(2));
    const std::string wait = If(Var("stage"), N(4), SetVar("wait", N(0.9)), "ge");
    return SetVar("f", Add(Var("f"), N(1))) + SetVar("wait", N(0.5)) + wait +
           When("st", 1, If(Call("audio_is_playing", {Var("snd")}), N(0), gap)) +
           When("st", 2, If(Call("audio_sound_get_track_position", {Var("gap")}), Var("wait"), next, "ge")) +
           When("f", 3000, Do(Call("game_end")));
}

using BusGame = ToneGame;

struct Sound {
    long first, length;
    double toneDb, tailDb;
};

TEST_F(BusGame, TonesThroughALowPassAHalvedMainBusAndAReverb)
{
    BuildGame(Create(), Step());
    const ProgramRun run = Run({"-game", "t.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find("emitter on the main bus\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Error: Cannot clear emitters on the main audio bus\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("emitter on the low-pass bus\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("listed [ 0 ]\n"), std::string::npos) << run.out;

    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/support/effects_model.py sounds " +
                                Path("out.raw") + " " + std::to_string(kToneFrames);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<Sound> sounds;
    double lowPassDb = 0;
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        if (std::string(line).rfind("lpf ", 0) == 0) {
            std::string word;
            in >> word >> lowPassDb;
            continue;
        }
        Sound s;
        in >> s.first >> s.length >> s.toneDb >> s.tailDb;
        sounds.push_back(s);
    }
    pclose(pipe);
    for (const Sound& s : sounds)
        printf("sound at %ld for %ld frames: %.3f dB, then %.3f dB\n", s.first, s.length, s.toneDb, s.tailDb);
    ASSERT_EQ(sounds.size(), 4u);
    EXPECT_NEAR(sounds[1].toneDb - sounds[0].toneDb, lowPassDb, 0.1);
    EXPECT_NEAR(sounds[2].toneDb - sounds[0].toneDb, -6.02, 0.05);
    for (int i = 0; i < 3; ++i) EXPECT_LT(sounds[i].tailDb, -60) << "no tail without the reverb, sound " << i;
    EXPECT_GT(sounds[3].tailDb, -60) << "the reverb's tail";
}

TEST_F(BusGame, WithoutAudioTheMainBusIsUndefined)
{
    BuildGame(Say("main", {MainBus()}) + Do(Call("game_end")), "");
    const ProgramRun run = Run({"-game", "t.win", "-noaudio"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find("main undefined\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace bus_game_test
}  // namespace program_test
