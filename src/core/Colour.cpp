// All arithmetic is single precision on purpose: scripts see these exact values.
#include "core/Colour.h"

#include <algorithm>
#include <cmath>

namespace {

inline float Channel(uint32_t colour, int shift) { return static_cast<float>(colour >> shift & 0xFF) / 255.0f; }

inline float Clamp255(float x) { return std::clamp(x, 0.0f, 255.0f); }

// trunc(c * 255 + 0.5) limited to 0..255; the comparisons come first so that
// no out-of-range float is ever converted to an integer.
inline uint32_t ToByte(float c)
{
    float x = c * 255.0f + 0.5f;
    if (!(x >= 0.0f)) return 0;
    if (x >= 255.0f) return 255;
    return static_cast<uint32_t>(x);
}

inline uint32_t Pack(float r, float g, float b) { return ToByte(b) << 16 | ToByte(g) << 8 | ToByte(r); }

inline uint32_t MixChannel(uint32_t a, uint32_t b, int shift, float amount)
{
    float mixed = static_cast<float>(a >> shift & 0xFF) * (1.0f - amount) +
                  static_cast<float>(b >> shift & 0xFF) * amount;
    // lrintf rounds ties to even; out-of-range amounts wrap through the mask.
    return (static_cast<uint32_t>(std::lrintf(mixed)) & 0xFF) << shift;
}

}  // namespace

void Colour_ToHSV(ColourHSV* out, uint32_t colour)
{
    const float r = Channel(colour, 0), g = Channel(colour, 8), b = Channel(colour, 16);
    const float max = std::max({r, g, b});
    const float delta = max - std::min({r, g, b});
    const float saturation = max != 0.0f ? delta / max : 0.0f;
    float hue = 0.0f;
    if (saturation != 0.0f) {
        if (r == max) hue = (g - b) * 60.0f / delta;
        else if (g == max) hue = (b - r) * 60.0f / delta + 120.0f;
        else hue = (r - g) * 60.0f / delta + 240.0f;
        if (hue < 0.0f) hue += 360.0f;
    }
    out->hue = Clamp255(hue * 255.0f / 360.0f);
    out->saturation = Clamp255(saturation * 255.0f);
    out->value = Clamp255(max * 255.0f);
}

uint32_t Colour_FromHSV(const ColourHSV& hsv)
{
    float h = hsv.hue * 360.0f / 255.0f;
    if (h == 360.0f) h = 0.0f;
    const float s = hsv.saturation / 255.0f;
    const float v = hsv.value / 255.0f;
    if (s == 0.0f) return Pack(v, v, v);

    h /= 60.0f;
    const float sector = std::trunc(h);
    const float f = h - sector;
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = (1.0f - (1.0f - f) * s) * v;
    // The sector stays a float so that a hue far out of range picks the last case.
    if (sector == 0.0f) return Pack(v, t, p);
    if (sector == 1.0f) return Pack(q, v, p);
    if (sector == 2.0f) return Pack(p, v, t);
    if (sector == 3.0f) return Pack(p, q, v);
    if (sector == 4.0f) return Pack(t, p, v);
    return Pack(v, p, q);
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount)
{
    return MixChannel(a, b, 0, amount) | MixChannel(a, b, 8, amount) | MixChannel(a, b, 16, amount);
}
