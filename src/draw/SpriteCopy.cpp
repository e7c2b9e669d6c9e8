// Own textures and full-frame entries made from frame bitmaps, and the
// copy of one bitmap sprite into another (sprite_assign, sprite_duplicate).
#include "draw/NineSlice.h"
#include "draw/Sprite.h"
#include "draw/SpriteRuntimeInternal.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"

#include <algorithm>

namespace {

// A copy of an own texture read back from the device; -1 when it can't be read.
int32_t CopyTexture(int32_t id)
{
    // A missing page, a borrowed one or one without a native texture gives -1. CopyOwnFrames
    // stores that -1 like any other id, so positions in the copied list still match those in the
    // source's list.
    TexturePage* page = GR_Texture_Entry(id);
    NativeTexture* native = page && !page->borrowed ? page->native : nullptr;
    if (!native) return -1;
    uint8_t* pixels = Graphics::ReadTexturePixels(native, 0, 0, native->width, native->height);
    if (!pixels) return -1;
    // The byte count follows the texture's own format and size, and the copy is created in that
    // same format, so the pixels go across without conversion.
    const int64_t bytes = Graphics::LevelBytes(native->format, native->width, native->height);
    const int32_t copy = GR_Texture_CreateFromMemory(native->width, native->height, pixels, static_cast<int32_t>(bytes),
                                                     native->format, TEXCREATE_RAW_COPY);
    MemoryManager::Free(pixels);
    return copy;
}

// Copies of the source's own textures and of its entries, each entry on the
// copy of its page; `scaleX` and `scaleY` scale the crop and offsets.
void CopyOwnFrames(CSprite* d, const CSprite& s, float scaleX, float scaleY, const char* failure)
{
    // The destination may already hold textures when frames are merged in, so the copies start at
    // this offset. With 2 textures already there, the source's texture at position 1 ends up at
    // position 3.
    const size_t firstTexture = d->ownedTextures.size();
    for (int32_t id : s.ownedTextures) d->ownedTextures.push_back(CopyTexture(id));
    for (const TPE* from : s.tpes) {
        TPE* e = new TPE(*from);
        // The casts truncate toward zero, so a crop width of 15 at scale 0.5 becomes 7. The
        // rectangle x, y, w and h is left alone because it addresses pixels on the page, and the
        // copied page keeps its size.
        e->cropWidth = static_cast<int16_t>(static_cast<float>(e->cropWidth) * scaleX);
        e->cropHeight = static_cast<int16_t>(static_cast<float>(e->cropHeight) * scaleY);
        e->xOffset = static_cast<int16_t>(static_cast<float>(e->xOffset) * scaleX);
        e->yOffset = static_cast<int16_t>(static_cast<float>(e->yOffset) * scaleY);
        // The entry names its page by texture id, so the id's position in the source's list gives
        // the position of its copy. An id that isn't found is reported, but the entry is still
        // added with page -1 so that later frames don't move down.
        const auto at = std::find(s.ownedTextures.begin(), s.ownedTextures.end(), from->texturePage);
        if (at == s.ownedTextures.end()) {
            g_OutputConsole.Output(failure, s.index);
            e->texturePage = -1;
        } else {
            e->texturePage = static_cast<int16_t>(d->ownedTextures[firstTexture + (at - s.ownedTextures.begin())]);
        }
        TPE_Register(e);
        d->tpes.push_back(e);
    }
    d->ownsTpes = true;
    d->ownedTpeCount = static_cast<int32_t>(d->tpes.size());
}

}  // namespace

void CSprite::CreateTextures(bool, bool)
{
    FreeTextures();
    // There is one slot per frame, whether or not it has a bitmap. A frame with a missing or
    // invalid bitmap keeps -1, so a slot's position is still the frame number.
    ownedTextures.assign(static_cast<size_t>(frameCount), -1);
    for (int32_t i = 0; i < frameCount && static_cast<size_t>(i) < frameBitmaps.size(); ++i) {
        const CPixelBuffer* b = frameBitmaps[i].get();
        if (!b || !b->valid) continue;
        ownedTextures[i] = GR_Texture_CreateFromMemory(b->width, b->height, b->pixels.data(), b->byteSize,
                                                       TEXFORMAT_RGBA8, TEXCREATE_RAW_COPY);
    }
}

void CSprite::CreateTexturePageEntries()
{
    // Entries that belong to the data file's pages are shared and must not be deleted or replaced
    // here; only owned ones are rebuilt. The texture ids are read from ownedTextures, so
    // CreateTextures has to run first.
    if (!tpes.empty() && !ownsTpes) return;
    for (TPE* e : tpes) {
        TPE_Unregister(e);
        delete e;
    }
    tpes.clear();
    for (int32_t i = 0; i < frameCount; ++i) {
        TPE* e = new TPE();
        // Each frame has a texture to itself, so the entry covers the full image and nothing is
        // trimmed: the page rectangle, crop and untrimmed sizes are all equal.
        e->w = e->cropWidth = e->untrimmedWidth = static_cast<int16_t>(width);
        e->h = e->cropHeight = e->untrimmedHeight = static_cast<int16_t>(height);
        e->texturePage = static_cast<int16_t>(static_cast<size_t>(i) < ownedTextures.size() ? ownedTextures[i] : -1);
        TPE_Register(e);
        tpes.push_back(e);
    }
    ownsTpes = true;
    ownedTpeCount = frameCount;
}

void CSprite::Assign(const CSprite& source)
{
    // The self test must come before Clear, which would otherwise wipe the source along with the
    // destination.
    if (source.kind != SPRITE_BITMAP || &source == this) return;
    Clear();
    width = source.width;
    height = source.height;
    bboxLeft = source.bboxLeft, bboxTop = source.bboxTop, bboxRight = source.bboxRight, bboxBottom = source.bboxBottom;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    bboxMode = source.bboxMode;
    collisionKind = source.collisionKind;
    originX = source.originX;
    originY = source.originY;
    frameCount = source.frameCount;
    cullRadius = source.cullRadius;
    // Frames on the data file's pages: the entries (and their stored masks) are shared.
    const bool shared = !source.tpes.empty() && !source.ownsTpes;
    if (shared) {
        tpes = source.tpes;
        storedMasks = source.storedMasks;
        storedMaskCount = source.storedMaskCount;
    }
    // Frames have three possible origins: shared pages need only the pointers copied above,
    // sprites without bitmaps are read back from the device, and the rest are rebuilt from copied
    // bitmaps.
    if (!shared && source.frameBitmaps.empty()) {
        CopyOwnFrames(this, source, 1, 1, "CSprite::Assign() Error duplicating TPE data for sprite %d\n");
    } else {
        for (const auto& b : source.frameBitmaps) {
            // A null source bitmap still adds an empty buffer, which keeps bitmap positions equal
            // to frame numbers.
            auto copy = std::make_unique<CPixelBuffer>();
            if (b) copy->InitCopy(*b);
            frameBitmaps.push_back(std::move(copy));
        }
        if (!shared) {
            CreateTextures(false, false);
            CreateTexturePageEntries();
        }
    }
    // Runs last among the frame steps because the bitmaps, entries and collision kind must already
    // be in place.
    BuildCollisionMasks();
    // The copy's nine-slice is its own, with the source's settings.
    if (source.nineSlice) {
        auto* n = new CNineSlice();
        n->CopySettings(*source.nineSlice);
        SetNineSlice(n);
    }
}

// Gives other sources access to the file-local helper. Merging passes size ratios here, while
// Assign uses the helper directly with a scale of 1.
void CSprite_CopyOwnFrames(CSprite* destination, const CSprite& source, float scaleX, float scaleY, const char* failure)
{
    CopyOwnFrames(destination, source, scaleX, scaleY, failure);
}
