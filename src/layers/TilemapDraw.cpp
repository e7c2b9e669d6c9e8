/*
 * Draws a whole tilemap, or one tile word, from a tile set's image. A cell word is masked, its
 * tile index is turned into the tile to show through the animation table, and its mirror, flip and
 * rotate bits turn the result. The texture mapping decides the route: with uv set, tiles become
 * quads written straight into vertex batches, and a tilemap is culled to the view; otherwise each
 * tile is drawn as a part of the set's image. The install function gives the tile set code its
 * functions for drawing such parts.
 */
#include "layers/TilemapDraw.h"

#include "gfx/DrawColour.h"
#include "gfx/Graphics.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "layers/Layer.h"
#include "layers/ViewFrame.h"
#include "startup/Tileset.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr uint32_t kIndexBits = 0x7FFFF;
constexpr uint32_t kMirror = 0x10000000u, kFlip = 0x20000000u, kRotate = 0x40000000u;
constexpr uint32_t kWhite = 0xFFFFFF;
// Quads a vertex batch run holds (six vertices each).
constexpr int64_t kRunQuads = 2730;

// Dereferenced only after Tileset_GetTexMapping has found pageEntry set.
const TPE* EntryOf(const CBackground& set) { return reinterpret_cast<const TPE*>(set.pageEntry); }

// Each tile has a border on both sides, so the stride is the tile plus two borders. With a width
// of 256, tiles of 16 and a border of 2, x0 is 2/256 and the stride 20/256, so column 3 starts at
// 62/256.
TileMapping OwnTextureMapping(const CBackground& set)
{
    TileMapping m;
    // The size is tested here because everything below divides by it.
    if (!GR_Texture_CheckReady(set.texture, false, false, false, true) || set.width <= 0 || set.height <= 0) return m;
    m.page = GR_Texture_Get(set.texture, false, false, false, true);
    m.uv = true;
    const float W = static_cast<float>(set.width), H = static_cast<float>(set.height);
    const float bx = static_cast<float>(set.tile_horizontal_separator), by = static_cast<float>(set.tile_vertical_separator);
    m.x0 = bx / W, m.y0 = by / H;
    m.tileU = static_cast<float>(set.tile_width) / W, m.tileV = static_cast<float>(set.tile_height) / H;
    m.columnStride = 2 * bx / W + m.tileU, m.rowStride = 2 * by / H + m.tileV;
    return m;
}

// A trimmed entry holds only part of the image, so its tiles cannot be found by stepping a plain
// grid across the page.
bool Untrimmed(const TPE& e)
{
    return e.xOffset == 0 && e.yOffset == 0 && e.untrimmedWidth == e.cropWidth && e.untrimmedHeight == e.cropHeight;
}

TileMapping PageEntryMapping(const CBackground& set)
{
    TileMapping m;
    const TPE& e = *EntryOf(set);
    if (!GR_Texture_CheckReady(e.texturePage, false, false, false, true)) {
        m.page = GR_Texture_Get(e.texturePage, false, false, false, true);  // the loading placeholder
        return m;
    }
    m.page = GR_Texture_Get(e.texturePage, false, false, false, true);
    // The page's own scale (source over drawn size): measured against the
    // untrimmed size, a trimmed entry would shrink every tile by its margins.
    if (e.cropWidth > 0) m.sx = static_cast<float>(e.w) / e.cropWidth;
    if (e.cropHeight > 0) m.sy = static_cast<float>(e.h) / e.cropHeight;
    // Without uv the scales are still used: DrawTilePart measures its source rectangle with them.
    if (!Untrimmed(e)) return m;
    m.uv = true;
    // Texture units per image pixel: with sx at 0.5, a tile of 16 covers 8 texels. The entry's own
    // x and y are already in page texels, so they take the texel size without the scale.
    const float tu = m.page->texelWidth * m.sx, tv = m.page->texelHeight * m.sy;
    const float bx = static_cast<float>(set.tile_horizontal_separator), by = static_cast<float>(set.tile_vertical_separator);
    m.x0 = e.x * m.page->texelWidth + bx * tu, m.y0 = e.y * m.page->texelHeight + by * tv;
    m.tileU = static_cast<float>(set.tile_width) * tu, m.tileV = static_cast<float>(set.tile_height) * tv;
    m.columnStride = 2 * bx * tu + m.tileU, m.rowStride = 2 * by * tv + m.tileV;
    return m;
}

// --- Texture corners of a tile ------------------------------------------------------------------

struct TileCorners {
    float u[4], v[4];  // top-left, top-right, bottom-left, bottom-right
};

// Mirror and flip act on the tile's own axes first, then rotate turns the result a quarter
// clockwise. Rotate alone puts the image's bottom-left corner at the top-left of the quad and its
// top-left corner at the top-right. DrawTilePart has to give the same picture for the same bits.
TileCorners CornersOf(const TileMapping& m, uint32_t word, uint32_t shown, int32_t columns)
{
    // Tiles are numbered row by row: with 5 columns, tile 7 is column 2 of row 1.
    const auto c = static_cast<float>(shown % static_cast<uint32_t>(columns));
    const auto r = static_cast<float>(shown / static_cast<uint32_t>(columns));
    float ua = c * m.columnStride + m.x0, va = r * m.rowStride + m.y0;
    float ub = ua + m.tileU, vb = va + m.tileV;
    if (!(word & (kMirror | kFlip | kRotate))) return {{ua, ub, ua, ub}, {va, va, vb, vb}};
    if (word & kMirror) std::swap(ua, ub);
    // Kept before the rotate step swaps ua and ub, as these two corners must hold their mirrored
    // values.
    const float topLeftU = ua, bottomRightU = ub;
    if (word & kFlip) std::swap(va, vb);
    float topLeftV = va, bottomRightV = vb;
    if (word & kRotate) {
        topLeftV = vb, bottomRightV = va;
        std::swap(ua, ub);
    }
    return {{topLeftU, ub, ua, bottomRightU}, {topLeftV, va, vb, bottomRightV}};
}

// Two triangles: top-left, top-right, bottom-left; bottom-left, top-right, bottom-right.
void WriteQuad(Vertex24* v, float x0, float y0, float x1, float y1, float z, const TileCorners& t, const uint32_t* c)
{
    const Vertex24 tl{t.u[0], t.v[0], c[0], x0, y0, z}, tr{t.u[1], t.v[1], c[1], x1, y0, z};
    // Colours run round the quad (top-left, top-right, bottom-right, bottom-left) while the
    // texture corners run row by row, hence c[3] beside t.u[2].
    const Vertex24 bl{t.u[2], t.v[2], c[3], x0, y1, z}, br{t.u[3], t.v[3], c[2], x1, y1, z};
    v[0] = tl, v[1] = tr, v[2] = bl, v[3] = bl, v[4] = tr, v[5] = br;
}

// --- Part by part -------------------------------------------------------------------------------

// The source rectangle and placement of a tile drawn as a part of its set's image.
void DrawTilePart(const CBackground& set, const TileMapping& m, uint32_t word, uint32_t shown, float x, float y,
                  const uint32_t* colours, float alpha)
{
    const float tw = static_cast<float>(set.tile_width), th = static_cast<float>(set.tile_height);
    const float bx = static_cast<float>(set.tile_horizontal_separator), by = static_cast<float>(set.tile_vertical_separator);
    const auto columns = static_cast<uint32_t>(set.tile_columns);
    // The same grid as in the mappings, scaled by sx: with tiles of 16, a border of 2 and sx 0.5
    // the stride is 10, and column 3 starts at 31.
    const float left = (2 * bx * m.sx + tw * m.sx) * static_cast<float>(shown % columns) + bx * m.sx;
    const float top = (2 * by * m.sy + th * m.sy) * static_cast<float>(shown / columns) + by * m.sy;
    const float mirror = word & kMirror ? -1.0f : 1.0f, flip = word & kFlip ? -1.0f : 1.0f;
    const bool rotate = (word & kRotate) != 0;
    // A negative scale or a quarter turn makes the part extend back from its origin, so the origin
    // moves to keep the tile inside its cell. A mirrored tile starts at x + tw; a rotated one
    // without flip starts at x + th.
    const float ox = rotate ? th / 2 + flip * th / 2 : tw / 2 - mirror * tw / 2;
    const float oy = rotate ? tw / 2 - mirror * tw / 2 : th / 2 - flip * th / 2;
    // Dividing by sx and sy undoes the scaled source size: a part 8 wide at sx 0.5 is drawn 16
    // wide.
    set.Draw(left, top, tw * m.sx, th * m.sy, x + ox, y + oy, mirror / m.sx, flip / m.sy, rotate ? -90.0f : 0.0f,
             colours, alpha);
}

// --- The tilemap's cells ------------------------------------------------------------------------

struct CellRange {
    int32_t firstColumn = 0, endColumn = 0, firstRow = 0, endRow = 0;
    int64_t Count() const
    {
        return static_cast<int64_t>(endColumn - firstColumn) * static_cast<int64_t>(endRow - firstRow);
    }
};

int32_t CellIndex(double value, int32_t count)
{
    // Clamped while still a double, since casting an out-of-range value to int32_t is undefined.
    // The count itself is allowed, as an end index.
    return static_cast<int32_t>(std::clamp(std::trunc(value), 0.0, static_cast<double>(count)));
}

// Ends are exclusive. With the map at 0, tiles of 16 and a view from 20 to 100, the first column
// is 20/16 = 1 and the end is 116/16 = 7, so the last drawn is column 6, covering 96 to 112.
CellRange VisibleCells(const CLayerTilemapElement& e, const DrawBounds& b, float x, float y, float tw, float th)
{
    if (!g_Surfaces.spriteCull) return {0, e.width, 0, e.height};
    const double X = std::trunc(x), Y = std::trunc(y);
    CellRange r;
    r.firstColumn = CellIndex((b.left - X) / tw, e.width);
    r.endColumn = CellIndex((b.right - X + tw) / tw, e.width);
    r.firstRow = CellIndex((b.top - Y) / th, e.height);
    r.endRow = CellIndex((b.bottom - Y + th) / th, e.height);
    // An end before its first is raised to it; otherwise Count could multiply two negative spans
    // into a positive number.
    r.endColumn = std::max(r.endColumn, r.firstColumn);
    r.endRow = std::max(r.endRow, r.firstRow);
    return r;
}

// The cell's tile after the masks and the animation table (0: nothing).
uint32_t ShownAt(const CBackground& set, const CLayerTilemapElement& e, uint32_t mask, int64_t frame, int32_t column,
                 int32_t row, uint32_t* word)
{
    *word = e.cells[static_cast<int64_t>(row) * e.width + column] & mask;
    // Index 0 is an empty cell and is not looked up. The other bits stay in the word, for the
    // caller to turn the tile by.
    const uint32_t tile = *word & kIndexBits;
    return tile ? set.ShownTile(tile, frame) : 0;
}

// Vertices straight into batch runs of at most kRunQuads quads, the unused
// end of the last run given back.
class QuadRuns {
public:
    // cells is the most quads that can be asked for; it bounds the size of the runs.
    QuadRuns(NativeTexture* texture, int64_t cells) : m_texture(texture), m_cellsLeft(cells) {}
    // Nothing is left over, and 0 is returned, when no cell drew or the last run was filled
    // exactly.
    ~QuadRuns() { Graphics::ReturnVerts(static_cast<int32_t>(m_quadsLeft * 6)); }
    QuadRuns(const QuadRuns&) = delete;
    QuadRuns& operator=(const QuadRuns&) = delete;

    // Called once per cell of the range, whether it draws or not.
    Vertex24* Next(bool draws)
    {
        // Taken before the decrement, so it still counts this cell. If 3000 cells all draw, the
        // first run holds 2730 quads and the second 270.
        const int64_t left = m_cellsLeft--;
        // Empty cells have lowered the count by now, so a later run is not sized for cells already
        // passed.
        if (!draws) return nullptr;
        if (m_quadsLeft == 0) {
            m_quadsLeft = std::min(left, kRunQuads);
            m_next = static_cast<Vertex24*>(
                Graphics::AllocVerts(PRIM_TRIANGLELIST, m_texture, 24, static_cast<int32_t>(m_quadsLeft * 6)));
        }
        --m_quadsLeft;
        Vertex24* v = m_next;
        m_next += 6;
        return v;
    }

private:
    NativeTexture* m_texture;
    int64_t m_cellsLeft;
    // Quads allocated in the current run but not yet handed out; m_next is usable only while this
    // is above 0.
    int64_t m_quadsLeft = 0;
    Vertex24* m_next = nullptr;
};

// Holds references only, so it must not outlive the Tilemap_Draw call that builds it.
struct TilemapPass {
    const CBackground& set;
    const CLayerTilemapElement& e;
    const TileMapping& m;
    // The element's mask and the global one, already combined.
    uint32_t mask;
    int64_t frame;
    float x, y, z, tw, th;
};

void DrawCellsUV(const TilemapPass& p, const DrawBounds& view)
{
    const uint32_t* colours = Draw_GetVertexColours(kWhite, 1.0f);
    const CellRange r = VisibleCells(p.e, view, p.x, p.y, p.tw, p.th);
    // Must live until the last quad is written: its destructor gives back the unused vertices.
    QuadRuns runs(p.m.page->native, r.Count());
    for (int32_t row = r.firstRow; row < r.endRow; ++row) {
        for (int32_t column = r.firstColumn; column < r.endColumn; ++column) {
            uint32_t word;
            const uint32_t shown = ShownAt(p.set, p.e, p.mask, p.frame, column, row, &word);
            // Called for empty cells too, to keep the count of remaining cells right.
            Vertex24* v = runs.Next(shown != 0);
            if (!v) continue;
            const float x0 = p.x + static_cast<float>(column) * p.tw, y0 = p.y + static_cast<float>(row) * p.th;
            WriteQuad(v, x0, y0, x0 + p.tw, y0 + p.th, p.z, CornersOf(p.m, word, shown, p.set.tile_columns), colours);
        }
    }
}

// Walks the whole map, with no culling to the view.
void DrawCellsByPart(const TilemapPass& p)
{
    const uint32_t white[4] = {kWhite, kWhite, kWhite, kWhite};
    for (int32_t row = 0; row < p.e.height; ++row) {
        for (int32_t column = 0; column < p.e.width; ++column) {
            uint32_t word;
            const uint32_t shown = ShownAt(p.set, p.e, p.mask, p.frame, column, row, &word);
            if (shown)
                DrawTilePart(p.set, p.m, word, shown, p.x + static_cast<float>(column) * p.tw,
                             p.y + static_cast<float>(row) * p.th, white, 1.0f);
        }
    }
}

// Tile sets that cannot cut tiles (no size or no columns) draw nothing.
bool Drawable(const CBackground* set)
{
    return set && set->tile_width > 0 && set->tile_height > 0 && set->tile_columns > 0;
}

int64_t FrameOf(double frame)
{
    const double t = std::trunc(frame);
    // A NaN fails t == t and gives frame 0. The clamp keeps huge values inside int64_t, where the
    // cast is defined.
    return t == t ? static_cast<int64_t>(std::clamp(t, -9.0e15, 9.0e15)) : 0;
}

}  // namespace

// A page entry wins over the set's own texture. Callers must test page first, then uv to choose
// how to draw.
TileMapping Tileset_GetTexMapping(const CBackground& set)
{
    return set.pageEntry ? PageEntryMapping(set) : OwnTextureMapping(set);
}

void Tilemap_Draw(const DrawBounds& view, const CLayer* layer, const CLayerTilemapElement* e, float x, float y, float z)
{
    const CBackground* set = Background_Get(e->tileSet);
    // Also keeps the column count and tile size, used as divisors further on, from being 0.
    if (!Drawable(set) || !e->cells || e->width <= 0 || e->height <= 0) return;
    const TileMapping m = Tileset_GetTexMapping(*set);
    if (!m.page) return;
    // With a layer, the position and depth passed in are replaced; without one they are used as
    // given.
    if (layer) {
        x = layer->xOffset + e->x, y = layer->yOffset + e->y;
        z = g_DrawDepth;
    }
    const TilemapPass p{*set, *e, m, e->mask & g_TilemapGlobalMask, FrameOf(e->frame), x, y, z,
                        static_cast<float>(set->tile_width), static_cast<float>(set->tile_height)};
    if (m.uv) return DrawCellsUV(p, view);
    DrawCellsByPart(p);
}

// Unlike a tilemap's cells, a single tile takes the current draw colour and alpha, and only the
// global mask applies.
void Tile_Draw(const CBackground* set, uint32_t word, int32_t frame, float x, float y, float z)
{
    if (!Drawable(set)) return;
    const TileMapping m = Tileset_GetTexMapping(*set);
    if (!m.page) return;
    word &= g_TilemapGlobalMask;
    const uint32_t tile = word & kIndexBits;
    const uint32_t shown = tile ? set->ShownTile(tile, frame) : 0;
    if (!shown) return;
    const uint32_t colour = g_DrawColour.drawColour & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    if (!m.uv) {
        const uint32_t colours[4] = {colour, colour, colour, colour};
        return DrawTilePart(*set, m, word, shown, x, y, colours, alpha);
    }
    const uint32_t* colours = Draw_GetVertexColours(static_cast<int32_t>(colour), alpha);
    // Exactly one quad, asked for only once the tile is known to show, so there is nothing to give
    // back.
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, m.page->native, 24, 6));
    const float tw = static_cast<float>(set->tile_width), th = static_cast<float>(set->tile_height);
    WriteQuad(v, x, y, x + tw, y + th, z, CornersOf(m, word, shown, set->tile_columns), colours);
}

void TilemapDraw_Install()
{
    TilesetDrawHooks& h = Tileset_DrawHooks();
    // The entry arrives as bytes and is viewed as a TPE, as in EntryOf. Both hooks read four
    // colours, so p.colours must point at four words.
    h.drawEntry = [](const uint8_t* entry, const BackgroundPart& p) {
        const uint32_t* c = p.colours;
        return GR_TPE_DrawGeneral(reinterpret_cast<const TPE*>(entry), p.left, p.top, p.width, p.height, p.x, p.y,
                                  p.xScale, p.yScale, p.radians, c[0], c[1], c[2], c[3], p.alpha);
    };
    h.drawTexture = [](int32_t texture, const BackgroundPart& p) {
        const uint32_t* c = p.colours;
        return GR_Texture_DrawGeneral(texture, p.left, p.top, p.width, p.height, p.x, p.y, p.xScale, p.yScale,
                                      p.radians, c[0], c[1], c[2], c[3], p.alpha);
    };
}
