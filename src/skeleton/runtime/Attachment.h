// What slots show: the attachment kinds, their creation, copy and disposal,
// and the geometry set up when their atlas region is known. Attachments are
// shared by reference count; the last release disposes them.
#pragma once

#include <cstdint>

struct AtlasRegion;
struct SlotData;

struct Color {
    float r, g, b, a;
};
void Color_Set(Color* color, float r, float g, float b, float a);
// Components below 0 become 0, above 1 become 1; NaN stays.
void Color_Clamp(Color* color);

enum AttachmentType : int32_t {
    ATTACHMENT_REGION,
    ATTACHMENT_BOUNDING_BOX,
    ATTACHMENT_MESH,
    ATTACHMENT_LINKED_MESH,  // a loader request only; linked meshes are meshes
    ATTACHMENT_PATH,
    ATTACHMENT_POINT,
    ATTACHMENT_CLIPPING,
};

struct Attachment;
struct AttachmentOps {
    void (*dispose)(Attachment* self);
    Attachment* (*copy)(const Attachment* self);
};

struct Attachment {
    char* name;
    int32_t type;
    const AttachmentOps* ops;
    int32_t refCount;
};

// Drops one reference; disposes the attachment when none is left.
void Attachment_Release(Attachment* attachment);
Attachment* Attachment_Copy(const Attachment* attachment);

struct VertexAttachment {
    Attachment super;
    int32_t bonesCount;
    int32_t* bones;
    int32_t verticesCount;
    float* vertices;
    int32_t worldVerticesLength;
    VertexAttachment* deformAttachment;
    int32_t id;
};

// Gives `to` its own copies of the bones and vertices of `from`.
void VertexAttachment_CopyTo(const VertexAttachment* from, VertexAttachment* to);

struct RegionAttachment {
    Attachment super;
    char* path;
    float x, y, scaleX, scaleY, rotation, width, height;
    Color color;
    AtlasRegion* rendererObject;
    int32_t regionOffsetX, regionOffsetY, regionWidth, regionHeight, regionOriginalWidth, regionOriginalHeight;
    float offset[8];
    float uvs[8];
};

RegionAttachment* RegionAttachment_Create(const char* name);
void RegionAttachment_UpdateOffset(RegionAttachment* self);
void RegionAttachment_SetUVs(RegionAttachment* self, float u, float v, float u2, float v2, bool rotated);

struct MeshAttachment {
    VertexAttachment super;
    AtlasRegion* rendererObject;
    int32_t regionOffsetX, regionOffsetY, regionWidth, regionHeight, regionOriginalWidth, regionOriginalHeight;
    float regionU, regionV, regionU2, regionV2;
    int32_t regionDegrees;
    char* path;
    float* regionUVs;
    float* uvs;
    int32_t trianglesCount;
    uint16_t* triangles;
    Color color;
    int32_t hullLength;
    MeshAttachment* parentMesh;
    int32_t edgesCount;
    int32_t* edges;
    float width, height;
};

MeshAttachment* MeshAttachment_Create(const char* name);
void MeshAttachment_UpdateUVs(MeshAttachment* self);
void MeshAttachment_SetParentMesh(MeshAttachment* self, MeshAttachment* parent);
MeshAttachment* MeshAttachment_NewLinkedMesh(const MeshAttachment* self);

struct BoundingBoxAttachment {
    VertexAttachment super;
    Color color;
};
BoundingBoxAttachment* BoundingBoxAttachment_Create(const char* name);

struct PathAttachment {
    VertexAttachment super;
    int32_t lengthsLength;
    float* lengths;
    int32_t closed, constantSpeed;
    Color color;
};
PathAttachment* PathAttachment_Create(const char* name);

struct PointAttachment {
    Attachment super;
    float x, y, rotation;
    Color color;
};
PointAttachment* PointAttachment_Create(const char* name);

struct ClippingAttachment {
    VertexAttachment super;
    SlotData* endSlot;
    Color color;
};
ClippingAttachment* ClippingAttachment_Create(const char* name);
