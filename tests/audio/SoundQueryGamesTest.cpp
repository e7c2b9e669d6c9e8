// What a game is told when it asks about its sounds by id, through the real
// program: an instance id stands for its sound, an id of no table names
// nothing.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "audio-fixtures/AudioFixtures.h"

namespace program_test {
namespace sound_query_games_test {
namespace {

GameSoundDesc Sound(const char* name, int32_t group, float seconds)
{
    GameSoundDesc s;
    s.name = name, s.group = group, s.duration = seconds;
    return s;
}

std::string Asked(const std::string& tag, const std::string& id)
{
    return Say(tag, {Call("audio_sound_length", {id}), Call("audio_get_name", {id}),
                     Call("audio_sound_get_audio_group", {id})});
}

std::vector<uint8_t> Wav(int frames)
{
    const fixtures::ToneSpec tone{fixtures::ToneShape::Sine, 1000, 0.5, 48000, 1, frames};
    return fixtures::WavImage(fixtures::Tone(tone), fixtures::WavSpec{});
}

class SoundQueryGames : public ProgramTest {
protected:
    // The game's one object runs `create`, then `step` every frame, and
    // `ended` for every sound that ends (event 80).
    void Build(const std::string& create, const std::string& step = "", const std::string& ended = "")
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        const std::string code = "code e_create\n" + create + "end\ncode e_step\n" + step + Drop() +
                                 "end\ncode e_ended\n" + ended + Drop() + "end\n";
        ASSERT_TRUE(Game_ParseDescription("project Test\nspeed 60\n" + code +
                                              "object o\nevent 0 0 e_create\nevent 3 0 e_step\nevent 7 80 e_ended\n"
                                              "room r0\ninstance 0 100001\nroom-order 0\n",
                                          &game, &error))
            << error;
        game.sounds = sounds;
        game.audioGroups = groups;
        game.audioData = data;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    }
    static std::string Drop() { return Do(N(0)); }

    // Unless a test says otherwise: sound 0 is group 0's tone of half a
    // second; sound 1 belongs to group 1, whose file is never loaded.
    std::vector<GameSoundDesc> sounds = {Sound("snd_a", 0, 0.5f), Sound("snd_b", 1, 2.0f)};
    std::vector<GameAudioGroupDesc> groups = {{false, "audiogroup_default", "audiogroup_default.dat"},
                                              {false, "grp_b", "grp_b.dat"}};
    std::vector<GameAudioDataDesc> data = {{false, Wav(24000)}};
};

TEST_F(SoundQueryGames, AnInstanceIdStandsForItsSoundAndAnIdOfNoTableForNothing)
{
    // The first instance is 400001: read as a sound id it would be sound 1.
    Build(SetVar("snd", Call("audio_play_sound", {N(0), N(1), N(0)})) + Asked("instance", Var("snd")) +
          Asked("sound", N(1)) + Asked("ended", N(400999)) +
          Say("ids", {Call("audio_sound_length", {N(-1)}), Call("audio_sound_length", {N(123456)})}) +
          Do(Call("game_end")));
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string instanceGone = "Error: Index did not map to an existing sound instance\n";
    const std::string assetGone = "Error: Index did not map to an existing audio asset\n";
    EXPECT_NE(std::string::npos, run.out.find("instance 0.50 snd_a 0\n"
                                              "sound 2 snd_b 1\n" +
                                              instanceGone + instanceGone + instanceGone + "ended -1 <undefined> -1\n" +
                                              assetGone + assetGone + "ids -1 -1\n"))
        << run.out;
}

// Kinds other than the four named ones: 1 to 99 stream from a file, the
// rest play as WAV images; an empty group entry is the group "unused". A
// WAV image that ends inside its data chunk gives no sound.
TEST_F(SoundQueryGames, KindsOutsideTheNamedOnesAnEmptyGroupEntryAndACutWav)
{
    sounds = {Sound("k0", 0, 0.1f), Sound("k104", 0, 0.1f), Sound("k50", 0, 1.0f), Sound("cut", 0, 0.1f)};
    sounds[0].kind = 0, sounds[1].kind = 104, sounds[2].kind = 50;
    sounds[1].index = 1, sounds[2].index = 3, sounds[3].index = 2;
    groups[1].unused = true;
    std::vector<uint8_t> cut = Wav(4800);
    cut.resize(cut.size() - 100);
    data = {{false, Wav(4800)}, {false, Wav(4800)}, {false, cut}};
    const std::string types = Say("types", {Call("audio_get_type", {N(0)}), Call("audio_get_type", {N(1)}),
                                            Call("audio_get_type", {N(2)})});
    Build(types + Say("group", {Call("audio_group_name", {N(1)})}) +
              Say("cut", {Call("audio_play_sound", {N(3), N(1), N(0)})}) + Do(Call("audio_play_sound", {N(0), N(1), N(0)})) +
              Do(Call("audio_play_sound", {N(1), N(1), N(0)})) + SetVar("n", N(0)) + SetVar("f", N(0)),
          SetVar("f", Add(Var("f"), N(1))) + When("f", 6000, Do(Call("game_end"))),
          Say("ended", {Loaded("asset_id")}) + SetVar("n", Add(Var("n"), N(1))) + When("n", 2, Do(Call("game_end"))));
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Error: Failed to create AL buffer from file image\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("types 0 0 1\ngroup unused\ncut -1\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("ended 0\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("ended 1\n")) << run.out;
}

}  // namespace
}  // namespace sound_query_games_test
}  // namespace program_test
