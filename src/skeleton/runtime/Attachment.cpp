/*
 * Creates, copies and frees the attachment kinds, and works out where regions and meshes lie on
 * their texture page. Each kind begins with a common head that points to a table of two functions,
 * so release and copy work on any attachment without knowing its kind. Copies own their arrays,
 * except linked meshes, which borrow their parent's geometry and own just their name, path and
 * texture coordinates.
 */
#include "skeleton/runtime/Attachment.h"

#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonAlloc.h"

#include <atomic>
#include <cmath>

namespace {

// Vertex attachments are made on loading threads too.
std::atomic<int32_t> g_nextVertexAttachmentId{0};

// Gives the copy its own array; a null source or a count of 0 or less gives null. The bytes are
// copied as they are, so T must be a plain type.
template <class T>
T* CopyOf(const T* from, int32_t count)
{
    if (!from || count <= 0) return nullptr;
    T* to = SK_NEW_ARRAY(T, count);
    memcpy(to, from, sizeof(T) * static_cast<size_t>(count));
    return to;
}

// The cast needs the Attachment head to be the first thing in T, directly or through
// VertexAttachment. A new kind must keep that layout.
template <class T>
T* NewAttachment(const char* name, AttachmentType type, const AttachmentOps* ops)
{
    T* attachment = SK_NEW(T);
    auto* head = reinterpret_cast<Attachment*>(attachment);
    head->name = SK_STRDUP(name);
    head->type = type;
    head->ops = ops;
    return attachment;
}

template <class T>
T* NewVertexAttachment(const char* name, AttachmentType type, const AttachmentOps* ops)
{
    T* attachment = NewAttachment<T>(name, type, ops);
    auto* vertex = reinterpret_cast<VertexAttachment*>(attachment);
    // The atomic increment gives each attachment its own id even when several threads create them.
    // Copies come through here too, so they get new ids.
    vertex->id = g_nextVertexAttachmentId++;
    // Points to itself until MeshAttachment_NewLinkedMesh replaces it with that of its source.
    vertex->deformAttachment = vertex;
    return attachment;
}

// Frees what the head owns but not the struct, which the caller frees last because it holds the
// pointers.
void FreeHead(Attachment* self)
{
    Skeleton_Free(self->name);
}

void FreeVertices(VertexAttachment* self)
{
    Skeleton_Free(self->bones);
    Skeleton_Free(self->vertices);
}

void DisposeRegion(Attachment* self)
{
    Skeleton_Free(reinterpret_cast<RegionAttachment*>(self)->path);
    FreeHead(self);
    Skeleton_Free(self);
}

void DisposeVertexKind(Attachment* self)
{
    // Bounding boxes, paths and clippings share this function, and the type is checked because the
    // cast to a path is valid for paths alone.
    if (self->type == ATTACHMENT_PATH) Skeleton_Free(reinterpret_cast<PathAttachment*>(self)->lengths);
    FreeVertices(reinterpret_cast<VertexAttachment*>(self));
    FreeHead(self);
    Skeleton_Free(self);
}

void DisposePoint(Attachment* self)
{
    FreeHead(self);
    Skeleton_Free(self);
}

// A linked mesh frees only what it owns; the geometry is its parent's.
void DisposeMesh(Attachment* self)
{
    auto* mesh = reinterpret_cast<MeshAttachment*>(self);
    Skeleton_Free(mesh->path);
    // Freed for linked meshes too: MeshAttachment_UpdateUVs allocates these coordinates for each
    // mesh separately.
    Skeleton_Free(mesh->uvs);
    // A linked mesh holds plain pointers to these arrays and takes no reference, so the parent has
    // to stay alive as long as a linked mesh is in use.
    if (!mesh->parentMesh) {
        FreeVertices(&mesh->super);
        Skeleton_Free(mesh->regionUVs);
        Skeleton_Free(mesh->triangles);
        Skeleton_Free(mesh->edges);
    }
    FreeHead(self);
    Skeleton_Free(self);
}

Attachment* CopyRegion(const Attachment* self)
{
    const auto* from = reinterpret_cast<const RegionAttachment*>(self);
    RegionAttachment* to = RegionAttachment_Create(self->name);
    // The struct assignment below overwrites the copy's head with the source's. The new name is
    // saved here and put back afterwards; otherwise both would hold one name and free it twice.
    char* name = to->super.name;
    const AttachmentOps* ops = to->super.ops;
    *to = *from;
    // The source's count of holders must not carry over, so the copy starts again at 0.
    to->super = {name, ATTACHMENT_REGION, ops, 0};
    // Replaces the source's pointer, brought in by the assignment, with a separate string.
    to->path = SK_STRDUP(from->path);
    return &to->super;
}

Attachment* CopyBoundingBox(const Attachment* self)
{
    BoundingBoxAttachment* to = BoundingBoxAttachment_Create(self->name);
    // Copies the geometry and leaves the id and deform link the new attachment got at creation.
    VertexAttachment_CopyTo(reinterpret_cast<const VertexAttachment*>(self), &to->super);
    return &to->super.super;
}

Attachment* CopyPath(const Attachment* self)
{
    const auto* from = reinterpret_cast<const PathAttachment*>(self);
    PathAttachment* to = PathAttachment_Create(self->name);
    VertexAttachment_CopyTo(&from->super, &to->super);
    to->lengthsLength = from->lengthsLength;
    to->lengths = CopyOf(from->lengths, from->lengthsLength);
    to->closed = from->closed;
    to->constantSpeed = from->constantSpeed;
    return &to->super.super;
}

Attachment* CopyPoint(const Attachment* self)
{
    const auto* from = reinterpret_cast<const PointAttachment*>(self);
    PointAttachment* to = PointAttachment_Create(self->name);
    to->x = from->x;
    to->y = from->y;
    to->rotation = from->rotation;
    to->color = from->color;
    return &to->super;
}

Attachment* CopyClipping(const Attachment* self)
{
    const auto* from = reinterpret_cast<const ClippingAttachment*>(self);
    ClippingAttachment* to = ClippingAttachment_Create(self->name);
    VertexAttachment_CopyTo(&from->super, &to->super);
    // The pointer itself is copied, so both attachments name the same end slot.
    to->endSlot = from->endSlot;
    return &to->super.super;
}

// Region fields, path and colour: what every copy of a mesh takes over.
void CopyMeshRegion(const MeshAttachment* from, MeshAttachment* to)
{
    // The renderer object is shared by pointer, and disposing a mesh does not free it.
    to->rendererObject = from->rendererObject;
    to->regionU = from->regionU;
    to->regionV = from->regionV;
    to->regionU2 = from->regionU2;
    to->regionV2 = from->regionV2;
    to->regionDegrees = from->regionDegrees;
    to->regionOffsetX = from->regionOffsetX;
    to->regionOffsetY = from->regionOffsetY;
    to->regionWidth = from->regionWidth;
    to->regionHeight = from->regionHeight;
    to->regionOriginalWidth = from->regionOriginalWidth;
    to->regionOriginalHeight = from->regionOriginalHeight;
    to->path = SK_STRDUP(from->path);
    to->color = from->color;
}

Attachment* CopyMesh(const Attachment* self)
{
    const auto* from = reinterpret_cast<const MeshAttachment*>(self);
    // Copying a linked mesh gives another mesh linked to the same parent; one without a parent
    // gets its geometry duplicated below.
    if (from->parentMesh) return &MeshAttachment_NewLinkedMesh(from)->super.super;
    MeshAttachment* to = MeshAttachment_Create(self->name);
    CopyMeshRegion(from, to);
    VertexAttachment_CopyTo(&from->super, &to->super);
    // Both coordinate arrays hold worldVerticesLength floats, an x and a y for each vertex, and no
    // count of their own.
    to->regionUVs = CopyOf(from->regionUVs, from->super.worldVerticesLength);
    to->uvs = CopyOf(from->uvs, from->super.worldVerticesLength);
    to->trianglesCount = from->trianglesCount;
    to->triangles = CopyOf(from->triangles, from->trianglesCount);
    to->hullLength = from->hullLength;
    to->edgesCount = from->edgesCount;
    to->edges = CopyOf(from->edges, from->edgesCount);
    to->width = from->width;
    to->height = from->height;
    return &to->super.super;
}

// Each table lists dispose, then copy, and is shared by all attachments of its kind. The two must
// agree on ownership: whatever dispose frees, copy has to duplicate.
const AttachmentOps kRegionOps = {DisposeRegion, CopyRegion};
const AttachmentOps kBoundingBoxOps = {DisposeVertexKind, CopyBoundingBox};
const AttachmentOps kMeshOps = {DisposeMesh, CopyMesh};
const AttachmentOps kPathOps = {DisposeVertexKind, CopyPath};
const AttachmentOps kPointOps = {DisposePoint, CopyPoint};
const AttachmentOps kClippingOps = {DisposeVertexKind, CopyClipping};

float Ratio(float a, float b)
{
    // A zero divisor gives 0, so a region with no extent never puts infinities into mesh
    // coordinates.
    return b != 0 ? a / b : 0.0f;
}

}  // namespace

void Color_Set(Color* color, float r, float g, float b, float a)
{
    *color = {r, g, b, a};
}

void Color_Clamp(Color* color)
{
    // Limits each channel in place: 1.5 becomes 1 and -0.2 becomes 0.
    for (float* c : {&color->r, &color->g, &color->b, &color->a}) {
        if (*c < 0) *c = 0;
        else if (*c > 1) *c = 1;
    }
}

void Attachment_Release(Attachment* attachment)
{
    // Frees the attachment when its last holder lets go. A count already at 0 drops to -1 and
    // frees too, so a new attachment that nobody has taken can be released directly.
    if (attachment && --attachment->refCount < 1) attachment->ops->dispose(attachment);
}

Attachment* Attachment_Copy(const Attachment* attachment)
{
    return attachment->ops->copy(attachment);
}

// Meant for a newly made `to`: the arrays it already has are overwritten, not freed. The id and
// deform link are left alone.
void VertexAttachment_CopyTo(const VertexAttachment* from, VertexAttachment* to)
{
    to->bonesCount = from->bonesCount;
    to->bones = CopyOf(from->bones, from->bonesCount);
    to->verticesCount = from->verticesCount;
    to->vertices = CopyOf(from->vertices, from->verticesCount);
    to->worldVerticesLength = from->worldVerticesLength;
}

RegionAttachment* RegionAttachment_Create(const char* name)
{
    auto* self = NewAttachment<RegionAttachment>(name, ATTACHMENT_REGION, &kRegionOps);
    // Set to 1 because a scale of 0 would collapse the corners into one point.
    self->scaleX = self->scaleY = 1;
    Color_Set(&self->color, 1, 1, 1, 1);
    return self;
}

// Works out the four corners from size, scale, rotation, position and region fields, so call it
// again after changing one of them. The original sizes must not be 0, as they are divisors.
void RegionAttachment_UpdateOffset(RegionAttachment* self)
{
    const float regionScaleX = self->width / static_cast<float>(self->regionOriginalWidth) * self->scaleX;
    const float regionScaleY = self->height / static_cast<float>(self->regionOriginalHeight) * self->scaleY;
    // The box is centred on the origin, then moved in by the trimmed margin. With width 100,
    // original width 50, offset 5, region width 40 and scale 1, the region scale is 2, localX is
    // -50 + 10 = -40 and localX2 is -40 + 80 = 40.
    const float localX = -self->width / 2 * self->scaleX + static_cast<float>(self->regionOffsetX) * regionScaleX;
    const float localY = -self->height / 2 * self->scaleY + static_cast<float>(self->regionOffsetY) * regionScaleY;
    const float localX2 = localX + static_cast<float>(self->regionWidth) * regionScaleX;
    const float localY2 = localY + static_cast<float>(self->regionHeight) * regionScaleY;
    const float radians = self->rotation * static_cast<float>(M_PI) / 180.0f;
    const float cosine = cosf(radians), sine = sinf(radians);
    const float corners[8] = {localX, localY, localX, localY2, localX2, localY2, localX2, localY};
    for (int i = 0; i < 8; i += 2) {
        const float px = corners[i], py = corners[i + 1];
        // Rotates about the origin first and moves by x and y second; the other order would swing
        // the position around as well.
        self->offset[i] = px * cosine - py * sine + self->x;
        self->offset[i + 1] = px * sine + py * cosine + self->y;
    }
}

void RegionAttachment_SetUVs(RegionAttachment* self, float u, float v, float u2, float v2, bool rotated)
{
    const float straight[8] = {u2, v2, u, v2, u, v, u2, v};
    // The same four pairs moved on by one corner: (u2, v2) is first in `straight` and second here.
    const float turned[8] = {u2, v, u2, v2, u, v2, u, v};
    memcpy(self->uvs, rotated ? turned : straight, sizeof self->uvs);
}

MeshAttachment* MeshAttachment_Create(const char* name)
{
    auto* self = NewVertexAttachment<MeshAttachment>(name, ATTACHMENT_MESH, &kMeshOps);
    Color_Set(&self->color, 1, 1, 1, 1);
    return self;
}

// Maps coordinates given as fractions of the untrimmed image to page coordinates. Call it after
// the region fields or the vertex count change.
void MeshAttachment_UpdateUVs(MeshAttachment* self)
{
    const int32_t length = self->super.worldVerticesLength;
    // The array is made anew because the length may have changed; pointers to the old one are no
    // longer valid.
    Skeleton_Free(self->uvs);
    self->uvs = SK_NEW_ARRAY(float, length > 0 ? length : 0);
    if (!self->regionUVs) return;
    const float u = self->regionU, v = self->regionV;
    const auto w = static_cast<float>(self->regionWidth), h = static_cast<float>(self->regionHeight);
    const auto ow = static_cast<float>(self->regionOriginalWidth), oh = static_cast<float>(self->regionOriginalHeight);
    const auto ox = static_cast<float>(self->regionOffsetX), oy = static_cast<float>(self->regionOffsetY);
    const float* r = self->regionUVs;
    float* uvs = self->uvs;
    const int32_t degrees = self->regionDegrees;
    // Texture size in pixels per unit of page coordinates; a flat region
    // gives coordinates of 0 rather than infinities.
    const float tw = degrees == 90 ? Ratio(h, self->regionU2 - u) : Ratio(w, self->regionU2 - u);
    // At 90 degrees the region's height runs along u and its width along v, so the two swap.
    // Unturned, a width of 30 between u 0.1 and 0.4 gives tw = 100, the page width.
    const float th = degrees == 90 ? Ratio(w, self->regionV2 - v) : Ratio(h, self->regionV2 - v);
    // Stepping by pairs and testing i + 1 keeps an odd length from writing past the end.
    for (int32_t i = 0; i + 1 < length; i += 2) {
        if (degrees == 90) {
            // At 90 degrees the image's vertical fraction drives u, and its reversed horizontal
            // fraction drives v.
            uvs[i] = u - Ratio(oh - oy - h, tw) + Ratio(r[i + 1] * oh, tw);
            uvs[i + 1] = v - Ratio(ow - ox - w, th) + Ratio((1 - r[i]) * ow, th);
        } else if (degrees == 180) {
            // At 180 degrees both axes run backwards, so each fraction is taken from 1.
            uvs[i] = u - Ratio(ow - ox - w, tw) + Ratio((1 - r[i]) * ow, tw);
            uvs[i + 1] = v - Ratio(oy, th) + Ratio((1 - r[i + 1]) * oh, th);
        } else if (degrees == 270) {
            // At 270 degrees the axes swap as at 90, but here the vertical fraction is the
            // reversed one.
            uvs[i] = u - Ratio(oy, tw) + Ratio((1 - r[i + 1]) * oh, tw);
            uvs[i + 1] = v - Ratio(ox, th) + Ratio(r[i] * ow, th);
        } else {
            // Steps back over the trimmed left margin to the image's edge, then forward by the
            // fraction. With u 0.1, ox 5, ow 40 and tw 100, a fraction of 0.5 gives 0.1 - 0.05 +
            // 0.2 = 0.25.
            uvs[i] = u - Ratio(ox, tw) + Ratio(r[i] * ow, tw);
            // The vertical offset is measured from the bottom, so the margin at the top is oh - oy
            // - h.
            uvs[i + 1] = v - Ratio(oh - oy - h, th) + Ratio(r[i + 1] * oh, th);
        }
    }
}

void MeshAttachment_SetParentMesh(MeshAttachment* self, MeshAttachment* parent)
{
    self->parentMesh = parent;
    if (!parent) return;
    // Pointers are taken over, not copied. `self` should own no geometry yet, as what it had is
    // overwritten without being freed.
    self->super.bonesCount = parent->super.bonesCount;
    self->super.bones = parent->super.bones;
    self->super.verticesCount = parent->super.verticesCount;
    self->super.vertices = parent->super.vertices;
    self->super.worldVerticesLength = parent->super.worldVerticesLength;
    self->regionUVs = parent->regionUVs;
    self->trianglesCount = parent->trianglesCount;
    self->triangles = parent->triangles;
    self->hullLength = parent->hullLength;
    self->edgesCount = parent->edgesCount;
    self->edges = parent->edges;
    self->width = parent->width;
    self->height = parent->height;
}

MeshAttachment* MeshAttachment_NewLinkedMesh(const MeshAttachment* self)
{
    MeshAttachment* copy = MeshAttachment_Create(self->super.super.name);
    CopyMeshRegion(self, copy);
    copy->super.deformAttachment = self->super.deformAttachment;
    // A mesh linked to a linked mesh gets the original parent, so links never form a chain and the
    // parent owns the arrays. The cast is needed because the field is not const; the parent is
    // only read.
    MeshAttachment_SetParentMesh(copy, self->parentMesh ? self->parentMesh : const_cast<MeshAttachment*>(self));
    // Must come last: it needs the region fields copied above and the vertex length and regionUVs
    // taken from the parent.
    MeshAttachment_UpdateUVs(copy);
    return copy;
}

BoundingBoxAttachment* BoundingBoxAttachment_Create(const char* name)
{
    // Geometry is left for the caller to fill in; disposal frees those arrays with Skeleton_Free,
    // so they must come from the matching allocator.
    return NewVertexAttachment<BoundingBoxAttachment>(name, ATTACHMENT_BOUNDING_BOX, &kBoundingBoxOps);
}

PathAttachment* PathAttachment_Create(const char* name)
{
    return NewVertexAttachment<PathAttachment>(name, ATTACHMENT_PATH, &kPathOps);
}

PointAttachment* PointAttachment_Create(const char* name)
{
    // Points have no vertices, so they skip the vertex setup and use up no id.
    return NewAttachment<PointAttachment>(name, ATTACHMENT_POINT, &kPointOps);
}

ClippingAttachment* ClippingAttachment_Create(const char* name)
{
    return NewVertexAttachment<ClippingAttachment>(name, ATTACHMENT_CLIPPING, &kClippingOps);
}
