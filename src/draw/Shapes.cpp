/*
 * Turns shapes into points, lines and triangles written straight into memory obtained from the
 * vertex batch. Round shapes walk shared cosine and sine tables, built for 24 steps at startup and
 * replaced when the precision is set. Arrows, buttons and health bars are composed from the
 * simpler shapes, so the order of their calls decides what lies on top. Vertices take the global
 * draw depth as they are made, and some functions also read the global draw colour or alpha.
 */
#include "draw/Shapes.h"

#include "core/Colour.h"
#include "gfx/DrawColour.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

CircleTables BuildTables(int32_t n)
{
    n = std::max(n, 4);
    CircleTables t;
    // Rounded down to a multiple of four so that quarter turns land exactly on table entries,
    // which round rectangles need: 30 becomes 28, 3 becomes 4 and 100 becomes 64.
    t.precision = n > 64 ? 64 : n / 4 * 4;
    // One entry past a full turn repeats the first angle, so loops can use i + 1 without wrapping.
    for (int32_t i = 0; i <= t.precision; ++i) {
        const float angle = static_cast<float>(2 * i) * 3.1415927f / static_cast<float>(t.precision);
        t.cosine[i] = std::cos(angle);
        t.sine[i] = std::sin(angle);
    }
    return t;
}

}  // namespace

CircleTables g_CircleTables = BuildTables(24);

namespace {

// Shapes bind no texture: the device samples its white texture, so every
// shape shares one binding and its texture coordinates change nothing.
Vertex16* Simple(int32_t kind, int32_t count)
{
    // The caller has to fill all the vertices it asked for, as the batch already counts them.
    return static_cast<Vertex16*>(Graphics::AllocVerts(kind, nullptr, sizeof(Vertex16), count));
}
Vertex24* Textured(int32_t kind, int32_t count)
{
    return static_cast<Vertex24*>(Graphics::AllocVerts(kind, nullptr, sizeof(Vertex24), count));
}
Vertex16 At(float x, float y, uint32_t word) { return {x, y, g_DrawDepth, word}; }
Vertex24 TexturedAt(float x, float y, uint32_t word) { return {0, 0, word, x, y, g_DrawDepth}; }

// A rectangle's right or bottom edge on a whole number moves just past it,
// so the pixel before it is covered and the one after is not.
float PastWhole(float v) { return v == std::floor(v) ? v + 0.01f : v; }

struct Point {
    float x, y;
};

// The outline of a round rectangle: a quarter circle about each corner's
// centre, the quarters' ends repeated, closed by the first point again.
int32_t RoundRectPoints(float cx, float cy, float dx, float dy, float cw, float ch, Point* out)
{
    // With precision 24, q is 6: four quarters of 7 points and the closing one make 29. In general
    // that is precision + 5, which the output array must hold. Since y grows downwards, the first
    // quarter is the bottom right corner.
    const CircleTables& t = g_CircleTables;
    const int32_t q = t.precision / 4;
    const float sx[4] = {dx, -dx, -dx, dx}, sy[4] = {dy, dy, -dy, -dy};
    int32_t n = 0;
    for (int32_t quarter = 0; quarter < 4; ++quarter)
        for (int32_t i = quarter * q; i <= (quarter + 1) * q; ++i)
            out[n++] = {cw * t.cosine[i] * 0.5f + (sx[quarter] + cx), ch * t.sine[i] * 0.5f + (sy[quarter] + cy)};
    out[n++] = out[0];
    return n;
}

void HealthbarBox(float x1, float y1, float x2, float y2, float f, int32_t direction, float* box)
{
    box[0] = x1, box[1] = y1, box[2] = x2, box[3] = y2;
    // Moves one edge and leaves the other three. For x from 10 to 110 and f 0.25, the default puts
    // the right edge at 35, while direction 1 puts the left edge at 85.
    switch (direction) {
    case 1: box[0] = x2 - (x2 - x1) * f; break;
    case 2: box[3] = y1 + (y2 - y1) * f; break;
    case 3: box[1] = y2 - (y2 - y1) * f; break;
    default: box[2] = x1 + (x2 - x1) * f; break;
    }
}

void FilledAndBordered(const float* box, int32_t colour, bool border)
{
    Draw_Rectangle(box[0], box[1], box[2], box[3], colour, colour, colour, colour, false);
    // Drawn after the fill so that it stays visible. Colour 0 is black and still takes the draw
    // alpha.
    if (border) Draw_Rectangle(box[0], box[1], box[2], box[3], 0, 0, 0, 0, true);
}

}  // namespace

void Draw_SetCirclePrecision(int32_t n) { g_CircleTables = BuildTables(n); }

uint32_t Draw_WithAlpha(int32_t colour)
{
    // The top byte of the argument is discarded, so a colour that already carries an alpha can be
    // passed in.
    return (static_cast<uint32_t>(colour) & 0xFFFFFFu) | g_DrawColour.drawAlpha << 24;
}

uint32_t Draw_MergeColour(uint32_t c1, uint32_t c2, float t) { return Colour_Merge(c1, c2, t); }

void Draw_Point(float x, float y, uint32_t word) { *Simple(PRIM_POINTLIST, 1) = At(x + 1, y + 1, word); }

void Draw_Line(float x1, float y1, float x2, float y2)
{
    const uint32_t c = g_DrawColour.drawColour;
    Draw_LineColour(x1, y1, x2, y2, c, c);
}

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t word1, uint32_t word2)
{
    Vertex16* v = Simple(PRIM_LINELIST, 2);
    v[0] = At(x1 + 1, y1 + 1, word1);
    v[1] = At(x2 + 1, y2 + 1, word2);
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width, uint32_t word1, uint32_t word2)
{
    const float ax = x1 + 1, ay = y1 + 1, bx = x2 + 1, by = y2 + 1;
    const float len = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
    // A line of no length has no direction, and the next step would divide by zero.
    if (len == 0) return;
    // The direction scaled to half the width; swapping its parts and negating one turns it at
    // right angles. A line from (0,0) to (10,0) of width 4 gives nx 2 and ny 0, so after the shift
    // by one its band runs from y -1 to 3.
    const float h = width * 0.5f, nx = (bx - ax) * h / len, ny = (by - ay) * h / len;
    const Vertex16 v1 = At(ax - ny, ay + nx, word1), v2 = At(bx - ny, by + nx, word2);
    const Vertex16 v3 = At(bx + ny, by - nx, word2), v4 = At(ax + ny, ay - nx, word1);
    Vertex16* v = Simple(PRIM_TRIANGLELIST, 6);
    // Two triangles sharing the diagonal from v1 to v3.
    v[0] = v1, v[1] = v2, v[2] = v3, v[3] = v3, v[4] = v4, v[5] = v1;
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const auto c = static_cast<int32_t>(g_DrawColour.drawColour);
    Draw_TriangleColour(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t c1, int32_t c2,
                         int32_t c3, bool outline)
{
    // An outline needs a fourth vertex, the first one again, to close the strip.
    Vertex24* v = Textured(outline ? PRIM_LINESTRIP : PRIM_TRIANGLELIST, outline ? 4 : 3);
    v[0] = TexturedAt(x1 + 1, y1 + 1, Draw_WithAlpha(c1));
    v[1] = TexturedAt(x2 + 1, y2 + 1, Draw_WithAlpha(c2));
    v[2] = TexturedAt(x3 + 1, y3 + 1, Draw_WithAlpha(c3));
    if (outline) v[3] = v[0];
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                    bool outline)
{
    // The far edge is inclusive: 0 to 9 becomes 0 to 10 here and 10.01 after PastWhole, which
    // covers ten pixels.
    x2 += 1, y2 += 1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x2 = PastWhole(x2), y2 = PastWhole(y2);
    // Built after the swaps, so colours stay with the screen corner, not with the order in which
    // the coordinates came.
    const Vertex24 tl = TexturedAt(x1, y1, Draw_WithAlpha(c1)), tr = TexturedAt(x2, y1, Draw_WithAlpha(c2));
    const Vertex24 br = TexturedAt(x2, y2, Draw_WithAlpha(c3)), bl = TexturedAt(x1, y2, Draw_WithAlpha(c4));
    if (!outline) {
        Vertex24* v = Textured(PRIM_TRIANGLELIST, 6);
        v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
        return;
    }
    Vertex24* strip = Textured(PRIM_LINESTRIP, 5);
    strip[0] = tl, strip[1] = tr, strip[2] = br, strip[3] = bl, strip[4] = tl;
    // A line strip leaves corner pixels out; points fill them.
    Vertex24* corners = Textured(PRIM_POINTLIST, 4);
    corners[0] = tl, corners[1] = tr, corners[2] = br, corners[3] = bl;
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerW, float cornerH, uint32_t centre,
                    uint32_t edge, bool outline)
{
    x1 += 1, y1 += 1, x2 += 1, y2 += 1;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    // A corner can't be larger than the shape. At width 8 a corner width of 10 is cut to 8, and
    // the left and right corner centres coincide.
    const float cw = std::min(w, cornerW), ch = std::min(h, cornerH);
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    // Sized for the highest precision: four quarters of 17 points plus the closing one.
    Point points[64 + 5];
    // The offsets lead from the middle to the corner centres: width 100 with corners 10 wide gives
    // 50 - 5 = 45.
    const int32_t n = RoundRectPoints(cx, cy, w * 0.5f - cw * 0.5f, h * 0.5f - ch * 0.5f, cw, ch, points);
    if (outline) {
        Vertex24* v = Textured(PRIM_LINESTRIP, n);
        for (int32_t i = 0; i < n; ++i) v[i] = TexturedAt(points[i].x, points[i].y, edge);
        return;
    }
    // One triangle from the centre for each pair of neighbouring points. The pairs that join two
    // quarters form the straight sides.
    Vertex24* v = Textured(PRIM_TRIANGLELIST, 3 * (n - 1));
    for (int32_t j = 0; j + 1 < n; ++j, v += 3) {
        v[0] = TexturedAt(cx, cy, centre);
        v[1] = TexturedAt(points[j].x, points[j].y, edge);
        v[2] = TexturedAt(points[j + 1].x, points[j + 1].y, edge);
    }
}

namespace {

// Orders the corners and moves whole right and bottom edges just past them.
void RoundRectOrdered(float x1, float y1, float x2, float y2, float cornerW, float cornerH, uint32_t centre,
                      uint32_t edge, bool outline)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Draw_RoundRect then shifts all edges by one, so a right edge of 20 ends up at 21.01.
    Draw_RoundRect(x1, y1, PastWhole(x2), PastWhole(y2), cornerW, cornerH, centre, edge, outline);
}

}  // namespace

void Draw_RoundRectExt(float x1, float y1, float x2, float y2, float cornerW, float cornerH, bool outline)
{
    const uint32_t c = g_DrawColour.drawColour;
    RoundRectOrdered(x1, y1, x2, y2, cornerW, cornerH, c, c, outline);
}

void Draw_RoundRectColourExt(float x1, float y1, float x2, float y2, float cornerW, float cornerH, int32_t c1,
                             int32_t c2, bool outline)
{
    RoundRectOrdered(x1, y1, x2, y2, cornerW, cornerH, Draw_WithAlpha(c1), Draw_WithAlpha(c2), outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    x1 += 1, y1 += 1, x2 += 1, y2 += 1;
    // Absolute extents let the box corners come in either order.
    const float rx = std::fabs(x1 - x2) * 0.5f, ry = std::fabs(y1 - y2) * 0.5f;
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const CircleTables& t = g_CircleTables;
    const int32_t n = t.precision;
    auto point = [&](int32_t i) { return At(rx * t.cosine[i] + cx, ry * t.sine[i] + cy, edge); };
    if (outline) {
        // The extra point is the table's repeated first angle, which closes the outline.
        Vertex16* v = Simple(PRIM_LINESTRIP, n + 1);
        for (int32_t i = 0; i <= n; ++i) v[i] = point(i);
        return;
    }
    // At precision 24 this is 24 triangles, or 72 vertices.
    Vertex16* v = Simple(PRIM_TRIANGLELIST, 3 * n);
    for (int32_t i = 0; i < n; ++i, v += 3) v[0] = At(cx, cy, centre), v[1] = point(i), v[2] = point(i + 1);
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float dx = x2 - x1, dy = y2 - y1, len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) return;
    // The head is never longer than the line. From (0,0) to (30,0) with size 12, ax is 12 and the
    // back corners are (18,4) and (18,-4), a third of the length to either side.
    const float s = std::min(len, size), ax = dx * s / len, ay = dy * s / len;
    Draw_Line(x1, y1, x2, y2);
    Draw_Triangle(x2 - ax - ay / 3, y2 - ay + ax / 3, x2, y2, x2 - ax + ay / 3, y2 - ay - ax / 3, false);
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    // Raised means light at the top left and dark at the bottom right; otherwise the two are
    // swapped.
    const int32_t light = up ? 0xFFFFFF : 0x808080, dark = up ? 0x808080 : 0xFFFFFF;
    Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    const auto c = static_cast<int32_t>(g_DrawColour.drawColour);
    // Drawn last and inset by 2, so that the triangles show just as a bevel around the face.
    Draw_Rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, c, c, c, c, false);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, const HealthbarColours& colours,
                    int32_t direction, bool showBack, bool showBorder)
{
    const float whole[4] = {x1, y1, x2, y2};
    if (showBack) FilledAndBordered(whole, colours.back, showBorder);
    // Clamped so that the fraction passed to HealthbarBox stays within 0 to 1 and the bar within
    // its box.
    amount = std::min(100.0f, std::max(0.0f, amount));
    // An empty bar leaves at most the background, without a border of its own.
    if (amount == 0) return;
    float bar[4];
    HealthbarBox(x1, y1, x2, y2, amount / 100, direction, bar);
    const auto lo = static_cast<uint32_t>(colours.min), mid = static_cast<uint32_t>(colours.mid);
    const auto hi = static_cast<uint32_t>(colours.max);
    // The colour fades in two halves: 25 is halfway from min to mid, 75 halfway from mid to max,
    // and 50 lands on mid.
    const uint32_t colour = amount > 50 ? Draw_MergeColour(mid, hi, (amount - 50) / 50)
                                        : Draw_MergeColour(lo, mid, amount / 50);
    FilledAndBordered(bar, static_cast<int32_t>(colour), showBorder);
}
