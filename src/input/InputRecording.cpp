/*
 * Saves and replays the step's input in two independent ways. The raw file moves a flat image of
 * chosen g_IOState fields per step, with a single table of memory spans serving both directions.
 * The debug recorder builds its data in memory: the start writes a header, steps append words, and
 * finishing fills in the frame count and compresses the result. Playback inflates such data,
 * restores the random generator from the header and then consumes one frame per step until too
 * little is left. The functions that write and read a part come in pairs and must keep the same
 * word order.
 */
#include "input/InputRecording.h"

#include "core/DebugConsole.h"
#include "core/Random.h"
#include "input/IOState.h"
#include "startup/Options.h"
#include "world/AsyncDispatch.h"
#include "world/AsyncPost.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kRecordingSystemEvent = 75;
constexpr size_t kMostDecompressed = 256u << 20;  // a recording larger than this is refused
// Words one device takes: 4 for position and button numbers, 3 flags for each of five buttons and
// 2 wheel flags, 4 + 15 + 2 = 21. FrameBytes measures with it, so it must match WriteDevice and
// ReadDevice.
constexpr int32_t kDeviceValues = 21;
// Three key values, the typed count, 3 flags for each of 256 keys and 3 forced flags: 4 + 768 + 3
// = 775.
constexpr int32_t kKeyboardValues = 775;  // without the typed characters
// Playback ends once no more than this many bytes are left, whatever they hold.
constexpr int32_t kEndMargin = 16;

// --- The raw input file -------------------------------------------------------------------

struct RawFile {
    // Null after a failed open and after the end of playback, while the mode flags keep their
    // values.
    FILE* file = nullptr;
    bool recording = false;
    bool playing = false;
};
RawFile g_raw;

// A stretch of the live input state; it owns nothing.
struct Span {
    void* at;
    size_t size;
};

// The frame's fields in file order.
constexpr int32_t kRawSpans = 17;
void RawSpans(Span out[kRawSpans])
{
    IOState& s = g_IOState;
    // Reading and writing both walk this table, so its order and sizes are the file format. The
    // sizes must add up to kRawFrameBytes, because RawInput_ReadFrame copies them out of a buffer
    // of that length.
    const Span spans[kRawSpans] = {
        {&s.lastChar, 4},         {s.keyboardString, sizeof s.keyboardString},
        {&s.lastKey, 4},          {&s.currentKey, 4},
        {s.keyDown, 256},         {s.keyReleased, 256},
        {s.keyPressed, 256},      {s.mouseLastButton, sizeof s.mouseLastButton},
        {s.mouseButton, sizeof s.mouseButton}, {s.mouseDown, sizeof s.mouseDown},
        {s.mouseReleased, sizeof s.mouseReleased}, {s.mousePressed, sizeof s.mousePressed},
        {s.wheelUp, sizeof s.wheelUp}, {s.wheelDown, sizeof s.wheelDown},
        {&s.cursorX, 4},          {&s.cursorY, 4},
        {&s.windowMouseX, 8},
    };
    memcpy(out, spans, sizeof spans);
}

// The typed text's length from its terminator; a frame without one ends at the capacity.
void FixStringLength()
{
    IOState& s = g_IOState;
    // The array has one element beyond the capacity for this terminator, so the text is closed
    // even when the frame's data fills it.
    s.keyboardString[kIOStringCapacity] = 0;
    int32_t n = 0;
    while (n < kIOStringCapacity && s.keyboardString[n]) ++n;
    s.keyboardStringLength = n;
}

// --- The debug recorder -----------------------------------------------------------------

struct Recorder {
    // The header text of the last playback loaded; InputRecord_Start copies it into the next
    // recording.
    std::string text;
    bool hasText = false;
    std::vector<uint8_t> record;  // the recording being made
    // Stays set when compression fails, so the data survives for another InputRecord_Finish and a
    // new start is refused meanwhile.
    bool haveRecord = false;
    std::vector<uint8_t> playback;  // the decompressed recording being played
    // Set even when the header is refused; playing is the flag that says whether steps are to be
    // played.
    bool havePlayback = false;
    // Offset of the next unread playback byte, which the step's Reader moves forward through a
    // reference.
    size_t readAt = 0;
    int32_t frameCount = 0;
    // Where the frame count sits in the record, byte 80 with the present header; it holds 0 until
    // finishing fills it in.
    size_t frameCountAt = 0;
    int32_t flags = 0;
    int32_t steps = 0;
    // Length of the typed text at the last recorded step, against which WriteKeyboard takes the
    // difference.
    int32_t stringMark = 0;
    bool playing = false;
    bool recording = false;
};
Recorder g_rec;

void Put(uint32_t v)
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01. Reader copies words as they lie in
    // memory, so the two agree on a little-endian machine.
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    g_rec.record.insert(g_rec.record.end(), bytes, bytes + 4);
}
void PutS(int32_t v) { Put(static_cast<uint32_t>(v)); }

// Reads little-endian words from the playback data; never past its end.
struct Reader {
    const std::vector<uint8_t>& data;
    size_t& at;
    // Comparing the position with the size first keeps the unsigned subtraction from wrapping once
    // the position has run past the end.
    bool Has(uint64_t bytes) const { return at <= data.size() && data.size() - at >= bytes; }
    uint32_t U32()
    {
        uint32_t v = 0;
        // Past the end the word reads as 0, and the position still moves on.
        if (Has(4)) memcpy(&v, data.data() + at, 4);
        at += 4;
        return v;
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    // Turns any positive word into 1 and the rest into 0, so the byte flags take no other value
    // from a recording.
    uint8_t Flag() { return S32() > 0 ? 1 : 0; }
};

// RECORD_ALL_DEVICES wins over RECORD_MOUSE, so with both set device 0 is still stored once.
int32_t DeviceCount(int32_t flags) { return (flags & RECORD_ALL_DEVICES) ? kIODeviceCount : ((flags & RECORD_MOUSE) ? 1 : 0); }

// Appends the device's words in the order ReadDevice takes them. Button flags lie in one flat
// array, button b of device d at d * kIOButtonCount + b.
void WriteDevice(int32_t d)
{
    const IOState& s = g_IOState;
    for (const int32_t v : {s.deviceX[d], s.deviceY[d], s.mouseLastButton[d], s.mouseButton[d]}) PutS(v);
    for (int32_t b = 0; b < kIOButtonCount; ++b) {
        const int32_t i = d * kIOButtonCount + b;
        for (const uint8_t v : {s.mouseDown[i], s.mouseReleased[i], s.mousePressed[i]}) PutS(v);
    }
    PutS(s.wheelUp[d]);
    PutS(s.wheelDown[d]);
}

void WriteKeyboard()
{
    const IOState& s = g_IOState;
    PutS(s.lastKey);
    PutS(s.currentKey);
    Put(s.lastChar);
    const int32_t length = s.keyboardStringLength;
    // Only the change since the last step is stored. Growing from 5 to 8 characters writes 3 and
    // then characters 5 to 7; shrinking from 8 to 6 writes -2 and no characters.
    const int32_t n = length - g_rec.stringMark;
    PutS(n);
    for (int32_t i = length - (n > 0 ? n : 0); i < length; ++i) Put(s.keyboardString[i]);
    g_rec.stringMark = length;
    for (int32_t k = 0; k < kIOKeyCount; ++k)
        for (const uint8_t v : {s.keyDown[k], s.keyReleased[k], s.keyPressed[k]}) PutS(v);
    PutS(s.forcedAnyPressed);
    PutS(s.forcedAnyReleased);
    PutS(s.forcedAnyHeld);
}

void ReadDevice(Reader& r, int32_t d)
{
    IOState& s = g_IOState;
    s.deviceX[d] = r.S32();
    s.deviceY[d] = r.S32();
    s.mouseLastButton[d] = r.S32();
    s.mouseButton[d] = r.S32();
    for (int32_t b = 0; b < kIOButtonCount; ++b) {
        const int32_t i = d * kIOButtonCount + b;
        s.mouseDown[i] = r.Flag();
        s.mouseReleased[i] = r.Flag();
        s.mousePressed[i] = r.Flag();
    }
    s.wheelUp[d] = r.Flag();
    s.wheelDown[d] = r.Flag();
}

// The typed characters go into the window side's text at the shared length,
// as many as there is room for.
void AppendTyped(Reader& r, int32_t n)
{
    IOState& s = g_IOState;
    IOWindowState& w = g_IOWindowState;
    int32_t length = s.keyboardStringLength;
    if (n <= 0) {
        // A negative count shortens the text: length 8 with n = -2 gives 6, and the result stops
        // at 0.
        length += n;
        if (length < 0) length = 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Read even when the text is full, so that the key flags after the characters are still
        // found at the right place.
        const uint32_t c = r.U32();
        if (length < kIOStringCapacity) w.keyboardString[length++] = c;
    }
    w.keyboardString[length] = 0;
    s.keyboardStringLength = length;
}

// Takes the words in WriteKeyboard's order. n is the count FrameBytes looked up when the step
// measured the frame, so the characters are known to be present.
void ReadKeyboard(Reader& r, int32_t n)
{
    IOState& s = g_IOState;
    s.lastKey = r.S32();
    s.currentKey = r.S32();
    s.lastChar = r.U32();
    r.S32();  // n, read before
    AppendTyped(r, n);
    for (int32_t k = 0; k < kIOKeyCount; ++k) {
        s.keyDown[k] = r.Flag();
        s.keyReleased[k] = r.Flag();
        s.keyPressed[k] = r.Flag();
    }
    s.forcedAnyPressed = r.Flag();
    s.forcedAnyReleased = r.Flag();
    s.forcedAnyHeld = r.Flag();
}

// The bytes the next frame takes; -1 when its typed count cannot be read.
int64_t FrameBytes(int32_t* typed)
{
    const int64_t devices = int64_t(DeviceCount(g_rec.flags)) * kDeviceValues * 4;
    *typed = 0;
    if (!(g_rec.flags & RECORD_KEYBOARD)) return devices;
    // The typed count follows lastKey, currentKey and lastChar, 12 bytes into the keyboard part.
    const size_t nAt = g_rec.readAt + size_t(devices) + 12;
    if (nAt + 4 > g_rec.playback.size()) return -1;
    memcpy(typed, g_rec.playback.data() + nAt, 4);
    // With mouse and keyboard recorded and 3 characters typed this is 84 + 3100 + 12 = 3196 bytes.
    // A negative count adds nothing, as no characters follow it.
    return devices + int64_t(kKeyboardValues) * 4 + (*typed > 0 ? int64_t(*typed) * 4 : 0);
}

// Prints the line when the condition holds, and says whether it did.
bool Refused(bool condition, const char* line)
{
    if (condition) g_OutputConsole.Output("%s", line);
    return condition;
}

void StopPlayback()
{
    g_OutputConsole.Output("Ending playback as we have reached the end of the buffer %d\n",
                           static_cast<int32_t>(g_rec.playback.size()));
    // The data stays loaded; clearing this flag is what keeps IO_Update from calling the playback
    // step again.
    g_rec.playing = false;
    const AsyncPayloadHooks& h = Async_PayloadHooks();
    const AsyncMapPair pair = {"event_type", 0.0, "debug_input_playback_stopped"};
    // Without a map hook the event is still posted, with -1 in place of a map.
    Async_PostEvent(h.createMap ? h.createMap(1, &pair) : -1, kRecordingSystemEvent);
}

// Grows the output by 64 KiB a round and trims it to what zlib wrote. Only Z_STREAM_END counts as
// success: truncated or damaged data, or output that reaches the limit first, leaves the loop with
// another result.
bool Inflate(const uint8_t* bytes, int32_t size, std::vector<uint8_t>* out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<uint8_t*>(bytes);
    z.avail_in = static_cast<uInt>(size);
    out->clear();
    int result = Z_OK;
    while (result == Z_OK) {
        if (out->size() >= kMostDecompressed) break;
        const size_t had = out->size();
        out->resize(had + 65536);
        z.next_out = out->data() + had;
        z.avail_out = 65536;
        result = inflate(&z, Z_NO_FLUSH);
        out->resize(had + 65536 - z.avail_out);
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

// The header of the decompressed data; false (with the line) when it is not one.
bool ReadHeader(const char* name)
{
    size_t at = 0;
    Reader r{g_rec.playback, at};
    if (!r.Has(4)) {
        g_OutputConsole.Output("Unable to load file unable to playback input %s\n", name);
        return false;
    }
    const int32_t version = r.S32();
    if (version != kRecordingVersion) {
        g_OutputConsole.Output("Version mismatch in input playback %d to %d \n", version, kRecordingVersion);
        return false;
    }
    // The fixed part of the header is 22 words: version, seed, index, 16 state words, a reserved
    // word, frame count and flags, 22 * 4 = 88 bytes. The zero-terminated text follows.
    const uint8_t* text = g_rec.playback.data() + 88;
    const size_t left = g_rec.playback.size() >= 88 ? g_rec.playback.size() - 88 : 0;
    const void* end = left ? memchr(text, 0, left) : nullptr;
    if (!end) {
        g_OutputConsole.Output("Unable to load file unable to playback input %s\n", name);
        return false;
    }
    // The generator is overwritten only after the version and the text's terminator have been
    // checked, so a refused recording leaves it alone.
    g_Random.seed = r.U32();
    // Keeps the index within the 16 state words whatever the data holds.
    g_Random.index = r.U32() & 15;
    for (uint32_t& w : g_Random.state) w = r.U32();
    r.S32();  // reserved
    // Only printed below; the end of playback is found from the bytes left, not from this count.
    g_rec.frameCount = r.S32();
    g_rec.flags = r.S32();
    g_rec.text.assign(reinterpret_cast<const char*>(text), static_cast<const uint8_t*>(end) - text);
    g_rec.hasText = true;
    g_rec.readAt = 88 + g_rec.text.size() + 1;
    g_rec.steps = 0;
    g_OutputConsole.Output("Found input playback of %d frames \n", g_rec.frameCount);
    return true;
}

}  // namespace

void RawInput_Open()
{
    RawInput_Close();
    const std::string& playback = g_ProgramOptions.playbackFile;
    const std::string& record = g_ProgramOptions.recordFile;
    g_raw.playing = !playback.empty();
    // Playback wins when both options are given, so at most one mode is on.
    g_raw.recording = !g_raw.playing && !record.empty();
    if (!g_raw.playing && !g_raw.recording) return;
    // Recording empties a file that already exists. If the open fails the handle stays null and
    // the frame functions do nothing.
    g_raw.file = fopen((g_raw.playing ? playback : record).c_str(), g_raw.playing ? "rb" : "w+b");
    // Must come before the first read or write on the stream.
    if (g_raw.file) setvbuf(g_raw.file, nullptr, _IONBF, 0);
}

void RawInput_Close()
{
    if (g_raw.file) fclose(g_raw.file);
    g_raw = RawFile();
}

bool RawInput_ReadFrame()
{
    if (!g_raw.playing || !g_raw.file) return false;
    // Read into a local buffer first, so a short read never leaves the step state half replaced.
    // On false, IO_Update takes the live input instead.
    uint8_t frame[kRawFrameBytes];
    const size_t got = fread(frame, 1, sizeof frame, g_raw.file);
    if (got < sizeof frame) {
        if (got > 0) g_OutputConsole.Output("Input playback file ends inside a frame: %d bytes left over\n", int(got));
        fclose(g_raw.file);
        g_raw.file = nullptr;
        return false;
    }
    Span spans[kRawSpans];
    RawSpans(spans);
    const uint8_t* p = frame;
    for (const Span& s : spans) {
        memcpy(s.at, p, s.size);
        p += s.size;
    }
    FixStringLength();
    return true;
}

void RawInput_WriteFrame()
{
    if (!g_raw.recording || !g_raw.file) return;
    Span spans[kRawSpans];
    RawSpans(spans);
    for (const Span& s : spans) fwrite(s.at, 1, s.size, g_raw.file);
    fflush(g_raw.file);
}

void InputRecord_Start(int32_t flags)
{
    if (Refused(g_rec.playing, "Input already playing back, can't record\n")) return;
    if (Refused(g_rec.recording, "Input already recording, can't record\n")) return;
    if (Refused(g_rec.haveRecord, "Record buffer already set, can't record\n")) return;
    g_rec.record.clear();
    g_rec.record.reserve(1024);
    g_rec.haveRecord = true;
    g_rec.recording = true;
    g_rec.flags = flags;
    PutS(kRecordingVersion);
    Put(g_Random.seed);
    Put(g_Random.index);
    for (const uint32_t w : g_Random.state) Put(w);
    PutS(0);
    // Remembered because the count is not known until the recording ends.
    g_rec.frameCountAt = g_rec.record.size();
    PutS(0);
    PutS(flags);
    // Without a text from an earlier playback, a single byte of value 4 takes its place.
    const std::string text = g_rec.hasText ? g_rec.text : std::string("\x04");
    g_rec.record.insert(g_rec.record.end(), text.begin(), text.end());
    g_rec.record.push_back(0);
    g_rec.frameCount = 0;
    // Text typed before the recording began is not part of it.
    g_rec.stringMark = g_IOState.keyboardStringLength;
}

void InputRecord_Step()
{
    if (Refused(!g_rec.recording, "Not recording, can't record frame\n")) return;
    if (Refused(!g_rec.haveRecord, "Unable to find RecordBuffer, can't record frame\n")) return;
    ++g_rec.frameCount;
    ++g_rec.steps;
    const int32_t devices = DeviceCount(g_rec.flags);
    for (int32_t d = 0; d < devices; ++d) WriteDevice(d);
    if (g_rec.flags & RECORD_KEYBOARD) WriteKeyboard();
}

bool InputRecord_Finish(std::vector<uint8_t>* compressed)
{
    // Cleared before the checks, so recording stops even when the save fails.
    g_rec.recording = false;
    if (!g_rec.haveRecord) {
        g_OutputConsole.Output("Unable to find RecordBuffer, can't save recording\n");
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(g_rec.frameCount);
    memcpy(g_rec.record.data() + g_rec.frameCountAt, &count, 4);
    // The worst-case size; compress2 replaces it with the real length, to which the output is then
    // cut.
    uLongf size = compressBound(g_rec.record.size());
    compressed->resize(size);
    if (compress2(compressed->data(), &size, g_rec.record.data(), g_rec.record.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
        g_OutputConsole.Output("Unable to Compress buffer\n");
        return false;
    }
    compressed->resize(size);
    g_rec.record = std::vector<uint8_t>();
    g_rec.haveRecord = false;
    return true;
}

void InputPlayback_Start(const char* name, const uint8_t* bytes, int32_t size)
{
    if (!bytes) {
        g_OutputConsole.Output("Unable to load file unable to playback input %s\n", name);
        return;
    }
    // Inflated into a local vector, so a refusal below leaves the data of a running playback
    // untouched.
    std::vector<uint8_t> data;
    if (!Inflate(bytes, size, &data)) {
        g_OutputConsole.Output("Unable to decompress input playback %s\n", name);
        return;
    }
    if (Refused(g_rec.playing, "Input already playing back\n")) return;
    if (Refused(g_rec.recording, "Input already recording, can't playback\n")) return;
    g_rec.playback.swap(data);
    g_rec.havePlayback = true;
    // A recording that does not load is refused rather than played from
    // whatever data it holds.
    g_rec.playing = ReadHeader(name);
}

void InputPlayback_Step()
{
    if (Refused(g_rec.recording, "Recording, can't playback frame\n")) return;
    if (Refused(!g_rec.havePlayback, "Unable to find PlayBuffer, can't playback frame\n")) return;
    const size_t size = g_rec.playback.size();
    int32_t typed = 0;
    // Measured before anything is read, so a frame cut short changes no input state. The margin
    // test comes first in the condition below and guarantees that readAt is under size when the
    // subtraction runs.
    const int64_t need = FrameBytes(&typed);
    // A frame that does not fit in what is left ends the playback too.
    if (g_rec.readAt + kEndMargin >= size || need < 0 || uint64_t(need) > size - g_rec.readAt) return StopPlayback();
    ++g_rec.steps;
    Reader r{g_rec.playback, g_rec.readAt};
    const int32_t devices = DeviceCount(g_rec.flags);
    for (int32_t d = 0; d < devices; ++d) ReadDevice(r, d);
    if (g_rec.flags & RECORD_KEYBOARD) ReadKeyboard(r, typed);
}

bool InputRecorder_Recording() { return g_rec.recording; }
bool InputRecorder_Playing() { return g_rec.playing; }

void InputRecorder_Reset()
{
    g_rec = Recorder();
    RawInput_Close();
}
