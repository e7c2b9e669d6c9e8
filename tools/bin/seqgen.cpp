// seqgen: writes random valid ACRV or SEQN payloads as a fuzz corpus, one
// file per seed, for fuzz_acrv and fuzz_seqn.
//
//     seqgen acrv|seqn OUT_DIR [COUNT] [SEED]
#include "builder/CurveFuzz.h"
#include "builder/SequenceFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const std::string kind = argc > 1 ? argv[1] : "";
    if (argc < 3 || (kind != "acrv" && kind != "seqn")) {
        fprintf(stderr, "usage: seqgen acrv|seqn OUT_DIR [COUNT] [SEED]\n");
        return 2;
    }
    const int32_t count = argc > 3 ? atoi(argv[3]) : 32;
    const uint32_t seed = argc > 4 ? static_cast<uint32_t>(strtoul(argv[4], nullptr, 10)) : 65;
    const auto payloads = kind == "acrv" ? CurveFuzz_Seeds(seed, count) : SequenceFuzz_Seeds(seed, count);
    int32_t n = 0;
    for (const std::vector<uint8_t>& payload : payloads) {
        const std::string path = std::string(argv[2]) + "/" + kind + "-" + std::to_string(n++);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        if (!out) {
            fprintf(stderr, "seqgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
