// Huge effect and bus gains on the main bus, in front of a low-pass filter,
// in a game run by the real program on SDL's disk driver. The device never
// gets a sample that is not a number or beyond full scale, and once the
// gains are back to 1 a new tone sounds as loud as the first within a block.
#include "audio/ToneGame.h"
#include "program/ScriptText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace program_test {
namespace huge_gain_game_test {
namespace {

constexpr int kRate = 48000;
constexpr int kWindow = 512;  // frames per measured window; no device block is shorter

std::string MainBus() { return "push.v $audio_bus_main$ {builtin}\n"; }

// bus.effects[slot] = effect
std::string SetSlot(int slot, const std::string& effect)
{
    return Var(effect) + MainBus() + "push.i.e " + std::to_string(slot) + "\npop.v.v $effects$ {stacktop, indexed}\n";
}

std::string SetGain(const std::string& target, double gain)
{
    return Do(Call("variable_struct_set", {target, S("gain"), N(gain)}));
}

class HugeGainGame : public ToneGame {
public:
    using ToneGame::BuildGame;
};

struct Case {
    const char* what;
    double effectGain;  // each gain effect's at frame 30 (0: none set)
    int gainEffects;
    double busGain;  // the main bus's at frame 30
};

// Slots: the gain effects, then the low-pass. The looping tone plays from
// the start; frame 30 sets the huge gains, frame 45 sets them back to 1 and
// stops every sound, frame 60 plays the one-second tone once, and the game
// ends when it is over.
void Build(HugeGainGame* game, const Case& c)
{
    std::string create = SetVar("f", N(0));
    for (int i = 0; i < c.gainEffects; ++i) {
        const std::string g = "g" + std::to_string(i);
        create += SetVar(g, Call("audio_effect_create", {N(2)})) + SetGain(Var(g), 1) + SetSlot(i, g);
    }
    create += SetVar("lp", Call("audio_effect_create", {N(4)})) + SetSlot(c.gainEffects, "lp") +
              Do(Call("audio_play_sound", {N(0), N(1), N(1)}));
    std::string huge, back;
    for (int i = 0; i < c.gainEffects; ++i) {
        huge += SetGain(Var("g" + std::to_string(i)), c.effectGain);
        back += SetGain(Var("g" + std::to_string(i)), 1);
    }
    if (c.busGain != 1) huge += SetGain(MainBus(), c.busGain), back += SetGain(MainBus(), 1);
    back += Do(Call("audio_stop_all"));
    const std::string step =
        SetVar("f", Add(Var("f"), N(1))) + When("f", 30, huge) + When("f", 45, back) +
        When("f", 60, SetVar("last", Call("audio_play_sound", {N(0), N(1), N(0)}))) +
        If(Var("f"), N(70), If(Call("audio_is_playing", {Var("last")}), N(0), Do(Call("game_end"))), "gt") +
        When("f", 600, Do(Call("game_end")));
    game->BuildGame(create, step);
}

std::vector<float> FirstChannel(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> all(bytes.size() / sizeof(float));
    std::memcpy(all.data(), bytes.data(), all.size() * sizeof(float));
    std::vector<float> left;
    for (size_t i = 0; i < all.size(); i += 2) left.push_back(all[i]);
    return left;
}

double WindowDb(const std::vector<float>& s, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < from + kWindow; ++i) sum += double(s[i]) * s[i];
    return 10 * std::log10(sum / kWindow + 1e-30);
}

// Starts of the sounding runs: windows above -60 dB after one below it.
std::vector<size_t> Onsets(const std::vector<float>& s)
{
    std::vector<size_t> onsets;
    bool quiet = true;
    for (size_t w = 0; w + kWindow <= s.size(); w += kWindow) {
        const bool loud = WindowDb(s, w) > -60;
        if (loud && quiet) onsets.push_back(w);
        quiet = !loud;
    }
    return onsets;
}

TEST_F(HugeGainGame, TheMixRecoversFromHugeEffectAndBusGainsWithinABlock)
{
    const Case cases[] = {
        {"two gain effects at 1e20", 1e20, 2, 1},
        {"one gain effect at 1e300", 1e300, 1, 1},
        {"a bus gain of 1e300", 0, 0, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(this, c);
        const ProgramRun run =
            Run({"-game", "t.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw")});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const std::vector<float> s = FirstChannel(Path("out.raw"));
        ASSERT_GT(s.size(), size_t(2 * kRate));
        size_t bad = 0;
        for (float v : s) bad += !(v >= -1.0f && v <= 1.0f);
        EXPECT_EQ(0u, bad) << "samples not a number or beyond full scale";
        // The looping tone from the start, then the last tone after the stop.
        const std::vector<size_t> onsets = Onsets(s);
        ASSERT_GE(onsets.size(), 2u);
        // The first tone's level in its third window: past its start, well
        // before the gains, however far the mixer lags the frames on a
        // loaded machine.
        const double reference = WindowDb(s, onsets.front() + 2 * kWindow);
        const size_t last = onsets.back();
        ASSERT_LT(last + kRate / 2, s.size());
        // From the third window of the last tone on, for half a second: the
        // onset window may hold only the tone's first few samples, and the
        // low-pass filter's overshoot as any tone starts then fills the next.
        for (size_t w = last + 2 * kWindow; w + kWindow < last + kRate / 2; w += kWindow)
            ASSERT_NEAR(WindowDb(s, w), reference, 0.5) << "window at frame " << w;
    }
}

}  // namespace
}  // namespace huge_gain_game_test
}  // namespace program_test
