// Test sounds made on disk: Ogg Vorbis tones from the fixture program (its
// encoder library shares function names with the engine's decoder, so it
// never links into the tests) and files in the test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ogg_fixture {

// Per process and call: the tests run in parallel processes.
inline std::string TempPath(const char* extension)
{
    static int counter = 0;
    return testing::TempDir() + "streams-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + extension;
}

inline std::string WriteTemp(const std::vector<uint8_t>& bytes, const char* extension)
{
    const std::string path = TempPath(extension);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A mono or stereo 440 Hz tone; variant "", "cut", "other", "mid" or
// "granule=N" (see the fixture program).
inline std::vector<uint8_t> Tone(int frames, int rate, int channels = 1, const std::string& variant = "")
{
    const std::string exe = std::string(RAVLIN_EXE);
    const std::string tool = exe.substr(0, exe.rfind('/')) + "/audio-fixtures";
    const std::string path = TempPath(".ogg");
    // The encoder library leaks a block when it sets up more than two
    // channels; that is no finding of ours in the sanitizer build.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + tool + " ogg 440 " + std::to_string(rate) + " " + std::to_string(channels) + " " +
                                std::to_string(frames) + " 0.4 " + path + " " + variant;
    if (system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    unlink(path.c_str());
    return bytes;
}

}  // namespace ogg_fixture
