// build-game: turns a game description (tools/builder/Description.cpp) into
// a data file. Files the description names are read from the working
// directory; streamed sounds' files are written beside the output.
//
//     build-game DESCRIPTION [OUTPUT]     (OUTPUT defaults to data.win)
#include "builder/GameBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out) return true;
    fprintf(stderr, "build-game: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: build-game DESCRIPTION [OUTPUT]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fprintf(stderr, "build-game: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    GameDescription game;
    BuiltGame built;
    std::string error;
    if (!Game_ParseDescription(text.str(), &game, &error) || !Game_Build(game, &built, &error)) {
        fprintf(stderr, "build-game: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::filesystem::path output = argc == 3 ? argv[2] : "data.win";
    if (!WriteFile(output, built.bytes)) return 1;
    for (const auto& [name, bytes] : built.files)
        if (!WriteFile(output.parent_path() / name, bytes)) return 1;
    return 0;
}
