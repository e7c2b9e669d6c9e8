// Reading pictures of the demo's window. The view draws 320 x 240 of the
// room into the 640 x 480 application surface, which the 960 x 600 window
// shows 800 x 600 between black bars 80 wide; the GUI's 640 x 480 lies over
// the same 800 x 600.
#pragma once

#include "support/CaptureCompare.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace program_test {

constexpr double kRoomToWindow = 2 * 1.25;
constexpr double kGuiToWindow = 1.25;
constexpr int kBar = 80;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

inline Rgb PixelAt(const RgbaPicture& p, int x, int y)
{
    const uint8_t* at = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
    return {at[0], at[1], at[2]};
}

inline Rgb ColourOf(uint32_t abgr) { return {int(abgr & 0xFF), int(abgr >> 8 & 0xFF), int(abgr >> 16 & 0xFF)}; }

// The window pixel that shows room point (x, y) with the camera at (cx, cy).
inline std::pair<int, int> WindowPixel(double x, double y, double cx, double cy)
{
    return {static_cast<int>(std::floor(kBar + kRoomToWindow * (x - cx))),
            static_cast<int>(std::floor(kRoomToWindow * (y - cy)))};
}

// The window pixel that shows GUI point (x, y).
inline std::pair<int, int> GuiPixel(double x, double y)
{
    return {static_cast<int>(std::floor(kBar + kGuiToWindow * x)), static_cast<int>(std::floor(kGuiToWindow * y))};
}

// Whether window pixel (x, y) lies under the on-screen arrow keys, which
// the GUI draws over the view in GUI 480..632 x 8..108.
inline bool UnderTheKeys(int x, int y)
{
    const auto [x0, y0] = GuiPixel(480, 8);
    const auto [x1, y1] = GuiPixel(632, 108);
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

}  // namespace program_test
