// Sounds made at run time and sync groups through the real program on
// SDL's disk driver: what scripts are told, in what order, and what the
// capture holds (never when: that is the in-process tests' business).
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "audio/OggFixture.h"

#include "audio-fixtures/AudioFixtures.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace program_test {
namespace runtime_sound_games_test {
namespace {

// Indices into the data file's sounds. They must agree with the order and index values that Build
// gives snd_left and snd_right.
enum Sound { LEFT = 0, RIGHT = 1 };
constexpr int kSyncFrame = 90;  // the group starts well after the queue ended

// Both operands are code that leaves one value on the stack.
std::string Mul(const std::string& a, const std::string& b) { return a + b + "mul.v.v\n"; }

// Code that creates a buffer with alignment 1, stores its id under the name and, if a file is
// given, loads it at offset 0. Without a file the buffer holds no data, which the refusals for
// empty buffers depend on. Type 1 is the growing kind.
std::string Buffer(const char* name, int size, const char* file = nullptr, int type = 0)
{
    std::string b = SetVar(name, Call("buffer_create", {N(size), N(type), N(1)}));
    if (file) b += Do(Call("buffer_load_ext", {Var(name), S(file), N(0)}));
    return b;
}

// The result is dropped, because these calls are judged by the message they print.
std::string CreateBufferSound(const std::string& buffer, double format, double rate, double offset, double length,
                              double channels)
{
    return Do(Call("audio_create_buffer_sound", {buffer, N(format), N(rate), N(offset), N(length), N(channels)}));
}

// Makes one sound that holds buffer b, tries what must be refused meanwhile, then frees the sound
// and deletes the buffer. Queues uses g and eb again, so this code has to run first.
std::string BufferSounds()
{
    // These are the game's first buffers, so their ids are 0, 1 and 2. The refusal of eb names
    // index 2.
    std::string c = Buffer("b", 1000, "s16.raw") + Buffer("g", 16, nullptr, 1) + Buffer("eb", 16);
    c += SetVar("snd", Call("audio_create_buffer_sound", {Var("b"), N(4), N(44100), N(0), N(1000), N(1)}));
    // Length times rate gives frames: 1000 bytes at 4 bytes a frame are 250.
    c += Say("bsound", {Call("real", {Var("snd")}), Mul(Call("audio_sound_length", {Var("snd")}), N(44100))});
    // Here the sound still holds b, so delete and resize both raise an error, which Try prints
    // under its tag.
    c += Try(Do(Call("buffer_delete", {Var("b")})), "delete");
    c += Try(Do(Call("buffer_resize", {Var("b"), N(10)})), "resize");
    c += Say("refusals");
    // Each call breaks one rule and keeps the other arguments acceptable, so the message shows
    // which check refused it. Length 1001 is one byte more than the buffer holds, and rates 7999
    // and 48001 lie just outside the range.
    c += CreateBufferSound(N(9999), 4, 44100, 0, 10, 1) + CreateBufferSound(Var("g"), 4, 44100, 0, 10, 1) +
         CreateBufferSound(Var("eb"), 4, 44100, 0, 10, 1) + CreateBufferSound(Var("b"), 5, 44100, 0, 10, 1) +
         CreateBufferSound(Var("b"), 4, 7999, 0, 10, 1) + CreateBufferSound(Var("b"), 4, 48001, 0, 10, 1) +
         CreateBufferSound(Var("b"), 4, 44100, -1, 10, 1) + CreateBufferSound(Var("b"), 4, 44100, 0, 1001, 1) +
         CreateBufferSound(Var("b"), 4, 8000, 0, 10, 3) + CreateBufferSound(Var("b"), 4, 44100, 0, 0, 1) +
         // Summed in 32 bits this wrapped into range.
         CreateBufferSound(Var("b"), 4, 44100, 2147483647, 10, 1);
    c += Say("refused");
    // The refused sounds must not have changed the use count, so this message still says 1.
    c += Try(Do(Call("buffer_delete", {Var("b")})), "delete");
    c += Say("freed", {Call("audio_free_buffer_sound", {Var("snd")})});
    // With the sound freed this delete succeeds and prints nothing, which leaves two delete lines
    // in the output for three attempts.
    c += Try(Do(Call("buffer_delete", {Var("b")})), "delete");
    return c + Say("deleted");
}

// Returns the bare call, so that callers can either drop the result or print it.
std::string QueueSound(const std::string& queue, const std::string& buffer, double offset, double length)
{
    return Call("audio_queue_sound", {queue, buffer, N(offset), N(length)});
}

// Relies on g and eb from BufferSounds. It makes one queue that is played to its end and a second
// that is freed while buffers still wait in it.
std::string Queues()
{
    std::string c = SetVar("q", Call("audio_create_play_queue", {N(4), N(48000), N(0)})) + Say("queue", {Var("q")});
    // Three refusals with one fault each: the channels, then the rate, then the format.
    c += Do(Call("audio_create_play_queue", {N(4), N(48000), N(3)})) +
         Do(Call("audio_create_play_queue", {N(4), N(7999), N(0)})) +
         Do(Call("audio_create_play_queue", {N(2), N(48000), N(0)}));
    // 9600 bytes are 4800 mono frames of 16 bits, so the three buffers hold 14400 frames.
    c += Buffer("b0", 9600, "q0.raw") + Buffer("b1", 9600, "q1.raw") + Buffer("b2", 9600, "q2.raw");
    // Six refusals in turn: no such buffer, a growing one, an empty one, a negative offset, one
    // byte too many and a length of zero. None of them may leave anything in the queue, or the
    // heard ramp and the release messages would change.
    c += Do(QueueSound(Var("q"), N(9999), 0, 10)) + Do(QueueSound(Var("q"), Var("g"), 0, 10)) +
         Do(QueueSound(Var("q"), Var("eb"), 0, 10)) + Do(QueueSound(Var("q"), Var("b0"), -1, 10)) +
         Do(QueueSound(Var("q"), Var("b0"), 0, 9601)) + Do(QueueSound(Var("q"), Var("b0"), 0, 0));
    // No queue has this id. The call returns -1, which is printed.
    c += Say("unknown", {QueueSound(N(199999), Var("b0"), 0, 9600)});
    for (const char* b : {"b0", "b1", "b2"}) c += Do(QueueSound(Var("q"), Var(b), 0, 9600));
    // The ids are printed so that the test can match the release messages to the buffers without
    // assuming numbers.
    c += Say("buffers", {Call("real", {Var("b0")}), Call("real", {Var("b1")}), Call("real", {Var("b2")})});
    c += Do(Call("audio_play_sound", {Var("q"), N(0), N(0)}));
    // A second queue freed with two buffers still queued.
    c += SetVar("q2", Call("audio_create_play_queue", {N(1), N(8000), N(1)}));
    // Queued as b2 then b1, the reverse of the first queue, so the order of the releases shows
    // which queue they follow. Both buffers are waiting in the first queue as well.
    c += Do(QueueSound(Var("q2"), Var("b2"), 0, 4800)) + Do(QueueSound(Var("q2"), Var("b1"), 0, 4800));
    return c + Say("freeq", {Var("q2"), Call("audio_free_play_queue", {Var("q2")})});
}

// Needs the Ogg files written by Build. The stream is destroyed in the same event that started it,
// so its end must be reported as stopped.
std::string Streams()
{
    std::string c = SetVar("s", Call("audio_create_stream", {S("music.ogg")}));
    c += Say("stream", {Call("real", {Var("s")}), Call("audio_sound_length", {Var("s")})});
    // Two files have this name, and the printed length tells which of them was opened.
    c += Say("both", {Call("audio_sound_length", {Call("audio_create_stream", {S("both.ogg")})})});
    c += Say("missing", {Call("real", {Call("audio_create_stream", {S("nothing.ogg")})})});
    c += SetVar("snd", Call("audio_play_sound", {Var("s"), N(0), N(0)}));
    c += Say("streamplay", {Var("snd")});
    // The sound started above is still playing here.
    c += Say("destroy", {Call("audio_destroy_stream", {Var("s")})});
    return c + Say("notstream", {Call("audio_destroy_stream", {N(5)})});
}

// Takes the name of the variable that holds the group and the code for a sound. The overload below
// takes the index of a sound in the data file.
std::string AddTrack(const char* group, const std::string& sound)
{
    return Do(Call("audio_play_in_sync_group", {Var(group), sound, N(0), N(0)}));
}

std::string AddTrack(const char* group, int sound) { return AddTrack(group, N(sound)); }

// Walks one group through its states and calls what each state forbids. The test expects the
// refusals in exactly this order.
std::string SyncGroups()
{
    std::string c = SetVar("sg", Call("audio_create_sync_group", {N(0)})) + AddTrack("sg", LEFT) + AddTrack("sg", RIGHT);
    c += Say("syncgroup", {Var("sg")});
    // The group has tracks but was never started, so pausing, resuming and stopping are all
    // refused.
    for (const char* op : {"audio_pause_sync_group", "audio_resume_sync_group", "audio_stop_sync_group"})
        c += Do(Call(op, {Var("sg")}));
    // A group without tracks cannot be started.
    c += SetVar("none", Call("audio_create_sync_group", {N(0)})) + Do(Call("audio_start_sync_group", {Var("none")}));
    // The first start succeeds and the second is refused, because the group is then playing.
    // Adding a track is refused for the same reason.
    c += Do(Call("audio_start_sync_group", {Var("sg")})) + Do(Call("audio_start_sync_group", {Var("sg")}));
    c += AddTrack("sg", LEFT);
    return c + Say("syncplaying", {Call("audio_sync_group_is_playing", {Var("sg")})});
}

// Once the group was heard: too few voices for a two-track group.
std::string NoVoice()
{
    // The first group is stopped and the channel count cut to one, so a group that needs two
    // voices cannot start.
    std::string c = Do(Call("audio_stop_sync_group", {Var("sg")})) + Do(Call("audio_channel_num", {N(1)}));
    c += SetVar("few", Call("audio_create_sync_group", {N(0)})) + AddTrack("few", LEFT) + AddTrack("few", RIGHT);
    c += Do(Call("audio_start_sync_group", {Var("few")}));
    // Expected to print 0: a group that gets a voice for only one of its tracks does not count as
    // playing.
    return c + Say("fewplaying", {Call("audio_sync_group_is_playing", {Var("few")})});
}

std::string Description()
{
    // f is raised before it is compared, so the first step runs with f = 1.
    std::string step = SetVar("f", Add(Var("f"), N(1)));
    // The group starts at step 90, the voice test follows at 130 and the game ends at 135. The 40
    // steps between are about 0.67 seconds, enough for the 0.25 second tones to be heard in full.
    step += When("f", kSyncFrame, SyncGroups()) + When("f", kSyncFrame + 40, NoVoice());
    step += When("f", kSyncFrame + 45, Do(Call("game_end")));
    // Pairs an event's type and subtype with its code. The parts of the create event must keep
    // their order, since Queues uses variables that BufferSounds sets.
    const std::pair<const char*, std::string> events[] = {
        {"0 0", SetVar("f", N(0)) + BufferSounds() + Queues() + Streams()},
        {"3 0", step},
        {"7 74", Say("released", {Loaded("queue_id"), Loaded("buffer_id"), Loaded("queue_shutdown")})},
        {"7 80", Say("ended", {Loaded("sound_id"), Loaded("was_stopped")})}};
    std::string d = "project Test\nspeed 60\n", object = "object o_ctl\n";
    int n = 0;
    // Every entry becomes a code block named e0, e1 and so on, together with the object's event
    // line that refers to it.
    for (const auto& [key, text] : events) {
        const std::string name = "e" + std::to_string(n++);
        d += "code " + name + "\n" + text + "end\n";
        object += "event " + std::string(key) + " " + name + "\n";
    }
    return d + object + "room r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n";
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Creates missing folders first, which the file under save/Test needs. The stream is a
    // temporary, so the file is closed on return.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 440 Hz tone on one channel of two, the other silent.
std::vector<uint8_t> OneSided(int channel)
{
    fixtures::ToneSpec spec;
    spec.frequency = 440;
    spec.frames = 12000;
    spec.channels = 2;
    // With two channels, 1 - channel is the other one: a tone on channel 0 silences channel 1.
    spec.silentChannel = 1 - channel;
    fixtures::WavSpec wav;
    wav.channels = 2;
    // The group test expects the tones for channel 0 and channel 1 to match sample for sample, so
    // apart from the silent side they are made from the same settings.
    return fixtures::WavImage(fixtures::Tone(spec), wav);
}

// Lines printed with the tag, without it.
std::vector<std::string> Said(const std::string& out, const std::string& tag)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    // The space after the tag keeps "stream" from matching "streamplay". A line with a tag and no
    // value is not found here, so the test looks for "refusals" and "refused" in the raw output.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag + " ", 0) == 0) lines.push_back(line.substr(tag.size() + 1));
    return lines;
}

class RuntimeSoundGames : public ProgramTest {
protected:
    // Writes the game and the files its scripts open, and has to be called before Run. The sounds
    // are added to the parsed description, because the description text names none.
    void Build()
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(Description(), &game, &error)) << error;
        GameSoundDesc left, right;
        left.name = "snd_left", left.index = 0, left.duration = 0.25f;
        right.name = "snd_right", right.index = 1, right.duration = 0.25f;
        game.sounds = {left, right};
        game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
        // The entries stand in the same order as the sounds: first the left-only tone, then the
        // right-only one.
        game.audioData = {{false, OneSided(0)}, {false, OneSided(1)}};
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        WriteBytes(Path("g.win"), built.bytes);
        std::vector<int16_t> ramp(14400);
        // The ramp runs 2, 4, 6 up to 28800, which fits in 16 bits. It starts above zero so that
        // its first frame can be told from silence.
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(2 * i + 2);
        for (int k = 0; k < 3; ++k) {
            // Cuts the ramp into three pieces of 4800 samples, or 9600 bytes. Played back to back
            // they form a single straight line, so a fault at a join is easy to see.
            const auto* at = reinterpret_cast<const uint8_t*>(ramp.data() + 4800 * k);
            WriteBytes(Path("q" + std::to_string(k) + ".raw"), std::vector<uint8_t>(at, at + 9600));
        }
        WriteBytes(Path("s16.raw"), std::vector<uint8_t>(1000, 1));
        WriteBytes(Path("music.ogg"), ogg_fixture::Tone(4800, 48000, 1, ""));
        WriteBytes(Path("both.ogg"), ogg_fixture::Tone(4800, 48000, 1, ""));
        // The same name as the file above but 24000 frames at 48000 Hz, so 0.5 seconds instead of
        // 0.1. The printed length of 0.50 shows that the file in the save area was taken.
        WriteBytes(Path("save/Test/both.ogg"), ogg_fixture::Tone(24000, 48000, 1, ""));
    }
    // Reads the disk driver's file as interleaved stereo floats: even positions are the left
    // channel, odd ones the right.
    std::vector<float> Capture() const
    {
        const std::string bytes = ReadFile(Path("capture.raw"));
        std::vector<float> out(bytes.size() / sizeof(float));
        // Copying the bytes avoids reading floats through a character pointer. An incomplete value
        // at the end is left out by the division above.
        memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }
};

// Checks the printed lines part by part in the order the scripts ran, and then the captured sound:
// first the queue, then the sync group.
TEST_F(RuntimeSoundGames, BufferSoundsQueuesStreamsAndSyncGroupsAsScriptsSeeThemAndAsTheyAreHeard)
{
    Build();
    const ProgramRun run = Run({"-game", "g.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("capture.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string& out = run.out;

    // Buffer sounds: the id, the length in frames of 4 bytes, the use count
    // that holds the buffer, and every refusal in its order.
    ASSERT_EQ(1u, Said(out, "bsound").size()) << out;
    std::istringstream bsound(Said(out, "bsound")[0]);
    double id = 0, length = 0;
    bsound >> id >> length;
    EXPECT_EQ(100000, id);
    EXPECT_NEAR(250, length, 1e-3);
    const std::string inUse = "Cannot delete buffer, it's in use by 1 others";
    ASSERT_EQ(2u, Said(out, "delete").size()) << out;
    // The message is searched for within the line, since Try may print more than the bare text.
    for (const std::string& d : Said(out, "delete")) EXPECT_NE(std::string::npos, d.find(inUse)) << d;
    ASSERT_EQ(1u, Said(out, "resize").size()) << out;
    EXPECT_NE(std::string::npos, Said(out, "resize")[0].find("Cannot resize buffer, it's in use by 1 others"));
    const size_t from = out.find("refusals\n"), to = out.find("refused\n");
    ASSERT_LT(from, to) << out;
    EXPECT_EQ("Error: audio_create_buffer_sound: invalid buffer id: 9999\n"
              "Error: audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n"
              "Error: audio_create_buffer_sound: buffer with index 2 is empty\n"
              "Error: audio_create_buffer_sound: unsupported format (use buffer_u8 or buffer_s16)\n"
              "Error: audio_create_buffer_sound: unsupported sample rate (use a value between 8kHz and 48kHz)\n"
              "Error: audio_create_buffer_sound: unsupported sample rate (use a value between 8kHz and 48kHz)\n"
              "Error: audio_create_buffer_sound: offset cannot be a negative value\n"
              "Error: audio_create_buffer_sound: not enough data in buffer to create sound with offset 0 length 1001\n"
              "Error: audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d\n"
              "Error: audio_create_buffer_sound: length must be greater than zero\n"
              "Error: audio_create_buffer_sound: not enough data in buffer to create sound with offset 2147483647 "
              "length 10\n",
              out.substr(from + 9, to - from - 9));
    EXPECT_EQ(std::vector<std::string>{"1"}, Said(out, "freed"));
    EXPECT_NE(std::string::npos, out.find("deleted\n"));

    // Play queues: ids, the messages (channels before rate), and every
    // buffer released once, in queueing order, after the freed queue's two.
    EXPECT_EQ(std::vector<std::string>{"200000"}, Said(out, "queue"));
    // The lines within a block must follow one another directly, but other output may stand
    // between the blocks.
    for (const char* message :
         {"Error: audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d\n"
          "Error: audio_create_play_queue: unsupported sample rate (use a value between 8kHz and 48kHz)\n"
          "Error: audio_create_play_queue: unsupported format (use buffer_u8 or buffer_s16)\n",
          "Error: audio_queue_sound: invalid buffer id: 9999\n"
          "Error: audio_queue_sound: unsupported buffer type (buffer_grow)\n"
          "Error: audio_queue_sound: buffer with index 2 is empty\n"
          "Error: audio_queue_sound: offset cannot be a negative value\n"
          "Error: audio_queue_sound: not enough data in buffer to queue sound with offset 0 and length 9601\n"
          "Error: audio_queue_sound: length must be greater than zero\n",
          "Index did not map to an existing audio queue\n"})
        EXPECT_NE(std::string::npos, out.find(message)) << message << out;
    EXPECT_EQ(std::vector<std::string>{"-1"}, Said(out, "unknown"));
    ASSERT_EQ(1u, Said(out, "buffers").size());
    std::istringstream buffers(Said(out, "buffers")[0]);
    std::string b0, b1, b2;
    buffers >> b0 >> b1 >> b2;
    EXPECT_EQ(std::vector<std::string>{"200001 1"}, Said(out, "freeq"));
    // Each entry is queue, buffer and shutdown flag. The second queue was freed during the create
    // event, so its b2 and b1 come first with flag 1. The played queue's three follow with flag 0.
    const std::vector<std::string> expected = {"200001 " + b2 + " 1", "200001 " + b1 + " 1", "200000 " + b0 + " 0",
                                               "200000 " + b1 + " 0", "200000 " + b2 + " 0"};
    EXPECT_EQ(expected, Said(out, "released")) << out;

    // Streams: the save area's file before the bundle's; a destroyed
    // stream's play ends stopped.
    ASSERT_EQ(1u, Said(out, "stream").size()) << out;
    // Only the start of the line is compared: the first stream's id, and a length of 4800 / 48000
    // = 0.1 seconds however many digits are printed.
    EXPECT_EQ(0u, Said(out, "stream")[0].rfind("300000 0.1", 0)) << Said(out, "stream")[0];
    EXPECT_EQ(std::vector<std::string>{"0.50"}, Said(out, "both"));
    EXPECT_EQ(std::vector<std::string>{"-1"}, Said(out, "missing"));
    EXPECT_NE(std::string::npos, out.find("audio_create_stream: could not find file 'nothing.ogg'\n"));
    EXPECT_EQ(std::vector<std::string>{"1"}, Said(out, "destroy"));
    ASSERT_EQ(1u, Said(out, "streamplay").size());
    ASSERT_FALSE(Said(out, "ended").empty());
    // The destroyed stream's end is the first one reported, ahead of the queue's and the group's,
    // and it carries was_stopped = 1.
    EXPECT_EQ(Said(out, "streamplay")[0] + " 1", Said(out, "ended")[0]) << out;
    EXPECT_EQ(std::vector<std::string>{"-1"}, Said(out, "notstream"));
    EXPECT_NE(std::string::npos, out.find("Index did not map to an existing audio stream\n"));

    // Sync groups: each refusal, then the one that found too few voices.
    const size_t group = out.find("syncgroup ");
    ASSERT_NE(std::string::npos, group) << out;
    // The search starts at the group's own line, so a message printed earlier cannot satisfy it.
    EXPECT_NE(std::string::npos, out.find("Error: Cannot pause a sync group that isn't playing\n"
                                          "Error: Cannot resume a sync group that isn't paused\n"
                                          "Error: Cannot stop a sync group that isn't playing\n"
                                          "Error: Cannot play a sync group that contains no tracks\n"
                                          "Error: Cannot play a sync group that isn't stopped\n"
                                          "Error: Cannot add assets to a sync group that isn't stopped\n",
                                          group))
        << out;
    EXPECT_EQ(std::vector<std::string>{"1"}, Said(out, "syncplaying"));
    EXPECT_NE(std::string::npos, out.find("Error: Failed to play sync group - could not acquire voice for channel\n"));
    EXPECT_EQ(std::vector<std::string>{"0"}, Said(out, "fewplaying"));

    const std::vector<float> capture = Capture();
    // The queue: one ramp over its three buffers, from its first frame.
    size_t onset = 0;
    while (onset < capture.size() && capture[onset] == 0) onset += 2;
    // Makes sure that the whole ramp lies inside the capture before it is indexed.
    ASSERT_LT(onset + 2 * 14400, capture.size());
    // The first sample is one step of the ramp after mixing, so sample i should be i + 1 times
    // this value and the gain need not be known.
    const float unit = capture[onset];
    for (size_t i = 0; i < 14399; ++i)
        ASSERT_NEAR(unit * static_cast<float>(i + 1), capture[onset + 2 * i], unit * 0.01f) << i;
    // The group: its left-only and right-only tracks on the same frames.
    size_t left = 48000 * 2, right = left + 1;
    while (left < capture.size() && capture[left] == 0) left += 2;
    while (right < capture.size() && capture[right] == 0) right += 2;
    // The search began one second in, at frame 48000, after the queue's 0.3 seconds and before the
    // group's start.
    ASSERT_LT(right, capture.size()) << "the group was heard";
    // Neighbouring positions belong to the same frame, so this means that both tracks began
    // together.
    EXPECT_EQ(left + 1, right) << "lag 0";
    for (size_t i = left; i + 1 < capture.size(); i += 2) ASSERT_EQ(capture[i], capture[i + 1]) << (i - left) / 2;
}

// One sound after another, each started 20 frames after the previous one
// ended: a stream, a buffer sound, the same samples as a data-file WAV
// sound, then a sync group of two streams (left-only and right-only).
std::string HeardOneByOneDescription()
{
    // n counts the sounds that have ended and next is the step in which the following one starts.
    // At -1 next never equals f, so nothing is started until the first end event.
    std::string create = SetVar("f", N(0)) + SetVar("n", N(0)) + SetVar("next", N(-1));
    // 48000 bytes are 12000 stereo frames of 16 bits, or 0.25 seconds.
    create += Buffer("pcm", 48000, "pcm.raw");
    create += SetVar("bs", Call("audio_create_buffer_sound", {Var("pcm"), N(4), N(48000), N(0), N(48000), N(1)}));
    create += SetVar("s", Call("audio_create_stream", {S("music.ogg")})) + Say("stream", {Call("real", {Var("s")})});
    create += SetVar("gl", Call("audio_create_stream", {S("left.ogg")}));
    create += SetVar("gr", Call("audio_create_stream", {S("right.ogg")}));
    create += Do(Call("audio_play_sound", {Var("s"), N(0), N(0)}));
    // Built here but run at n = 3, so the group is created and started within one step.
    std::string group = SetVar("sg", Call("audio_create_sync_group", {N(0)})) + AddTrack("sg", Var("gl")) +
                        AddTrack("sg", Var("gr")) + Do(Call("audio_start_sync_group", {Var("sg")}));
    std::string stage = When("n", 1, Do(Call("audio_play_sound", {Var("bs"), N(0), N(0)})));
    stage += When("n", 2, Do(Call("audio_play_sound", {N(0), N(0), N(0)}))) + When("n", 3, group);
    // The group's two tracks take n from 3 to 5 when each reports its own end. No stage is tied to
    // 4, so a single end starts nothing.
    stage += When("n", 5, Do(Call("game_end")));
    // Only for a run that went wrong: no end event should hang the test.
    std::string step = SetVar("f", Add(Var("f"), N(1))) + If(Var("f"), Var("next"), stage);
    step += When("f", 1800, Do(Call("game_end")));
    // Runs in the sound-ended event. A second end moves next again, so the wait of 20 steps counts
    // from the last one.
    const std::string ended = SetVar("n", Add(Var("n"), N(1))) + SetVar("next", Add(Var("f"), N(20)));
    return "project Test\nspeed 60\ncode c\n" + create + "end\ncode s\n" + step + "end\ncode e\n" + ended +
           "end\nobject o_ctl\nevent 0 0 c\nevent 3 0 s\nevent 7 80 e\nroom r0\ninstance 0 100001 x=0 y=0\n"
           "room-order 0\n";
}

// The first line a command prints.
std::string FirstLine(const std::string& command)
{
    // Gives an empty string if the command cannot be started or prints nothing. The callers test
    // for that before they parse a number.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    // A line longer than 255 characters is cut. The line break is kept, and the number parsers
    // stop at it.
    char line[256] = {};
    if (!fgets(line, sizeof line, pipe)) line[0] = 0;
    pclose(pipe);
    return line;
}

std::string Signal(const std::string& arguments)
{
    return FirstLine("/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/support/audio_signal.py " + arguments);
}

// [first, end) frames of the sounds on one channel, apart by more than `gap`
// silent frames.
std::vector<std::pair<size_t, size_t>> Sounds(const std::vector<float>& capture, int channel, size_t gap)
{
    // Frames are joined into one sound as long as the silence between them is no longer than gap,
    // so a tone's own zero crossings do not split it. With a gap of 2000, a sound that ends at
    // 12000 takes in one at 14000, while 14001 begins a new one.
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t frame = 0; 2 * frame + 1 < capture.size(); ++frame) {
        if (std::fabs(capture[2 * frame + channel]) <= 1e-6f) continue;
        if (out.empty() || frame - out.back().second > gap) out.emplace_back(frame, frame);
        // The end is exclusive, so second - first is the length in frames.
        out.back().second = frame + 1;
    }
    return out;
}

// The shift of the right channel against the left, within ±range frames,
// that correlates best over [first, end).
long BestLag(const std::vector<float>& capture, size_t first, size_t end, long range)
{
    // Tries each shift and keeps the one with the largest sum of products. A positive result means
    // that the right channel is late. On equal sums the smallest shift wins, as only a larger sum
    // replaces it.
    long best = 0;
    double bestSum = -INFINITY;
    for (long lag = -range; lag <= range; ++lag) {
        double sum = 0;
        for (size_t i = first; i < end; ++i) {
            // Signed, because a negative shift near the start of the capture points before frame
            // 0. Such frames are skipped, as are those past the end.
            const long j = static_cast<long>(i) + lag;
            if (j >= 0 && 2 * j + 1 < static_cast<long>(capture.size()))
                sum += static_cast<double>(capture[2 * i]) * capture[2 * j + 1];
        }
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    return best;
}

// Plays four sounds separated by silence and compares each with a known source: a decoded file, a
// second sound with the same samples, or the other track of its group.
TEST_F(RuntimeSoundGames, StreamsBufferSoundsAndSyncedStreamsSoundAsTheirSources)
{
    GameDescription game;
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(HeardOneByOneDescription(), &game, &error)) << error;
    fixtures::ToneSpec spec;
    spec.frequency = 1000, spec.frames = 12000, spec.channels = 2;
    const std::vector<uint8_t> pcm = fixtures::Tone(spec);
    // 12000 frames of two channels at 2 bytes each. The buffer and the sound length in the script
    // are written with this number.
    ASSERT_EQ(48000u, pcm.size());
    fixtures::WavSpec wav;
    wav.channels = 2;
    GameSoundDesc same;
    // Index 0 is what the script plays at n = 2. It holds the same samples as pcm.raw, wrapped as
    // a WAV image.
    same.name = "snd_same", same.index = 0, same.duration = 0.25f;
    game.sounds = {same};
    game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
    game.audioData = {{false, fixtures::WavImage(pcm, wav)}};
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    WriteBytes(Path("g.win"), built.bytes);
    WriteBytes(Path("pcm.raw"), pcm);
    WriteBytes(Path("music.ogg"), ogg_fixture::Tone(12000, 48000, 1, ""));
    // These two carry their tone on one side each, so the left and right channels of the capture
    // can be compared as two separate tracks.
    WriteBytes(Path("left.ogg"), ogg_fixture::Tone(12000, 48000, 2, "left"));
    WriteBytes(Path("right.ogg"), ogg_fixture::Tone(12000, 48000, 2, "right"));
    // An independent decoder turns the same file into raw samples, which serve as the reference
    // for the stream.
    const std::string decode = "oggdec -Q -R -o " + Path("music.raw") + " " + Path("music.ogg");
    ASSERT_EQ(0, std::system(decode.c_str())) << decode;

    const ProgramRun run = Run({"-game", "g.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("capture.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>{"300000"}, Said(run.out, "stream"));
    const std::vector<float> capture = Capture();
    // The pause of 20 steps is about 16000 frames, well over the gap of 2000, so neighbouring
    // sounds stay apart. The group counts once, through its left track.
    const auto sounds = Sounds(capture, 0, 2000);
    ASSERT_EQ(4u, sounds.size()) << run.out;

    // The stream: what the reference decoder makes of the file.
    const std::string rms = Signal("rms " + Path("capture.raw") + " 2 " + std::to_string(sounds[0].first) +
                                   " 11900 " + Path("music.raw") + " 0.70710677");
    ASSERT_FALSE(rms.empty());
    EXPECT_LT(std::stod(rms), -60) << rms;

    // The buffer sound and the WAV sound, sample for sample on both channels.
    const auto [buffer, buffered] = sounds[1];
    const auto [data, fromData] = sounds[2];
    // Equal lengths are needed first, as the loop below walks both sounds with a single index.
    ASSERT_EQ(fromData - data, buffered - buffer);
    // Samples near zero at the edges count as silence, so the measured length may miss a frame or
    // two.
    EXPECT_NEAR(12000, static_cast<double>(buffered - buffer), 2);
    for (size_t i = 0; i < 2 * (buffered - buffer); ++i)
        ASSERT_EQ(capture[2 * data + i], capture[2 * buffer + i]) << "frame " << i / 2;

    // The group's two streams start on the same frame.
    EXPECT_EQ(0, BestLag(capture, sounds[3].first, sounds[3].second, 2048));
}

// A RIFF WAVE file streamed, made a stream by audio_create_stream or
// shipped as a streamed sound of the data file, plays as the same samples
// as the WAV image held in the data file.
TEST_F(RuntimeSoundGames, WavFilesStreamAsWav)
{
    // The order of game.sounds below. The third sound, made by audio_create_stream, is reached
    // through the variable s.
    enum { IN_MEMORY = 0, STREAMED = 1 };
    std::string create = SetVar("f", N(0)) + SetVar("n", N(0)) + SetVar("next", N(-1));
    create += SetVar("s", Call("audio_create_stream", {S("tone.wav")}));
    create += Say("length", {Call("audio_sound_length", {Var("s")})});
    create += Do(Call("audio_play_sound", {N(IN_MEMORY), N(0), N(0)}));
    // The same scheme as in the test before: n counts ended sounds, and 20 steps after an end the
    // next one starts.
    std::string stage = When("n", 1, Do(Call("audio_play_sound", {Var("s"), N(0), N(0)})));
    stage += When("n", 2, Do(Call("audio_play_sound", {N(STREAMED), N(0), N(0)})));
    stage += When("n", 3, Do(Call("game_end")));
    std::string step = SetVar("f", Add(Var("f"), N(1))) + If(Var("f"), Var("next"), stage);
    step += When("f", 1800, Do(Call("game_end")));
    const std::string ended = SetVar("n", Add(Var("n"), N(1))) + SetVar("next", Add(Var("f"), N(20)));
    GameDescription game;
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription("project Test\nspeed 60\ncode c\n" + create + "end\ncode s\n" + step +
                                          "end\ncode e\n" + ended +
                                          "end\nobject o_ctl\nevent 0 0 c\nevent 3 0 s\nevent 7 80 e\nroom r0\n"
                                          "instance 0 100001 x=0 y=0\nroom-order 0\n",
                                      &game, &error))
        << error;
    fixtures::ToneSpec spec;
    spec.frequency = 1000, spec.frames = 12000, spec.channels = 2;
    fixtures::WavSpec wavSpec;
    wavSpec.channels = 2;
    const std::vector<uint8_t> wav = fixtures::WavImage(fixtures::Tone(spec), wavSpec);
    GameSoundDesc inMemory, streamed;
    inMemory.name = "snd_memory", inMemory.index = 0, inMemory.duration = 0.25f;
    // This sound names a file of its own and has no entry in audioData, unlike snd_memory.
    streamed.name = "snd_streamed", streamed.kind = 100, streamed.fileName = "streamed.wav", streamed.file = wav;
    streamed.duration = 0.25f;
    game.sounds = {inMemory, streamed};
    game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
    game.audioData = {{false, wav}};
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    WriteBytes(Path("g.win"), built.bytes);
    // The same bytes under two names: one for the data file's streamed sound, the other for the
    // script's audio_create_stream.
    WriteBytes(Path("streamed.wav"), wav);
    WriteBytes(Path("tone.wav"), wav);

    const ProgramRun run = Run({"-game", "g.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("capture.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // 12000 frames at 48000 Hz are 0.25 seconds.
    EXPECT_EQ(std::vector<std::string>{"0.25"}, Said(run.out, "length")) << run.out;
    const std::vector<float> capture = Capture();
    const auto sounds = Sounds(capture, 0, 2000);
    ASSERT_EQ(3u, sounds.size()) << run.out;
    const size_t frames = sounds[0].second - sounds[0].first;
    EXPECT_NEAR(12000, static_cast<double>(frames), 2);
    // The sound held in memory, k = 0, is the reference. The comparison is exact and covers both
    // channels, so 2 * frames values.
    for (size_t k = 1; k < 3; ++k) {
        ASSERT_EQ(frames, sounds[k].second - sounds[k].first) << k;
        for (size_t i = 0; i < 2 * frames; ++i)
            ASSERT_EQ(capture[2 * sounds[0].first + i], capture[2 * sounds[k].first + i]) << k << " frame " << i / 2;
    }
}

// The video player's sound goes through a play queue.
TEST_F(RuntimeSoundGames, AVideosSoundIsHeard)
{
    // Makes a two-second clip with a 440 Hz tone, at 44100 Hz where the capture is at 48000. The
    // test needs ffmpeg and fails without it.
    const std::string clip = "ffmpeg -y -v error -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i "
                             "sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                             "-shortest " +
                             Path("clip.mp4") + " >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(clip.c_str()));
    // video_draw is called in every step of the run.
    std::string step = SetVar("f", Add(Var("f"), N(1))) + Do(Call("video_draw"));
    // 90 steps are 1.5 seconds, so the game ends before the clip does.
    step += When("f", 90, Do(Call("game_end")));
    Write("v.win", "project Test\nspeed 60\ncode c\n" + SetVar("f", N(0)) +
                       Do(Call("video_open", {S("clip.mp4")})) + "end\ncode s\n" + step +
                       "end\nobject o_ctl\nevent 0 0 c\nevent 3 0 s\nroom r0\ninstance 0 100001 x=0 y=0\n"
                       "room-order 0\n");
    const ProgramRun run = Run({"-game", "v.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("capture.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string line = Signal(Path("capture.raw") + " 48000 2");
    ASSERT_FALSE(line.empty()) << run.out;
    // The first number on the line is the measured frequency. A sound played at the wrong rate
    // would miss it: 44100 Hz data taken as 48000 Hz would give about 479.
    EXPECT_NEAR(440, std::atof(line.c_str()), 2) << line << run.out;
}

}  // namespace
}  // namespace runtime_sound_games_test
}  // namespace program_test
