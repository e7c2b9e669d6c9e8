// Frames per second of gif_add_surface's back end on 640 x 480 frames,
// with the fixed palette and with the learned one.
#include "draw/GifWriter.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Encodes one synthetic RGBA picture over and over, first with the fixed palette and then with the
// learned one, and prints each rate. The clock is monotonic and stops before Gif_SaveBuffer, so
// only adding frames is timed.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double FramesPerSecond(const std::vector<uint8_t>& pixels, bool learned, int frames)
{
    const int32_t gif = Gif_Open(640, 480, -1);
    const double start = Now();
    for (int i = 0; i < frames; ++i) Gif_AddFrame(gif, pixels.data(), 640, 480, 4, 0, 0, learned);
    const double seconds = Now() - start;
    Gif_SaveBuffer(gif);
    return frames / seconds;
}

}  // namespace

int main()
{
    std::vector<uint8_t> pixels(640 * 480 * 4);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = &pixels[(y * 640 + x) * 4];
            // The casts keep the low 8 bits, so the ramps repeat every 256 pixels: x = 300 stores
            // 44.
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x ^ y), p[3] = 255;
        }
    printf("fixed   %.1f frames/s\n", FramesPerSecond(pixels, false, 60));
    printf("learned %.1f frames/s\n", FramesPerSecond(pixels, true, 20));
    Gif_FreeAll();
    return 0;
}
