// Random precise sprites for the checks against the brute-force sampler
// (tools/masksampler.py), and the sprite part of its records.
#pragma once

#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"

#include <cstdio>
#include <memory>
#include <random>

inline double MaskSampler_Uniform(std::mt19937& r, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(r);
}
inline int32_t MaskSampler_Pick(std::mt19937& r, int32_t lo, int32_t hi)
{
    return std::uniform_int_distribution<int32_t>(lo, hi)(r);
}

// A w x h sprite in `slot` whose pixels are opaque at a random density.
inline CSprite* MaskSampler_Sprite(std::mt19937& r, int32_t slot, int32_t w, int32_t h)
{
    auto* s = new CSprite();
    s->width = w, s->height = h, s->frameCount = 1;
    auto bitmap = std::make_unique<CPixelBuffer>();
    bitmap->InitBlank(w, h);
    const double density = MaskSampler_Uniform(r, 0.05, 0.95);
    for (uint32_t& p : bitmap->pixels) p = MaskSampler_Uniform(r, 0, 1) < density ? 0xFF000000u : 0;
    s->frameBitmaps.push_back(std::move(bitmap));
    SpriteTable_Store(slot, s, ("spr_random" + std::to_string(slot)).c_str());
    return s;
}

// A sprite of 1 to 40 pixels a side with a precise mask over a random box
// inside it and an origin in or near that box.
inline CSprite* MaskSampler_PreciseSprite(std::mt19937& r, int32_t slot)
{
    const int32_t w = MaskSampler_Pick(r, 1, 40), h = MaskSampler_Pick(r, 1, 40);
    CSprite* s = MaskSampler_Sprite(r, slot, w, h);
    const int32_t l = MaskSampler_Pick(r, 0, w - 1), t = MaskSampler_Pick(r, 0, h - 1);
    const int32_t right = MaskSampler_Pick(r, l, w - 1), bottom = MaskSampler_Pick(r, t, h - 1);
    s->SetCollisionMask(true, 2, static_cast<float>(l), static_cast<float>(t), static_cast<float>(right),
                        static_cast<float>(bottom), 0, 0);
    s->originX = MaskSampler_Pick(r, l - 3, right + 3), s->originY = MaskSampler_Pick(r, t - 3, bottom + 3);
    return s;
}

// A scale of 0.5 to 3 of either sign.
inline float MaskSampler_Scale(std::mt19937& r)
{
    return static_cast<float>(MaskSampler_Uniform(r, 0.5, 3) * (MaskSampler_Pick(r, 0, 1) ? 1 : -1));
}

// 0, 90 or any angle.
inline float MaskSampler_Angle(std::mt19937& r)
{
    const int turn = MaskSampler_Pick(r, 0, 2);
    return turn == 0 ? 0.0f : turn == 1 ? 90.0f : static_cast<float>(MaskSampler_Uniform(r, 0, 360));
}

inline void MaskSampler_PrintMask(FILE* out, const CSprite& s)
{
    const uint8_t* mask = Sprite_FrameMask(s, 0);
    for (int64_t k = 0; mask && k < s.MaskRowBytes() * s.MaskRows(); ++k) fprintf(out, "%02X", mask[k]);
}

// "W H OX OY BL BT BR BB HEX"
inline void MaskSampler_PrintSprite(FILE* out, const CSprite& s)
{
    fprintf(out, "%d %d %d %d %.9g %.9g %.9g %.9g ", s.width, s.height, s.originX, s.originY, s.bboxLeft, s.bboxTop,
            s.bboxRight, s.bboxBottom);
    MaskSampler_PrintMask(out, s);
}
