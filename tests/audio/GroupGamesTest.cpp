// Builder games with two audio groups run through the real program: what
// audio_group_load and its neighbours print, event 72, and the group-1
// sound as SDL's disk driver wrote it (measured by the numpy script).
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "audio-fixtures/AudioFixtures.h"
#include "builder/SoundWriters.h"
#include "support/DiskCapture.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace program_test {
namespace group_games_test {
namespace {

std::string PushText(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string PushInt(int i) { return "push.i.e " + std::to_string(i) + "\nconv.i.v\n"; }
std::string PushReal(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string CallWith(const char* name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message {argc=1}\npopz.v\n"; }
std::string Drop(const std::string& pushValue) { return pushValue + "popz.v\n"; }
std::string AsyncValue(const char* key) { return CallWith("ds_map_find_value", {"push.v $async_load$ {builtin}\n", PushText(key)}); }

// s1 (sound 1) is group 1's only sound: a 1 kHz tone of amplitude 0.5.
std::string Description()
{
    const std::string create = Print(CallWith("audio_play_sound", {PushInt(1), PushInt(0), PushInt(0)})) +
                               Print(CallWith("audio_group_load", {PushInt(0)})) +
                               Print(CallWith("audio_group_load", {PushInt(7)})) +
                               Print(CallWith("audio_group_load_progress", {PushInt(0)})) +
                               Print(CallWith("audio_group_load", {PushInt(1)}));
    // For group 1: load again, quarter gain, play s1.
    const std::string async =
        Print(AsyncValue("type")) + AsyncValue("group_id") + "pop.v.v $g$ {self}\n" + Print("push.v $g$ {self}\n") +
        "push.v $g$ {self}\n" + PushInt(1) + "set.v.v {eq}\nbf other\n" +
        Print(CallWith("audio_group_load", {PushInt(1)})) +
        Drop(CallWith("audio_group_set_gain", {PushInt(1), PushReal(0.25), PushInt(0)})) +
        CallWith("audio_play_sound", {PushInt(1), PushInt(0), PushInt(0)}) + "pop.v.v $snd$ {self}\nother: " +
        Print(PushText("-"));
    // The game ends once s1 was heard to its end (however long the driver
    // takes to render it), or after 90 frames when it never played.
    const std::string step = "push.v $f$ {self}\n" + PushInt(1) + "add.v.v\npop.v.v $f$ {self}\n" +
                             "push.v $snd$ {self}\n" + PushInt(-1) + "set.v.v {eq}\nbf playing\npush.v $f$ {self}\n" +
                             PushInt(90) + "set.v.v {ge}\nbf on\n" + Drop(CallWith("game_end", {})) + "b on\nplaying: " +
                             CallWith("audio_is_playing", {"push.v $snd$ {self}\n"}) + PushInt(0) +
                             "set.v.v {eq}\nbf on\n" + Drop(CallWith("game_end", {})) + "on: " + Drop(PushInt(0));
    return "project Test\nspeed 60\ncode e_create\n" + Print(PushText("start")) + "push.i.e 0\nconv.i.v\npop.v.v $f$ {self}\n" +
           PushInt(-1) + "pop.v.v $snd$ {self}\n" +
           create + "end\ncode e_async\n" + async + "end\ncode e_step\n" + step +
           "end\nobject o\nevent 0 0 e_create\nevent 7 72 e_async\nevent 3 0 e_step\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

std::vector<uint8_t> Tone(double seconds)
{
    fixtures::ToneSpec spec{fixtures::ToneShape::Sine, 1000, 0.5, 44100, 1, static_cast<int>(44100 * seconds)};
    return fixtures::WavImage(fixtures::Tone(spec), fixtures::WavSpec{1, 1, 44100, 16});
}

GameSoundDesc Sound(const char* name, int32_t group)
{
    GameSoundDesc s;
    s.name = name;
    s.group = group;
    s.duration = 1.0f;
    return s;
}

// Loads group 1 and plays its sound looping; five frames after the load it
// unloads the group, then asks to load it again every frame until the
// library takes the request, and ends once the group is back.
std::string UnloadDescription()
{
    const std::string first = SetVar("snd", Call("audio_play_sound", {N(1), N(0), N(1)})) +
                              SetVar("unloadAt", Add(Var("f"), N(5))) + SetVar("phase", N(1));
    const std::string again =
        Say("back", {Call("audio_group_is_loaded", {N(1)}), Call("audio_play_sound", {N(1), N(0), N(0)})}) +
        Do(Call("game_end"));
    // Group 0 reports itself loaded at start-up too.
    const std::string loaded =
        Say("loaded", {Loaded("group_id")}) +
        If(Loaded("group_id"), N(1), When("phase", 0, first) + When("phase", 3, again));
    const std::string unload = Say("playing", {Call("audio_is_playing", {Var("snd")})}) +
                               Say("unload", {Call("audio_group_unload", {N(1)}), Call("audio_group_is_loaded", {N(1)})}) +
                               Say("again", {Call("audio_group_unload", {N(1)})}) + SetVar("phase", N(2));
    const std::string reload = If(Call("audio_group_load", {N(1)}), N(1), SetVar("phase", N(3)) + Say("reload"));
    const std::string step = SetVar("f", Add(Var("f"), N(1))) + When("phase", 2, reload) +
                             If(Var("f"), Var("unloadAt"), unload) + When("f", 6000, Do(Call("game_end")));
    return "project Test\nspeed 60\ncode e_create\n" + SetVar("f", N(0)) + SetVar("phase", N(0)) +
           SetVar("unloadAt", N(-1)) + Say("load", {Call("audio_group_load", {N(1)})}) + "end\ncode e_async\n" +
           loaded + "end\ncode e_step\n" + step +
           "end\nobject o\nevent 0 0 e_create\nevent 7 72 e_async\nevent 3 0 e_step\nroom r0\ninstance 0 100001\n"
           "room-order 0\n";
}

class GroupGames : public ProgramTest {
protected:
    // `damage` (a chunk's tag, a byte offset in its data and a word) breaks
    // one field of the built file.
    struct Damage {
        const char* chunk;
        uint32_t at, word;
    };
    void WriteGame(const Damage& damage = Damage{nullptr, 0, 0}, const std::string& description = Description())
    {
        GameDescription game;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(description, &game, &error)) << error;
        game.sounds = {Sound("s0", 0), Sound("s1", 1)};
        game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}, {false, "audiogroup1", "audiogroup1.dat"}};
        game.audioData = {{false, Tone(0.1)}};
        BuiltGame built;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        if (damage.chunk) {
            const uint32_t at = built.chunks.at(damage.chunk) + damage.at;
            for (int i = 0; i < 4; ++i) built.bytes[at + i] = static_cast<uint8_t>(damage.word >> (8 * i));
        }
        Save("t.win", built.bytes);
    }
    void Save(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteGroupFile(GroupFileDamage damage) { Save("audiogroup1.dat", AudioGroupFile_Write({{false, Tone(1.0)}}, damage)); }
};

TEST_F(GroupGames, ALoadedGroupsSoundIsHeardAtItsGroupsGain)
{
    WriteGame();
    WriteGroupFile(GroupFileDamage::None);
    const ProgramRun run = Run({"-game", "t.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The library's trace lines go to the console too.
    const std::string expected =
        "start\nError: Audio group for s1 (1) is not loaded\n-1\n0\n0\n100\nAudio group 1 -> Loading...\n1\n";
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
    // Group 0 counts as loaded from start-up on; group 1 once its loader is done.
    EXPECT_NE(std::string::npos, run.out.find("audiogroup_load\n0\n-\n")) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("audiogroup_load\n1\naudio_group_load() -> Group 'audiogroup1' is already loaded\n0\n-\n"))
        << run.out;
    const std::vector<ChannelMeasure> channels = MeasureCapture(Path("out.raw"));
    ASSERT_EQ(2u, channels.size());
    for (const ChannelMeasure& m : channels) {
        EXPECT_NEAR(1000, m.hz, 1);
        // Gain 0.25 on a mono source of RMS 0.5 / sqrt(2), each channel 1/sqrt(2) of it.
        EXPECT_NEAR(-12.04, m.db - 20 * std::log10(0.5 / std::sqrt(2.0)) + 3.01, 0.05);
        EXPECT_NEAR(44100.0 * 48000 / 44100, m.last - m.first + 1, 48);
    }
}

TEST_F(GroupGames, AGroupFileThatIsMissingOrDamagedLeavesTheGroupUnloaded)
{
    WriteGame();
    const size_t chunkSize = AudioGroupFile_Write({{false, Tone(1.0)}}).size() - 16;
    char wrongTag[96];
    snprintf(wrongTag, sizeof wrongTag, "Format error loading audiogroup1.dat, id=58445541, size=%08zx\n1\n", chunkSize);
    struct Case {
        bool write;
        GroupFileDamage damage;
        std::string printed;  // after audio_group_load_progress(0)
    };
    const Case cases[] = {
        {false, GroupFileDamage::None, "Failed to load audiogroup1.dat\n0\n"},
        {true, GroupFileDamage::WrongTag, wrongTag},
        {true, GroupFileDamage::SizeZero, "Format error loading audiogroup1.dat, id=4f445541, size=00000000\n1\n"},
        {true, GroupFileDamage::OffsetPastEnd, "Damaged AUDO chunk: entry 0 is outside the file\n1\n"},
        {true, GroupFileDamage::LengthPastEnd, "Damaged AUDO chunk: entry 0 is outside the file\n1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        std::filesystem::remove(Path("audiogroup1.dat"));
        if (c.write) WriteGroupFile(c.damage);
        const ProgramRun run = Run({"-game", "t.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("\n100\n" + c.printed)) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("audiogroup_load\n1\n")) << run.out;
    }
}

// Unloading waits until the group's last sound has faded out; only then
// may the group load again, and its sound plays again once it is back.
TEST_F(GroupGames, AnUnloadedGroupGoesOnceItsSoundHasFadedAndLoadsAgain)
{
    WriteGame(Damage{nullptr, 0, 0}, UnloadDescription());
    WriteGroupFile(GroupFileDamage::None);
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<std::string> order = {
        "Audio group 1 -> Loading...\n", "load 1\n", "Audio group 1 -> Loaded\n",
        "loaded 1\n",   "playing 1\n",                   "Audio group 1 -> Unloading...\n",
        "unload 1 0\n", "Failed to unload audio group\n", "again 0\n",
        "Audio group 1 -> Unloaded\n", "Audio group 1 -> Loading...\n",
        "reload\n",     "Audio group 1 -> Loaded\n",     "loaded 1\n",
        "back 1 40000"};
    size_t at = 0;
    for (const std::string& line : order) {
        const size_t found = run.out.find(line, at);
        ASSERT_NE(std::string::npos, found) << line << " after " << at << ":\n" << run.out;
        at = found + line.size();
    }
}

// A game whose group or data chunk is damaged fails to load with the
// reason, and frees the sounds and groups its earlier chunks registered
// (the sanitizer build's leak check ends the process otherwise).
TEST_F(GroupGames, ADamagedGroupChunkFailsTheLoadAndFreesWhatWasRegistered)
{
    const struct {
        Damage damage;
        const char* said;
    } cases[] = {
        {{"AGRP", 4, 0x7FFFFFFFu}, "Damaged AGRP chunk: entry 0 is outside the file\n"},
        {{"AUDO", 0, 0x10000000u}, "Damaged AUDO chunk: 268435456 entries do not fit\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        WriteGame(c.damage);
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(1, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.said)) << run.out << run.err;
    }
}

}  // namespace
}  // namespace group_games_test
}  // namespace program_test
