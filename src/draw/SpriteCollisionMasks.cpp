// A sprite's bounding box and its collision masks: the box for each box
// mode, and one bit mask per frame over that box (rows of whole bytes, the
// leftmost pixel in the top bit), built from the frame bitmaps as the
// opaque pixels, an ellipse or a diamond. Masks are built when frames or
// settings change, never while a collision is tested.
#include "draw/Sprite.h"

#include "core/MemoryManager.h"
#include "gfx/TextureTable.h"
#include "draw/SpriteSkeletonHooks.h"
#include "vm/RealToInt.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

enum : int32_t { kAutomatic = 0, kFullImage = 1, kManual = 2 };
enum : int32_t { kPrecise = 0, kRectangle = 1, kEllipse = 2, kDiamond = 3 };
// Masks of all frames together beyond this are taken as a failed
// allocation: an ellipse or diamond box is not clamped to the image, and a
// script may give it any size.
constexpr int64_t kMaxMaskBytes = int64_t{1} << 26;

using Bitmaps = std::vector<std::unique_ptr<CPixelBuffer>>;

// The box's whole pixels, and the mask's columns (which a fractional box
// may make one fewer) and rows.
struct MaskBox {
    int32_t left, top, right, bottom;
    int64_t columns, rowBytes, rows;
};

MaskBox BoxOf(const CSprite& s)
{
    return {Real_ToInt32Sat(s.bboxLeft),
            Real_ToInt32Sat(s.bboxTop),
            Real_ToInt32Sat(s.bboxRight),
            Real_ToInt32Sat(s.bboxBottom),
            Real_ToInt64Sat(static_cast<double>(s.bboxRight) - s.bboxLeft + 1),
            s.MaskRowBytes(),
            s.MaskRows()};
}

// Bit (u, v) of the mask; pixels outside its columns and rows stay clear.
void SetBit(std::vector<uint8_t>* mask, const MaskBox& box, int64_t u, int64_t v)
{
    if (u < 0 || v < 0 || u >= box.columns || v >= box.rows) return;
    (*mask)[static_cast<size_t>(v * box.rowBytes + u / 8)] |= static_cast<uint8_t>(0x80u >> (u & 7));
}

// The pixels of the box whose alpha word exceeds the tolerance; only
// pixels of the bitmap and of the box are read.
void FillPrecise(std::vector<uint8_t>* mask, const MaskBox& box, const CPixelBuffer& bitmap, uint32_t tolerance)
{
    if (!bitmap.valid) return;
    const int32_t x0 = std::max(box.left, 0), x1 = std::min(box.right, bitmap.width - 1);
    const int32_t y0 = std::max(box.top, 0), y1 = std::min(box.bottom, bitmap.height - 1);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            if ((bitmap.At(x, y) & 0xFF000000u) > tolerance) SetBit(mask, box, x - box.left, y - box.top);
}

// The ellipse or diamond inscribed in the sprite's (float) box.
void FillShape(std::vector<uint8_t>* mask, const MaskBox& box, const CSprite& s, int32_t shape)
{
    const double l = s.bboxLeft, t = s.bboxTop, r = s.bboxRight, b = s.bboxBottom;
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = cx - l + 0.5, ry = cy - t + 0.5;
    if (!(rx > 0 && ry > 0)) return;
    for (int64_t y = box.top; y <= box.bottom; ++y)
        for (int64_t x = box.left; x <= box.right; ++x) {
            const double u = (static_cast<double>(x) - cx) / rx, v = (static_cast<double>(y) - cy) / ry;
            const bool inside = shape == kEllipse ? u * u + v * v < 1 : std::fabs(u) + std::fabs(v) < 1;
            if (inside) SetBit(mask, box, x - box.left, y - box.top);
        }
}

// One frame's mask, with `other` (when given) ORed in.
void BuildFrameMask(const CSprite& s, const std::vector<uint8_t>* other, std::vector<uint8_t>* target,
                    const CPixelBuffer* bitmap, int32_t shape, uint32_t tolerance)
{
    const MaskBox box = BoxOf(s);
    std::fill(target->begin(), target->end(), 0);
    if (shape == kPrecise && bitmap) FillPrecise(target, box, *bitmap, tolerance);
    if (shape == kEllipse || shape == kDiamond) FillShape(target, box, s, shape);
    if (!other) return;
    for (size_t k = 0; k < target->size() && k < other->size(); ++k) (*target)[k] |= (*other)[k];
}

const CPixelBuffer* BitmapAt(const Bitmaps& bitmaps, int32_t frame)
{
    return static_cast<size_t>(frame) < bitmaps.size() ? bitmaps[static_cast<size_t>(frame)].get() : nullptr;
}

// frameCount masks over the box, each built by `fill` (frame, mask).
template <class Fill>
void BuildMasks(CSprite* s, Fill fill)
{
    if (!s->AllocateMasks(s->frameCount)) return;
    for (int32_t j = 0; j < s->frameCount; ++j) fill(j, &s->builtMasks[static_cast<size_t>(j)]);
    s->masksBuilt = true;
    ++s->maskBuilds;
}

// A manual box kept on the image. Left and top are clamped up to 0 last,
// right and bottom down to the last pixel last, so on an image without
// width (or height) right ends left of left and no mask is built.
float ClampedLow(float v, int32_t size) { return std::max(0.0f, std::min(v, static_cast<float>(size - 1))); }
float ClampedHigh(float v, int32_t size) { return std::min(std::max(v, 0.0f), static_cast<float>(size - 1)); }

// The automatic box of SetCollisionMask: every pixel above the tolerance.
void AlphaBox(CSprite* s, const Bitmaps& bitmaps, uint32_t tolerance)
{
    float l = FLT_MAX, t = FLT_MAX, r = -FLT_MAX, b = -FLT_MAX;
    for (const auto& bitmap : bitmaps) {
        int32_t box[4];
        if (!bitmap || !bitmap->AlphaBounds(tolerance, box)) continue;
        l = std::min(l, static_cast<float>(box[0])), t = std::min(t, static_cast<float>(box[1]));
        r = std::max(r, static_cast<float>(box[2])), b = std::max(b, static_cast<float>(box[3]));
    }
    if (l > r || s->frameCount <= 0) l = t = r = b = 0;
    s->bboxLeft = l, s->bboxTop = t, s->bboxRight = r, s->bboxBottom = b;
}

// A sprite that owns its entries draws each frame from its opaque pixels only.
void TrimEntries(CSprite* s)
{
    for (size_t j = 0; j < s->tpes.size() && j < s->frameBitmaps.size(); ++j) {
        TPE* e = s->tpes[j];
        const CPixelBuffer* bitmap = s->frameBitmaps[j].get();
        if (!e || !bitmap) continue;
        int32_t box[4];
        if (!bitmap->AlphaBounds(0, box)) {
            e->xOffset = e->yOffset = 0;
            e->cropWidth = e->cropHeight = 1;
            continue;
        }
        const int16_t w = static_cast<int16_t>(box[2] - box[0] + 1), h = static_cast<int16_t>(box[3] - box[1] + 1);
        e->xOffset = static_cast<int16_t>(box[0]), e->yOffset = static_cast<int16_t>(box[1]);
        e->x = static_cast<int16_t>(e->x + box[0]), e->y = static_cast<int16_t>(e->y + box[1]);
        e->cropWidth = e->w = w, e->cropHeight = e->h = h;
    }
}

void SetBox(CSprite* s, float l, float t, float r, float b)
{
    s->bboxLeft = l, s->bboxTop = t, s->bboxRight = r, s->bboxBottom = b;
}

// The box of a skeletal sprite: its skeleton's bounds.
void SkeletonBoxOf(CSprite* s)
{
    float box[4];
    const auto bounds = Sprite_SkeletonHooks().bounds;
    if (!s->skeleton || !bounds || !bounds(s, box)) return;
    SetBox(s, box[0], box[1], box[2], box[3]);
}

// The union of every frame's opaque bounds, the frames read back for it
// when the sprite keeps none.
void OpaqueBox(CSprite* s)
{
    const bool generated = s->frameBitmaps.empty();
    if (generated) s->GenerateFrameBitmaps();
    if (!s->frameBitmaps.empty()) {
        float l = static_cast<float>(s->width - 1), t = static_cast<float>(s->height - 1), r = 0, b = 0;
        for (const auto& bitmap : s->frameBitmaps) {
            if (!bitmap) continue;
            float fl, ft, fr, fb;
            bitmap->GetOpaqueBounds(&fl, &ft, &fr, &fb);
            l = std::min(l, fl), t = std::min(t, ft), r = std::max(r, fr), b = std::max(b, fb);
        }
        SetBox(s, l, t, r, b);
    }
    if (generated) s->frameBitmaps.clear();
}

}  // namespace

int64_t CSprite::MaskRowBytes() const
{
    const int64_t columns = Real_ToInt64Sat(static_cast<double>(bboxRight) - bboxLeft + 1);
    return columns > 0 ? columns / 8 + (columns % 8 != 0) : 0;
}

int64_t CSprite::MaskRows() const
{
    return std::max<int64_t>(0, Real_ToInt64Sat(static_cast<double>(bboxBottom) - bboxTop + 1));
}

bool CSprite::MasksFit(int32_t count) const
{
    const int64_t rowBytes = MaskRowBytes(), rows = MaskRows();
    return rowBytes <= 0 || rows <= 0 || count <= 0 ||
           (rowBytes <= kMaxMaskBytes / rows && rowBytes * rows <= kMaxMaskBytes / count);
}

bool CSprite::AllocateMasks(int32_t count)
{
    const int64_t rowBytes = MaskRowBytes(), rows = MaskRows();
    if (rowBytes <= 0 || rows <= 0 || count <= 0) return false;
    if (!MasksFit(count)) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(rowBytes) * static_cast<size_t>(rows) *
                                         static_cast<size_t>(count));
        return false;
    }
    builtMasks.assign(static_cast<size_t>(count), std::vector<uint8_t>(static_cast<size_t>(rowBytes * rows), 0));
    return true;
}

void CSprite::ComputeCullRadius() { cullRadius = Sprite_CullRadius(width, height, originX, originY); }

void CSprite::ComputeBoundingBox()
{
    ComputeCullRadius();
    if (bboxMode == kManual) return;
    if (!transparent || bboxMode == kFullImage) {
        if (kind == SPRITE_SKELETON)
            SkeletonBoxOf(this);
        else
            SetBox(this, 0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1));
    }
    if (frameCount == 0) SetBox(this, 0, 0, 0, 0);
    float box[4];
    if (kind == SPRITE_VECTOR || kind == SPRITE_VECTOR2) {
        if (GetVectorBounds(box)) SetBox(this, box[0], box[1], box[2], box[3]);
        return;
    }
    if (bboxMode != kAutomatic) return;
    OpaqueBox(this);
}

void CSprite::SetBBox(float left, float top, float right, float bottom)
{
    if (bboxMode != kManual) return;
    const bool same = left == bboxLeft && top == bboxTop && right == bboxRight && bottom == bboxBottom;
    SetBox(this, left, top, right, bottom);
    if (!same) BuildCollisionMasks();
}

void CSprite::FreeCollisionMasks()
{
    if (!masksBuilt) return;
    builtMasks.clear();
    masksBuilt = false;
}

void CSprite::BuildCollisionMasks()
{
    FreeCollisionMasks();
    // Frames on the data file's pages keep the masks stored with them.
    const bool ownFrames = tpes.empty() || ownsTpes;
    if (collisionKind != 1 || !transparent || frameCount == 0 || kind != SPRITE_BITMAP || frameBitmaps.empty() ||
        !ownFrames)
        return;
    BuildMasks(this, [&](int32_t j, std::vector<uint8_t>* mask) {
        BuildFrameMask(*this, nullptr, mask, BitmapAt(frameBitmaps, j), kPrecise, 0);
    });
}

void CSprite::SetCollisionMask(bool separate, int32_t mode, float left, float top, float right, float bottom,
                               int32_t shape, uint32_t tolerance)
{
    if (kind != SPRITE_BITMAP) return;
    FreeCollisionMasks();
    if (!tpes.empty() && !ownsTpes) return;
    Bitmaps generated;
    const bool temporary = frameBitmaps.empty() && (mode == kAutomatic || shape != kRectangle);
    for (int32_t j = 0; temporary && j < frameCount; ++j) generated.push_back(GenerateBitmapDataForFrame(j));
    const Bitmaps& bitmaps = temporary ? generated : frameBitmaps;
    bboxMode = mode;
    if (mode == kFullImage) SetBox(this, 0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1));
    if (mode == kManual && (shape == kEllipse || shape == kDiamond)) SetBox(this, left, top, right, bottom);
    if (mode == kManual && shape != kEllipse && shape != kDiamond)
        SetBox(this, ClampedLow(left, width), ClampedLow(top, height), ClampedHigh(right, width),
               ClampedHigh(bottom, height));
    if (mode == kAutomatic) {
        AlphaBox(this, bitmaps, tolerance);
        if (!temporary && ownsTpes) TrimEntries(this);
    }
    if (shape == kRectangle) return;
    BuildMasks(this, [&](int32_t j, std::vector<uint8_t>* mask) {
        const std::vector<uint8_t>* first = separate || j == 0 ? nullptr : &builtMasks[0];
        BuildFrameMask(*this, first, mask, BitmapAt(bitmaps, j), shape, tolerance);
    });
}
