// build-game: turns a game description (tools/builder/Description.cpp) into
// a data file.
//
//     build-game DESCRIPTION [OUTPUT]     (OUTPUT defaults to data.win)
#include "builder/GameBuilder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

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
    const char* output = argc == 3 ? argv[2] : "data.win";
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    if (!out) {
        fprintf(stderr, "build-game: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
