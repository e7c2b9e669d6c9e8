// Drawing a nine-slice: the all-stretch case as nine quads at once, the
// tiling modes from geometry built once per size, frame and sprite; both
// placed, turned and emitted the same way.
#include "draw/NineSlice.h"

#include "draw/Sprite.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"

#include <algorithm>
#include <cmath>

namespace {

// The most vertices one batch allocation takes (5461 triangles).
constexpr int32_t kRunVertices = 16383;

// Where a frame's content sits on its page, and the texture coordinates of
// a content pixel position (relative to the untrimmed frame).
struct FrameSource {
    TexturePage* page = nullptr;
    // srcX and srcY are the content's corner on the page, tx and ty its offset in the untrimmed
    // frame, cw and ch its size there. sx and sy are frame pixels per page pixel, pw and ph the
    // page size. The defaults suit a texture holding one whole frame.
    float srcX = 0, srcY = 0, tx = 0, ty = 0, cw = 0, ch = 0, sx = 1, sy = 1, pw = 1, ph = 1;

    // Equals (srcX + (px - tx) / sx) / pw. With srcX 100, tx 4, sx 2 and pw 512, frame pixel 24
    // lies at page pixel 110, so U is 110 / 512.
    float U(float px) const { return (srcX * sx + px - tx) / (pw * sx); }
    float V(float py) const { return (srcY * sy + py - ty) / (ph * sy); }
};

bool EntrySource(const TPE* e, FrameSource* f)
{
    if (!e) return false;
    f->page = GR_Texture_Get(e->texturePage, false, false, false, true);
    f->srcX = e->x, f->srcY = e->y, f->tx = e->xOffset, f->ty = e->yOffset;
    f->cw = e->cropWidth, f->ch = e->cropHeight;
    // An entry with no width or height on the page gets scale 1 instead of a division by zero.
    f->sx = e->w > 0 ? f->cw / e->w : 1, f->sy = e->h > 0 ? f->ch / e->h : 1;
    return true;
}

// With texture page entries the frame indexes the list directly, so it must already be in range;
// Draw wraps it first.
bool SourceOf(const CSprite& s, int32_t frame, FrameSource* f)
{
    if (!s.tpes.empty()) {
        if (!EntrySource(s.tpes[static_cast<size_t>(frame)], f)) return false;
    } else {
        if (static_cast<size_t>(frame) >= s.ownedTextures.size()) return false;
        f->page = GR_Texture_Get(s.ownedTextures[static_cast<size_t>(frame)], false, false, false, true);
        f->cw = static_cast<float>(s.width), f->ch = static_cast<float>(s.height);
    }
    // U and V divide by the page size and the scales, so zero is refused here. The negated tests
    // also catch NaN.
    if (!f->page || f->page->width <= 0 || f->page->height <= 0 || !(f->sx > 0) || !(f->sy > 0)) return false;
    f->pw = f->page->width, f->ph = f->page->height;
    return true;
}

// Source lines c[0..3] and destination lines X[0..3] (before the sign) of
// one axis: `drawn` pixels for a frame `size` wide with insets a and b.
// Insets beyond the frame are cut to it.
struct Axis {
    float c[4], X[4];
    float scale;  // of the centre

    // Only the middle span is scaled; the outer two keep their source length. Call it again
    // whenever c changes.
    void Place()
    {
        X[0] = c[0], X[1] = c[1];
        X[2] = X[1] + (c[2] - c[1]) * scale;
        X[3] = X[2] + (c[3] - c[2]);
    }
};

// For size 30, insets 10 and 10 and 100 drawn pixels, the scale is (100 - 20) / 10 = 8 and X
// becomes 0, 10, 90, 100.
Axis AxisOf(float drawn, float size, int32_t first, int32_t last)
{
    const float a = std::clamp(static_cast<float>(first), 0.0f, size);
    // The first inset wins: two insets of 20 on a size of 30 become 20 and 10, leaving no centre.
    const float b = std::clamp(static_cast<float>(last), 0.0f, size - a);
    const float centre = size - a - b;
    Axis r{{0, a, size - b, size}, {}, centre > 0 ? (drawn - a - b) / centre : 0};
    // Not even the first corner fits, so it is cut to the drawn size and the other two spans get
    // no length.
    if (a > drawn) {
        r.c[1] = drawn, r.scale = 0;
        r.c[2] = r.c[1] + centre, r.c[3] = r.c[2];
    } else if (drawn < a + b) {
        // The centre collapses and the last corner loses its far end: 15 drawn pixels with the
        // sizes above give c 0, 10, 20, 25 and X 0, 10, 10, 15.
        r.scale = 0;
        r.c[2] = r.c[1] + centre, r.c[3] = r.c[2] + (drawn - a);
    }
    r.Place();
    return r;
}

float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }

// The alpha byte replaces the top byte of colour. It truncates, so 0.5 gives 127; NaN and
// negatives give 0, and 1 or more gives 255.
uint32_t ColourWord(uint32_t colour, float alpha)
{
    const float a = std::trunc(alpha * 255.0f);
    const uint32_t byte = !(a > 0) ? 0u : a >= 255.0f ? 255u : static_cast<uint32_t>(a);
    return (colour & 0xFFFFFFu) | byte << 24;
}

// Quads as triangle lists of (x, y) and (u, v) pairs.
struct Quads {
    std::vector<float>* xy;
    std::vector<float>* uv;
    bool flipped;  // exactly one of width and height is negative

    void Add(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) const
    {
        static const int kSame[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
        // The same two triangles with their corners in reverse order. Mirroring one axis reverses
        // the winding, and this turns it back; mirroring both leaves it unchanged.
        static const int kFlipped[6][2] = {{0, 1}, {1, 0}, {0, 0}, {1, 1}, {1, 0}, {0, 1}};
        const float xs[2] = {x0, x1}, ys[2] = {y0, y1}, us[2] = {u0, u1}, vs[2] = {v0, v1};
        for (const auto& corner : flipped ? kFlipped : kSame) {
            xy->insert(xy->end(), {xs[corner[0]], ys[corner[1]]});
            uv->insert(uv->end(), {us[corner[0]], vs[corner[1]]});
        }
    }
};

// Positions to the screen: less the origin offset, turned, then at (x, y).
struct Placement {
    float x, y, ox, oy, c = 1, s = 0;
    bool turn = false;

    Placement(float px, float py, float offsetX, float offsetY, float angle) : x(px), y(py), ox(offsetX), oy(offsetY)
    {
        turn = angle != 0;
        const float r = angle * 0.017453292f;
        c = std::cos(r), s = std::sin(r);
    }
    void Apply(float px, float py, float* outX, float* outY) const
    {
        px -= ox, py -= oy;
        if (turn) {
            // Kept in a temporary because the next line still needs the old px. With y pointing
            // down, a positive angle turns counter-clockwise.
            const float tx = px * c + py * s;
            py = -px * s + py * c;
            px = tx;
        }
        *outX = x + px, *outY = y + py;
    }
};

void Emit(const std::vector<float>& xy, const std::vector<float>& uv, const FrameSource& f, uint32_t colour,
          const Placement& place)
{
    const auto total = static_cast<int32_t>(xy.size() / 2);
    for (int32_t done = 0; done < total;) {
        // A run is a whole number of triangles, so none is split between two allocations: 20004
        // vertices go out as 16383 and 3621.
        const int32_t n = std::min(kRunVertices - kRunVertices % 3, total - done);
        auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, f.page->native, 24, n));
        for (int32_t k = 0; k < n; ++k, ++done) {
            const size_t at = 2 * static_cast<size_t>(done);
            v[k] = {uv[at], uv[at + 1], colour, 0, 0, g_DrawDepth};
            place.Apply(xy[at], xy[at + 1], &v[k].x, &v[k].y);
        }
    }
}

struct OriginOffset {
    float x = 0, y = 0;
};

// The origin scales with the drawn size and takes its sign, because the positions are mirrored
// too. Width 32, origin 8 and a drawn width of -64 give -16.
OriginOffset OriginOf(const CSprite& s, float w, float h)
{
    return {std::fabs(w) / static_cast<float>(s.width) * static_cast<float>(s.originX) * Sign(w),
            std::fabs(h) / static_cast<float>(s.height) * static_cast<float>(s.originY) * Sign(h)};
}

bool AllStretch(const int32_t* modes)
{
    return std::all_of(modes, modes + kNineSliceModes, [](int32_t m) { return m == NINESLICE_STRETCH; });
}

// --- Tiling regions ------------------------------------------------------------------------------

struct Span {
    float s0, s1;  // source
    float d0, d1;  // destination
};

// A source span clipped to the content [lo, lo + size], the destination
// following proportionally; false when nothing remains.
bool ClipStretched(Span* p, float lo, float size)
{
    // Both lengths are taken before any cut, so the two ends use the same scale. Source 0-10 drawn
    // at 0-40 and clipped to 4-8 lands at 16-32. The source span must not be empty.
    const float sw = p->s1 - p->s0, dw = p->d1 - p->d0;
    if (lo > p->s0) {
        p->d0 += (lo - p->s0) / sw * dw;
        p->s0 = lo;
    }
    if (p->s0 - lo >= size) return false;
    if (p->s1 > lo + size) {
        p->d1 -= (p->s1 - (lo + size)) / sw * dw;
        p->s1 = lo + size;
    }
    return p->s1 > p->s0 && p->d1 > p->d0;
}

// One tile's visible part along an axis: the source span in content
// pixels (end first when mirrored) and where it lands, cut at the region's end.
struct TileSpan {
    float d0, d1;  // destination
    float t0, t1;  // source position at each end
};

// The first and last arguments bound the content inside a tile; a mirrored tile swaps the margins
// and reads its source backwards. For source 10-20, content 2-10 and a region starting at 30,
// mirrored tile 1 covers 40-48 and reads from 20 down to 12.
bool TileAt(const Span& region, float tile, float first, float last, int32_t k, bool mirrored, TileSpan* out)
{
    const float a = mirrored ? tile - last : first, b = mirrored ? tile - first : last;
    const float start = region.d0 + static_cast<float>(k) * tile;
    out->d0 = start + a;
    const float end = start + b;
    out->d1 = std::min(region.d1, end);
    // Nothing is visible when the tile's content starts at or past the region's end.
    if (!(out->d1 > out->d0)) return false;
    const float from = mirrored ? region.s0 + tile - a : region.s0 + a;
    const float to = mirrored ? region.s0 + tile - b : region.s0 + b;
    out->t0 = from;
    // The source is cut by the same share as the destination: if the region ended at 44 in that
    // example, half the tile would remain and t1 would be 16.
    out->t1 = from + (to - from) * (out->d1 - out->d0) / (end - out->d0);
    return true;
}

struct Region {
    Span x, y;
    int32_t mode;
};

// The region is taken by value because clipping changes its spans.
void AddStretched(const Quads& q, Region r, const FrameSource& f, float signX, float signY)
{
    if (!ClipStretched(&r.x, f.tx, f.cw) || !ClipStretched(&r.y, f.ty, f.ch)) return;
    q.Add(r.x.d0 * signX, r.y.d0 * signY, r.x.d1 * signX, r.y.d1 * signY, f.U(r.x.s0), f.V(r.y.s0), f.U(r.x.s1),
          f.V(r.y.s1));
}

int32_t TileCount(int32_t mode, float drawn, float tile)
{
    if (mode != NINESLICE_REPEAT && mode != NINESLICE_MIRROR) return 1;
    // Rounding up counts the partial last tile, which TileAt cuts: 25 pixels of a 10 pixel tile
    // need 3. The cap keeps the conversion to an integer in range.
    return static_cast<int32_t>(std::min(std::ceil(drawn / tile), 1.0e6f));
}

void AddTiled(const Quads& q, const Region& r, const FrameSource& f, float signX, float signY)
{
    const float tw = r.x.s1 - r.x.s0, th = r.y.s1 - r.y.s0;
    // These four bound the content within one tile. Tiles still advance by the full tw and th, so
    // trimmed margins stay as gaps between them.
    const float d = std::max(0.0f, f.tx - r.x.s0), e = std::max(0.0f, f.ty - r.y.s0);
    const float fEnd = std::min(tw, f.tx + f.cw - r.x.s0), g = std::min(th, f.ty + f.ch - r.y.s0);
    if (!(fEnd > d) || !(g > e)) return;
    const int32_t n = TileCount(r.mode, r.x.d1 - r.x.d0, tw), m = TileCount(r.mode, r.y.d1 - r.y.d0, th);
    const bool mirror = r.mode == NINESLICE_MIRROR;
    for (int32_t l = 0; l < m; ++l) {
        TileSpan ty;
        if (!TileAt(r.y, th, e, g, l, mirror && l % 2 == 1, &ty)) continue;
        for (int32_t k = 0; k < n; ++k) {
            TileSpan tx;
            if (!TileAt(r.x, tw, d, fEnd, k, mirror && k % 2 == 1, &tx)) continue;
            q.Add(tx.d0 * signX, ty.d0 * signY, tx.d1 * signX, ty.d1 * signY, f.U(tx.t0), f.V(ty.t0), f.U(tx.t1),
                  f.V(ty.t1));
        }
    }
}

// Row by row: corner, top edge, corner; left edge, centre, right edge;
// corner, bottom edge, corner.
int32_t RegionMode(const int32_t* modes, int32_t i, int32_t j)
{
    // Indexed by row, then column; -1 marks the corners, which have no mode of their own and are
    // drawn unscaled.
    static const int32_t kSlot[3][3] = {{-1, 1, -1}, {0, 4, 2}, {-1, 3, -1}};
    const int32_t slot = kSlot[j][i];
    return slot < 0 ? NINESLICE_STRETCH : modes[slot];
}

// Static so that the capacity is reused from draw to draw. The contents last until the next
// all-stretch draw.
std::vector<float>& Scratch(int which)
{
    static std::vector<float> scratch[2];
    return scratch[which];
}

}  // namespace

void CNineSlice::BuildGeometry(float w, float h, int32_t frame, const CSprite* sprite)
{
    Cache& c = m_cache;
    // The cache key is stored and the old vertices dropped before the source is looked up, so a
    // frame without a usable texture leaves an empty geometry and not a stale one.
    c.width = w, c.height = h, c.sprite = sprite->index, c.frame = frame, c.dirty = false;
    c.xy.clear(), c.uv.clear();
    ++m_builds;
    FrameSource f;
    if (!SourceOf(*sprite, frame, &f)) return;
    const OriginOffset o = OriginOf(*sprite, w, h);
    c.originX = o.x, c.originY = o.y;
    const Axis ax = AxisOf(std::fabs(w), static_cast<float>(sprite->width), left, right);
    const Axis ay = AxisOf(std::fabs(h), static_cast<float>(sprite->height), top, bottom);
    // Position, angle, colour and alpha are left out and applied by Submit, so moving or fading a
    // nine-slice needs no rebuild.
    const Quads q{&c.xy, &c.uv, (w < 0) != (h < 0)};
    for (int32_t j = 0; j < 3; ++j) {
        for (int32_t i = 0; i < 3; ++i) {
            const Region r{{ax.c[i], ax.c[i + 1], ax.X[i], ax.X[i + 1]},
                           {ay.c[j], ay.c[j + 1], ay.X[j], ay.X[j + 1]},
                           RegionMode(modes, i, j)};
            // Skipping empty source spans also keeps the divisions by tile size and span length
            // away from zero.
            if (r.mode == NINESLICE_HIDE || !(r.x.s1 > r.x.s0) || !(r.y.s1 > r.y.s0)) continue;
            if (f.tx > r.x.s1 || r.y.s1 < f.ty) continue;
            if (r.mode == NINESLICE_STRETCH) AddStretched(q, r, f, Sign(w), Sign(h));
            else AddTiled(q, r, f, Sign(w), Sign(h));
        }
    }
}

// Uses the frame and origin stored by BuildGeometry, which must have run first.
void CNineSlice::Submit(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite,
                        bool stretched)
{
    FrameSource f;
    if (!SourceOf(*sprite, m_cache.frame, &f)) return;
    const float ox = stretched ? 0 : m_cache.originX, oy = stretched ? 0 : m_cache.originY;
    Emit(m_cache.xy, m_cache.uv, f, ColourWord(colour, alpha), Placement(x, y, ox, oy, angle));
}

void CNineSlice::Draw(float x, float y, float w, float h, float angle, uint32_t colour, float alpha, int32_t frame,
                      const CSprite* sprite, bool stretched)
{
    if (!sprite || sprite->kind != SPRITE_BITMAP || sprite->frameCount <= 0) return;
    frame %= sprite->frameCount;
    // The remainder keeps the sign of frame, so with 4 frames -1 stays -1 and becomes 3 here.
    if (frame < 0) frame += sprite->frameCount;
    if (!AllStretch(modes)) {
        const Cache& c = m_cache;
        if (c.dirty || c.width != w || c.height != h || c.frame != frame || c.sprite != sprite->index)
            BuildGeometry(w, h, frame, sprite);
        return Submit(x, y, angle, colour, alpha, sprite, stretched);
    }
    FrameSource f;
    if (!SourceOf(*sprite, frame, &f)) return;
    Axis ax = AxisOf(std::fabs(w), static_cast<float>(sprite->width), left, right);
    Axis ay = AxisOf(std::fabs(h), static_cast<float>(sprite->height), top, bottom);
    // A trimmed frame has content only inside its crop: the lines move into it.
    for (int k = 0; k < 4; ++k) {
        // The scale from AxisOf is kept. In the 100 pixel example, a crop from 4 to 26 gives c 4,
        // 10, 20, 26 and, after Place, X 4, 10, 90, 96, so the trimmed margins stay empty.
        ax.c[k] = std::clamp(ax.c[k], f.tx, f.tx + f.cw);
        ay.c[k] = std::clamp(ay.c[k], f.ty, f.ty + f.ch);
    }
    ax.Place(), ay.Place();
    std::vector<float>& xy = Scratch(0);
    std::vector<float>& uv = Scratch(1);
    xy.clear(), uv.clear();
    const Quads q{&xy, &uv, (w < 0) != (h < 0)};
    const float sx = Sign(w), sy = Sign(h);
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 3; ++i)
            q.Add(ax.X[i] * sx, ay.X[j] * sy, ax.X[i + 1] * sx, ay.X[j + 1] * sy, f.U(ax.c[i]), f.V(ay.c[j]),
                  f.U(ax.c[i + 1]), f.V(ay.c[j + 1]));
    const OriginOffset o = stretched ? OriginOffset{} : OriginOf(*sprite, w, h);
    Emit(xy, uv, f, ColourWord(colour, alpha), Placement(x, y, o.x, o.y, angle));
}
