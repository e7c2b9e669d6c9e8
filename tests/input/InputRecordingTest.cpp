// Input recording and playback in games run in process: the debug
// recorder's file (read back by an independent reader), the typed text it
// carries, a playback that replays the random draws and ends with its
// event, the raw input file, and recordings that are damaged or lie.
#include "input/CallBuiltin.h"
#include "input/GameInProcess.h"
#include "input/SdlEvents.h"

#include "core/Random.h"
#include "input/IOState.h"
#include "input/InputRecording.h"
#include "platform/Files.h"
#include "startup/Options.h"

#include <zlib.h>

#include <cstring>
#include <sstream>

namespace input_test {
namespace input_recording_test {
namespace {

// A game whose step prints `step` and whose system event prints its type.
std::string RecorderGame(const std::string& step)
{
    // The builtin's arguments are pushed last first: the key "event_type" goes on the stack before
    // the map held in async_load. A system event therefore prints two lines, "event:" and then its
    // type.
    const std::string async = Print(Push("event:")) + Print(Push("event_type") +
                                                            "push.v $async_load$ {builtin}\n"
                                                            "call.i ds_map_find_value {argc=2}\n");
    // The step text is pasted straight into the body of code s, so it must consist of whole lines;
    // an empty string leaves a step that does nothing. Event 3 0 runs s and event 7 75 runs a.
    return std::string("version 17\nproject Recorder\nwindow 320 240 0\nspeed 60\ncode s\n") + step +
           "end\ncode a\n" + async +
           "end\nobject o_rec\nevent 3 0 s\nevent 7 75 a\nroom r0 width=320 height=240\ninstance 0 100001\n"
           "room-order 0\n";
}

// The saved file's bytes, read while the game still runs (the save area is the game's).
std::vector<uint8_t> SavedFile(const char* name)
{
    // A file that cannot be loaded gives an empty vector. The loaded block belongs to the caller,
    // so it is copied and then released with Mem_Free.
    std::string path;
    File_ResolveSavePath(path, name);
    int32_t size = 0;
    uint8_t* bytes = File_LoadWhole(path, &size);
    std::vector<uint8_t> out(bytes, bytes + (bytes ? size : 0));
    if (bytes) Mem_Free(bytes);
    return out;
}

// Unpacks a saved recording. The buffer of 1,048,576 bytes is a fixed upper limit, far above the
// 6,298 bytes expected below; uncompress replaces size with the real length, to which the vector
// is then cut.
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& packed)
{
    std::vector<uint8_t> out(1 << 20);
    uLongf size = out.size();
    EXPECT_EQ(Z_OK, uncompress(out.data(), &size, packed.data(), packed.size()));
    out.resize(size);
    return out;
}

// Reads four bytes in the machine's own order. memcpy is needed because the frames begin at byte
// 90, which is not a multiple of four. A position past the end gives 0, so data that is too short
// fails a comparison instead of being read out of bounds.
int32_t WordAt(const std::vector<uint8_t>& data, size_t at)
{
    int32_t v = 0;
    if (at + 4 <= data.size()) memcpy(&v, data.data() + at, 4);
    return v;
}

// Returns what the command prints, one entry per line without its newline. A command that cannot
// start or prints nothing gives an empty list, which the caller's check of the count catches.
std::vector<std::string> Lines(const std::string& command)
{
    std::vector<std::string> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) out.emplace_back(line, strcspn(line, "\n"));
    pclose(pipe);
    return out;
}

void Text(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    sdl_events::Push(e);
}

// Both halves are queued between two frames, so the next frame receives the press together with
// the release.
void KeyTap(SDL_Keycode sym, SDL_Scancode scan)
{
    sdl_events::Key(true, sym, scan);
    sdl_events::Key(false, sym, scan);
}

// The callback runs after its frame, so recording begun in frame 1 and saved in frame 4 covers
// frames 2, 3 and 4. With a header of 90 bytes and 21 words of 4 bytes per mouse frame, the size
// is 90 + 3 * 84 = 342.
TEST(InputRecording, ThreeMouseFramesMakeAFileOfThreeHundredFortyTwoBytes)
{
    std::vector<uint8_t> saved;
    RunGame(RecorderGame(""), 5, [&](int frame) {
        if (frame == 1) {
            Call("debug_input_record", {1});
            sdl_events::Motion(17, 23);
            sdl_events::Button(true, SDL_BUTTON_LEFT, 17, 23);
        }
        if (frame == 4) {
            Call("debug_input_save", {"rec.bin"});
            saved = SavedFile("rec.bin");
        }
    });
    ASSERT_FALSE(saved.empty()) << g_output;
    // The Python reader runs as a separate process and needs a path, so the bytes are copied to a
    // temporary file that is removed before the first check of its output.
    char path[] = "/tmp/ravlin-recording-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_EQ(static_cast<ssize_t>(saved.size()), write(fd, saved.data(), saved.size()));
    close(fd);
    const std::vector<std::string> lines =
        Lines("/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/support/recording_fields.py " + std::string(path));
    unlink(path);
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ("342", lines[0]);
    // The header line must end with 0, then 3 for the recorded frames, then 1, the flag given to
    // debug_input_record.
    EXPECT_EQ(" 0 3 1", lines[1].substr(lines[1].size() - 6)) << lines[1];
    EXPECT_EQ("04", lines[2]) << "no text yet: the one-character stand-in";
    EXPECT_EQ("17 23 1 1 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0", lines[3]) << "pressed in the first frame";
    // The seventh number falls from 1 to 0 while the earlier ones stay: the press counts for one
    // frame, although the button is still held.
    EXPECT_EQ("17 23 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", lines[4]);
}

TEST(InputRecording, TypedTextIsRecordedAsTheChangeOfTheString)
{
    std::vector<uint8_t> data;
    RunGame(RecorderGame(""), 5, [&](int frame) {
        if (frame == 1) {
            // Flag 4 records the keyboard in place of the mouse. Frame 2 receives the text and
            // frame 3 the backspace, so two frames are in the file.
            Call("debug_input_record", {4});
            Text("xy");
        }
        if (frame == 2) KeyTap(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
        if (frame == 3) {
            Call("debug_input_save", {"typed.bin"});
            data = Inflated(SavedFile("typed.bin"));
        }
    });
    // A keyboard frame has 3100 fixed bytes plus 4 for each typed character: 90 + 2 * 3100 + 2 * 4
    // = 6298.
    ASSERT_EQ(90u + 2 * 3100 + 8, data.size()) << g_output;
    // The change in length sits at byte 12 of a frame, and the new characters follow it from byte
    // 16.
    EXPECT_EQ(2, WordAt(data, 90 + 12));
    EXPECT_EQ('x', WordAt(data, 90 + 16));
    EXPECT_EQ('y', WordAt(data, 90 + 20));
    // The second frame starts 3108 bytes after the first, because the two characters lengthen the
    // first by 8.
    EXPECT_EQ(-1, WordAt(data, 90 + 3108 + 12)) << "a backspace shortens the string by one";
}

// The random numbers a game prints, in order.
std::vector<std::string> Numbers()
{
    std::vector<std::string> out;
    std::istringstream lines(g_output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("n=", 0) == 0) out.push_back(line);
    return out;
}

TEST(InputRecording, PlaybackReplaysTheRandomDrawsAndEndsWithItsEvent)
{
    // Each step prints "n=" joined to a fresh random number. The wide range makes it very unlikely
    // that two different runs of three draws agree by chance.
    const std::string draw = "push.s \"n=\"\nconv.s.v\npush.i 1000000\nconv.i.v\ncall.i irandom {argc=1}\n"
                             "call.i string {argc=1}\nadd.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
    RunGame(RecorderGame(draw), 10, [&](int frame) {
        if (frame == 1) Call("debug_input_record", {1});
        if (frame == 4) Call("debug_input_save", {"random.bin"});
        if (frame == 5) Call("debug_input_playback", {"random.bin"});
    });
    const std::vector<std::string> n = Numbers();
    ASSERT_EQ(10u, n.size()) << g_output;
    // Draws 2 to 4 fall in the recorded frames. Playback starts after frame 5, so draws 6 to 8
    // must repeat them.
    EXPECT_EQ(std::vector<std::string>(n.begin() + 1, n.begin() + 4), std::vector<std::string>(n.begin() + 5, n.begin() + 8))
        << g_output;
    EXPECT_NE(std::string::npos, g_output.find("Found input playback of 3 frames \n"));
    EXPECT_NE(std::string::npos, g_output.find("Ending playback as we have reached the end of the buffer 342\n"));
    EXPECT_NE(std::string::npos, g_output.find("event:\ndebug_input_playback_stopped\n")) << g_output;
}

TEST(InputRecording, TheRawFileReplaysTheTypedText)
{
    char path[] = "/tmp/ravlin-raw-XXXXXX";
    // mkstemp is used here just to reserve a unique name; the descriptor is closed because the
    // game opens the path itself.
    close(mkstemp(path));
    const std::string show = Print("push.v $keyboard_string$ {builtin}\n");
    RunGame(RecorderGame(""), 4, [](int frame) {
        if (frame == 1) Text("ab");
    }, std::string("-record ") + path);
    struct stat st {};
    stat(path, &st);
    // The raw file has one record of fixed size per frame, whether or not anything was typed: 4 *
    // 5146 = 20584 bytes.
    EXPECT_EQ(4 * 5146, st.st_size);
    // No input is pushed in this second run, so the text can come from the file alone. The typed
    // string persists, hence "ab" in consecutive steps.
    RunGame(RecorderGame(show), 4, nullptr, std::string("-playback ") + path);
    EXPECT_NE(std::string::npos, g_output.find("\nab\nab\n")) << g_output;
    unlink(path);
}

// Recordings made by hand: the header, then frames of `flags`.
std::vector<uint8_t> Recording(int32_t version, int32_t flags, const std::vector<int32_t>& frames)
{
    // The header is built as 1 + 18 + 3 words and two bytes of text, 22 * 4 + 2 = 90 bytes, the
    // same length as in the recorder's own files.
    std::vector<uint8_t> raw;
    const auto word = [&raw](int32_t v) {
        raw.resize(raw.size() + 4);
        memcpy(raw.data() + raw.size() - 4, &v, 4);
    };
    word(version);
    for (int i = 0; i < 18; ++i) word(1);  // seed, index, state
    for (const int32_t v : {0, 1, flags}) word(v);
    raw.insert(raw.end(), {0x04, 0x00});
    for (const int32_t v : frames) word(v);
    // compressBound gives the largest size the packed data can need; compress then stores the real
    // size, and the vector is cut to it.
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), raw.size());
    packed.resize(size);
    return packed;
}

// Feeds bytes directly to the playback without running a game. Recorder and input state are
// global, so both are reset before and after each test to keep a half-finished playback from
// reaching the next one.
class HostileRecordings : public testing::Test {
protected:
    void SetUp() override
    {
        IO_Reset();
        InputRecorder_Reset();
    }
    void TearDown() override
    {
        InputRecorder_Reset();
        IO_Reset();
    }
    static std::string Play(const std::vector<uint8_t>& bytes, int steps = 4)
    {
        // The capture opens before the start because refusals are printed there. The loop ends as
        // soon as playback stops, and the step limit bounds it otherwise.
        CaptureFd out;
        InputPlayback_Start("t.bin", bytes.data(), static_cast<int32_t>(bytes.size()));
        for (int i = 0; i < steps && InputRecorder_Playing(); ++i) InputPlayback_Step();
        return out.Finish();
    }
};

TEST_F(HostileRecordings, DamagedOrMismatchedRecordingsAreRefused)
{
    const std::vector<uint8_t> good = Recording(kRecordingVersion, 0, {});
    std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
    EXPECT_NE(std::string::npos, Play(cut).find("Unable to decompress input playback t.bin\n"));
    EXPECT_FALSE(InputRecorder_Playing());
    // The recording unpacks properly and has mouse frames behind its header, so the version number
    // is what gets it refused.
    const std::string mismatch = Play(Recording(20832, 1, std::vector<int32_t>(21 * 3, 1)));
    EXPECT_NE(std::string::npos, mismatch.find("Version mismatch in input playback 20832 to 20833 \n"));
    EXPECT_FALSE(InputRecorder_Playing()) << "a recording of another version never plays";
    const std::vector<uint8_t> garbage(100, 0x5A);
    Play(garbage);
    EXPECT_FALSE(InputRecorder_Playing());
    CaptureFd out;
    // Null with size 0 is how a file that could not be loaded is passed on.
    InputPlayback_Start("missing.bin", nullptr, 0);
    EXPECT_NE(std::string::npos, out.Finish().find("Unable to load file unable to playback input missing.bin\n"));
    EXPECT_FALSE(InputRecorder_Playing());
}

TEST_F(HostileRecordings, TypedCountsAreBoundedAndFramesMustFit)
{
    // A keyboard frame claiming a huge number of characters ends the playback.
    std::vector<int32_t> frame(775, 0);
    // Word 3 is the character count, at byte 12 of the frame. Multiplied by 4 this value overflows
    // 32 bits, so a careless size check could let it pass.
    frame[3] = 0x7FFFFFFF;
    const std::string huge = Play(Recording(kRecordingVersion, 4, frame));
    EXPECT_NE(std::string::npos, huge.find("Ending playback")) << huge;
    EXPECT_FALSE(InputRecorder_Playing());
    EXPECT_EQ(0, g_IOState.keyboardStringLength);

    // Characters past the string's room are dropped; the string stays terminated.
    frame[3] = 1500;
    // The 1500 characters really follow their count, so the frame fits its data and the capacity
    // of the string is the sole limit being tested.
    frame.insert(frame.begin() + 4, 1500, 'q');
    Play(Recording(kRecordingVersion, 4, frame), 1);
    EXPECT_EQ(kIOStringCapacity, g_IOState.keyboardStringLength);
    EXPECT_EQ(0u, g_IOWindowState.keyboardString[kIOStringCapacity]);
    EXPECT_EQ('q', g_IOWindowState.keyboardString[kIOStringCapacity - 1]);
}

TEST(RawInputFile, AnOddSizedFileStopsAtItsLastWholeFrame)
{
    char path[] = "/tmp/ravlin-raw-XXXXXX";
    const int fd = mkstemp(path);
    // One whole frame and 100 bytes of a second. Filling with 0xFF leaves no zero in the text, so
    // the reader has to end the string itself at its capacity.
    std::vector<uint8_t> bytes(kRawFrameBytes + 100, 0xFF);  // no terminator anywhere
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
    IO_Reset();
    // RawInput_Open takes its path from the options, so this must be set first; it is cleared at
    // the end so that later games do not start a playback.
    g_ProgramOptions.playbackFile = path;
    RawInput_Open();
    CaptureFd out;
    EXPECT_TRUE(RawInput_ReadFrame());
    EXPECT_EQ(kIOStringCapacity, g_IOState.keyboardStringLength);
    EXPECT_EQ(0u, g_IOState.keyboardString[kIOStringCapacity]);
    EXPECT_FALSE(RawInput_ReadFrame());
    EXPECT_NE(std::string::npos, out.Finish().find("Input playback file ends inside a frame: 100 bytes left over\n"));
    // Reading again after the end must keep failing.
    EXPECT_FALSE(RawInput_ReadFrame());
    RawInput_Close();
    g_ProgramOptions.playbackFile.clear();
    IO_Reset();
    unlink(path);
}

}  // namespace
}  // namespace input_recording_test
}  // namespace input_test
