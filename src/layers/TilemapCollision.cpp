// The tilemap side of the collision queries: points, rectangles, ellipses,
// lines and instances against the shown tiles of one tilemap element of
// the layer built-ins' target room. A tile is shown when its masked cell is
// not empty and the tile set's animation table gives it a frame; a precise
// tile set (its sprite's mask kind) lets the tile masks decide. Positions
// that are no number find no tile, and huge ones are clamped to the map
// before they become cell indices.
#include "layers/TilemapCollision.h"

#include "core/Error.h"
#include "draw/Sprite.h"
#include "draw/TileMasks.h"
#include "layers/Layer.h"
#include "startup/Tileset.h"
#include "vm/ProfileMarker.h"
#include "vm/RealToInt.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/InstanceCollision.h"
#include "world/TilemapTests.h"
#include "world/TrialPosition.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kPreciseMask = 1;

// The cells [first, last] a span [lo, hi] of room positions covers along
// one axis of `count` cells; clamped while still a real number, so that
// huge spans stay inside the map and a NaN covers none.
struct CellSpan {
    int32_t first = 0, last = -1;
};
CellSpan Cells(double lo, double hi, double origin, double size, int32_t count)
{
    const double a = (lo - origin) / size, b = (hi - origin) / size;
    if (!(a <= b)) return {};
    const double n = static_cast<double>(count);
    return {static_cast<int32_t>(std::floor(std::clamp(a, 0.0, n))),
            static_cast<int32_t>(std::floor(std::clamp(b, -1.0, n - 1)))};
}

// A tilemap found for a test, with what its tiles are measured by.
struct Tilemap {
    const CLayerTilemapElement* map;
    const CBackground* set;
    const CSprite* sprite;  // the tile set's image and masks
    const uint8_t* mask;    // frame 0's mask; null: every bit set
    double originX, originY;
    double tileWidth, tileHeight;
    int32_t columns;  // tiles to a row of the image
    bool precise;

    double CellLeft(int32_t column) const { return originX + column * tileWidth; }
    double Right() const { return CellLeft(map->width); }
    double Bottom() const { return CellTop(map->height); }
    CellSpan Columns(double lo, double hi) const { return Cells(lo, hi, originX, tileWidth, map->width); }
    CellSpan Rows(double lo, double hi) const { return Cells(lo, hi, originY, tileHeight, map->height); }
    double CellTop(int32_t row) const { return originY + row * tileHeight; }

    // The frame the cell shows (0: none) and its masked word.
    int32_t Shown(int32_t column, int32_t row, uint32_t* word) const
    {
        *word = map->cells[static_cast<int64_t>(row) * map->width + column] & map->mask & g_TilemapGlobalMask;
        const int64_t tile = TileData_Index(*word);
        if (tile == 0 || tile >= set->tile_count || !set->tileFrames) return 0;
        const double frame = std::trunc(map->frame);
        if (!(frame >= 0 && frame < set->frame_count)) return 0;
        const int32_t shown = static_cast<int32_t>(set->Frame(static_cast<int32_t>(tile), static_cast<int32_t>(frame)));
        return shown > 0 ? shown : 0;
    }

    TileQuad Quad(int32_t column, int32_t row, uint32_t word, int32_t shown) const
    {
        TileQuad q;
        TileQuad_SetRoom(&q, CellLeft(column), CellTop(row), tileWidth, tileHeight);
        Tilemap_TileCorners(word, shown, columns, set->tile_width, set->tile_height, q.maskX, q.maskY);
        return q;
    }

    void Append(std::vector<RValue>* hits) const
    {
        if (!hits) return;
        RValue ref;
        ref.i64 = RefKind_MakeHandle(REFKIND_TILEMAP, map->id);
        ref.flags = 0;
        ref.kind = RV_REF;
        hits->push_back(ref);
    }
};

const CSprite* WithFrames(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    return s && s->frameCount > 0 ? s : nullptr;
}

const CLayerTilemapElement* FindElement(int32_t element)
{
    CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), element, nullptr);
    if (!e || e->kind != LAYER_ELEMENT_TILEMAP) return nullptr;
    return static_cast<const CLayerTilemapElement*>(e);
}

// The tilemap and its tile set; false for no hit. A tile set index that
// names no tile set raises "<caller>() - could not find tileset for this map".
bool FindTilemap(int32_t element, const char* caller, Tilemap* out)
{
    const CLayerTilemapElement* map = FindElement(element);
    // Cells still packed in the data file (a room template's) are no words.
    if (!map || !map->layer || !map->cells || Layer_InImage(map->cells)) return false;
    const CBackground* set = Background_Get(map->tileSet);
    if (!set) Error_Raise("%s() - could not find tileset for this map", caller);
    const CSprite* sprite = WithFrames(set->spriteIndex);
    if (!sprite || set->tile_width <= 0 || set->tile_height <= 0) return false;
    // A tile wider or taller than the image shows nothing of it (and would
    // have the walks over one tile run as far as its bogus size).
    const int32_t columns = sprite->width / set->tile_width;
    if (columns <= 0 || set->tile_height > sprite->height || map->width <= 0 || map->height <= 0) return false;
    *out = {map,
            set,
            sprite,
            Sprite_FrameMask(*sprite, 0),
            static_cast<double>(map->layer->xOffset) + map->x,
            static_cast<double>(map->layer->yOffset) + map->y,
            static_cast<double>(set->tile_width),
            static_cast<double>(set->tile_height),
            columns,
            sprite->collisionKind == kPreciseMask};
    return true;
}

// Calls visit(column, row, word, shown) for the shown tiles of the cells,
// column by column; true at the first visit that does.
template <class Visit>
bool AnyShown(const Tilemap& t, CellSpan columns, CellSpan rows, Visit visit)
{
    for (int32_t c = columns.first; c <= columns.last; ++c) {
        for (int32_t r = rows.first; r <= rows.last; ++r) {
            uint32_t word;
            const int32_t shown = t.Shown(c, r, &word);
            if (shown && visit(c, r, word, shown)) return true;
        }
    }
    return false;
}

// Whether the tile's room rectangle [left, right) x [top, bottom) overlaps
// the ordered rectangle.
bool TileOverlaps(const Tilemap& t, int32_t column, int32_t row, const double r[4])
{
    const double left = t.CellLeft(column), top = t.CellTop(row);
    return left + t.tileWidth > r[0] && left <= r[2] && top + t.tileHeight > r[1] && top <= r[3];
}

// The precise point test: the point's place inside the cell mapped onto the
// tile's turned image corners, rounded to a pixel of the tile's image part.
bool PointOnMask(const Tilemap& t, double column, double row, uint32_t word, int32_t shown)
{
    const ProfileMarker marker(ENGINE_STEP_PRECISE_COLLISION);
    double px, py;
    Tilemap_TilePixel(word, shown, t.columns, t.set->tile_width, t.set->tile_height, column - std::floor(column),
                      row - std::floor(row), &px, &py);
    return Sprite_MaskPixelSet(*t.sprite, px, py, t.mask);
}

bool PointPlace(float x, float y, int32_t element, std::vector<RValue>* hits)
{
    Tilemap t;
    if (!FindTilemap(element, "Tilemap_PointPlace", &t)) return false;
    const double column = (x - t.originX) / t.tileWidth, row = (y - t.originY) / t.tileHeight;
    if (!(column >= 0 && column < t.map->width && row >= 0 && row < t.map->height)) return false;
    const auto c = static_cast<int32_t>(column), r = static_cast<int32_t>(row);
    uint32_t word;
    const int32_t shown = t.Shown(c, r, &word);
    if (!shown || (t.precise && !PointOnMask(t, column, row, word, shown))) return false;
    t.Append(hits);
    return true;
}

// The steps of 1 from `from` up to and including `to`, at most extent + 2.
int64_t StepsUpTo(double from, double to, double extent)
{
    const double steps = std::floor(to - from) + 1;
    return steps > 0 ? static_cast<int64_t>(std::min(steps, extent + 2)) : 0;
}

// The overlap of two spans in whole pixels.
bool PixelsOverlap(double lo, double hi, double cellLo, double cellHi)
{
    return std::floor(std::max(lo, cellLo) + 0.49999) != std::floor(std::min(hi, cellHi) + 0.5);
}

MaskPose PoseOf(CInstance& i, int32_t sprite)
{
    MaskPose p;
    p.sprite = sprite;
    p.frame = Real_ToInt32Sat(std::floor(i.GetImageIndex()));
    p.left = i.m_bbox[0], p.top = i.m_bbox[1], p.right = i.m_bbox[2], p.bottom = i.m_bbox[3];
    p.x = i.m_x, p.y = i.m_y;
    p.xScale = i.m_xScale, p.yScale = i.m_yScale, p.angle = i.m_angle;
    return p;
}

bool InstancePlace(CInstance* instance, float x, float y, int32_t element, std::vector<RValue>* hits)
{
    const TrialPosition trial(instance, x, y);
    const int32_t sprite = instance->m_maskIndex >= 0 ? instance->m_maskIndex : instance->m_spriteIndex;
    Tilemap t;
    if (!WithFrames(sprite) || !FindTilemap(element, "Tilemap_InstancePlace", &t)) return false;
    const float* box = instance->m_bbox;
    const CellSpan columns = t.Columns(std::max<double>(box[0], t.originX), std::min<double>(box[2], t.Right()));
    const CellSpan rows = t.Rows(std::max<double>(box[1], t.originY), std::min<double>(box[3], t.Bottom()));
    const bool precise = t.precise || (instance->m_instanceFlags & INSTANCE_PRECISE_COLLISION);
    const MaskPose pose = PoseOf(*instance, sprite);
    const bool hit = AnyShown(t, columns, rows, [&](int32_t c, int32_t r, uint32_t word, int32_t shown) {
        if (precise) {
            const ProfileMarker marker(ENGINE_STEP_PRECISE_COLLISION);
            return Sprite_MaskHitsInstanceMask(pose, t.Quad(c, r, word, shown), t.mask, *t.sprite);
        }
        const double left = t.CellLeft(c), top = t.CellTop(r);
        return PixelsOverlap(box[0], box[2], left, left + t.tileWidth) &&
               PixelsOverlap(box[1], box[3], top, top + t.tileHeight);
    });
    if (hit) t.Append(hits);
    return hit;
}

// The pixel centres of the tile's part of the ellipse box, corners as
// given: reversed corners scan nothing. At most the tile's extent is
// walked, however coarse huge positions make the steps.
bool EllipseCentres(const Tilemap& t, int32_t column, int32_t row, const double e[4])
{
    const double left = t.CellLeft(column), top = t.CellTop(row);
    const double cx = (e[0] + e[2]) / 2, cy = (e[1] + e[3]) / 2, rx = (e[2] - e[0]) / 2, ry = (e[3] - e[1]) / 2;
    const double x0 = std::floor(std::max(e[0], left)) + 0.5, y0 = std::floor(std::max(e[1], top)) + 0.5;
    const double x1 = std::ceil(std::min(e[2], left + t.tileWidth)), y1 = std::ceil(std::min(e[3], top + t.tileHeight));
    const int64_t columns = StepsUpTo(x0, x1, t.tileWidth), rows = StepsUpTo(y0, y1, t.tileHeight);
    for (int64_t j = 0; j < rows; ++j) {
        for (int64_t i = 0; i < columns; ++i) {
            const double u = (x0 + static_cast<double>(i) - cx) / rx, v = (y0 + static_cast<double>(j) - cy) / ry;
            if (u * u + v * v <= 1) return true;
        }
    }
    return false;
}

bool CollisionRect(float x1, float y1, float x2, float y2, int32_t element, bool precise, bool ellipse,
                   std::vector<RValue>* hits)
{
    Tilemap t;
    if (!FindTilemap(element, "Tilemap_CollisionRect", &t)) return false;
    const double given[4] = {x1, y1, x2, y2};
    const double r[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    const CellSpan columns = t.Columns(r[0], r[2]), rows = t.Rows(r[1], r[3]);
    const bool masks = t.precise && precise;
    const bool hit = AnyShown(t, columns, rows, [&](int32_t c, int32_t row, uint32_t word, int32_t shown) {
        if (masks) {
            if (!TileOverlaps(t, c, row, r)) return false;
            const ProfileMarker marker(ENGINE_STEP_PRECISE_COLLISION);
            const TileQuad q = t.Quad(c, row, word, shown);
            return ellipse ? Tilemap_TileMaskHitsEllipse(*t.sprite, t.mask, q, r)
                           : Tilemap_TileMaskHitsRect(*t.sprite, t.mask, q, r);
        }
        return !ellipse || EllipseCentres(t, c, row, given);
    });
    if (hit) t.Append(hits);
    return hit;
}

// The precise line test of one tile: the segment clipped to the tile's
// columns (a vertical one is not), skipped when it passes wholly above or
// below the tile.
bool LineOnMask(const Tilemap& t, const TileQuad& q, double x1, double y1, double x2, double y2)
{
    const double left = q.roomX[0], right = q.roomX[1], top = q.roomY[0], bottom = q.roomY[2];
    if (x1 != x2) {
        const double slope = (y2 - y1) / (x2 - x1);
        if (x1 < left) y1 += (left - x1) * slope, x1 = left;
        if (x2 > right) y2 -= (x2 - right) * slope, x2 = right;
    }
    if ((y1 < top && y2 < top) || (y1 >= bottom && y2 >= bottom)) return false;
    const ProfileMarker marker(ENGINE_STEP_PRECISE_COLLISION);
    return Tilemap_LineHitsTileMask(*t.sprite, t.mask, q, x1, y1, x2, y2);
}

bool CollisionLine(float x1, float y1, float x2, float y2, int32_t element, bool precise, std::vector<RValue>* hits)
{
    Tilemap t;
    if (!FindTilemap(element, "Tilemap_CollisionLine", &t)) return false;
    if (x2 < x1) std::swap(x1, x2), std::swap(y1, y2);
    const double r[4] = {x1, std::min(y1, y2), x2, std::max(y1, y2)};
    const CellSpan columns = t.Columns(r[0], r[2]), rows = t.Rows(r[1], r[3]);
    const bool masks = t.precise && precise;
    const bool hit = AnyShown(t, columns, rows, [&](int32_t c, int32_t row, uint32_t word, int32_t shown) {
        const TileQuad q = t.Quad(c, row, word, shown);
        if (!masks) return Tilemap_LineHitsRect(q, x1, y1, x2, y2);
        return TileOverlaps(t, c, row, r) && LineOnMask(t, q, x1, y1, x2, y2);
    });
    if (hit) t.Append(hits);
    return hit;
}

bool ElementPosition(int32_t element, float* x, float* y)
{
    const CLayerTilemapElement* map = FindElement(element);
    if (!map) return false;
    *x = map->x, *y = map->y;
    return true;
}

}  // namespace

void TilemapCollision_Install()
{
    TilemapTestHooks& hooks = Tilemap_TestHooks();
    hooks.pointPlace = PointPlace;
    hooks.instancePlace = InstancePlace;
    hooks.collisionRect = CollisionRect;
    hooks.collisionLine = CollisionLine;
    hooks.elementPosition = ElementPosition;
}
