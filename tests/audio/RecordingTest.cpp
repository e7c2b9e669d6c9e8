// Recording through the engine: the frame's input step and the built-ins on
// test capture devices in process, and a game that records through SDL's
// disk driver run by the real program, fed a known pattern.
#include "program/RunProgram.h"
#include "support/CaptureFd.h"
#include "support/TestCaptureDevice.h"
#include "support/WallpaperPortLock.h"

#include "audio-fixtures/AudioFixtures.h"
#include "audio/Audio.h"
#include "audio/InputBuiltins.h"
#include "audio/lib/AudioDebug.h"
#include "audio/lib/AudioInput.h"
#include "audio/lib/QZAL.h"
#include "core/DebugOverlayFlags.h"
#include "core/Error.h"
#include "core/ScriptString.h"
#include "ds/BufferTable.h"
#include "ds/DSMap.h"
#include "startup/Options.h"
#include "stdlib/Base64.h"
#include "vm/ValueMakers.h"
#include "world/AsyncRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace recording_test {

namespace {

using namespace input_builtins;

// What one posted event 73 carried.
struct Posted {
    // The number the request's completion returned, which is 73 for recorded input.
    int32_t event = 0;
    // -1 marks a value that never arrived: the request gave no map, or the map lacked the key.
    double bufferId = -1, channel = -1, length = -1;
    std::vector<int16_t> samples;
};

// Looks a string key up and reads the entry's number without checking its kind, so it suits
// numeric keys alone. A missing key gives -1.
double MapNumber(const CDSMap* map, const char* key)
{
    // The key is a temporary string value, freed right after the lookup. The entry belongs to the
    // map, so it can still be read afterwards.
    RValue k;
    RValue_InitString(&k, key);
    const DSMapEntry* entry = map->Find(&k);
    RValue_Free(&k);
    return entry ? entry->value.real : -1;
}

// The events waiting in the request list, which is emptied.
std::vector<Posted> TakePosted()
{
    std::vector<Posted> out;
    // The lock is held for the whole walk, completions included, and is given back before the list
    // is reset.
    AsyncRequest_LockList();
    for (AsyncRequest* r = AsyncRequest_Head(); r; r = r->m_next) {
        Posted p;
        int32_t map = -1;
        // Stands in for the engine's asynchronous step: the completion returns the event number
        // and writes the id of its payload map, which stays -1 if it makes none.
        p.event = r->m_completion(r, r->m_userData, &map);
        if (const CDSMap* payload = DSMap_Get(map)) {
            p.bufferId = MapNumber(payload, "buffer_id");
            p.channel = MapNumber(payload, "channel_index");
            p.length = MapNumber(payload, "data_len");
        }
        // The samples are copied so that a Posted does not depend on the buffer once the list is
        // reset. m_usedSize counts bytes, so 6 bytes give 3 samples.
        if (IBuffer* buffer = Buffer_Get(static_cast<int32_t>(p.bufferId))) {
            const auto* words = reinterpret_cast<const int16_t*>(buffer->m_raw);
            p.samples.assign(words, words + buffer->m_usedSize / 2);
        }
        out.push_back(p);
    }
    AsyncRequest_UnlockList();
    // Without the reset the next call would run the same completions again and report old events
    // as new.
    AsyncRequest_ResetList();
    return out;
}

// Runs a built-in directly, with null for both instances and the numbers passed as reals. With no
// numbers the handler gets a count of 0. Integer results are read from i64 by the callers.
RValue Call(TRoutine handler, std::vector<double> numbers = {})
{
    std::vector<RValue> args(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) RValue_SetReal(&args[i], numbers[i]);
    RValue result{};
    handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

// Starts the audio engine on SDL's dummy output with two test capture devices, and undoes the
// global state that the tests touch.
class Recording : public testing::Test {
protected:
    // As a member it is built before SetUp starts the engine and destroyed after TearDown has
    // stopped it. The list order gives the device indices: 0 is the first mic, 1 the second.
    TestCaptureDevices devices{{"first mic", "second mic"}};

    void SetUp() override
    {
        // Must be set before Audio_Init, so that the engine opens the dummy driver rather than
        // real hardware.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Audio_Init();
        ASSERT_EQ(Audio_State(), Initialised);
        // Drops requests left by an earlier test, which TakePosted would otherwise count.
        AsyncRequest_ResetList();
    }
    void TearDown() override
    {
        Audio_Quit();
        AsyncRequest_ResetList();
        // The option is global to the process, so a wallpaper test would otherwise change the
        // tests after it.
        g_ProgramOptions.wallpaper = false;
    }
    // Returns the handle of the new recording. Handles are given out from 0 and are not device
    // indices, though the two agree when the devices are started in order.
    static int32_t Start(double index) { return static_cast<int32_t>(Call(F_StartRecording, {index}).i64); }
};

// Stopping handle 0 leaves a hole in front of handle 1, and the input step has to walk past it.
// Three samples of two bytes each make the data length 6.
TEST_F(Recording, AnInputBehindAStoppedHandleStillDelivers)
{
    ASSERT_EQ(0, Start(0));
    ASSERT_EQ(1, Start(1));
    EXPECT_EQ(0, Call(F_StopRecording, {0}).i64);
    devices.Opened("second mic")->Feed({7, -8, 9});
    Audio_TickInputs();
    const std::vector<Posted> posted = TakePosted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(73, posted[0].event);
    EXPECT_EQ(1, posted[0].channel);
    EXPECT_EQ(6, posted[0].length);
    EXPECT_EQ((std::vector<int16_t>{7, -8, 9}), posted[0].samples);
}

// Both inputs have data but the first one's read comes up short. The step then reports handle 0
// and ends, so handle 1 is not served until the next tick.
TEST_F(Recording, AFailedReadFreesItsBufferAndLeavesTheRestForTheNextFrame)
{
    ASSERT_EQ(0, Start(0));
    ASSERT_EQ(1, Start(1));
    devices.Opened("first mic")->Feed({1, 2});
    devices.Opened("second mic")->Feed({3});
    devices.Opened("first mic")->shortReads = true;
    // Creates and frees a buffer to learn which slot the next one will take. This relies on the
    // table handing a freed slot out again, so an empty slot after the tick means that the read's
    // own buffer was freed.
    const int32_t probe = Buffer_Create(1, BUFFER_FAST, 0);
    Buffer_FreeSlot(probe);
    std::string printed;
    {
        // Captures just the tick's output, so the comparison below sees the error message and
        // nothing else.
        CaptureFd out;
        Audio_TickInputs();
        printed = out.Finish();
    }
    EXPECT_EQ("Error: Failed to fetch data for audio input handle 0\n", printed);
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_EQ(nullptr, Buffer_Get(probe)) << "the failed read's buffer is gone";

    // With whole reads back, this tick posts one event for each input, in handle order: posted[0]
    // is the first mic and posted[1] the second.
    devices.Opened("first mic")->shortReads = false;
    Audio_TickInputs();
    const std::vector<Posted> posted = TakePosted();
    ASSERT_EQ(2u, posted.size()) << "the second input waited for this frame";
    EXPECT_EQ(1, posted[1].channel);
    EXPECT_EQ((std::vector<int16_t>{3}), posted[1].samples);
}

// Quits with two recordings running and checks that no device stays open. TearDown later stops the
// engine started here for the second time.
TEST_F(Recording, ShutdownStopsEveryRecorder)
{
    ASSERT_EQ(0, Start(0));
    ASSERT_EQ(1, Start(1));
    Audio_Quit();
    EXPECT_TRUE(devices.open.empty());
    Audio_Init();
    // Device 1 gets handle 0, because the new engine counts its handles from the start whatever
    // device is asked for.
    EXPECT_EQ(0, Start(1)) << "the handles start again";
}

TEST_F(Recording, ALiveWallpaperMayNotRecord)
{
    g_ProgramOptions.wallpaper = true;
    // With errors suppressed a refusal can be read from the happened flag. The flag is cleared
    // before each handler, so one handler's error cannot pass for another's.
    g_ErrorState.suppressed = true;
    for (TRoutine handler : {F_StartRecording, F_StopRecording, F_GetRecorderInfo}) {
        g_ErrorState.happened = false;
        Call(handler, {0});
        EXPECT_TRUE(g_ErrorState.happened);
    }
    // Restored by hand, since TearDown resets only the wallpaper option.
    g_ErrorState.suppressed = false;
    CaptureFd out;
    // Unlike the three built-ins above, the count answers quietly: it gives 0 and prints nothing.
    EXPECT_EQ(0, Call(F_GetRecorderCount).i64);
    EXPECT_EQ("", out.Finish());
    EXPECT_TRUE(devices.open.empty());
}

TEST_F(Recording, AudioDebugSetsTheOverlayAndTheLibrarysDebugMode)
{
    // A bit set beforehand shows that the built-in replaces the whole mask: 0x2 is gone after
    // switching on, and nothing is left after switching off.
    DebugOverlay_Flags.windows = 0x2;
    // Built by hand because Call passes reals, and this argument is to be a boolean.
    RValue on{};
    on.kind = RV_BOOL;
    on.real = 1;
    RValue result{};
    F_AudioDebug(result, nullptr, nullptr, 1, &on);
    EXPECT_EQ(0x40000010u, DebugOverlay_Flags.windows);
    QZAL_DebugSignal signal{};
    // The signal can be acquired only while the library's debug mode is on, which makes it a probe
    // for that mode. A successful acquire is paired with a release; the refused one below needs
    // none.
    EXPECT_EQ(QZAL_OK, QZAL_EngineAcquireDebugSignal(&signal));
    QZAL_EngineReleaseDebugSignal();
    on.real = 0;
    F_AudioDebug(result, nullptr, nullptr, 1, &on);
    EXPECT_EQ(0u, DebugOverlay_Flags.windows);
    EXPECT_EQ(QZAL_INVALID_OPERATION, QZAL_EngineAcquireDebugSignal(&signal));
}

// The capture callback on its own thread against the frame's input step:
// every fed sample arrives once, in order, in whole samples.
TEST(AudioThreads, CaptureCallbackAgainstTheInputStep)
{
    TestCaptureDevices devices{{"mic"}};
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Audio_Init();
    AsyncRequest_ResetList();
    ASSERT_EQ(0, static_cast<int32_t>(Call(F_StartRecording, {0}).i64));
    TestCaptureDevice* device = devices.Opened("mic");
    // 400 callbacks of 700 samples make 280000 samples in all.
    constexpr int kCallbacks = 400, kChunk = 700;
    // Set by the feeder after its last Feed, and read by the main loop to know when one more tick
    // is enough.
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        std::vector<int16_t> chunk(kChunk);
        for (int c = 0; c < kCallbacks; ++c) {
            // The test keeps the ring from overflowing: a full ring drops.
            while (device->AvailableSamples() > 16000) std::this_thread::yield();
            // The value is the sample's running number modulo 30000, which fits in 16 bits. In
            // chunk 42, i = 600 gives 30000 and so wraps to 0.
            for (int i = 0; i < kChunk; ++i) chunk[i] = static_cast<int16_t>((c * kChunk + i) % 30000);
            // The wait above lets at most 16000 samples through, so no more than 16700 are in the
            // ring after this.
            device->Feed(chunk);
        }
        fed = true;
    });
    std::vector<int16_t> received;
    for (bool last = false; !last;) {
        // The flag has to be read before the tick. If it is already set, everything was fed
        // earlier and this tick drains the rest; read after the tick, it could hide samples fed in
        // between.
        last = fed.load();
        Audio_TickInputs();
        for (const Posted& p : TakePosted()) received.insert(received.end(), p.samples.begin(), p.samples.end());
    }
    feeder.join();
    ASSERT_EQ(static_cast<size_t>(kCallbacks) * kChunk, received.size());
    // The position alone fixes the expected value, so a lost, doubled or swapped sample shows at
    // the first index where it matters.
    for (size_t i = 0; i < received.size(); ++i) ASSERT_EQ(static_cast<int16_t>(i % 30000), received[i]) << i;
    Audio_Quit();
}

}  // namespace
}  // namespace recording_test

// --- Through the real program -------------------------------------------------------------

namespace program_test {
namespace recording_test {
namespace {

// The text goes between the quotes unescaped, so it must contain no quote. Like PushInt, it
// converts the constant so that the .v.v instructions and calls can take it.
std::string PushText(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string PushInt(int i) { return "push.i.e " + std::to_string(i) + "\nconv.i.v\n"; }
std::string Self(const char* name) { return std::string("push.v $") + name + "$ {self}\n"; }
// The value's code must leave exactly one value on the stack, which the pop then stores.
std::string SetSelf(const char* name, const std::string& value) { return value + "pop.v.v $" + name + "$ {self}\n"; }
// Arguments are pushed last to first, so the first ends on top of the stack. The result stays
// there and must be used, stored or passed to Drop.
std::string CallWith(const char* name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
// show_debug_message(tag + " " + string(v) + ...).
std::string Line(const std::string& tag, const std::vector<std::string>& values)
{
    std::string text = PushText(tag);
    // Appends a space and the value's string to the text already on the stack, so the tag STOP5
    // with the value -1 prints "STOP5 -1".
    for (const std::string& v : values) text += PushText(" ") + "add.v.v\n" + CallWith("string", {v}) + "add.v.v\n";
    return text + "call.i show_debug_message {argc=1}\npopz.v\n";
}
std::string Drop(const std::string& value) { return value + "popz.v\n"; }
// Reads from the async_load map, so it belongs in the code of an asynchronous event.
std::string AsyncValue(const char* key)
{
    return CallWith("ds_map_find_value", {"push.v $async_load$ {builtin}\n", PushText(key)});
}
// The label is named after the frame, so a number may be used once per code entry. It ends without
// a line break and needs an instruction after it, which is why the end step closes with a dropped
// 0.
std::string InFrame(int n, const std::string& code)
{
    const std::string skip = "skip" + std::to_string(n);
    return Self("f") + PushInt(n) + "set.v.v {eq}\nbf " + skip + "\n" + code + skip + ": ";
}

// Records from device 0 for 60 frames, stops, records again until frame
// 120; prints every event 73 with its bytes in base64, and whether the
// buffer of the last one still exists after the asynchronous step.
std::string RecordingGame()
{
    const std::string info = "push.v $info$ {self}\n";
    const std::string create =
        SetSelf("f", PushInt(0)) + SetSelf("last", PushInt(-1)) +
        Line("COUNT", {CallWith("audio_get_recorder_count", {})}) +
        SetSelf("info", CallWith("audio_get_recorder_info", {PushInt(0)})) +
        Line("INFO", {CallWith("ds_map_find_value", {info, PushText("name")}),
                      CallWith("ds_map_find_value", {info, PushText("index")}),
                      CallWith("ds_map_find_value", {info, PushText("data_format")}),
                      CallWith("ds_map_find_value", {info, PushText("sample_rate")}),
                      CallWith("ds_map_find_value", {info, PushText("channels")})}) +
        Line("START", {CallWith("audio_start_recording", {PushInt(0)})}) +
        Line("SECOND", {CallWith("audio_start_recording", {PushInt(0)})}) +
        Line("STOP5", {CallWith("audio_stop_recording", {PushInt(5)})}) +
        Drop(CallWith("audio_get_recorder_info", {PushInt(3)})) +
        Line("START3", {CallWith("audio_start_recording", {PushInt(3)})});
    const std::string id = AsyncValue("buffer_id");
    // The printed order is id, channel, length, buffer size and data, which the test reads back in
    // that order. The id is kept in last so that the end step can look for the buffer.
    const std::string async =
        Line("EV", {id, AsyncValue("channel_index"), AsyncValue("data_len"), CallWith("buffer_get_size", {id}),
                    CallWith("buffer_base64_encode", {id, PushInt(0), AsyncValue("data_len")})}) +
        SetSelf("last", id);
    // Runs after the asynchronous events of the frame. If last holds an id it prints whether that
    // buffer still exists, then sets last to -1 so that one event gives one GONE line.
    const std::string endStep =
        Self("last") + PushInt(0) + "set.v.v {ge}\nbf none\n" +
        Line("GONE", {CallWith("buffer_exists", {Self("last")})}) + SetSelf("last", PushInt(-1)) + "none: " +
        SetSelf("f", Self("f") + PushInt(1) + "add.v.v\n") +
        InFrame(60, Line("STOP", {CallWith("audio_stop_recording", {PushInt(0)})}) +
                        Line("RESTART", {CallWith("audio_start_recording", {PushInt(0)})})) +
        InFrame(120, Drop(CallWith("game_end", {}))) + Drop(PushInt(0));
    return "project Test\nspeed 60\ncode e_create\n" + create + "end\ncode e_async\n" + async + "end\ncode e_end\n" +
           endStep +
           "end\nobject o\nevent 0 0 e_create\nevent 7 73 e_async\nevent 3 2 e_end\nroom r0\ninstance 0 "
           "100001\nroom-order 0\n";
}

// A buffer as long as the text is enough, since base64 turns four characters into three bytes. A
// failed decode gives an empty result, which the caller's size check catches.
std::vector<uint8_t> Decode(const std::string& text)
{
    std::vector<uint8_t> out(text.size());
    const int32_t n = Base64_Decode(text.c_str(), static_cast<int32_t>(out.size()), out.data(), false);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Empty data counts as a prefix, so the test checks separately that events arrived.
bool IsPrefix(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pattern)
{
    return bytes.size() <= pattern.size() && std::equal(bytes.begin(), bytes.end(), pattern.begin());
}

class RecordingGames : public ProgramTest {};

TEST_F(RecordingGames, ARecordingOfTheDiskDriversInputIsThePatternByteForByte)
{
    Write("t.win", RecordingGame());
    // Much longer than the roughly two seconds the game records. A take longer than the pattern
    // would fail the prefix check.
    const std::vector<uint8_t> pattern = fixtures::CounterRamp(16000 * 30);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the program starts.
    std::ofstream(Path("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(pattern.data()), static_cast<std::streamsize>(pattern.size()));
    const ProgramRun run = Run({"-game", "t.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw"),
                                                    "SDL_DISKAUDIOFILEIN=" + Path("in.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    std::string lines;
    // Data before the RESTART line goes to the first take and data after it to the second. Stop
    // and restart share a step, so no event falls between them.
    std::vector<uint8_t> takes[2];
    int take = 0, events[2] = {0, 0}, gone = 0;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "EV") {
            double buffer, channel, length, size;
            std::string data;
            words >> buffer >> channel >> length >> size >> data;
            EXPECT_EQ(0, channel);
            EXPECT_EQ(length, size);
            EXPECT_EQ(0, static_cast<int>(length) % 2);
            const std::vector<uint8_t> bytes = Decode(data);
            ASSERT_EQ(static_cast<size_t>(length), bytes.size());
            takes[take].insert(takes[take].end(), bytes.begin(), bytes.end());
            ++events[take];
            continue;
        }
        if (tag == "GONE") {
            EXPECT_EQ("GONE 0", line);
            ++gone;
            continue;
        }
        if (tag == "RESTART") take = 1;
        // Keeps the lines whose order is fixed and drops other output. The rfind tests match
        // prefixes, so START also takes START3 and STOP also takes STOP5.
        if (tag == "Error:" || tag == "COUNT" || tag == "INFO" || tag.rfind("START", 0) == 0 || tag == "SECOND" || tag.rfind("STOP", 0) == 0 ||
            tag == "RESTART")
            lines += line + "\n";
    }
    // An error comes before its tagged line because the call runs while that line is being put
    // together. Of the two index messages, the first is from audio_get_recorder_info and the
    // second from audio_start_recording.
    EXPECT_EQ("COUNT 1\n"
              "INFO System audio capture device 0 4 16000 0\n"
              "START 0\n"
              "Error: Audio input device is already active\n"
              "SECOND -1\n"
              "Error: Handle did not map to an active audio input\n"
              "STOP5 -1\n"
              "Error: Index did not map to an existing audio input device\n"
              "Error: Index does not map to an existing audio input device\n"
              "START3 -1\n"
              "STOP 0\n"
              "RESTART 0\n",
              lines);
    EXPECT_GE(events[0], 1);
    EXPECT_GE(events[1], 1);
    // Equal counts also need no more than one event in a frame, as last remembers a single id.
    EXPECT_EQ(events[0] + events[1], gone);
    EXPECT_TRUE(IsPrefix(takes[0], pattern)) << takes[0].size() << " bytes";
    EXPECT_TRUE(IsPrefix(takes[1], pattern)) << "a new start reads the input from its beginning";
}

TEST_F(RecordingGames, TheAudioDebugOptionOpensTheOverlay)
{
    Write("t.win", "project Test\nspeed 60\ncode e_create\n" +
                       Line("OPEN", {CallWith("is_debug_overlay_open", {})}) + Drop(CallWith("game_end", {})) +
                       "end\nobject o\nevent 0 0 e_create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win", "-audiodebug"}, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_NE(run.out.find("OPEN 1\n"), std::string::npos) << run.out;
}

TEST_F(RecordingGames, ALiveWallpaperHasNoRecorders)
{
    // Held until the test returns, so it covers the program's whole run.
    const WallpaperPortLock portLock;
    // The count is printed before the recording call, since that call raises an error. The exit
    // code is not checked here.
    Write("t.win", "project Test\nspeed 60\ncode e_create\n" +
                       Line("COUNT", {CallWith("audio_get_recorder_count", {})}) +
                       Drop(CallWith("audio_start_recording", {PushInt(0)})) + Drop(CallWith("game_end", {})) +
                       "end\nobject o\nevent 0 0 e_create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win", "-wallpaper"}, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_NE(run.out.find("COUNT 0\n"), std::string::npos) << run.out;
    EXPECT_NE((run.out + run.err).find("Error :: audio_start_recording invalid in a Live Wallpaper"), std::string::npos)
        << run.out << run.err;
}

}  // namespace
}  // namespace recording_test
}  // namespace program_test
