// What a game is told when it asks about its sounds by id, through the real
// program: an instance id stands for its sound, an id of no table names
// nothing.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "audio-fixtures/AudioFixtures.h"

namespace program_test {
namespace sound_query_games_test {
namespace {

// Sound 0 is group 0's tone of half a second; sound 1 belongs to group 1,
// whose file is never loaded.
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

class SoundQueryGames : public ProgramTest {
protected:
    void Build(const std::string& create)
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription("project Test\nspeed 60\ncode e_create\n" + create +
                                              Do(Call("game_end")) +
                                              "end\nobject o\nevent 0 0 e_create\nroom r0\ninstance 0 100001\n"
                                              "room-order 0\n",
                                          &game, &error))
            << error;
        game.sounds = {Sound("snd_a", 0, 0.5f), Sound("snd_b", 1, 2.0f)};
        game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}, {false, "grp_b", "grp_b.dat"}};
        const fixtures::ToneSpec tone{fixtures::ToneShape::Sine, 1000, 0.5, 48000, 1, 24000};
        game.audioData = {{false, fixtures::WavImage(fixtures::Tone(tone), fixtures::WavSpec{})}};
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    }
};

TEST_F(SoundQueryGames, AnInstanceIdStandsForItsSoundAndAnIdOfNoTableForNothing)
{
    // The first instance is 400001: read as a sound id it would be sound 1.
    Build(SetVar("snd", Call("audio_play_sound", {N(0), N(1), N(0)})) + Asked("instance", Var("snd")) +
          Asked("sound", N(1)) + Asked("ended", N(400999)) +
          Say("ids", {Call("audio_sound_length", {N(-1)}), Call("audio_sound_length", {N(123456)})}));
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

}  // namespace
}  // namespace sound_query_games_test
}  // namespace program_test
