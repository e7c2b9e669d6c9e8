/*
 * Turns attachment points into world positions by running them through bone world matrices, which
 * must be up to date beforehand because they are read as they stand. A vertex attachment with a
 * bones array blends several bones for each vertex; one without follows the slot's bone alone. The
 * weighted path tests for deform values once and then runs one of two template instances, so the
 * inner loop carries no such test.
 */
#include "skeleton/runtime/AttachmentGeometry.h"

namespace {

void Unweighted(const VertexAttachment* self, const Slot* slot, int32_t start, int32_t end, float* out,
                int32_t offset)
{
    const Bone* bone = slot->bone;
    // Deform values of an unweighted attachment are positions, not offsets.
    const float* vertices = slot->deformCount > 0 ? slot->deform : self->vertices;
    for (int32_t v = start, w = offset; w < end; v += 2, w += 2) {
        const float vx = vertices[v], vy = vertices[v + 1];
        out[w] = vx * bone->a + vy * bone->b + bone->worldX;
        out[w + 1] = vx * bone->c + vy * bone->d + bone->worldY;
    }
}

// One weighted vertex from bones[v] on: each of its bones' transform of its
// position (moved by the deform offsets when there are any), summed by
// weight; `v`, `b` and `f` advance past its entries.
template <bool kDeformed>
void WeightedVertex(Bone* const* skeletonBones, const int32_t* bones, const float* vertices, const float* deform,
                    int32_t& v, int32_t& b, int32_t& f, float* out)
{
    float wx = 0, wy = 0;
    // The entry starts with its bone count, so end is the index of the next vertex's count and ++v
    // steps past this one first. With v at 0 and a count of 2, the loop visits entries 1 and 2 and
    // leaves v at 3.
    for (const int32_t end = v + 1 + bones[v]; ++v < end; b += 3, f += 2) {
        const Bone* bone = skeletonBones[bones[v]];
        float vx = vertices[b], vy = vertices[b + 1];
        const float weight = vertices[b + 2];
        if constexpr (kDeformed) {
            vx += deform[f];
            vy += deform[f + 1];
        }
        wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
        wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
    }
    out[0] = wx;
    out[1] = wy;
}

template <bool kDeformed>
void WeightedRun(const VertexAttachment* self, const Slot* slot, int32_t v, int32_t skip, int32_t end, float* out,
                 int32_t offset)
{
    Bone* const* skeletonBones = slot->bone->skeleton->bones;
    for (int32_t w = offset, b = skip * 3, f = skip * 2; w < end; w += 2)
        WeightedVertex<kDeformed>(skeletonBones, self->bones, self->vertices, slot->deform, v, b, f, out + w);
}

void Weighted(const VertexAttachment* self, const Slot* slot, int32_t start, int32_t end, float* out,
              int32_t offset)
{
    const int32_t* bones = self->bones;
    int32_t v = 0, skip = 0;
    // Vertices differ in bone count, so the start is found by walking the counts. For bones {2, 5,
    // 7, 1, 3} and start 2, v becomes 3 and skip 2, which puts b at 6 and f at 4: three floats per
    // bone in vertices, two in deform.
    for (int32_t i = 0; i < start; i += 2) {
        const int32_t n = bones[v];
        v += n + 1;
        skip += n;
    }
    if (slot->deformCount != 0)
        WeightedRun<true>(self, slot, v, skip, end, out, offset);
    else
        WeightedRun<false>(self, slot, v, skip, end, out, offset);
}

}  // namespace

void VertexAttachment_ComputeWorldVertices(const VertexAttachment* self, const Slot* slot, int32_t start,
                                           int32_t count, float* out, int32_t offset)
{
    // end is an index into out, not into the vertices, and an odd count is rounded down to whole
    // pairs: offset 4 and count 5 give 8.
    const int32_t end = offset + (count & ~1);
    if (self->bones)
        Weighted(self, slot, start, end, out, offset);
    else
        Unweighted(self, slot, start, end, out, offset);
}

void RegionAttachment_ComputeWorldVertices(const RegionAttachment* self, const Bone* bone, float* out)
{
    // offset holds BL, UL, UR, BR; the corners go out BR, BL, UL, UR.
    static constexpr int32_t kCorners[4] = {3, 0, 1, 2};
    for (int32_t i = 0; i < 4; ++i) {
        const float ox = self->offset[kCorners[i] * 2], oy = self->offset[kCorners[i] * 2 + 1];
        out[i * 2] = ox * bone->a + oy * bone->b + bone->worldX;
        out[i * 2 + 1] = ox * bone->c + oy * bone->d + bone->worldY;
    }
}
