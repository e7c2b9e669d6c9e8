// Decoding speed of JPEG, GIF and qoif images of 1024 x 768, beside PIL's
// Image.open(...).load() on the same files in the same run (python3-pil).
// Prints MB/s of decoded pixels (width x height x 4) and the ratio to PIL.
#include "draw/ImageDecode.h"

#include "core/MemoryManager.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Has a Python script write one synthetic picture in three formats, loads the files into memory
// and times repeated decodes of each. For JPEG and GIF a second script times PIL over the same
// number of rounds, so the two durations can be divided directly. The scripts share one file name
// and therefore have to run one after the other.
constexpr int kRounds = 20;
// 1024 x 768 x 4 is 3,145,728 bytes, or about 3.15 decimal megabytes; 20 rounds make about 62.9.
constexpr double kMegabytes = 1024.0 * 768 * 4 / 1e6;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::vector<uint8_t> Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The images, written by PIL (the qoif one by the project's encoder).
const char* kMake = R"(
import sys, numpy as np
from PIL import Image
sys.path.insert(0, sys.argv[2])
import qoif
d = sys.argv[1]
y, x = np.mgrid[0:768, 0:1024]
rgb = np.stack([x % 256, y % 256, (x * y // 64) % 256], -1).astype(np.uint8)
rgb = np.clip(rgb.astype(int) + np.random.default_rng(1).integers(0, 24, rgb.shape), 0, 255).astype(np.uint8)
Image.fromarray(rgb).save(d + '.jpg', quality=90)
Image.fromarray(rgb).quantize(256).save(d + '.gif')
rgba = np.dstack([rgb, np.full((768, 1024), 255, np.uint8)])
open(d + '.qoif', 'wb').write(qoif.encode(1024, 768, rgba.tobytes()))
)";

// The clock starts after the imports, so interpreter start-up is not counted. Image.open is lazy,
// and load() forces the decode. PIL opens the file in each round, while OurSeconds decodes from
// memory.
const char* kPil = R"(
import sys, time
from PIL import Image
start = time.perf_counter()
for _ in range(int(sys.argv[2])):
    Image.open(sys.argv[1]).load()
print(time.perf_counter() - start)
)";

// Runs a Python text with the arguments; its standard output as a stream.
FILE* Python(const std::string& base, const char* script, const std::string& arguments)
{
    // Each call overwrites the same script file, so the previous Python process must have ended,
    // as pclose ensures.
    const std::string path = base + ".py";
    std::ofstream(path) << script;
    return popen(("/usr/bin/python3 " + path + " " + arguments).c_str(), "r");
}

// Returns 0 when no time could be read, which Report takes as having no PIL figure to print.
double PilSeconds(const std::string& base, const std::string& file)
{
    FILE* pipe = Python(base, kPil, file + " " + std::to_string(kRounds));
    double seconds = 0;
    if (pipe && fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
    if (pipe) pclose(pipe);
    return seconds;
}

template <class Decode>
double OurSeconds(const std::vector<uint8_t>& data, Decode decode)
{
    const double start = Now();
    for (int i = 0; i < kRounds; ++i) {
        int32_t w, h;
        // The decoded block is released in each round, so memory does not pile up; the release
        // counts in the measured time.
        MemoryManager::Free(decode(data.data(), static_cast<int32_t>(data.size()), &w, &h));
    }
    return Now() - start;
}

void Report(const char* kind, double ours, double pil)
{
    const double mb = kMegabytes * kRounds;
    // With 0.2 s for ours and 0.3 s for PIL, the rates are about 315 and 210 MB/s and the ratio is
    // 1.50; above 1 means ours is faster.
    if (pil > 0)
        printf("%-5s ours %7.1f MB/s   PIL %7.1f MB/s   ratio %.2f\n", kind, mb / ours, mb / pil, pil / ours);
    else
        printf("%-5s ours %7.1f MB/s\n", kind, mb / ours);
}

}  // namespace

int main()
{
    const std::string base = "/tmp/ravlin-bench-images-" + std::to_string(getpid());
    FILE* make = Python(base, kMake, base + " " RAVLIN_TOOLS_IMAGES);
    // pclose waits for the script, so the pictures are complete before they are read; a non-zero
    // exit, such as from a missing Python module, ends the run here.
    if (!make || pclose(make) != 0) return 1;
    const std::vector<uint8_t> jpeg = Read(base + ".jpg"), gif = Read(base + ".gif"), qoif = Read(base + ".qoif");
    Report("JPEG", OurSeconds(jpeg, Image_ReadJPEG), PilSeconds(base, base + ".jpg"));
    // The lambda fixes the fifth argument of ReadGIF, so that it fits the four-argument call in
    // OurSeconds.
    Report("GIF", OurSeconds(gif, [](const void* d, int32_t n, int32_t* w, int32_t* h) { return ReadGIF(d, n, w, h, false); }),
           PilSeconds(base, base + ".gif"));
    Report("qoif", OurSeconds(qoif, Image_ReadQoif), 0);
    for (const char* ext : {".jpg", ".gif", ".qoif", ".py"}) unlink((base + ext).c_str());
    return 0;
}
