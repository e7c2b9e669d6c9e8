// A game that plays the same tone first dry and then once through each kind
// of bus effect on the main bus (and with the main bus's gain and bypass
// set, at two pitches, and with a gain changed while it plays), run by the
// real program on SDL's disk driver. Each effect is made with its
// parameters at creation, so it meets the tone with its state at rest; what
// the driver wrote of each tone is compared, sample by sample, with a model
// of the effect run on the dry tone (the numpy script beside the test
// support).
#include "audio/ToneGame.h"
#include "program/ScriptText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace program_test {
namespace effect_game_test {
namespace {

constexpr int kComparedFrames = 12000;  // a quarter of a second of each tone

struct Stage {
    int type;            // -1: no effect
    const char* params;  // JSON with ' for "
    const char* model;   // the kind and values the model takes
    double busGain = 1;
    bool busBypass = false;
    double pitch = 1;
    // Set to 0.5 once 0.1 s of the tone were heard: the effect's member of
    // that name, or the main bus's gain.
    const char* change = nullptr;
};

// Values that single precision holds, or whose rounding the model repeats;
// every sound stays below full scale, where the output is clamped.
const Stage kStages[] = {
    {2, "{'gain':0.5}", "gain 0.5"},
    {0, "{'gain':2,'factor':1,'resolution':4,'mix':0.5}", "bitcrusher 2 1 4 0.5"},
    {1, "{'time':0.01,'feedback':0.5,'mix':0.5}", "delay 0.01 0.5 0.5"},
    {6, "{'rate':0,'intensity':0.75,'offset':0.3,'shape':4}", "tremolo 0 0.75 0.3 4"},
    {11, "{'ingain':2,'threshold':0.125,'ratio':4,'attack':0.00390625,'release':0.0625,'outgain':1.25}",
     "compressor 2 0.125 4 0.00390625 0.0625 1.25"},
    {3, "{'cutoff':2000,'q':2}", "hpf 2000 2"},
    {4, "{'cutoff':700,'q':3}", "lpf 700 3"},
    {7, "{'freq':1000,'q':2,'gain':2}", "peak 1000 2 2"},
    {9, "{'freq':2000,'q':1,'gain':0.25}", "loshelf 2000 1 0.25"},
    {8, "{'freq':500,'q':1,'gain':0.25}", "hishelf 500 1 0.25"},
    // A bypassed effect; the main bus's gain; a bypassed main bus skips both
    // its slot and its gain.
    {2, "{'gain':0.5,'bypass':1}", "gain 1"},
    {-1, "", "gain 0.25", 0.25},
    {2, "{'gain':0.5}", "gain 1", 0.25, true},
    {-1, "", "pitch 0.75", 1, false, 0.75},
    {-1, "", "pitch 1.1", 1, false, 1.1},
    // With ratio 1 the compressor is its two gains: the output gain glides.
    {11, "{'ratio':1,'threshold':1}", "glide 1 0.5", 1, false, 1, "outgain"},
    {-1, "", "jump 1 0.5", 1, false, 1, "bus"},
    {5, "{'size':0.5,'damp':0.25,'mix':0.5}", "reverb 0.5 0.25 0.5"},
};
constexpr int kStageCount = sizeof kStages / sizeof kStages[0];

std::string Json(const std::string& text)
{
    return Call("json_parse", {Call("string_replace_all", {S(text), S("'"), Call("chr", {N(34)})})});
}

std::string MainBus() { return "push.v $audio_bus_main$ {builtin}\n"; }

// The main bus's slot 0 = value
std::string SetSlot(const std::string& value)
{
    return value + MainBus() + "push.i.e 0\npop.v.v $effects$ {stacktop, indexed}\n";
}

std::string SetBus(const char* name, double value)
{
    return Do(Call("variable_struct_set", {MainBus(), S(name), N(value)}));
}

std::string PlayTone(double pitch = 1)
{
    return SetVar("snd", Call("audio_play_sound", {N(0), N(1), N(0), N(1), N(0), N(pitch)}));
}

// The stage's change, made once, and the stop 0.3 s after it.
std::string Change(const Stage& s)
{
    const std::string target = std::string(s.change) == "bus" ? MainBus() : Var("fx");
    const char* field = std::string(s.change) == "bus" ? "gain" : s.change;
    const std::string pos = Call("audio_sound_get_track_position", {Var("snd")});
    return Do(Call("variable_struct_set", {target, S(field), N(0.5)})) + SetVar("chg", N(0)) +
           SetVar("until", Add(pos, N(0.3)));
}

// k 0 plays the whole dry tone. st 1: a tone plays until `until` seconds
// of it were heard (0.3, or 0.3 after its change) or it ended, then it stops,
// the slot is emptied, the main bus is set back to gain 1 without bypass
// and a silent sound plays (st 2); once 0.3 s of that were heard the next
// stage's effect goes into the slot and the tone plays again.
std::string Step()
{
    std::string next = SetVar("k", Add(Var("k"), N(1))) + SetVar("st", N(1)) + SetVar("until", N(0.3));
    std::string change;
    for (int i = 0; i < kStageCount; ++i) {
        const Stage& s = kStages[i];
        if (s.change)
            change += When("k", i + 1, If(Call("audio_sound_get_track_position", {Var("snd")}), N(0.1), Change(s), "ge"));
        std::string setup = SetVar("chg", N(s.change ? 1 : 0));
        if (s.type >= 0)
            setup += SetVar("fx", Call("audio_effect_create", {N(s.type), Json(s.params)})) + SetSlot(Var("fx"));
        if (s.busGain != 1) setup += SetBus("gain", s.busGain);
        if (s.busBypass) setup += SetBus("bypass", 1);
        next += When("k", i + 1, setup + PlayTone(s.pitch));
    }
    next += When("k", kStageCount + 1, Do(Call("game_end")));
    const std::string stop = Do(Call("audio_stop_sound", {Var("snd")})) +
                             SetSlot("push.v $undefined$ {builtin}\n") + SetBus("gain", 1) + SetBus("bypass", 0) +
                             SetVar("gap", Call("audio_play_sound", {N(1), N(1), N(0)})) + SetVar("st", N(2));
    return SetVar("f", Add(Var("f"), N(1))) + When("st", 1, When("chg", 1, change)) +
           When("st", 1, If(Call("audio_sound_get_track_position", {Var("snd")}), Var("until"), stop, "ge")) +
           When("st", 1, If(Call("audio_is_playing", {Var("snd")}), N(0), stop)) +
           When("st", 2, If(Call("audio_sound_get_track_position", {Var("gap")}), N(0.3), next, "ge")) +
           When("f", 6000, Do(Call("game_end")));
}

using EffectGame = ToneGame;

TEST_F(EffectGame, EachEffectSoundsAsItsModelOnTheDryTone)
{
    BuildGame(SetVar("f", N(0)) + SetVar("k", N(0)) + SetVar("st", N(1)) + SetVar("until", N(1)) +
                  SetVar("chg", N(0)) + PlayTone(),
              Step());
    const ProgramRun run = Run({"-game", "t.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    {
        std::ofstream cases(Path("cases.txt"));
        for (const Stage& s : kStages) cases << s.model << "\n";
    }
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/support/effects_model.py stages " +
                                Path("out.raw") + " " + std::to_string(kComparedFrames) + " " + Path("cases.txt") + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[256];
    while (fgets(line, sizeof line, pipe)) output += line;
    ASSERT_EQ(0, pclose(pipe)) << output;
    std::istringstream in(output);
    for (const Stage& s : kStages) {
        std::string kind;
        double error = 1;
        ASSERT_TRUE(in >> kind >> error) << output;
        EXPECT_EQ(kind, std::string(s.model).substr(0, kind.size()));
        EXPECT_LT(error, 1e-6) << s.model;
    }
}

}  // namespace
}  // namespace effect_game_test
}  // namespace program_test
