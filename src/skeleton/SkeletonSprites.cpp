// Skeleton sprites for the sprite table: the data file's skeleton block,
// ".json" files, frame counts and the sprite's box from the skeleton.
#include "skeleton/SkeletonSprites.h"

#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonAsync.h"
#include "skeleton/SkeletonRender.h"

#include "draw/Sprite.h"
#include "gfx/TextureLoadManager.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/AttachmentGeometry.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <cmath>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads four bytes as a little-endian number, so the block needs no alignment: 10 01 00 00 in hex
// gives 0x110, or 272. The top byte is made unsigned before the shift, because 0x80 or more moved
// up by 24 bits does not fit a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Prefers the JSON reader's own message and falls back to `error` when there is no asset, no
// reader or no message. It reads through the asset, so Load must call it before freeing that
// asset.
void Fail(const char* name, CSkeletonAsset* asset, const char* error)
{
    std::string text = error;
    if (asset && asset->json && asset->json->error) text = asset->json->error;
    SkeletonAsset_ReportFailure(name, text.c_str());
}

// Versions 0 and 1 keep one page's size in the block and the texts after
// it; 2 and 3 a page count and the records after the texts.
CSkeletonAsset* ReadBlock(CSprite* s, const uint8_t* block, size_t size, const char** error)
{
    *error = "the skeleton block runs past the end of the chunk";
    // The common header is 16 bytes: the version at 0, the JSON length at 8 and the atlas length
    // at 12.
    if (size < 16) return nullptr;
    const uint32_t version = U32(block), json = U32(block + 8), atlas = U32(block + 12);
    if (version > 3) {
        *error = "the skeleton data version is not supported";
        return nullptr;
    }
    // From here on a failure returns an empty asset rather than null. Load finds it incomplete,
    // reports the message set above and frees it.
    auto* asset = new CSkeletonAsset;
    if (version >= 2) {
        if (size < 20) return asset;
        asset->LoadFromMemory(block + 20, size - 20, json, atlas, U32(block + 16), s);
        return asset;
    }
    // The size is tested first because size - 28 would wrap for a shorter block. The lengths are
    // added in 64 bits for the same reason: 0xFFFFFFFF and 2 would give 1 in 32 bits and pass.
    if (size < 28 || uint64_t{json} + atlas > size - 28) return asset;
    // Rebuilds the old layout in the newer order, texts first and then one 12-byte page record
    // made of the two size words and a zero. The buffer dies on return, so pointers into it must
    // not outlive this function.
    std::vector<uint8_t> copy(block + 28, block + 28 + json + atlas);
    const uint32_t record[3] = {U32(block + 20), U32(block + 24), 0};
    copy.insert(copy.end(), reinterpret_cast<const uint8_t*>(record), reinterpret_cast<const uint8_t*>(record) + 12);
    asset->LoadFromMemory(copy.data(), copy.size(), json, atlas, 1, s);
    return asset;
}

// The sprite takes the asset only when it is complete; after a failure `s->skeleton` is left as it
// was.
void Load(CSprite* s, const char* name, const uint8_t* block, size_t size)
{
    const char* error = "";
    CSkeletonAsset* asset = ReadBlock(s, block, size, &error);
    if (asset && asset->Complete()) {
        s->skeleton = asset;
        return;
    }
    Fail(name, asset, error);
    CSkeletonAsset::Free(asset);
}

void FreeSkeleton(CSprite* s)
{
    CSkeletonAsset::Free(s->skeleton);
    s->skeleton = nullptr;
}

// Widens the box by the world points of every region and mesh shown.
bool ComputeBounds(Skeleton* skeleton, float box[4])
{
    // The box starts inside out, so the first point moves each side. With no points it stays that
    // way, and the caller must go by the false result.
    box[0] = box[1] = 2147483648.0f;
    box[2] = box[3] = -2147483648.0f;
    bool any = false;
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        const Slot* slot = skeleton->slots[i];
        const Attachment* a = slot->attachment;
        if (!a || (a->type != ATTACHMENT_REGION && a->type != ATTACHMENT_MESH)) continue;
        int32_t n = 8;
        float* points = Skeleton_ScratchVertices(4);
        if (a->type == ATTACHMENT_REGION) {
            RegionAttachment_ComputeWorldVertices(reinterpret_cast<const RegionAttachment*>(a), slot->bone, points);
        } else {
            const auto* m = reinterpret_cast<const VertexAttachment*>(a);
            n = m->worldVerticesLength;
            points = Skeleton_ScratchVertices(n);
            VertexAttachment_ComputeWorldVertices(m, slot, 0, n, points, 0);
        }
        for (int32_t k = 0; k + 1 < n; k += 2) {
            // Sides are cut towards zero at each step, so x values of -3.6 and 10.7 give -3 and
            // 10. fmin and fmax pass over a NaN operand, so such a coordinate leaves the side
            // unchanged.
            box[0] = std::trunc(std::fmin(box[0], points[k]));
            box[1] = std::trunc(std::fmin(box[1], points[k + 1]));
            box[2] = std::trunc(std::fmax(box[2], points[k]));
            box[3] = std::trunc(std::fmax(box[3], points[k + 1]));
            any = true;
        }
    }
    return any;
}

// The bounds of a fresh skeleton, trying the skins in turn when the
// default shows nothing.
bool SkeletonBoundsOf(const CSkeletonAsset* asset, float box[4])
{
    CSkeletonAnimation s(asset);
    if (!s.skeleton) return false;
    // World points are computed from the bones, so the transforms must be up to date before
    // measuring, and again after each change of skin.
    Skeleton_UpdateWorldTransform(s.skeleton);
    if (ComputeBounds(s.skeleton, box)) return true;
    // The first skin that shows something decides the box. ComputeBounds resets the box on each
    // call, so a failed try leaves nothing behind in the next one.
    for (int32_t i = 0; i < asset->skeletonData->skinsCount; ++i) {
        s.SetSkin(asset->skeletonData->skins[i]->name);
        Skeleton_UpdateWorldTransform(s.skeleton);
        if (ComputeBounds(s.skeleton, box)) return true;
    }
    return false;
}

bool Bounds(const CSprite* sprite, float box[4])
{
    if (!SkeletonBoundsOf(sprite->skeleton, box)) return false;
    // Until a skeleton is drawn the runtime works y-up.
    if (!Bone_yDown) box[1] = -box[1], box[3] = -box[3];
    return true;
}

int32_t FrameCount(const CSprite* sprite)
{
    CSkeletonAnimation s(sprite->skeleton);
    const float frames = s.FrameCount(sprite);
    // Converting NaN or infinity to an integer is undefined, so those count as 0 frames; other
    // values lose their fraction.
    return std::isfinite(frames) ? static_cast<int32_t>(frames) : 0;
}

// The sprite becomes a skeleton sprite of the asset, sized by its bounds.
void Adopt(CSprite* s, CSkeletonAsset* asset)
{
    // Clear comes before the assignments so that whatever it resets cannot undo them.
    s->Clear();
    s->skeleton = asset;
    s->kind = SPRITE_SKELETON;
    s->frameCount = INT32_MAX;
    s->bboxMode = 1;
    s->collisionKind = 0;
    float box[4];
    // Adding 0.5 before the cut rounds to the nearest whole number. Sides at -3 and 10 give a
    // width of 13. Without bounds the size stays as Clear left it.
    if (SkeletonBoundsOf(asset, box)) {
        s->width = static_cast<int32_t>(box[2] - box[0] + 0.5f);
        s->height = static_cast<int32_t>(box[3] - box[1] + 0.5f);
    }
}

// The job keeps the asset once the load has started; else it goes here.
bool StartBackgroundLoad(const char* path, int32_t jobId)
{
    auto* asset = new CSkeletonAsset;
    asset->LoadFromFile(path, jobId);
    // The job is looked up and compared under the manager's lock. A missing job, or one that holds
    // another asset, means this asset has no other owner and must be freed here.
    std::lock_guard<std::recursive_mutex> lock(TextureLoadManager::Lock());
    const SpriteLoadJob* job = TextureLoadManager::FindRequest(jobId);
    if (job && job->skeleton == asset) return true;
    CSkeletonAsset::Free(asset);
    return false;
}

bool LoadFile(CSprite* s, const char* path, int32_t jobId)
{
    // A job number of 0 or more loads in the background. True then means only that the load has
    // started; the sprite is not touched until SetupAsync adopts the asset.
    if (jobId >= 0) return StartBackgroundLoad(path, jobId);
    auto* asset = new CSkeletonAsset;
    asset->LoadFromFile(path, jobId);
    if (!asset->Complete()) {
        CSkeletonAsset::Free(asset);
        return false;
    }
    Adopt(s, asset);
    return true;
}

// Finishes what StartBackgroundLoad began: the job's asset either passes to the sprite or is freed
// here. The bounding box is computed last because it needs the adopted skeleton and size.
bool SetupAsync(CSprite* s, int32_t jobId)
{
    CSkeletonAsset* asset = SkeletonAsync_SetupAtlasTextures(jobId);
    if (!asset || !asset->Complete()) {
        CSkeletonAsset::Free(asset);
        return false;
    }
    Adopt(s, asset);
    s->ComputeBoundingBox();
    return true;
}

void Draw(CSprite* s, float index, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha)
{
    SkeletonAsset_Draw(s->skeleton, index, x, y, xs, ys, angle, colour, alpha, s);
}

void PageTextures(const CSprite* s, std::vector<int32_t>* ids)
{
    ids->clear();
    const Atlas* atlas = s->skeleton ? s->skeleton->atlas : nullptr;
    for (const AtlasPage* page = atlas ? atlas->pages : nullptr; page; page = page->next) {
        const auto* texture = static_cast<const SkeletonPageTexture*>(page->rendererObject);
        // A page without a texture still adds an entry, -1, so that entry n of the list stays page
        // n of the atlas.
        ids->push_back(texture ? texture->TextureId() : -1);
    }
}

}  // namespace

void SkeletonSprites_Install()
{
    SpriteSkeletonHooks& h = Sprite_SkeletonHooks();
    h.load = Load;
    h.free = FreeSkeleton;
    h.loadFile = LoadFile;
    h.setupAsync = SetupAsync;
    h.draw = Draw;
    h.frameCount = FrameCount;
    h.bounds = Bounds;
    h.pageTextures = PageTextures;
}
