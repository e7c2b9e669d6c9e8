// Frames made from surfaces and from other sprites: a sprite from a
// surface area, a frame appended from one, the frames of one sprite merged
// into another and alpha taken from another sprite's brightness.
#include "draw/Bitmap.h"
#include "draw/Sprite.h"
#include "draw/SpriteRuntimeInternal.h"

#include "core/Error.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<CPixelBuffer> BitmapFrame(IBitmap* bitmap, bool removeBack, bool smooth, bool keepAlpha)
{
    auto frame = std::make_unique<CPixelBuffer>();
    frame->InitFromBitmapExt(bitmap, removeBack, smooth, keepAlpha);
    return frame;
}

// The source's frame i as a bitmap of the destination's size.
std::unique_ptr<CPixelBuffer> MergedFrame(const CSprite& s, int32_t i, int32_t width, int32_t height)
{
    std::unique_ptr<CPixelBuffer> frame;
    // The stored bitmap is preferred. Without one the frame is generated from the source, and if
    // that yields nothing an empty buffer stands in, so that each source frame still adds exactly
    // one bitmap.
    if (static_cast<size_t>(i) < s.frameBitmaps.size() && s.frameBitmaps[i]) {
        frame = std::make_unique<CPixelBuffer>();
        frame->InitCopy(*s.frameBitmaps[i]);
    } else {
        frame = s.GenerateBitmapDataForFrame(i);
        if (!frame) frame = std::make_unique<CPixelBuffer>();
    }
    if (frame->width != width || frame->height != height) frame->Resize(width, height);
    return frame;
}

void MergeBitmaps(CSprite* d, const CSprite& s)
{
    for (int32_t i = 0; i < s.frameCount; ++i) d->frameBitmaps.push_back(MergedFrame(s, i, d->width, d->height));
    // The count must be raised before the textures and entries are rebuilt, because both are sized
    // by frameCount.
    d->frameCount += s.frameCount;
    d->FreeTextures();
    // Textures are made only when the entries are the sprite's own or absent.
    // CreateTexturePageEntries then reads the new ids, so it must come second.
    if (d->tpes.empty() || d->ownsTpes) d->CreateTextures(false, false);
    d->CreateTexturePageEntries();
    d->ComputeBoundingBox();
}

// Used when the destination has no bitmaps: the textures themselves are copied and the entries
// scaled to the destination's size. The source's width and height must not be zero, which
// AddFromSprite checks.
void MergeTextures(CSprite* d, const CSprite& s)
{
    const float sx = static_cast<float>(d->width) / static_cast<float>(s.width);
    const float sy = static_cast<float>(d->height) / static_cast<float>(s.height);
    CSprite_CopyOwnFrames(d, s, sx, sy, "CSprite::AddFromSprite() Error duplicating TPE data for sprite %d\n");
    d->frameCount += s.frameCount;
    // The source's box is scaled before the two are joined. Merging a 32 wide sprite into a 64
    // wide one gives sx = 2, so a right edge of 31 counts as 62.
    d->bboxLeft = std::min(d->bboxLeft, s.bboxLeft * sx);
    d->bboxTop = std::min(d->bboxTop, s.bboxTop * sy);
    d->bboxRight = std::max(d->bboxRight, s.bboxRight * sx);
    d->bboxBottom = std::max(d->bboxBottom, s.bboxBottom * sy);
}

// The plain integer average of the three colour bytes, ignoring the top byte. White gives 255 and
// a pixel with a single full channel gives 85.
uint32_t Brightness(uint32_t px) { return ((px & 0xFF) + ((px >> 8) & 0xFF) + ((px >> 16) & 0xFF)) / 3; }

// Alpha becomes the smaller of its own and the source's brightness, over the overlap.
void TakeAlpha(CPixelBuffer* d, const CPixelBuffer& s)
{
    const int32_t w = std::min(d->width, s.width), h = std::min(d->height, s.height);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& px = d->pixels[static_cast<size_t>(y) * d->width + x];
            // Alpha can only fall. An alpha of 200 against a brightness of 85 becomes 85, while an
            // alpha of 50 stays 50. Pixels outside the overlap aren't touched.
            const uint32_t alpha = std::min(px >> 24, Brightness(s.At(x, y)));
            px = (px & 0xFFFFFFu) | alpha << 24;
        }
}

}  // namespace

void CSprite::CreateFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin,
                               bool keepAlpha)
{
    // Clear resets the sprite, so the name and index that identify it are saved first and put back
    // afterwards.
    const char* keptName = name;
    const int32_t keptIndex = index;
    Clear();
    name = keptName;
    index = keptIndex;
    frameCount = 1;
    width = bitmap->GetWidth();
    height = bitmap->GetHeight();
    bboxMode = 0;
    transparent = removeBack;
    this->smooth = smooth;
    preload = false;
    collisionKind = 1;
    originX = xOrigin;
    originY = yOrigin;
    frameBitmaps.push_back(BitmapFrame(bitmap, removeBack, smooth, keepAlpha));
    // The order matters: textures are made from the bitmap, entries point at the textures, and the
    // masks come last, once the box is known.
    CreateTextures(false, false);
    CreateTexturePageEntries();
    ComputeBoundingBox();
    BuildCollisionMasks();
}

void CSprite::AddFrameFromSurface(IBitmap* bitmap, bool removeBack, bool smooth, bool keepAlpha)
{
    // The first frame sets the sprite's size. Later frames are resized to it below, so all frames
    // share one width and height.
    if (frameCount == 0) {
        width = bitmap->GetWidth();
        height = bitmap->GetHeight();
    }
    ++frameCount;
    std::unique_ptr<CPixelBuffer> frame = BitmapFrame(bitmap, removeBack, smooth, keepAlpha);
    frame->Resize(width, height);
    float l, t, r, b;
    // Measured after the resize, so the bounds are in the sprite's own coordinates, and before the
    // buffer is moved into the list.
    frame->GetOpaqueBounds(&l, &t, &r, &b);
    frameBitmaps.push_back(std::move(frame));
    // Earlier frames keep their textures; the entries are made again for all.
    ownedTextures.resize(static_cast<size_t>(frameCount), -1);
    const CPixelBuffer& added = *frameBitmaps.back();
    if (added.valid)
        ownedTextures.back() = GR_Texture_CreateFromMemory(added.width, added.height, added.pixels.data(),
                                                           added.byteSize, TEXFORMAT_RGBA8, TEXCREATE_RAW_COPY);
    CreateTexturePageEntries();
    // Mode 0 only widens the existing box by the new frame's opaque bounds, so a left edge of 4
    // joined with 2 becomes 2. Other modes work the box out again.
    if (bboxMode != 0) {
        ComputeBoundingBox();
    } else if (kind == SPRITE_BITMAP) {
        bboxLeft = std::min(bboxLeft, l), bboxTop = std::min(bboxTop, t);
        bboxRight = std::max(bboxRight, r), bboxBottom = std::max(bboxBottom, b);
    }
    BuildCollisionMasks();
}

void CSprite::AddFromSprite(const CSprite& source)
{
    if (frameCount == 0) {
        width = source.width;
        height = source.height;
    }
    if (fromDataFile) {
        Error_Raise("sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
        return;
    }
    // Stops empty sources here, which also protects the size ratios in MergeTextures from a
    // division by zero.
    if (source.frameCount <= 0 || source.width <= 0 || source.height <= 0) return;
    // The destination decides the method. With bitmaps, the source's frames are turned into
    // bitmaps as well; without them, textures are copied on the device.
    if (!frameBitmaps.empty()) {
        MergeBitmaps(this, source);
    } else {
        MergeTextures(this, source);
    }
    BuildCollisionMasks();
}

void CSprite::SetAlphaFromSprite(const CSprite& source)
{
    // Also keeps the remainder taken in the loop below from dividing by zero.
    if (source.frameCount <= 0) return;
    if (!tpes.empty() && !ownsTpes) {
        Error_Raise("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (!source.tpes.empty() && !source.ownsTpes) {
        Error_Raise("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    for (size_t i = 0; i < frameBitmaps.size(); ++i) {
        CPixelBuffer* d = frameBitmaps[i].get();
        // The source's frames repeat when it has fewer than the destination. With 2 source frames,
        // destination frame 3 takes its alpha from frame 1.
        const size_t from = i % static_cast<size_t>(source.frameCount);
        const CPixelBuffer* s = from < source.frameBitmaps.size() ? source.frameBitmaps[from].get() : nullptr;
        if (d && d->valid && s && s->valid) TakeAlpha(d, *s);
    }
    // The textures still hold the old alpha, so they are uploaded again from the changed bitmaps.
    // The entries must follow because the texture ids are new.
    CreateTextures(false, false);
    CreateTexturePageEntries();
}
