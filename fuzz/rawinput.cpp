// Bytes as a raw input file played back: whole frames are read, a partial
// one is refused, and the typed text always ends inside its room.
// Seeds: fuzz/corpus/rawinput.
#include "input/IOState.h"
#include "input/InputRecording.h"
#include "startup/Options.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char path[] = "/tmp/ravlin-fuzz-raw-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (written) {
        IO_Reset();
        g_ProgramOptions.playbackFile = path;
        RawInput_Open();
        size_t frames = 0;
        while (RawInput_ReadFrame()) {
            ++frames;
            Check(g_IOState.keyboardStringLength >= 0 && g_IOState.keyboardStringLength <= kIOStringCapacity);
            Check(g_IOState.keyboardString[g_IOState.keyboardStringLength] == 0);
        }
        Check(frames == size / kRawFrameBytes);
        RawInput_Close();
        g_ProgramOptions.playbackFile.clear();
    }
    unlink(path);
    return 0;
}
