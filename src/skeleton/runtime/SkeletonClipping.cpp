/*
 * Clips triangle lists and their texture coordinates against the polygon of one clipping
 * attachment at a time. ClipStart computes the polygon's world vertices and turns them into
 * clockwise convex pieces that end with their first vertex again. ClipTriangles then tests its
 * triangles against those pieces and rebuilds the clipped arrays, which have to be used before
 * ClipEnd empties them. Clip depends on the winding to tell inside from outside and on the
 * repeated vertex to walk the closing edge.
 */
#include "skeleton/runtime/SkeletonClipping.h"

#include "skeleton/runtime/AttachmentGeometry.h"

#include <cmath>

SkeletonClipping* SkeletonClipping_Create()
{
    SkeletonClipping* c = SK_NEW(SkeletonClipping);
    c->triangulator = Triangulator_Create();
    c->clippingPolygon = SkeletonArray_Create<float>(128);
    c->clipOutput = SkeletonArray_Create<float>(128);
    c->clippedVertices = SkeletonArray_Create<float>(128);
    c->clippedUVs = SkeletonArray_Create<float>(128);
    c->clippedTriangles = SkeletonArray_Create<uint16_t>(128);
    c->scratch = SkeletonArray_Create<float>(128);
    return c;
}

void SkeletonClipping_Dispose(SkeletonClipping* c)
{
    if (!c) return;
    Triangulator_Dispose(c->triangulator);
    SkeletonArray_Dispose(c->clippingPolygon);
    SkeletonArray_Dispose(c->clipOutput);
    SkeletonArray_Dispose(c->clippedVertices);
    SkeletonArray_Dispose(c->clippedUVs);
    SkeletonArray_Dispose(c->clippedTriangles);
    SkeletonArray_Dispose(c->scratch);
    Skeleton_Free(c);
}

void SkeletonClipping_MakeClockwise(FloatArray* polygon)
{
    float* v = polygon->items;
    const int32_t n = polygon->size;
    if (n < 4) return;
    // Twice the signed area by the shoelace sum, starting with the edge from the last vertex to
    // the first. With y up, (0,0), (1,0), (1,1) sums to 1, so it is counter-clockwise and gets
    // reversed.
    float area = v[n - 2] * v[1] - v[0] * v[n - 1];
    for (int32_t i = 0; i < n - 3; i += 2) area += v[i] * v[i + 3] - v[i + 2] * v[i + 1];
    if (area < 0) return;
    // Swaps whole x, y pairs from both ends: with 8 floats, pair 0 trades with 6 and pair 2 with
    // 4.
    for (int32_t i = 0, last = n - 2; i < n / 2; i += 2) {
        const float x = v[i], y = v[i + 1];
        const int32_t other = last - i;
        v[i] = v[other];
        v[i + 1] = v[other + 1];
        v[other] = x;
        v[other + 1] = y;
    }
}

int32_t SkeletonClipping_ClipStart(SkeletonClipping* c, const Slot* slot, ClippingAttachment* clip)
{
    // A second start is refused, and the running clip stays in force until ClipEnd.
    if (c->clipAttachment) return 0;
    c->clipAttachment = clip;
    const int32_t n = clip->super.worldVerticesLength;
    SkeletonArray_SetSize(c->clippingPolygon, n);
    VertexAttachment_ComputeWorldVertices(&clip->super, slot, 0, n, c->clippingPolygon->items, 0);
    SkeletonClipping_MakeClockwise(c->clippingPolygon);
    c->clippingPolygons = Triangulator_Decompose(c->triangulator, c->clippingPolygon,
                                                 Triangulator_Triangulate(c->triangulator, c->clippingPolygon));
    for (int32_t i = 0; i < c->clippingPolygons->size; ++i) {
        // Clip reads edges as consecutive pairs, so closing a three-corner piece takes it from 6
        // floats to 8.
        FloatArray* piece = c->clippingPolygons->items[i];
        SkeletonClipping_MakeClockwise(piece);
        SkeletonArray_Add(piece, piece->items[0]);
        SkeletonArray_Add(piece, piece->items[1]);
    }
    return c->clippingPolygons->size;
}

void SkeletonClipping_ClipEnd(SkeletonClipping* c)
{
    if (!c->clipAttachment) return;
    c->clipAttachment = nullptr;
    c->clippingPolygons = nullptr;
    c->clippedVertices->size = 0;
    c->clippedUVs->size = 0;
    c->clippedTriangles->size = 0;
    c->clippingPolygon->size = 0;
}

bool SkeletonClipping_IsClipping(const SkeletonClipping* c) { return c && c->clipAttachment; }

namespace {

void Add2(FloatArray* a, float x, float y)
{
    SkeletonArray_Add(a, x);
    SkeletonArray_Add(a, y);
}

// One triangle against one closed convex piece into clipOutput; whether it
// was cut (an empty output: wholly outside).
bool Clip(SkeletonClipping* c, const float t[6], const FloatArray* piece)
{
    // The buffers swap after every edge but the last, so the starting pair is picked to make the
    // final output land in clipOutput. A closed triangle has 8 floats and 3 edges: two swaps,
    // starting on clipOutput. A closed quad has 10 floats and three swaps, starting on scratch.
    FloatArray* input = piece->size % 4 >= 2 ? c->clipOutput : c->scratch;
    FloatArray* output = input == c->clipOutput ? c->scratch : c->clipOutput;
    input->size = 0;
    Add2(input, t[0], t[1]);
    Add2(input, t[2], t[3]);
    Add2(input, t[4], t[5]);
    Add2(input, t[0], t[1]);
    output->size = 0;
    bool clipped = false;
    const float* p = piece->items;
    const int32_t last = piece->size - 4;
    for (int32_t i = 0;; i += 2) {
        const float ex = p[i], ey = p[i + 1], ex2 = p[i + 2], ey2 = p[i + 3];
        const float dx = ex - ex2, dy = ey - ey2;
        const float* in = input->items;
        for (int32_t ii = 0; ii + 3 < input->size; ii += 2) {
            const float ix = in[ii], iy = in[ii + 1], ix2 = in[ii + 2], iy2 = in[ii + 3];
            // Inside is strictly right of the clockwise edge, and a vertex on the edge counts as
            // outside. For the edge (0,0) to (0,1) the test comes down to x > 0.
            const bool side2 = dx * (iy2 - ey2) - dy * (ix2 - ex2) > 0;
            const bool side1 = dx * (iy - ey2) - dy * (ix - ex2) > 0;
            // A segment adds its end vertex, not its start, which the segment before it has
            // already handled.
            if (side1 && side2) {
                Add2(output, ix2, iy2);
                continue;
            }
            clipped = true;
            if (side1 == side2) continue;
            const float c0 = iy2 - iy, c2 = ix2 - ix;
            // Crosses the segment with the line of the clip edge, ua being the position along that
            // edge. From (-1,0.5) to (1,0.5) against (0,0) to (0,1), s is -2, ua is 0.5 and the
            // point is (0,0.5).
            const float s = c0 * (ex2 - ex) - c2 * (ey2 - ey);
            if (std::fabs(s) > 0.000001f) {
                const float ua = (c2 * (ey - iy) - c0 * (ex - ix)) / s;
                Add2(output, ex + (ex2 - ex) * ua, ey + (ey2 - ey) * ua);
            } else {
                // Nearly parallel lines would divide by almost zero, so the edge's start stands in
                // for the crossing.
                Add2(output, ex, ey);
            }
            if (side2) Add2(output, ix2, iy2);
        }
        if (output->size == 0) {
            // clipOutput may be the input buffer of this pass, so it is cleared by name to report
            // an empty result.
            c->clipOutput->size = 0;
            return true;
        }
        // Closes the outline for the next pass; the repeat is dropped again after the last one.
        Add2(output, output->items[0], output->items[1]);
        if (i == last) break;
        FloatArray* swap = output;
        output = input;
        input = swap;
        output->size = 0;
    }
    if (output != c->clipOutput) {
        SkeletonArray_SetSize(c->clipOutput, output->size - 2);
        for (int32_t i = 0; i < output->size - 2; ++i) c->clipOutput->items[i] = output->items[i];
    } else {
        c->clipOutput->size -= 2;
    }
    return clipped;
}

void AppendCut(SkeletonClipping* c, const float t[6], const float uv[6], uint16_t* index)
{
    const int32_t n = c->clipOutput->size >> 1;
    const float* o = c->clipOutput->items;
    // Barycentric terms relative to corner 2. At corner 0, a comes out as 1 and b and w as 0,
    // which gives back that corner's own coordinates.
    const float d0 = t[3] - t[5], d1 = t[4] - t[2], d2 = t[0] - t[4], d4 = t[5] - t[1];
    const float d = 1 / (d0 * d2 + d1 * (t[1] - t[5]));
    const int32_t s = c->clippedVertices->size;
    SkeletonArray_SetSize(c->clippedVertices, s + n * 2);
    SkeletonArray_SetSize(c->clippedUVs, s + n * 2);
    for (int32_t k = 0; k < n; ++k) {
        const float x = o[k * 2], y = o[k * 2 + 1];
        c->clippedVertices->items[s + k * 2] = x;
        c->clippedVertices->items[s + k * 2 + 1] = y;
        const float c0 = x - t[4], c1 = y - t[5];
        const float a = (d0 * c0 + d1 * c1) * d, b = (d4 * c0 + d2 * c1) * d, w = 1 - a - b;
        c->clippedUVs->items[s + k * 2] = uv[0] * a + uv[2] * b + uv[4] * w;
        c->clippedUVs->items[s + k * 2 + 1] = uv[1] * a + uv[3] * b + uv[5] * w;
    }
    // The cut outline is convex, so a fan from its first vertex covers it: four points give
    // (0,1,2) and (0,2,3), shifted by the running index.
    for (int32_t j = 1; j + 1 < n; ++j) {
        SkeletonArray_Add(c->clippedTriangles, *index);
        SkeletonArray_Add(c->clippedTriangles, static_cast<uint16_t>(*index + j));
        SkeletonArray_Add(c->clippedTriangles, static_cast<uint16_t>(*index + j + 1));
    }
    *index = static_cast<uint16_t>(*index + n);
}

void AppendWhole(SkeletonClipping* c, const float t[6], const float uv[6], uint16_t* index)
{
    for (int k = 0; k < 3; ++k) {
        Add2(c->clippedVertices, t[k * 2], t[k * 2 + 1]);
        Add2(c->clippedUVs, uv[k * 2], uv[k * 2 + 1]);
        SkeletonArray_Add(c->clippedTriangles, static_cast<uint16_t>(*index + k));
    }
    *index = static_cast<uint16_t>(*index + 3);
}

}  // namespace

void SkeletonClipping_ClipTriangles(SkeletonClipping* c, const float* vertices, int32_t, const uint16_t* triangles,
                                    int32_t trianglesCount, const float* uvs)
{
    c->clippedVertices->size = 0;
    c->clippedUVs->size = 0;
    c->clippedTriangles->size = 0;
    uint16_t index = 0;
    const int32_t pieces = c->clippingPolygons ? c->clippingPolygons->size : 0;
    for (int32_t i = 0; i + 2 < trianglesCount; i += 3) {
        float t[6], uv[6];
        for (int k = 0; k < 3; ++k) {
            const int32_t v = triangles[i + k] << 1;
            t[k * 2] = vertices[v], t[k * 2 + 1] = vertices[v + 1];
            uv[k * 2] = uvs[v], uv[k * 2 + 1] = uvs[v + 1];
        }
        for (int32_t p = 0; p < pieces; ++p) {
            // A cut triangle can have parts in further pieces, so the search goes on. One wholly
            // inside a piece is output unchanged and ends it.
            if (Clip(c, t, c->clippingPolygons->items[p])) {
                if (c->clipOutput->size >= 2) AppendCut(c, t, uv, &index);
                continue;
            }
            AppendWhole(c, t, uv, &index);
            break;
        }
    }
}
