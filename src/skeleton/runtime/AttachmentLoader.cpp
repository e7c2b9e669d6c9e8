/*
 * Creates attachments by type and keeps the text of the last failure as two strings the loader
 * owns. A request passes through the ops table to AtlasCreate, which looks up an atlas region by
 * path for regions and meshes and needs just the name for the other kinds. Region and mesh
 * attachments keep a pointer to the region itself next to copies of its numbers, so the region
 * must stay alive while that pointer is used.
 */
#include "skeleton/runtime/AttachmentLoader.h"

#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonAlloc.h"

#include <string>

namespace {

AtlasRegion* FindRegionOrFail(AtlasAttachmentLoader* self, const char* path)
{
    AtlasRegion* region = Atlas_FindRegion(self->atlas, path);
    if (!region) AttachmentLoader_SetError(&self->super, "Region not found: ", path);
    return region;
}

Attachment* NewRegion(const char* name, AtlasRegion* region)
{
    RegionAttachment* attachment = RegionAttachment_Create(name);
    attachment->rendererObject = region;
    // The flag is set for exactly 90 degrees; 180 or 270 pass as not rotated.
    RegionAttachment_SetUVs(attachment, region->u, region->v, region->u2, region->v2,
                            static_cast<float>(region->degrees) == 90.0f);
    attachment->regionOffsetX = region->offsetX;
    attachment->regionOffsetY = region->offsetY;
    attachment->regionWidth = region->width;
    attachment->regionHeight = region->height;
    attachment->regionOriginalWidth = region->originalWidth;
    attachment->regionOriginalHeight = region->originalHeight;
    return &attachment->super;
}

Attachment* NewMesh(const char* name, AtlasRegion* region)
{
    MeshAttachment* mesh = MeshAttachment_Create(name);
    // This records the region's numbers and, unlike NewRegion, computes no UVs.
    mesh->rendererObject = region;
    mesh->regionU = region->u;
    mesh->regionV = region->v;
    mesh->regionU2 = region->u2;
    mesh->regionV2 = region->v2;
    mesh->regionDegrees = region->degrees;
    mesh->regionOffsetX = region->offsetX;
    mesh->regionOffsetY = region->offsetY;
    mesh->regionWidth = region->width;
    mesh->regionHeight = region->height;
    mesh->regionOriginalWidth = region->originalWidth;
    mesh->regionOriginalHeight = region->originalHeight;
    return &mesh->super.super;
}

Attachment* AtlasCreate(AttachmentLoader* loader, Skin*, int32_t type, const char* name, const char* path)
{
    // The cast relies on super being the first member, so these ops must sit on an
    // AtlasAttachmentLoader.
    auto* self = reinterpret_cast<AtlasAttachmentLoader*>(loader);
    switch (type) {
    case ATTACHMENT_REGION:
    case ATTACHMENT_MESH:
    case ATTACHMENT_LINKED_MESH: {
        // The lookup comes before the attachment is created, so a miss leaves no attachment to
        // release. A linked mesh request yields an ordinary mesh whose parent is not set here.
        AtlasRegion* region = FindRegionOrFail(self, path);
        if (!region) return nullptr;
        return type == ATTACHMENT_REGION ? NewRegion(name, region) : NewMesh(name, region);
    }
    case ATTACHMENT_BOUNDING_BOX: return &BoundingBoxAttachment_Create(name)->super.super;
    case ATTACHMENT_PATH: return &PathAttachment_Create(name)->super.super;
    case ATTACHMENT_POINT: return &PointAttachment_Create(name)->super;
    case ATTACHMENT_CLIPPING: return &ClippingAttachment_Create(name)->super.super;
    default:
        AttachmentLoader_SetError(loader, "Unknown attachment type: ", std::to_string(type).c_str());
        return nullptr;
    }
}

const AttachmentLoaderOps kAtlasLoaderOps = {AtlasCreate, nullptr, AttachmentLoader_Deinit};

void ClearErrors(AttachmentLoader* loader)
{
    Skeleton_Free(loader->error1);
    Skeleton_Free(loader->error2);
    // The pointers go back to null because the next request, error or deinit releases them again;
    // stale ones would be freed twice.
    loader->error1 = loader->error2 = nullptr;
}

}  // namespace

AtlasAttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas)
{
    AtlasAttachmentLoader* loader = SK_NEW(AtlasAttachmentLoader);
    loader->super.ops = &kAtlasLoaderOps;
    loader->atlas = atlas;
    return loader;
}

Attachment* AttachmentLoader_CreateAttachment(AttachmentLoader* loader, Skin* skin, int32_t type, const char* name,
                                              const char* path)
{
    ClearErrors(loader);
    return loader->ops->createAttachment(loader, skin, type, name, path);
}

void AttachmentLoader_SetError(AttachmentLoader* loader, const char* message, const char* detail)
{
    ClearErrors(loader);
    // The texts are copied because detail may be a temporary, as the type number in AtlasCreate
    // is. Neither argument may point to the loader's own error texts, which are already freed at
    // this point.
    loader->error1 = SK_STRDUP(message);
    loader->error2 = SK_STRDUP(detail);
}

void AttachmentLoader_Deinit(AttachmentLoader* loader)
{
    ClearErrors(loader);
}
