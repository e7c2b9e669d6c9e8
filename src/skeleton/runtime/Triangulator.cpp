/*
 * Cuts a polygon, given as a flat list of x, y pairs, into triangles and joins those into larger
 * convex pieces. Triangulate clips one ear at a time from a shrinking list of corners, and
 * Decompose takes the same polygon with the resulting triangles, grows fans from neighbouring
 * triangles and then merges leftovers. Both return arrays the triangulator owns, and the next call
 * of the same function overwrites them. Piece arrays move between the result lists and the pools,
 * so each sits in just one list and is disposed once. Triangles hold vertex numbers, but the piece
 * index lists hold them doubled, as offsets into the floats.
 */
#include "skeleton/runtime/Triangulator.h"

namespace {

// Disposes the inner arrays first, as the list is the only way to reach them.
template <class T>
void DisposeList(SkeletonArray<SkeletonArray<T>*>* list)
{
    for (int32_t i = 0; i < list->size; ++i) SkeletonArray_Dispose(list->items[i]);
    SkeletonArray_Dispose(list);
}

// Hands out the last pooled array, emptied but with its capacity kept, or a new one if the pool is
// empty. The caller owns it until it puts it into a list again.
template <class T>
SkeletonArray<T>* Take(SkeletonArray<SkeletonArray<T>*>* pool)
{
    if (pool->size == 0) return SkeletonArray_Create<T>(16);
    SkeletonArray<T>* array = pool->items[--pool->size];
    array->size = 0;
    return array;
}

// Shifts the tail down by one instead of swapping in the last item, because the order of the
// corners is the polygon's outline. The index must be in range.
template <class T>
void Remove(SkeletonArray<T>* array, int32_t index)
{
    for (int32_t i = index; i + 1 < array->size; ++i) array->items[i] = array->items[i + 1];
    --array->size;
}

// Tests the sign of twice the signed area. With y pointing up, the clockwise points (0,0), (0,1),
// (1,1) give 1, so true. Points on one line give 0 and also count as positive.
bool PositiveArea(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y)
{
    return p1x * (p3y - p2y) + p2x * (p1y - p3y) + p3x * (p2y - p1y) >= 0;
}

// Gives 1 for a clockwise turn with y up and -1 for the other way; three points on a line give 1.
int Winding(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y)
{
    const float px = p2x - p1x, py = p2y - p1y;
    return p3x * py - p3y * px + px * p1y - p1x * py >= 0 ? 1 : -1;
}

// index is a position in the list of remaining corners, not a vertex number. Neighbours wrap
// around, so with 5 corners the one before 0 is 4. A straight corner has zero area and is not
// concave.
bool IsConcave(int32_t index, int32_t count, const float* v, const int16_t* indices)
{
    const int32_t previous = indices[(count + index - 1) % count] << 1;
    const int32_t current = indices[index] << 1;
    const int32_t next = indices[(index + 1) % count] << 1;
    return !PositiveArea(v[previous], v[previous + 1], v[current], v[current + 1], v[next], v[next + 1]);
}

// The ear to clip at this pass: the first convex corner with no concave
// corner inside its triangle, else the last convex corner before the end
// (a degenerate polygon still loses one corner per pass).
int32_t FindEar(const Triangulator* t, int32_t count, const float* v)
{
    const int16_t* indices = t->indicesArray->items;
    const int32_t* concave = t->isConcaveArray->items;
    // Starts at corner 0 with its two neighbours; the scan needs at least three corners, and the
    // caller passes more than three.
    int32_t previous = count - 1, i = 0, next = 1;
    for (;;) {
        if (!concave[i]) {
            const int32_t p1 = indices[previous] << 1, p2 = indices[i] << 1, p3 = indices[next] << 1;
            bool ear = true;
            for (int32_t ii = (next + 1) % count; ii != previous; ii = (ii + 1) % count) {
                // Checking the concave corners is enough: if the outline reaches into the
                // triangle, at least one concave corner lies inside it.
                if (!concave[ii]) continue;
                const int32_t w = indices[ii] << 1;
                const float vx = v[w], vy = v[w + 1];
                // A point on an edge gives zero area and passes all three tests, so it blocks the
                // ear just like one inside.
                if (PositiveArea(v[p3], v[p3 + 1], v[p1], v[p1 + 1], vx, vy) &&
                    PositiveArea(v[p1], v[p1 + 1], v[p2], v[p2 + 1], vx, vy) &&
                    PositiveArea(v[p2], v[p2 + 1], v[p3], v[p3 + 1], vx, vy)) {
                    ear = false;
                    break;
                }
            }
            if (ear) return i;
        }
        // next is back at 0, so i is the last corner and a full round found no ear. If every
        // corner is concave, the walk back ends at 0.
        if (next == 0) {
            while (concave[i] && i > 0) --i;
            return i;
        }
        previous = i;
        i = next;
        next = (next + 1) % count;
    }
}

void AddTriangle(ShortArray* triangles, int16_t a, int16_t b, int16_t c)
{
    SkeletonArray_Add(triangles, a);
    SkeletonArray_Add(triangles, b);
    SkeletonArray_Add(triangles, c);
}

void AddPoint(FloatArray* polygon, float x, float y)
{
    SkeletonArray_Add(polygon, x);
    SkeletonArray_Add(polygon, y);
}

}  // namespace

Triangulator* Triangulator_Create()
{
    Triangulator* t = SK_NEW(Triangulator);
    t->convexPolygons = SkeletonArray_Create<FloatArray*>(16);
    t->convexPolygonsIndices = SkeletonArray_Create<ShortArray*>(16);
    t->indicesArray = SkeletonArray_Create<int16_t>(128);
    t->isConcaveArray = SkeletonArray_Create<int32_t>(128);
    t->triangles = SkeletonArray_Create<int16_t>(128);
    t->polygonPool = SkeletonArray_Create<FloatArray*>(16);
    t->polygonIndicesPool = SkeletonArray_Create<ShortArray*>(128);
    return t;
}

void Triangulator_Dispose(Triangulator* t)
{
    if (!t) return;
    DisposeList(t->convexPolygons);
    DisposeList(t->convexPolygonsIndices);
    DisposeList(t->polygonPool);
    DisposeList(t->polygonIndicesPool);
    SkeletonArray_Dispose(t->indicesArray);
    SkeletonArray_Dispose(t->isConcaveArray);
    SkeletonArray_Dispose(t->triangles);
    Skeleton_Free(t);
}

ShortArray* Triangulator_Triangulate(Triangulator* t, const FloatArray* polygon)
{
    const float* v = polygon->items;
    int32_t count = polygon->size >> 1;
    SkeletonArray_SetSize(t->indicesArray, count);
    for (int32_t i = 0; i < count; ++i) t->indicesArray->items[i] = static_cast<int16_t>(i);
    SkeletonArray_SetSize(t->isConcaveArray, count);
    // Needs the complete index list, which is why the lists are filled in two loops.
    for (int32_t i = 0; i < count; ++i) t->isConcaveArray->items[i] = IsConcave(i, count, v, t->indicesArray->items);
    t->triangles->size = 0;
    SkeletonArray_EnsureCapacity(t->triangles, (count > 2 ? count - 2 : 0) * 4);
    // Each pass clips one corner and the last three form the final triangle, so 5 corners take 2
    // passes and give 3 triangles.
    while (count > 3) {
        const int32_t i = FindEar(t, count, v);
        const int16_t* indices = t->indicesArray->items;
        // The corner before the ear comes first; Decompose recognises a fan by that first index.
        AddTriangle(t->triangles, indices[(count + i - 1) % count], indices[i], indices[(i + 1) % count]);
        Remove(t->indicesArray, i);
        Remove(t->isConcaveArray, i);
        --count;
        // After the removal, slot i holds the corner that followed the ear. Clipping slot 4 of 5
        // leaves count 4, so previous is 3 and next wraps to 0. Only these two corners have new
        // neighbours, so only their flags are recomputed.
        const int32_t previous = (count + i - 1) % count, next = i == count ? 0 : i;
        t->isConcaveArray->items[previous] = IsConcave(previous, count, v, t->indicesArray->items);
        t->isConcaveArray->items[next] = IsConcave(next, count, v, t->indicesArray->items);
    }
    if (count == 3) {
        const int16_t* indices = t->indicesArray->items;
        // Corner 0 is treated as the ear, in the same order of previous, ear and next as above.
        // Fewer than three corners give no triangles.
        AddTriangle(t->triangles, indices[2], indices[0], indices[1]);
    }
    return t->triangles;
}

namespace {

// Files a finished piece in the results, or returns both arrays to the pools if it is empty, as
// the first one in Decompose is.
void Keep(Triangulator* t, FloatArray* polygon, ShortArray* indices)
{
    if (polygon->size > 0) {
        SkeletonArray_Add(t->convexPolygons, polygon);
        SkeletonArray_Add(t->convexPolygonsIndices, indices);
    } else {
        SkeletonArray_Add(t->polygonPool, polygon);
        SkeletonArray_Add(t->polygonIndicesPool, indices);
    }
}

// Merges the fan triangles that share the polygon's first and last vertex
// and keep it convex.
void Merge(Triangulator* t)
{
    // Absorbed pieces are only emptied here, so the count and positions stay valid during both
    // loops; Decompose takes them out afterwards.
    const int32_t n = t->convexPolygons->size;
    for (int32_t i = 0; i < n; ++i) {
        ShortArray* indices = t->convexPolygonsIndices->items[i];
        if (indices->size == 0) continue;
        FloatArray* polygon = t->convexPolygons->items[i];
        const int16_t firstIndex = indices->items[0], lastIndex = indices->items[indices->size - 1];
        const float* o = polygon->items;
        float prevPrevX = o[polygon->size - 4], prevPrevY = o[polygon->size - 3];
        float prevX = o[polygon->size - 2], prevY = o[polygon->size - 1];
        // The corners are held as values because AddPoint may move the polygon's storage.
        const float firstX = o[0], firstY = o[1], secondX = o[2], secondY = o[3];
        const int winding = Winding(prevPrevX, prevPrevY, prevX, prevY, firstX, firstY);
        for (int32_t ii = 0; ii < n; ++ii) {
            if (ii == i) continue;
            ShortArray* other = t->convexPolygonsIndices->items[ii];
            // Only a plain triangle whose first two indices are this piece's first and last fits
            // on its closing edge. Piece 0, 2, 4 and triangle 0, 4, 6 become 0, 2, 4, 6.
            if (other->size != 3 || other->items[0] != firstIndex || other->items[1] != lastIndex) continue;
            FloatArray* otherPoly = t->convexPolygons->items[ii];
            const float x3 = otherPoly->items[otherPoly->size - 2], y3 = otherPoly->items[otherPoly->size - 1];
            // The new point changes the corners at the old last vertex and at the first one; both
            // must still turn the same way.
            if (Winding(prevPrevX, prevPrevY, prevX, prevY, x3, y3) != winding ||
                Winding(x3, y3, firstX, firstY, secondX, secondY) != winding)
                continue;
            otherPoly->size = 0;
            const int16_t third = other->items[2];
            // Size 0 marks the triangle as used up, so neither loop picks it again.
            other->size = 0;
            AddPoint(polygon, x3, y3);
            SkeletonArray_Add(indices, third);
            prevPrevX = prevX, prevPrevY = prevY;
            prevX = x3, prevY = y3;
            ii = 0;
        }
    }
}

}  // namespace

FloatArrayList* Triangulator_Decompose(Triangulator* t, const FloatArray* polygon, const ShortArray* triangles)
{
    const float* v = polygon->items;
    // The previous call's pieces go back to the pools first, which ends the use of any list
    // returned earlier.
    for (int32_t i = 0; i < t->convexPolygons->size; ++i) SkeletonArray_Add(t->polygonPool, t->convexPolygons->items[i]);
    t->convexPolygons->size = 0;
    for (int32_t i = 0; i < t->convexPolygonsIndices->size; ++i)
        SkeletonArray_Add(t->polygonIndicesPool, t->convexPolygonsIndices->items[i]);
    t->convexPolygonsIndices->size = 0;
    FloatArray* current = Take(t->polygonPool);
    ShortArray* currentIndices = Take(t->polygonIndicesPool);
    // No doubled vertex number is -1, so the first triangle starts a new piece.
    int32_t fanBase = -1, lastWinding = 0;
    for (int32_t i = 0; i + 2 < triangles->size; i += 3) {
        const int32_t t1 = triangles->items[i] << 1, t2 = triangles->items[i + 1] << 1,
                      t3 = triangles->items[i + 2] << 1;
        const float x1 = v[t1], y1 = v[t1 + 1], x2 = v[t2], y2 = v[t2 + 1], x3 = v[t3], y3 = v[t3 + 1];
        // The triangle starts at the same vertex as the current piece. Only its third corner is
        // added, so a, b, c with triangle a, c, d becomes a, b, c, d, provided both affected
        // corners keep the winding.
        if (fanBase == t1) {
            const float* o = current->items;
            const int32_t s = current->size;
            if (Winding(o[s - 4], o[s - 3], o[s - 2], o[s - 1], x3, y3) == lastWinding &&
                Winding(x3, y3, o[0], o[1], o[2], o[3]) == lastWinding) {
                AddPoint(current, x3, y3);
                SkeletonArray_Add(currentIndices, static_cast<int16_t>(t3));
                continue;
            }
        }
        Keep(t, current, currentIndices);
        current = Take(t->polygonPool);
        currentIndices = Take(t->polygonIndicesPool);
        AddPoint(current, x1, y1);
        AddPoint(current, x2, y2);
        AddPoint(current, x3, y3);
        SkeletonArray_Add(currentIndices, static_cast<int16_t>(t1));
        SkeletonArray_Add(currentIndices, static_cast<int16_t>(t2));
        SkeletonArray_Add(currentIndices, static_cast<int16_t>(t3));
        // The first triangle sets the turning direction that later additions must keep.
        lastWinding = Winding(x1, y1, x2, y2, x3, y3);
        fanBase = t1;
    }
    // The loop files a piece only when the next one starts, so the last is filed here.
    Keep(t, current, currentIndices);
    Merge(t);
    // Runs backward so that the shift in Remove does not skip a piece. Both lists are parallel and
    // lose the same position.
    for (int32_t i = t->convexPolygons->size - 1; i >= 0; --i) {
        if (t->convexPolygons->items[i]->size != 0) continue;
        SkeletonArray_Add(t->polygonPool, t->convexPolygons->items[i]);
        Remove(t->convexPolygons, i);
        SkeletonArray_Add(t->polygonIndicesPool, t->convexPolygonsIndices->items[i]);
        Remove(t->convexPolygonsIndices, i);
    }
    return t->convexPolygons;
}
