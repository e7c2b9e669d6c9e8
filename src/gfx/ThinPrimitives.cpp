#include "gfx/ThinPrimitives.h"

#include "gfx/VertexBatch.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// The smallest area of a pixel mapped back to positions that still counts
// as a flat transform (below it the inverse is meaningless).
constexpr float kMinDeterminant = 1e-12f;

struct Offset {
    float x, y;
};

// A pixel-space offset as a position offset.
Offset ToPosition(const ThinPixelMap& m, float px, float py)
{
    const float det = m.a * m.d - m.b * m.c;
    return {(m.d * px - m.b * py) / det, (m.a * py - m.c * px) / det};
}

void Corner(const uint8_t* from, int32_t stride, int32_t positionOffset, Offset o, uint8_t* to)
{
    memcpy(to, from, static_cast<size_t>(stride));
    float xy[2];
    memcpy(xy, from + positionOffset, sizeof xy);
    xy[0] += o.x, xy[1] += o.y;
    memcpy(to + positionOffset, xy, sizeof xy);
}

struct Quad {
    const uint8_t* ends[4];  // the vertex each corner copies
    Offset offsets[4];
};

// Corners 0, 1, 2 then 2, 3, 0.
uint8_t* EmitQuad(const Quad& q, int32_t stride, int32_t positionOffset, uint8_t* out)
{
    for (int32_t corner : {0, 1, 2, 2, 3, 0}) {
        Corner(q.ends[corner], stride, positionOffset, q.offsets[corner], out);
        out += stride;
    }
    return out;
}

Offset Nudged(const ThinPixelMap& m, float px, float py) { return ToPosition(m, px - kThinNudgeX, py - kThinNudgeY); }

uint8_t* EmitPoint(const ThinPixelMap& m, const uint8_t* v, int32_t stride, int32_t positionOffset, uint8_t* out)
{
    const Quad q = {{v, v, v, v},
                    {Nudged(m, -0.5f, -0.5f), Nudged(m, 0.5f, -0.5f), Nudged(m, 0.5f, 0.5f), Nudged(m, -0.5f, 0.5f)}};
    return EmitQuad(q, stride, positionOffset, out);
}

uint8_t* EmitLine(const ThinPixelMap& m, const uint8_t* v1, const uint8_t* v2, int32_t stride, int32_t positionOffset,
                  uint8_t* out)
{
    float p1[2], p2[2];
    memcpy(p1, v1 + positionOffset, sizeof p1);
    memcpy(p2, v2 + positionOffset, sizeof p2);
    const float dx = p2[0] - p1[0], dy = p2[1] - p1[1];
    const float px = m.a * dx + m.b * dy, py = m.c * dx + m.d * dy;
    const float length = std::sqrt(px * px + py * py);
    if (!(length > 0) || !std::isfinite(length)) {
        memset(out, 0, static_cast<size_t>(6 * stride));  // two empty triangles
        return out + 6 * stride;
    }
    // Half a pixel across the line, in pixels.
    const float nx = -py / length * 0.5f, ny = px / length * 0.5f;
    // Clockwise on the screen, as the point's square and the engine's
    // rectangles go, so that culling treats them alike.
    const Quad q = {{v1, v2, v2, v1}, {Nudged(m, -nx, -ny), Nudged(m, -nx, -ny), Nudged(m, nx, ny), Nudged(m, nx, ny)}};
    return EmitQuad(q, stride, positionOffset, out);
}

}  // namespace

ThinPixelMap ThinPrimitives_PixelMap(const Matrix& t, int32_t viewportWidth, int32_t viewportHeight)
{
    ThinPixelMap m;
    const float w = t.m[3][3];
    if (t.m[0][3] != 0 || t.m[1][3] != 0 || t.m[2][3] != 0 || w == 0) return m;
    // Clip x and y from rows 0 and 1; the viewport halves them, y grows down.
    const float sx = 0.5f * static_cast<float>(viewportWidth) / w, sy = -0.5f * static_cast<float>(viewportHeight) / w;
    m.a = t.m[0][0] * sx, m.b = t.m[1][0] * sx;
    m.c = t.m[0][1] * sy, m.d = t.m[1][1] * sy;
    const float det = m.a * m.d - m.b * m.c;
    m.valid = std::isfinite(det) && std::fabs(det) > kMinDeterminant;
    return m;
}

bool ThinPrimitives_IsThin(int32_t kind)
{
    return kind == PRIM_POINTLIST || kind == PRIM_LINELIST || kind == PRIM_LINESTRIP;
}

int32_t ThinPrimitives_ExpandedCount(int32_t kind, int32_t count)
{
    switch (kind) {
    case PRIM_POINTLIST: return 6 * count;
    case PRIM_LINELIST: return 6 * (count / 2);
    case PRIM_LINESTRIP: return count > 1 ? 6 * (count - 1) : 0;
    default: return 0;
    }
}

void ThinPrimitives_Expand(const ThinPixelMap& map, int32_t kind, const uint8_t* vertices, int32_t count,
                           int32_t stride, int32_t positionOffset, uint8_t* out)
{
    auto at = [&](int32_t i) { return vertices + static_cast<size_t>(i) * static_cast<size_t>(stride); };
    if (kind == PRIM_POINTLIST) {
        for (int32_t i = 0; i < count; ++i) out = EmitPoint(map, at(i), stride, positionOffset, out);
        return;
    }
    const int32_t step = kind == PRIM_LINELIST ? 2 : 1;
    for (int32_t i = 0; i + 1 < count; i += step) out = EmitLine(map, at(i), at(i + 1), stride, positionOffset, out);
}
