// Packed colours 0xBBGGRR (red in the low byte) and their HSV form, each of
// hue, saturation and value on a 0..255 scale. Results never set bits 24-31.
#pragma once

#include <cstdint>

struct ColourHSV {
    float hue;
    float saturation;
    float value;
};

void Colour_ToHSV(ColourHSV* out, uint32_t colour);
uint32_t Colour_FromHSV(const ColourHSV& hsv);

// Per channel a * (1 - amount) + b * amount, rounded to nearest (ties to
// even). The amount is not clamped: channels out of range keep their low 8 bits.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount);
