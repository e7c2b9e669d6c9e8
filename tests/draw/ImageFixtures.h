// The image fixtures of tools/images/fixtures.py (made once per process)
// and the decodes PIL gives for them.
#pragma once

#include "support/PythonCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty vector rather than an error, which Reference then
// meets as a short file.
inline Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const std::string& FixtureDir()
{
    // The static runs the script on the first call alone. If it fails, the test that asked first
    // fails, and later calls get the same path without another run.
    static const std::string dir = [] {
        const std::string d = PythonCheckFile("image-fixtures");
        const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tools/images/fixtures.py " + d + " > /dev/null";
        EXPECT_EQ(0, system(command.c_str()));
        return d;
    }();
    return dir;
}

inline std::string Fixture(const std::string& file) { return FixtureDir() + "/" + file; }

struct Expected {
    int32_t width = 0, height = 0;
    Bytes rgba;  // R, G, B, A
};

inline Expected Reference(const std::string& name)
{
    const Bytes b = ReadAll(Fixture(name + ".rgba"));
    Expected e;
    // Too short for the header, a missing file included: the result stays 0 x 0 without pixels.
    if (b.size() < 8) return e;
    // Both sizes are copied in the host's byte order.
    memcpy(&e.width, b.data(), 4);
    memcpy(&e.height, b.data() + 4, 4);
    e.rgba.assign(b.begin() + 8, b.end());
    return e;
}
