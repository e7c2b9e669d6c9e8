// seqgen: writes random valid ACRV payloads as a fuzz corpus, one file per
// seed, for fuzz_acrv.
//
//     seqgen OUT_DIR [COUNT] [SEED]
#include "builder/CurveFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: seqgen OUT_DIR [COUNT] [SEED]\n");
        return 2;
    }
    const int32_t count = argc > 2 ? atoi(argv[2]) : 32;
    const uint32_t seed = argc > 3 ? static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)) : 65;
    int32_t n = 0;
    for (const std::vector<uint8_t>& payload : CurveFuzz_Seeds(seed, count)) {
        const std::string path = std::string(argv[1]) + "/acrv-" + std::to_string(n++);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        if (!out) {
            fprintf(stderr, "seqgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
