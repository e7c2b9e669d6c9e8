// Skins by name and script-made skin objects, setup slots, attachments by
// name, custom attachments from texture areas and sprite frames, and bone
// data and state through ds_maps.
#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonSkin.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "draw/Sprite.h"
#include "ds/DSCore.h"
#include "ds/DSMap.h"
#include "gfx/TextureTable.h"
#include "skeleton/runtime/AttachmentLoader.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/Skeleton.h"
#include "skeleton/runtime/Skin.h"
#include "vm/Conversions.h"
#include "vm/ValueMakers.h"
#include "world/Instance.h"

#include <algorithm>
#include <cmath>

// Release hook for the one-page atlases built below; it deletes the page's texture record when an
// atlas is disposed.
void SkeletonPage_Release(AtlasPage* page);

CSkeletonSkin::CSkeletonSkin(Skin* s) : CScriptObject(0, RV_UNSET, OBJECT_KIND_SKELETON_SKIN), skin(s) {}

// Detaching comes first because it disposes of the owned skin. The object deletes itself, so the
// caller must not touch it afterwards.
void CSkeletonSkin::FreeContents(bool keepSmallMap)
{
    DetachWeakRefs();
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

// Does not detach by itself, so an owned skin is disposed of only if DetachWeakRefs has already
// run.
void CSkeletonSkin::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

void CSkeletonSkin::DetachWeakRefs()
{
    CScriptObject::DetachWeakRefs();
    if (ownsSkin && skin) Skin_Dispose(skin);
    // Cleared so that a second call does not dispose of the same skin again.
    skin = nullptr;
}

void CSkeletonSkin::AddRef()
{
    if (++refCount == 1) GC_AddRoot(this);
}

void CSkeletonSkin::Release()
{
    if (--refCount <= 0) {
        // Holds the count at zero after a surplus release; below zero, the next AddRef would not
        // reach 1 and would not make the object a root.
        refCount = 0;
        GC_RemoveRoot(this);
    }
}

namespace {

constexpr double kPi = 3.1415927f;

// Accepts a missing skeleton or name, so the bone functions need just one null check.
Bone* FindBone(const Skeleton* skeleton, const char* name)
{
    return skeleton && name ? Skeleton_FindBone(skeleton, name) : nullptr;
}

void ClearSlot(Slot* slot)
{
    if (slot->attachment) Slot_SetAttachment(slot, nullptr);
}

}  // namespace

// Restores draw order, colours and attachments from the setup data. Attachments are looked up
// through the skeleton's current skin, so a new skin must be set before this call.
void Skeleton_SetSlotsToSetupPose(Skeleton* skeleton)
{
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) skeleton->drawOrder[i] = skeleton->slots[i];
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        Slot* slot = skeleton->slots[i];
        const SlotData* data = slot->data;
        slot->color = data->color;
        // The dark colour is optional, and it is copied only where both the slot and its data have
        // one.
        if (slot->darkColor && data->darkColor) *slot->darkColor = *data->darkColor;
        Attachment* setup = nullptr;
        if (data->attachmentName && data->index != -1)
            setup = Skeleton_GetAttachmentForSlotIndex(skeleton, data->index, data->attachmentName);
        // A slot with no setup attachment, or one the lookup cannot find, is emptied here.
        Slot_SetAttachment(slot, setup);
    }
}

void CSkeletonAnimation::ReleaseSkinObject()
{
    if (!skinObject) return;
    // The skeleton must let go of the skin before the object is released: the last release removes
    // it from the collector's roots, and its skin can then be disposed of.
    if (skeleton && skeleton->skin) {
        Skeleton_SetSkin(skeleton, nullptr);
        Skeleton_UpdateCache(skeleton);
    }
    skinObject->Release();
    skinObject = nullptr;
}

// A null name asks for the default skin; if the data has none, the current skin stays, apart from
// a script-made one, which is already released by then.
void CSkeletonAnimation::SetSkin(const char* name)
{
    if (!skeleton) return;
    ReleaseSkinObject();
    if (!name) {
        if (!skeletonData->defaultSkin || !skeletonData->defaultSkin->name) return;
        name = skeletonData->defaultSkin->name;
    }
    // Setting the current skin again returns early and leaves the slots as they are.
    if (skeleton->skin && skeleton->skin->name && strcmp(skeleton->skin->name, name) == 0) return;
    // An unknown name keeps the skin in use, but the slots are still reset and the pose marked as
    // stale.
    if (Skin* skin = SkeletonData_FindSkin(skeletonData, name)) Skeleton_SetSkin(skeleton, skin);
    Skeleton_SetSlotsToSetupPose(skeleton);
    dirty = true;
}

void CSkeletonAnimation::SetSkinObject(CSkeletonSkin* object)
{
    // Setting the skin already in use must stop here, before its reference is dropped and taken
    // again.
    if (!skeleton || !object || skeleton->skin == object->skin) return;
    ReleaseSkinObject();
    skinObject = object;
    // The reference keeps the object a collector root for as long as this skeleton uses its skin.
    object->AddRef();
    Skeleton_SetSkin(skeleton, object->skin);
    Skeleton_SetSlotsToSetupPose(skeleton);
    dirty = true;
}

// Copies the named skins into a new one, in the order given. A name that is not found is reported
// and skipped, so the result may hold no attachments. The object starts without references and
// becomes a root only when a skeleton takes it.
CSkeletonSkin* CSkeletonAnimation::CreateSkin(const char* name, const char* const* names, int32_t count)
{
    Skin* skin = Skin_Create(name);
    for (int32_t i = 0; i < count; ++i) {
        const Skin* other = skeletonData ? SkeletonData_FindSkin(skeletonData, names[i]) : nullptr;
        if (other)
            Skin_CopySkin(skin, other);
        else
            g_OutputConsole.Output("Skin %s not found in skeleton\n", names[i]);
    }
    return new CSkeletonSkin(skin);
}

// A null name ends the loop at once and gives -1, like a name that is not there.
int32_t CSkeletonAnimation::FindCustomAttachment(const char* name) const
{
    for (int32_t i = 0; name && i < customCount; ++i)
        if (strcmp(customAttachments[i]->name, name) == 0) return i;
    return -1;
}

void CSkeletonAnimation::SetAttachment(const char* slotName, const char* attachmentName, bool customOnly)
{
    if (!skeleton) {
        g_OutputConsole.Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                               attachmentName ? attachmentName : "", slotName ? slotName : "");
        return;
    }
    if (!skeleton->skin) {
        g_OutputConsole.Output(
            "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
            attachmentName ? attachmentName : "", slotName ? slotName : "");
        return;
    }
    Slot* slot = slotName ? Skeleton_FindSlot(skeleton, slotName) : nullptr;
    if (!slot) return;
    // A null attachment name is a request to empty the slot, not an error.
    if (!attachmentName) return ClearSlot(slot);
    const int32_t index = slot->data ? slot->data->index : -1;
    Attachment* found = nullptr;
    // The current skin is searched first, then the others in data order, then the custom
    // attachments. A custom attachment is therefore hidden by an ordinary one of the same name for
    // this slot, unless customOnly is set.
    if (!customOnly) {
        found = Skin_GetAttachment(skeleton->skin, index, attachmentName);
        for (int32_t i = 0; !found && i < skeletonData->skinsCount; ++i)
            if (skeletonData->skins[i] != skeleton->skin)
                found = Skin_GetAttachment(skeletonData->skins[i], index, attachmentName);
    }
    if (!found) {
        const int32_t custom = FindCustomAttachment(attachmentName);
        if (custom >= 0) found = customAttachments[custom];
    }
    // A name found nowhere leaves the slot showing what it had.
    if (found) {
        Slot_SetAttachment(slot, found);
        dirty = true;
    }
}

// Looks through the skins of the data directly, so unlike SetAttachment it works with no skin set.
// Custom attachments belong to no slot and are matched by name alone.
bool CSkeletonAnimation::AttachmentExists(const char* slotName, const char* name, bool customOnly) const
{
    if (!customOnly && skeleton && skeletonData && name) {
        const Slot* slot = slotName ? Skeleton_FindSlot(skeleton, slotName) : nullptr;
        const int32_t index = slot ? slot->data->index : -1;
        for (int32_t i = 0; i < skeletonData->skinsCount; ++i) {
            for (const SkinBucketNode* n = skeletonData->skins[i]->buckets[Skin_BucketOf(index)]; n; n = n->next) {
                // Several slot indices can share a bucket, so the index is compared as well as the
                // name.
                if (n->entry->slotIndex != index || strcmp(n->entry->name, name) != 0) continue;
                if (n->entry->attachment) return true;
                // The name is settled for this skin once an entry matches; an entry without an
                // attachment sends the search on to the next skin.
                break;
            }
        }
    }
    return FindCustomAttachment(name) >= 0;
}

namespace {

// Builds a minimal atlas by hand, with one page and one region, so that a texture area can go
// through the runtime's normal attachment loader. The caller owns the result.
Atlas* OnePageAtlas(const char* name, const char* pageName, int32_t textureId, float width, float height, float u,
                    float v, float u2, float v2)
{
    Atlas* atlas = Atlas_Create(nullptr, 0, "", nullptr, AtlasPageHooks{nullptr, SkeletonPage_Release});
    AtlasPage* page = AtlasPage_Create(atlas, pageName);
    auto* texture = new SkeletonPageTexture;
    texture->textureId = textureId;
    // The texture belongs to someone else, so disposing of this atlas deletes the record but
    // leaves the texture alone.
    texture->borrowed = true;
    page->rendererObject = texture;
    if (const TexturePage* t = GR_Texture_Get(textureId, true, false, false, false)) {
        page->width = t->width;
        page->height = t->height;
    }
    atlas->pages = page;
    AtlasRegion* region = AtlasRegion_Create();
    // The region gets its own copy of the name, because the caller's string may not live as long
    // as the atlas.
    region->name = SK_STRDUP(name);
    region->width = region->originalWidth = static_cast<int32_t>(width);
    region->height = region->originalHeight = static_cast<int32_t>(height);
    region->u = u, region->v = v, region->u2 = u2, region->v2 = v2;
    region->page = page;
    atlas->regions = region;
    return atlas;
}

}  // namespace

// Adds a region attachment under a name that is unique in this skeleton, or replaces the one that
// has it. Each attachment keeps its own atlas at the same index of the parallel arrays.
void CSkeletonAnimation::CreateCustomAttachment(const char* name, const char* pageName, int32_t textureId,
                                                float width, float height, float u, float v, float u2, float v2,
                                                float x, float y, float scaleX, float scaleY, float rotation,
                                                const Color& colour, bool replace)
{
    // Narrows the id to a signed 16-bit value, so 65535 becomes -1.
    textureId = static_cast<int16_t>(textureId);
    const int32_t old = FindCustomAttachment(name);
    if (old >= 0 && !replace) {
        Error_Raise("Custom attachment with name '%s' already exists", name);
        return;
    }
    Atlas* atlas = OnePageAtlas(name, pageName, textureId, width, height, u, v, u2, v2);
    AtlasAttachmentLoader* loader = AtlasAttachmentLoader_Create(atlas);
    Skin* skin = skeletonData && skeletonData->skinsCount > 0 ? skeletonData->skins[0] : nullptr;
    // The name serves as both attachment name and path, which lets the loader find the region that
    // OnePageAtlas named the same way.
    auto* region = reinterpret_cast<RegionAttachment*>(
        AttachmentLoader_CreateAttachment(&loader->super, skin, ATTACHMENT_REGION, name, name));
    // The loader is needed for this one call only; the atlas stays, because the new attachment
    // refers to its region.
    loader->super.ops->dispose(&loader->super);
    Skeleton_Free(loader);
    if (!region) {
        Atlas_Dispose(atlas);
        return;
    }
    region->width = width, region->height = height;
    region->x = x, region->y = y, region->scaleX = scaleX, region->scaleY = scaleY, region->rotation = rotation;
    region->color = colour;
    // The corner offsets are derived from the size, position, scale and rotation, so this must
    // follow those assignments.
    RegionAttachment_UpdateOffset(region);
    if (old >= 0) {
        // Slots showing the old attachment are moved to the new one before the old is released;
        // otherwise they would point at freed memory.
        for (int32_t i = 0; skeleton && i < skeleton->slotsCount; ++i)
            if (skeleton->slots[i]->attachment == customAttachments[old])
                Slot_SetAttachment(skeleton->slots[i], &region->super);
        Atlas_Dispose(customAtlases[old]);
        Attachment_Release(customAttachments[old]);
        customAttachments[old] = &region->super;
        customAtlases[old] = atlas;
        return;
    }
    // Both arrays grow by one, so that index i still pairs an attachment with its atlas.
    auto** attachments = new Attachment*[customCount + 1];
    auto** atlases = new Atlas*[customCount + 1];
    std::copy(customAttachments, customAttachments + customCount, attachments);
    std::copy(customAtlases, customAtlases + customCount, atlases);
    attachments[customCount] = &region->super;
    atlases[customCount] = atlas;
    delete[] customAttachments;
    delete[] customAtlases;
    customAttachments = attachments;
    customAtlases = atlases;
    ++customCount;
}

// The index must be between 0 and customCount - 1; it is not checked here.
void CSkeletonAnimation::DestroyCustomAttachment(int32_t index)
{
    Attachment* a = customAttachments[index];
    // Slots drop the attachment before it is released, so that none is left holding a dead
    // pointer.
    for (int32_t i = 0; skeleton && i < skeleton->slotsCount; ++i)
        if (skeleton->slots[i]->attachment == a) Slot_SetAttachment(skeleton->slots[i], nullptr);
    Atlas_Dispose(customAtlases[index]);
    Attachment_Release(a);
    // Closes the gap in both arrays: removing index 1 from A, B, C leaves A, C. Indices found
    // earlier for later attachments are no longer valid.
    for (int32_t i = index; i + 1 < customCount; ++i) {
        customAttachments[i] = customAttachments[i + 1];
        customAtlases[i] = customAtlases[i + 1];
    }
    --customCount;
    dirty = true;
}

// Rebuilds each attachment with an atlas of its own, so the two skeletons can release theirs
// independently; only the borrowed texture id is shared. Names must not exist here yet, because
// replacing is off and a duplicate raises an error.
void CSkeletonAnimation::CopyCustomAttachments(const CSkeletonAnimation& source)
{
    for (int32_t i = 0; i < source.customCount; ++i) {
        const Attachment* a = source.customAttachments[i];
        const Atlas* atlas = source.customAtlases[i];
        if (a->type != ATTACHMENT_REGION || !atlas->regions || !atlas->pages) continue;
        const auto* r = reinterpret_cast<const RegionAttachment*>(a);
        const AtlasRegion* region = atlas->regions;
        const auto* texture = static_cast<const SkeletonPageTexture*>(atlas->pages->rendererObject);
        CreateCustomAttachment(a->name, atlas->pages->name, texture ? texture->TextureId() : -1,
                               static_cast<float>(region->width), static_cast<float>(region->height), region->u,
                               region->v, region->u2, region->v2, r->x, r->y, r->scaleX, r->scaleY, r->rotation,
                               r->color, false);
    }
}

void CSkeletonAnimation::CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float x,
                                                    float y, float scaleX, float scaleY, float rotation,
                                                    uint32_t colour, float alpha, bool replace)
{
    if (sprite->tpes.empty() || sprite->frameCount <= 0) {
        g_OutputConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                               sprite->name ? sprite->name : "");
        return;
    }
    // A negative frame counts back from the end.
    const int32_t count = static_cast<int32_t>(sprite->tpes.size());
    // With 4 frames, -1 gives (-1 + 4) % 4 = 3, and 5 gives 1. The inner sum is needed because %
    // keeps the sign of a negative frame.
    const TPE* e = sprite->tpes[((frame % count) + count) % count];
    const TexturePage* t = e ? GR_Texture_Get(e->texturePage, true, false, false, false) : nullptr;
    if (!e || !t) return;
    // Turns page pixels into texture coordinates: with a texel width of 1/256, an x of 64 becomes
    // 0.25.
    const float u = e->x * t->texelWidth, v = e->y * t->texelHeight;
    const float u2 = (e->x + e->w) * t->texelWidth, v2 = (e->y + e->h) * t->texelHeight;
    // Cropping only produces a warning; the attachment is still made, at its trimmed size.
    if (e->w != e->untrimmedWidth || e->h != e->untrimmedHeight)
        g_OutputConsole.Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                               sprite->name ? sprite->name : "");
    Color c{(colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f, alpha};
    Color_Clamp(&c);
    CreateCustomAttachment(name, sprite->name ? sprite->name : "", e->texturePage, e->w, e->h, u, v, u2, v2,
                           x - e->xOffset, y - e->yOffset, scaleX, scaleY, rotation, c, replace);
}

namespace {

void Number(CDSMap* map, const char* key, double value) { map->AddCString(key, value, nullptr); }

// The map's number under the key into *out; nothing when it has no such key.
void ReadNumber(CDSMap* map, const char* key, float* out)
{
    RValue k;
    RValue_InitString(&k, key);
    if (const DSMapEntry* e = map->Find(&k)) *out = static_cast<float>(RValue_ToReal(&e->value));
    // The key's string value was made here, so it is released whether or not an entry was found.
    RValue_Free(&k);
}

// The instance's angle as the rotation of skeleton space into the room.
void RoomFromSkeleton(const CInstance* instance, float x, float y, float* rx, float* ry)
{
    // The same rotation as the renderer uses, so the result matches where the bone is drawn.
    const double r = -static_cast<double>(instance->m_angle) * kPi / 180.0;
    const float sr = static_cast<float>(std::sin(r)), cr = static_cast<float>(std::cos(r));
    *rx = cr * x - sr * y + instance->m_x;
    *ry = sr * x + cr * y + instance->m_y;
}

}  // namespace

// Writes the bone's setup values, not its current pose. An unknown bone or map returns false
// before anything is cleared.
bool CSkeletonAnimation::GetBoneData(const char* boneName, int32_t index) const
{
    const Bone* bone = FindBone(skeleton, boneName);
    if (!bone) return false;
    // Taken before the map is looked up and held until return, so the map stays under the lock
    // while it is filled.
    DSLockGuard lock;
    CDSMap* map = DSMap_Get(index);
    if (!map) return false;
    map->Clear();
    const BoneData* d = bone->data;
    Number(map, "length", d->length);
    Number(map, "x", d->x);
    Number(map, "y", d->y);
    Number(map, "angle", d->rotation);
    Number(map, "xscale", d->scaleX);
    Number(map, "yscale", d->scaleY);
    // A root bone gets an empty parent name here, while GetBoneState leaves the key out.
    map->AddCString("parent", 0, d->parent ? d->parent->name : "");
    return true;
}

// Reports the current pose: local values as they are, and the world position turned into room
// coordinates with the instance's angle and position.
bool CSkeletonAnimation::GetBoneState(const CInstance* instance, const char* boneName, int32_t index) const
{
    const Bone* bone = FindBone(skeleton, boneName);
    if (!bone) return false;
    DSLockGuard lock;
    CDSMap* map = DSMap_Get(index);
    if (!map) return false;
    map->Clear();
    Number(map, "x", bone->x);
    Number(map, "y", bone->y);
    Number(map, "angle", bone->rotation);
    Number(map, "xscale", bone->scaleX);
    Number(map, "yscale", bone->scaleY);
    float wx, wy;
    RoomFromSkeleton(instance, bone->worldX, bone->worldY, &wx, &wy);
    Number(map, "worldX", wx);
    Number(map, "worldY", wy);
    // The pairs a, c and b, d are the bone's x and y axes in skeleton space. Their directions give
    // the two angles in degrees, and the instance's angle is then subtracted.
    Number(map, "worldAngleX", std::atan2(bone->c, bone->a) * 57.295776f - instance->m_angle);
    Number(map, "worldAngleY", std::atan2(bone->d, bone->b) * 57.295776f - instance->m_angle);
    // The length of an axis is its scale: a = 3 and c = 4 give 5.
    Number(map, "worldScaleX", std::sqrt(bone->a * bone->a + bone->c * bone->c));
    Number(map, "worldScaleY", std::sqrt(bone->b * bone->b + bone->d * bone->d));
    Number(map, "appliedAngle", bone->appliedRotation);
    if (bone->parent) map->AddCString("parent", 0, bone->parent->data->name);
    return true;
}

// Applies the keys present in the map and leaves the other values alone. The position can come
// from either worldX and worldY or x and y, and a changed world position wins. Only local values
// are written; the bone's world fields stay as they were.
bool CSkeletonAnimation::SetBoneState(const CInstance* instance, const char* boneName, int32_t index)
{
    Bone* bone = FindBone(skeleton, boneName);
    if (!bone) return false;
    DSLockGuard lock;
    CDSMap* map = DSMap_Get(index);
    if (!map) return false;
    ReadNumber(map, "angle", &bone->rotation);
    ReadNumber(map, "xscale", &bone->scaleX);
    ReadNumber(map, "yscale", &bone->scaleY);
    float X, Y;
    // Starting from the present room position means that a missing worldX or worldY counts as
    // unchanged.
    RoomFromSkeleton(instance, bone->worldX, bone->worldY, &X, &Y);
    ReadNumber(map, "worldX", &X);
    ReadNumber(map, "worldY", &Y);
    // The angle has the opposite sign to RoomFromSkeleton, so this undoes its rotation once the
    // instance's position is subtracted.
    const double q = static_cast<double>(instance->m_angle) * kPi / 180.0;
    const float dx = X - instance->m_x, dy = Y - instance->m_y;
    const float lx = static_cast<float>(std::cos(q)) * dx - static_cast<float>(std::sin(q)) * dy;
    const float ly = static_cast<float>(std::sin(q)) * dx + static_cast<float>(std::cos(q)) * dy;
    // A map filled by GetBoneState holds both kinds of position, so a world position within 0.01
    // of the present one counts as unedited and x and y are used. The margin absorbs the rounding
    // of turning to room space and back.
    if (std::fabs(lx - bone->worldX) < 0.01f && std::fabs(ly - bone->worldY) < 0.01f) {
        ReadNumber(map, "x", &bone->x);
        ReadNumber(map, "y", &bone->y);
        return true;
    }
    const Bone* p = bone->parent ? bone->parent : bone;
    // The inverse of the determinant, used to invert the 2 by 2 matrix in the next steps.
    const float k = 1 / (p->a * p->d - p->b * p->c);
    const float px = lx - p->worldX, py = ly - p->worldY;
    // Turns the offset into the local space of p. If p is at (10, 0) with a = d = 2 and b = c = 0,
    // a target of (30, 0) gives k = 0.25 and x = 20 * 2 * 0.25 = 10.
    bone->x = px * p->d * k - py * p->b * k;
    bone->y = py * p->a * k - px * p->c * k;
    return true;
}
