// dump-game: lists a data file (chunks, strings, the loader's verdict, code).
// Exits with 1 when the file does not load.
//
//     dump-game FILE
#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "dumper/WadDump.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: dump-game FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "dump-game: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Thread_MarkMainThread();
    bool loaded = false;
    const std::string listing = Wad_Dump(bytes, &loaded);
    fwrite(listing.data(), 1, listing.size(), stdout);
    return loaded ? 0 : 1;
}
