// Textured quads from a texture id or a page entry into the vertex batch.
#include "gfx/DeviceState.h"
#include "gfx/DrawColour.h"
#include "gfx/Graphics.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a texture id or a page entry into textured corners in the vertex batch. A drawing function
// looks up its page, builds corner offsets around an anchor with Box, turns and moves them with
// Place, and in the untiled case usually ends in EmitRect, which scales page pixels to texture
// coordinates. The two tiled functions first work out a grid and draw nothing when it needs more
// than kMaxTiles. A false result means the page or the arguments could not be used, while true
// also covers a draw with nothing visible. Depth is read from the shared g_DrawDepth as the
// vertices are written.
constexpr float kTurnThreshold = 0.001f;
constexpr float kGeneralTurnThreshold = 0.0001f;
// Upper limit in vertices, not tiles, for one allocation in GR_TPE_DrawTiled. 16384 is not a
// multiple of 6, so a full chunk is cut to 16380 vertices, which is 2730 tiles.
constexpr int32_t kTileChunk = 0x4000;
constexpr int64_t kMaxTiles = 1 << 20;  // tiles one tiled draw may emit

// Corner offsets from the anchor: top-left, top-right, bottom-right, bottom-left.
struct Corners {
    // Write and EmitTile pair these by index with texture coordinates and colours, so a different
    // corner order would twist the picture.
    float x[4], y[4];
};

Corners Box(float left, float top, float right, float bottom)
{
    return {{left, right, right, left}, {top, top, bottom, bottom}};
}

// Turns the offsets about the anchor (counter-clockwise on a y-down screen) and moves them there.
Corners Place(Corners c, float x, float y, float angle, float threshold)
{
    // Below the threshold the corners are only moved, which keeps them free of sine and cosine
    // rounding. Callers that pass angle 0 with threshold 1 rely on this branch.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) c.x[i] += x, c.y[i] += y;
        return c;
    }
    const float s = std::sin(angle), cs = std::cos(angle);
    for (int i = 0; i < 4; ++i) {
        // Both offsets are copied first, because the y line still needs the unturned x after
        // c.x[i] is overwritten. At a quarter turn (pi/2 radians) the offset (10, 0) becomes (0,
        // -10), which is up on the screen.
        const float px = c.x[i], py = c.y[i];
        c.x[i] = x + cs * px + s * py;
        c.y[i] = y - s * px + cs * py;
    }
    return c;
}

void Write(Vertex24* v, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t colours[4])
{
    // Two triangles that share the diagonal from top-left to bottom-right. The caller must provide
    // room for six vertices at v.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = {us[k], vs[k], colours[k], c.x[k], c.y[k], g_DrawDepth};
    }
}

bool Emit(NativeTexture* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t colours[4])
{
    // The space is reserved in the batch and filled straight away, so the six vertices of a quad
    // stay together.
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, texture, sizeof(Vertex24), 6));
    Write(v, c, u0, v0, u1, v1, colours);
    return true;
}

// Pixel rectangle on a page to texture coordinates.
bool EmitRect(const TexturePage* page, const Corners& c, float left, float top, float width, float height,
              const uint32_t colours[4])
{
    // The far edge is scaled from left + width as one sum. With a texelWidth of 1/256, left 64 and
    // width 32 give u from 0.25 to 0.375.
    return Emit(page->native, c, left * page->texelWidth, top * page->texelHeight, (left + width) * page->texelWidth,
                (top + height) * page->texelHeight, colours);
}

TexturePage* ReadyPage(int32_t id)
{
    // The readiness check comes before the lookup and takes the same flags. Entry draws go through
    // EntryPage instead, which does the lookup alone.
    if (!GR_Texture_CheckReady(id, false, false, false, true)) return nullptr;
    return GR_Texture_Get(id, false, false, false, true);
}

TexturePage* EntryPage(const TPE* entry)
{
    return entry ? GR_Texture_Get(entry->texturePage, false, false, false, true) : nullptr;
}

uint32_t AlphaWord(float alpha, bool round)
{
    // The two modes differ at halves: alpha 0.5 is 127.5, which truncates to 127 and rounds to
    // 128. The clamp comes before the conversion, so alpha 2 gives 255 and a negative alpha gives
    // 0 instead of spilling out of the byte.
    float a = alpha * 255.0f;
    a = round ? std::nearbyint(a) : std::trunc(a);
    a = std::clamp(a, 0.0f, 255.0f);
    return static_cast<uint32_t>(a) << 24;
}

// Four corner colours with the given alpha, carrying corner ids when asked.
void GeneralColours(uint32_t out[4], const uint32_t in[4], float alpha, bool round)
{
    static constexpr uint32_t kIds[4] = {0, 0x1u, 0x10000u, 0x10001u};
    const uint32_t a = AlphaWord(alpha, round);
    for (int i = 0; i < 4; ++i) {
        // The top byte of the incoming colour is dropped, so only the alpha argument decides
        // transparency.
        out[i] = (in[i] & 0xFFFFFFu) | a;
        // Bits 0 and 16 are cleared and then carry the corner number: none for top-left, bit 0 for
        // top-right, bit 16 for bottom-right, both for bottom-left. This changes each of the two
        // affected colour channels by at most 1.
        if (g_DrawColour.cornerIdEnabled) out[i] = (out[i] & 0xFFFEFFFEu) | kIds[i];
    }
}

void FixZeroCrop(const TPE* entry)
{
    // The entry itself is changed, so the size of 1 stays for later draws. It has to happen before
    // the caller builds its box, or a zero crop would give a quad without area.
    auto* e = const_cast<TPE*>(entry);
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
}

// The part of an entry a (left, top, width, height) rectangle of its frame
// covers, with the anchor moved by what the trimmed margin cut off.
struct Part {
    // left and top count from the crop's corner, not the frame's, and are not negative after
    // clipping. width and height can end at zero or below when the rectangle lies wholly in the
    // margin, so callers test them before drawing.
    float left, top, width, height, x, y;
};

Part ClipToCrop(const TPE* e, float left, float top, float width, float height, float x, float y, float xScale,
                float yScale, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    Part p{left - e->xOffset, top - e->yOffset, width, height, x, y};
    // The rectangle starts in the trimmed left margin, so that strip is taken off and the anchor
    // moves by the same amount. With xOffset 4, left 0, width 20, angle 0 and xScale 2, the width
    // becomes 16 and x grows by 8.
    if (left < e->xOffset) {
        const float d = e->xOffset - left;
        p.width -= d;
        p.x += d * c * xScale;
        p.y -= d * s * yScale;
        p.left = 0;
    }
    // Same for the top margin. Only the left and top sides are handled here; limiting the far
    // sides is left to the caller.
    if (top < e->yOffset) {
        const float d = e->yOffset - top;
        p.height -= d;
        p.x += d * s * xScale;
        p.y += d * c * yScale;
        p.top = 0;
    }
    return p;
}

bool EmitTile(NativeTexture* texture, float x0, float y0, float x1, float y1, float u1, float v1,
              const uint32_t colours[4])
{
    // A fan needs just four vertices, in the corner order of Box, where the triangle list in Emit
    // needs six.
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLEFAN, texture, sizeof(Vertex24), 4));
    const Corners c = Box(x0, y0, x1, y1);
    const float us[4] = {0, u1, u1, 0}, vs[4] = {0, 0, v1, v1};
    for (int k = 0; k < 4; ++k) v[k] = {us[k], vs[k], colours[k], c.x[k], c.y[k], g_DrawDepth};
    return true;
}

// The first tile position at or before `from` on a grid through `at` with step `step`.
// The tile edge on the grid through `at` (rounded) that the first tile
// covering `from` starts at; never before the grid's first edge at or below 0.
double TileStart(double at, double step, double from)
{
    // Brings the grid back to an edge in the range above -step up to 0. With at 10 and step 32 the
    // remainder is 10, so the first edge is -22; a remainder of zero or below is kept as it is.
    const double r = std::fmod(std::round(at), step);
    const double first = r > 0 ? r - step : r;
    // Skips whole tiles that end before `from`. With first -22, step 32 and from 100, ceil(122 /
    // 32) - 1 is 3, so the start is 74 and that tile reaches 106.
    const double k = std::ceil((from - first) / step) - 1;
    return k > 0 ? first + k * step : first;
}

// Tiles from `start` on, `step` apart, that begin before `end` (one at most
// when not tiling); -1 when the count is not finite or beyond kMaxTiles.
// A tiny scale or an enormous room would otherwise keep a frame from ending.
int64_t TileCount(double start, double step, double end, bool tiling)
{
    // Rounding up counts a last tile that is only partly inside. From 74 in steps of 32 up to 200
    // gives 4 tiles, at 74, 106, 138 and 170.
    const double n = std::ceil((end - start) / step);
    // Written as a negated comparison so that NaN lands here too. NaN gives 0, while infinity or a
    // count of kMaxTiles and more gives -1, all before the conversion to an integer could
    // overflow.
    if (!(n < static_cast<double>(kMaxTiles))) return n == n && n > 0 ? -1 : 0;
    const int64_t count = n > 0 ? static_cast<int64_t>(n) : 0;
    return tiling ? count : std::min<int64_t>(count, 1);
}

bool Finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

bool GR_Texture_DrawQuad(NativeTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float leftU, float topV, float rightU, float bottomV, uint32_t colour1,
                         uint32_t colour2, uint32_t colour3, uint32_t colour4)
{
    // The corners may form any four-sided shape but must come in the order top-left, top-right,
    // bottom-right, bottom-left. The u and v values are texture coordinates already and are not
    // scaled by the page.
    const Corners c{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const uint32_t colours[4] = {colour1, colour2, colour3, colour4};
    return Emit(texture, c, leftU, topV, rightU, bottomV, colours);
}

bool GR_Texture_Draw(int32_t id, float x, float y)
{
    TexturePage* page = ReadyPage(id);
    if (!page) return false;
    const uint32_t* colours = Draw_GetVertexColours(0xFFFFFF, Draw_GetAlpha());
    return EmitRect(page, Place(Box(0, 0, page->width, page->height), x, y, 0, 1), 0, 0, page->width, page->height,
                    colours);
}

bool GR_TPE_Draw(const TPE* entry, float x, float y)
{
    TexturePage* page = EntryPage(entry);
    if (!page) return false;
    // Must come before the crop size is read for the box below.
    FixZeroCrop(entry);
    const TPE& e = *entry;
    const Corners c = Box(e.xOffset, e.yOffset, e.xOffset + e.cropWidth, e.yOffset + e.cropHeight);
    // The box has the crop size while the source has e.w by e.h page pixels, so an entry stored
    // smaller than its crop is stretched to full size.
    return EmitRect(page, Place(c, x, y, 0, 1), e.x, e.y, e.w, e.h, Draw_GetVertexColours(0xFFFFFF, Draw_GetAlpha()));
}

bool GR_Texture_DrawExt(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha)
{
    TexturePage* page = ReadyPage(id);
    if (!page) return false;
    // A page without a size is given 8 by 8 pixels, and the change stays in the page. 8 * 0.125 is
    // 1, so the quad spans the whole texture.
    if (page->width == 0 || page->height == 0) {
        page->width = page->height = page->actualWidth = page->actualHeight = 8;
        page->texelWidth = page->texelHeight = 0.125f;
    }
    // The origin is scaled with the picture, so that point lands on (x, y) and is the centre of
    // the turn. A page 64 wide with origin 32 and scale 2 runs from -64 to 64.
    const float l = -xOrigin * xScale, t = -yOrigin * yScale;
    const Corners c = Place(Box(l, t, l + page->width * xScale, t + page->height * yScale), x, y, angle, kTurnThreshold);
    return EmitRect(page, c, 0, 0, page->width, page->height,
                    Draw_GetVertexColours(static_cast<int32_t>(colour), alpha));
}

bool GR_TPE_DrawExt(const TPE* entry, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                    float angle, uint32_t colour, float alpha)
{
    TexturePage* page = EntryPage(entry);
    if (!page) return false;
    FixZeroCrop(entry);
    const TPE& e = *entry;
    // The origin counts from the untrimmed frame, so the margin is added before scaling. With
    // xOffset 4, xOrigin 16 and xScale 2 the left edge is at -24.
    const float l = (e.xOffset - xOrigin) * xScale, t = (e.yOffset - yOrigin) * yScale;
    const Corners c =
        Place(Box(l, t, l + e.cropWidth * xScale, t + e.cropHeight * yScale), x, y, angle, kTurnThreshold);
    return EmitRect(page, c, e.x, e.y, e.w, e.h, Draw_GetVertexColours(static_cast<int32_t>(colour), alpha));
}

bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    TexturePage* page = ReadyPage(id);
    if (!page) return false;
    // The box starts at (0, 0), so a part turns about its own top-left corner. The rectangle is
    // used as given, without clipping to the page.
    const Corners c = Place(Box(0, 0, width * xScale, height * yScale), x, y, angle, kTurnThreshold);
    return EmitRect(page, c, left, top, width, height, Draw_GetVertexColours(static_cast<int32_t>(colour), alpha));
}

bool GR_TPE_DrawPart(const TPE* entry, float left, float top, float width, float height, float x, float y,
                     float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    TexturePage* page = EntryPage(entry);
    if (!page) return false;
    const TPE& e = *entry;
    Part p = ClipToCrop(entry, left, top, width, height, x, y, xScale, yScale, angle);
    // ClipToCrop dealt with the left and top, and here the far sides are cut. With cropWidth 50,
    // left 40 and width 20, only 10 remains.
    if (p.left + p.width > e.cropWidth) p.width = e.cropWidth - p.left;
    if (p.top + p.height > e.cropHeight) p.height = e.cropHeight - p.top;
    // Nothing of the part is left to show, which counts as a successful draw.
    if (p.width <= 0 || p.height <= 0) return true;
    // Page pixels per crop pixel. An entry stored 32 wide for a crop of 64 has rx 0.5, so a part
    // that starts 10 pixels in reads from 5 pixels in on the page.
    const float rx = e.cropWidth ? static_cast<float>(e.w) / e.cropWidth : 1.0f;
    const float ry = e.cropHeight ? static_cast<float>(e.h) / e.cropHeight : 1.0f;
    const Corners c = Place(Box(0, 0, p.width * xScale, p.height * yScale), p.x, p.y, angle, kTurnThreshold);
    return EmitRect(page, c, e.x + p.left * rx, e.y + p.top * ry, p.width * rx, p.height * ry,
                    Draw_GetVertexColours(static_cast<int32_t>(colour), alpha));
}

bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                            uint32_t colour3, uint32_t colour4, float alpha)
{
    TexturePage* page = ReadyPage(id);
    if (!page) return false;
    const uint32_t in[4] = {colour1, colour2, colour3, colour4};
    uint32_t colours[4];
    // Alpha is truncated here but rounded in GR_TPE_DrawGeneral, so 0.5 gives 127 here and 128
    // there.
    GeneralColours(colours, in, alpha, false);
    const Corners c = Place(Box(0, 0, width * xScale, height * yScale), x, y, angle, kGeneralTurnThreshold);
    return EmitRect(page, c, left, top, width, height, colours);
}

bool GR_TPE_DrawGeneral(const TPE* entry, float left, float top, float width, float height, float x, float y,
                        float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                        uint32_t colour3, uint32_t colour4, float alpha)
{
    TexturePage* page = EntryPage(entry);
    if (!page) return false;
    const TPE& e = *entry;
    const Part p = ClipToCrop(entry, left, top, width, height, x, y, xScale, yScale, angle);
    const float w = std::min(static_cast<float>(e.cropWidth), p.width);
    const float h = std::min(static_cast<float>(e.cropHeight), p.height);
    if (w <= 0 || h <= 0) return true;
    const uint32_t in[4] = {colour1, colour2, colour3, colour4};
    uint32_t colours[4];
    GeneralColours(colours, in, alpha, true);
    const Corners c = Place(Box(0, 0, w * xScale, h * yScale), p.x, p.y, angle, kGeneralTurnThreshold);
    const float u0 = (e.x + p.left) * page->texelWidth, v0 = (e.y + p.top) * page->texelHeight;
    // The coordinates are already scaled by the texel size, so this goes to the quad function and
    // not through EmitRect, which would scale them again.
    return GR_Texture_DrawQuad(page->native, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], u0, v0,
                               u0 + w * page->texelWidth, v0 + h * page->texelHeight, colours[0], colours[1],
                               colours[2], colours[3]);
}

bool GR_Texture_DrawTiled(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool tileHorizontally, bool tileVertically, float left, float top, float width,
                          float height, uint32_t colour, float alpha)
{
    TexturePage* page = ReadyPage(id);
    if (!page) return false;
    if (!Finite(xScale, yScale) || !Finite(x, y)) return false;
    // Tiles advance by whole pixels: a page 10 wide at scale 1.25 steps by 12, while the quad
    // below keeps its full width of 12.5.
    const double tw = std::trunc(page->width * static_cast<double>(xScale));
    const double th = std::trunc(page->height * static_cast<double>(yScale));
    // Also turns away negative scales, and keeps the step at 1 or more for the divisions in
    // TileStart and TileCount.
    if (!(tw >= 1) || !(th >= 1)) return false;
    const uint32_t in[4] = {colour, colour, colour, colour};
    uint32_t colours[4];
    GeneralColours(colours, in, alpha, true);
    const float dx = -xOrigin * xScale, dy = -yOrigin * yScale;
    const float qw = page->width * xScale, qh = page->height * yScale;
    const float u1 = page->width * page->texelWidth, v1 = page->height * page->texelHeight;
    const double startX = tileHorizontally ? TileStart(x, tw, left) : std::nearbyint(x);
    const double startY = tileVertically ? TileStart(y, th, top) : std::nearbyint(y);
    const int64_t columns = TileCount(startX, tw, static_cast<double>(left) + width, tileHorizontally);
    const int64_t rows = TileCount(startY, th, static_cast<double>(top) + height, tileVertically);
    // The negative marks are tested before the product. Both counts are below 2^20 here, so the
    // product fits easily in 64 bits.
    if (columns < 0 || rows < 0 || columns * rows > kMaxTiles) return true;
    for (int64_t c = 0; c < columns; ++c) {
        // Worked out from the column number in double instead of adding up steps, so rounding
        // errors do not grow along the row.
        const float cx = static_cast<float>(startX + static_cast<double>(c) * tw);
        for (int64_t r = 0; r < rows; ++r) {
            const float cy = static_cast<float>(startY + static_cast<double>(r) * th);
            EmitTile(page->native, cx + dx, cy + dy, cx + dx + qw, cy + dy + qh, u1, v1, colours);
        }
    }
    return true;
}

bool GR_TPE_DrawTiled(const TPE* entry, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                      bool tileHorizontally, bool tileVertically, uint32_t colour, float alpha)
{
    if (!Finite(xScale, yScale) || std::fabs(xScale) < 0.0001f || std::fabs(yScale) < 0.0001f) return false;
    if (!Finite(x, y)) return false;
    TexturePage* page = EntryPage(entry);
    if (!page) return false;
    // The hook may be unset, which counts as no 3D camera. With a 3D camera, or with no tiling in
    // either direction, a single unturned copy is drawn.
    const auto is3D = Surface_Hooks().activeCameraIs3D;
    if ((!tileHorizontally && !tileVertically) || (is3D && is3D()))
        return GR_TPE_DrawExt(entry, xOrigin, yOrigin, x, y, xScale, yScale, 0, colour, alpha);
    const TPE& e = *entry;
    const ViewRect& view = g_ViewRect;
    const float tw = e.untrimmedWidth * std::fabs(xScale), th = e.untrimmedHeight * std::fabs(yScale);
    if (tw <= 0 || th <= 0) return false;
    // Two tiles beyond the rounded-up count, because the start below can lie almost two tiles
    // before the view. A view 320 wide with tiles of 64 gives 5 + 2 = 7.
    const float coverW = tileHorizontally ? (std::trunc((view.right - view.left + tw - 1) / tw) + 2) * tw : tw;
    const float coverH = tileVertically ? (std::trunc((view.bottom - view.top + th - 1) / th) + 2) * th : th;
    // fmod keeps the sign of its input, so one more tile is taken off to start before the view's
    // edge either way. With x 100, view.left 0 and tw 64 the start is 36 - 64 = -28.
    const float startX = tileHorizontally ? std::fmod(x - view.left, tw) + view.left - tw : x;
    const float startY = tileVertically ? std::fmod(y - view.top, th) + view.top - th : y;
    const double columnCount = std::trunc(coverW / tw), rowCount = std::trunc(coverH / th);
    // Sub-pixel tiles over the view, or a view of enormous size: nothing that
    // could finish in a frame.
    if (!(columnCount * rowCount <= static_cast<double>(kMaxTiles))) return true;
    const int32_t columns = static_cast<int32_t>(columnCount), rows = static_cast<int32_t>(rowCount);
    const uint32_t* colours = Draw_GetVertexColours(static_cast<int32_t>(colour), alpha);
    const float u0 = e.x * page->texelWidth, v0 = e.y * page->texelHeight;
    const float u1 = (e.x + e.w) * page->texelWidth, v1 = (e.y + e.h) * page->texelHeight;
    int64_t remaining = static_cast<int64_t>(rows) * columns * 6;
    int32_t tile = 0;
    while (remaining > 0) {
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(remaining, kTileChunk));
        // Cuts the chunk to whole tiles so that no quad is split between two allocations.
        // remaining stays a multiple of 6 and reaches exactly 0.
        if (chunk > 6) chunk -= chunk % 6;
        auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, page->native, sizeof(Vertex24), chunk));
        for (int32_t i = 0; i < chunk / 6; ++i, ++tile) {
            // Tiles run down each column in turn, and `tile` carries on across chunks. With 3
            // rows, tile 7 is column 2, row 1.
            const float l = startX + static_cast<float>(tile / rows) * tw + e.xOffset * std::fabs(xScale);
            const float t = startY + static_cast<float>(tile % rows) * th + e.yOffset * std::fabs(yScale);
            Write(v + 6 * i, Box(l, t, l + e.cropWidth * xScale, t + e.cropHeight * yScale), u0, v0, u1, v1, colours);
        }
        remaining -= chunk;
    }
    return true;
}
