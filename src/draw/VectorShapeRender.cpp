// One vector shape into the vertex batch: its stored triangles transformed,
// coloured through the draw colour and the colour transform, textured for
// gradient and bitmap fills, with thin fringe quads along marked outline
// edges for anti-aliasing. Nothing is allocated: the work tables are fixed
// and sized for the point limit.
#include "draw/Sprite.h"
#include "draw/VectorSprite.h"

#include "core/DebugConsole.h"
#include "gfx/RenderState.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"

#include <algorithm>

namespace {

// Turns one stored shape into triangle-list vertices. For each geometry record the points are
// transformed into shared work tables, the fill's colours or texture mapping are worked out, and a
// short-lived Sink writes the fringe quads and then the body triangles into the batch; the outline
// follows in the same way, after its fill. The work tables are one static set that the next record
// overwrites, so nothing may keep pointers into them and two shapes cannot be rendered at once.
// The request sizes hold whole triangles and whole edges, so splitting a long list never cuts a
// primitive.
constexpr uint32_t kTrianglesPerRequest = 5461;  // 16383 vertices
constexpr uint32_t kEdgesPerRequest = 2730;      // 16380 vertices

// With 65536 entries a table, a uint16_t index (at most 65535) cannot run past the end. Lines have
// their own point tables but no colour tables, since a line has one colour.
struct WorkTables {
    float points[kVectorMostPoints * 2];
    float fringe[kVectorMostPoints * 2];
    float linePoints[kVectorMostPoints * 2];
    float lineFringe[kVectorMostPoints * 2];
    uint32_t colours[kVectorMostPoints];
    uint32_t fringeColours[kVectorMostPoints];
};
WorkTables g_work;

uint32_t Clamp(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)); }

// A source colour through the draw colour and the colour transform.
uint32_t VertexColour(uint32_t source, const int32_t* d, const int32_t* mul, const int32_t* add)
{
    // Channels go from the lowest byte up, matching the red, green, blue, alpha order of the
    // factor arrays. A factor of 256 is exact: 255 * 256 / 256 = 255, while a factor of 255 gives
    // 254.
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        int64_t v = static_cast<int64_t>(source >> (8 * i) & 0xFF) * d[i] / 256;
        // The product may go negative here and is clamped only after the add, so multiply -256
        // with add 255 inverts a channel: 255 becomes -255 + 255 = 0.
        v = (v * mul[i]) >> 8;
        out |= Clamp(v + add[i]) << (8 * i);
    }
    return out;
}

// Textured fills have no source colour; the product is taken unsigned, so a
// negative multiply saturates the channel.
uint32_t TexturedColour(const int32_t* d, const int32_t* mul, const int32_t* add)
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // Both factors at 256 give 65536 >> 8 = 256, which the clamp brings to 255. With d 255 and
        // mul -1 the product wraps to 4294967041, and >> 8 leaves 16777215, so the channel ends at
        // 255.
        const uint32_t q = static_cast<uint32_t>(d[i]) * static_cast<uint32_t>(mul[i]) >> 8;
        out |= Clamp(static_cast<int64_t>(q) + add[i]) << (8 * i);
    }
    return out;
}

// Points are row vectors, so the translation sits in row 3; z is taken as 0 and no perspective
// divide is made.
void Transform(const Matrix& m, const float* in, uint32_t count, float* out)
{
    for (uint32_t i = 0; i < count; ++i) {
        const float x = in[2 * i], y = in[2 * i + 1];
        out[2 * i] = m.m[0][0] * x + m.m[1][0] * y + m.m[3][0];
        out[2 * i + 1] = m.m[0][1] * x + m.m[1][1] * y + m.m[3][1];
    }
}

// Fringe points: the transformed point plus the linear part applied to its
// offset scaled by the width.
void Fringe(const Matrix& m, const float* points, const float* offsets, uint32_t count, float w, float* out)
{
    for (uint32_t i = 0; i < count; ++i) {
        const float dx = offsets[2 * i] * w, dy = offsets[2 * i + 1] * w;
        // The translation is already in the transformed point, so only the 2 x 2 part acts on the
        // offset. Callers must run Transform into `points` first.
        out[2 * i] = points[2 * i] + m.m[0][0] * dx + m.m[1][0] * dy;
        out[2 * i + 1] = points[2 * i + 1] + m.m[0][1] * dx + m.m[1][1] * dy;
    }
}

// Where a vertex's colour and texture coordinate come from.
struct Sink {
    // The pointers are borrowed from the caller's locals and the work tables, so a Sink must not
    // outlive the Emit call it is filled for.
    NativeTexture* texture = nullptr;  // null: untextured vertices
    const Matrix* uv = nullptr;        // textured fills: untransformed point x uv
    const float* source = nullptr;     // the untransformed points
    const float* sourceOffsets = nullptr;
    float width = 0;
    const uint32_t* colours = nullptr;  // per point, or one entry when single
    const uint32_t* fringeColours = nullptr;
    bool single = false;
    int32_t triangles = 0;

    uint32_t Colour(uint16_t i, bool outer) const
    {
        const uint32_t* table = outer ? fringeColours : colours;
        // A single-colour sink has just one entry, so the point index must not be used on it.
        return table[single ? 0 : i];
    }
    // Vertex i of the drawn points (`at`), or its fringe point when outer.
    uint8_t* Put(uint8_t* out, const float* at, uint16_t i, bool outer) const
    {
        // `at` must match `outer`: the fringe table for outer vertices, the plain points
        // otherwise. The return value is where the next vertex goes, and its step must agree with
        // Stride.
        const float x = at[2 * i], y = at[2 * i + 1];
        const uint32_t c = Colour(i, outer);
        if (!texture) {
            *reinterpret_cast<Vertex16*>(out) = {x, y, g_DrawDepth, c};
            return out + 16;
        }
        float sx = source[2 * i], sy = source[2 * i + 1];
        // The texture coordinate comes from shape space, so an outer vertex takes the same offset
        // there, unscaled by the transform. The texture then runs on into the fringe instead of
        // stretching.
        if (outer) sx += sourceOffsets[2 * i] * width, sy += sourceOffsets[2 * i + 1] * width;
        const Matrix& m = *uv;
        *reinterpret_cast<Vertex24*>(out) = {m.m[0][0] * sx + m.m[1][0] * sy + m.m[3][0],
                                             m.m[0][1] * sx + m.m[1][1] * sy + m.m[3][1], c, x, y, g_DrawDepth};
        return out + 24;
    }
    int32_t Stride() const { return texture ? 24 : 16; }

    // Two triangles per edge (a, b): inner a, inner b, outer a; outer a,
    // inner b, outer b.
    void Edges(const std::vector<uint16_t>& edges, const float* inner, const float* outer)
    {
        // An odd trailing index is dropped by the division.
        const uint32_t count = static_cast<uint32_t>(edges.size() / 2);
        for (uint32_t done = 0; done < count;) {
            // 3000 edges are written as one request of 2730 and one of 270, and count as 6000
            // triangles.
            const uint32_t n = std::min(kEdgesPerRequest, count - done);
            auto* out = static_cast<uint8_t*>(
                Graphics::AllocVerts(PRIM_TRIANGLELIST, texture, Stride(), static_cast<int32_t>(n * 6)));
            for (uint32_t e = done; e < done + n; ++e) {
                const uint16_t a = edges[2 * e], b = edges[2 * e + 1];
                out = Put(out, inner, a, false);
                out = Put(out, inner, b, false);
                out = Put(out, outer, a, true);
                out = Put(out, outer, a, true);
                out = Put(out, inner, b, false);
                out = Put(out, outer, b, true);
            }
            done += n;
        }
        triangles += static_cast<int32_t>(count * 2);
    }

    // Same splitting as Edges, with three vertices a triangle: 6000 triangles become requests of
    // 5461 and 539. Indices left over after the last full triple are ignored.
    void Triangles(const std::vector<uint16_t>& indices, const float* at)
    {
        const uint32_t count = static_cast<uint32_t>(indices.size() / 3);
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = std::min(kTrianglesPerRequest, count - done);
            auto* out = static_cast<uint8_t*>(
                Graphics::AllocVerts(PRIM_TRIANGLELIST, texture, Stride(), static_cast<int32_t>(n * 3)));
            for (uint32_t k = 3 * done; k < 3 * (done + n); ++k) out = Put(out, at, indices[k], false);
            done += n;
        }
        triangles += static_cast<int32_t>(count);
    }
};

Matrix Scale(float x, float y) { return Matrix{{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }
Matrix Translate(float x, float y) { return Matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, 0, 1}}}; }

// Terms apply to a point from left to right. The list must not be empty, and Matrix_Multiply has
// to accept its output as its left input.
Matrix Product(std::initializer_list<Matrix> terms)
{
    Matrix out = *terms.begin();
    for (auto it = terms.begin() + 1; it != terms.end(); ++it) Matrix_Multiply(&out, &out, &*it);
    return out;
}

// Holds references only and lives for one Vector_RenderShape call; m_triangles gathers the count
// over all its records.
class ShapeRenderer {
public:
    ShapeRenderer(const CSprite& sprite, const VectorSpriteData& data, const VectorRenderInput& in)
        : m_sprite(sprite), m_data(data), m_in(in)
    {
    }

    int32_t Shape(const VectorItem& shape)
    {
        // The break leaves only the inner loop, so later subshapes are still drawn.
        for (const VectorSubshape& sub : shape.subshapes)
            for (const VectorGeometry& g : sub.geometry)
                if (!Record(sub, g)) break;  // a page that cannot be found ends the subshape
        return m_triangles;
    }

private:
    // False when the rest of the subshape is not drawn.
    bool Record(const VectorSubshape& sub, const VectorGeometry& g)
    {
        // A record may hold a fill, a line or both. The point limits below concern the fill; Line
        // caps its own tables.
        const bool fillPart = g.fillStyle >= 0 && !g.fillTriangles.empty();
        // The limit is checked before Transform writes to the fixed tables, and before the damage
        // flag, so an oversized record is reported even when damaged. Returning true skips this
        // record's line as well but lets the next record go on.
        if (fillPart && g.pointCount > kVectorMostPoints) {
            g_OutputConsole.Output("SWF/Vector subshape has too many verts!!\n");
            return true;
        }
        if (fillPart && m_in.fringe && g.fringeOffsetCount > kVectorMostPoints) {
            g_OutputConsole.Output("SWF/Vector subshape has too many aa verts!!\n");
            return true;
        }
        if (g.damaged) return true;
        // Damaged fringe data only costs the record its fringes; the body is still drawn.
        const bool offsets = m_in.fringe && g.fringeOffsetCount > 0 && !g.fringeDamaged;
        if (fillPart) {
            Transform(*m_in.transform, g.points.data(), g.pointCount, g_work.points);
            if (offsets)
                Fringe(*m_in.transform, g_work.points, g.fillFringeOffsets.data(), g.fringeOffsetCount,
                       m_in.fringeWidth, g_work.fringe);
            // A style index past the list drops the fill, yet the line below is still drawn.
            const bool listed = static_cast<size_t>(g.fillStyle) < sub.fills.size();
            const VectorFill* fill = listed ? &sub.fills[g.fillStyle] : nullptr;
            // A false from Fill also skips this record's line.
            if (fill && !Fill(*fill, g, offsets)) return false;
        }
        Line(sub, g);
        return true;
    }

    bool Fill(const VectorFill& fill, const VectorGeometry& g, bool offsets)
    {
        // A gradient with stored vertex colours needs no texture and is drawn like a solid, with
        // one colour for each point.
        const bool coloured = fill.type == VECTOR_FILL_SOLID ||
                              (fill.type == VECTOR_FILL_GRADIENT && !g.vertexColours.empty());
        if (coloured) return ColouredFill(fill, g, offsets), true;
        if (fill.type != VECTOR_FILL_GRADIENT && fill.type != VECTOR_FILL_BITMAP) return true;
        Sink sink;
        Matrix uv;
        bool clamp = true;
        // Separates a fill that is merely skipped (0, the line still follows) from a missing page
        // (-1, the rest of the subshape is dropped).
        const int32_t found = Textured(fill, &sink.texture, &uv, &clamp);
        if (found < 0) return false;
        if (found == 0) return true;
        // The addressing is set before Emit requests vertices, because it differs from fill to
        // fill: gradients clamp, bitmaps may repeat.
        g_RenderStateManager.SetSamplerState(0, SS_ADDRESSU, clamp);
        g_RenderStateManager.SetSamplerState(0, SS_ADDRESSV, clamp);
        sink.uv = &uv;
        sink.source = g.points.data();
        // Read only for outer vertices, which are emitted only when `offsets` holds, so an empty
        // table does no harm here.
        sink.sourceOffsets = g.fillFringeOffsets.data();
        sink.width = m_in.fringeWidth;
        const uint32_t inner = TexturedColour(m_in.fill, m_in.multiply, m_in.add);
        // The outer colour differs only in its draw colour and add; the fade across the fringe
        // comes from interpolating between the two.
        const uint32_t outer = TexturedColour(m_in.fringeFill, m_in.multiply, m_in.fringeAdd);
        sink.colours = &inner;
        sink.fringeColours = &outer;
        sink.single = true;
        Emit(&sink, g.fillFringeEdges, g.fillTriangles, g_work.points, g_work.fringe, offsets);
        return true;
    }

    void ColouredFill(const VectorFill& fill, const VectorGeometry& g, bool offsets)
    {
        const bool single = fill.type == VECTOR_FILL_SOLID;
        const uint32_t* source = single ? &fill.colour : g.vertexColours.data();
        const size_t count = single ? 1 : g.vertexColours.size();
        // The colour table may be longer than the point limit, so the loop stops at the work
        // table's end.
        const size_t limit = std::min<size_t>(count, kVectorMostPoints);
        for (size_t i = 0; i < limit; ++i) {
            g_work.colours[i] = VertexColour(source[i], m_in.fill, m_in.multiply, m_in.add);
            // Without offsets the fringe table keeps values from an earlier record; Emit then
            // writes no outer vertices, so they are not read.
            if (offsets)
                g_work.fringeColours[i] = VertexColour(source[i], m_in.fringeFill, m_in.multiply, m_in.fringeAdd);
        }
        Sink sink;
        sink.colours = g_work.colours;
        sink.fringeColours = g_work.fringeColours;
        sink.single = single;
        Emit(&sink, g.fillFringeEdges, g.fillTriangles, g_work.points, g_work.fringe, offsets);
    }

    void Emit(Sink* sink, const std::vector<uint16_t>& edges, const std::vector<uint16_t>& triangles,
              const float* inner, const float* outer, bool offsets)
    {
        // The fringes go in ahead of the body triangles, so the body is drawn after them.
        if (m_in.fringe && offsets && !edges.empty()) sink->Edges(edges, inner, outer);
        sink->Triangles(triangles, inner);
        // Adds the sink's running total, so a Sink must be used for one Emit only or its triangles
        // would be counted twice.
        m_triangles += sink->triangles;
    }

    // The texture of a gradient or bitmap fill and its mapping from shape
    // units: 1 found, 0 the fill is skipped, -1 its page cannot be found.
    int32_t Textured(const VectorFill& fill, NativeTexture** texture, Matrix* uv, bool* clamp) const
    {
        // In the products below fill.transform comes first: it takes a shape point into gradient
        // or bitmap space, and the later terms take that to 0 .. 1 on the texture or its part of a
        // page.
        const Matrix& f = *m_in.gradientMapping;
        if (fill.type == VECTOR_FILL_GRADIENT) {
            *clamp = true;
            // No page entry means the gradient has a texture to itself, so the mapping's 0 .. 1
            // range is used as it is.
            if (fill.pageEntry < 0) {
                const TexturePage* page = Page(fill.textureId);
                if (!page) return 0;
                *texture = page->native;
                *uv = Product({fill.transform, f});
                return 1;
            }
            const TPE* e = Entry(fill.pageEntry);
            const TexturePage* page = e ? Page(e->texturePage) : nullptr;
            if (!page) return -1;
            // Squeezes 0 .. 1 into the entry's rectangle, spanning w - 1 texels. With x 64, w 65
            // on a page 256 wide, u runs from 64 / 256 = 0.25 to 0.25 + 64 / 256 = 0.5.
            const float W = page->width, H = page->height;
            *texture = page->native;
            *uv = Product({fill.transform, f, Scale((e->w - 1) / W, (e->h - 1) / H), Translate(e->x / W, e->y / H)});
            return 1;
        }
        *clamp = fill.bitmapKind != 0 && fill.bitmapKind != 2;
        if (fill.bitmapItem < 0 || static_cast<size_t>(fill.bitmapItem) >= m_data.items.size()) return 0;
        const VectorItem& bitmap = m_data.items[fill.bitmapItem];
        // A bitmap with its own texture maps pixels directly: pixel 32 of a width of 64 gives u
        // 0.5.
        if (bitmap.pageEntry < 0) {
            const TexturePage* page = Page(bitmap.textureId);
            if (!page) return 0;
            *texture = page->native;
            *uv = Product({fill.transform, Scale(1.0f / bitmap.width, 1.0f / bitmap.height)});
            return 1;
        }
        const TPE* e = Entry(bitmap.pageEntry);
        const TexturePage* page = e ? Page(e->texturePage) : nullptr;
        if (!page) return -1;
        const float W = page->width, H = page->height, w = e->w, h = e->h;
        // The entry may be stored at another size than the bitmap, so the page position is first
        // put into bitmap units and then everything is scaled down. With x 256, w 64, untrimmed
        // width 128 and a page 1024 wide, bitmap x 0 gives (0 + 512) * 0.5 / 1024 = 0.25, and x
        // 128 gives 0.3125.
        const float ow = e->untrimmedWidth, oh = e->untrimmedHeight;
        *texture = page->native;
        *uv = Product({fill.transform, Translate(e->x * ow / w, e->y * oh / h), Scale((w / ow) / W, (h / oh) / H)});
        return 1;
    }

    const TPE* Entry(int32_t index) const
    {
        // The cast turns a negative index into a huge one, which fails the same test. The stored
        // pointer may itself be null, so callers check the result.
        return static_cast<size_t>(index) < m_sprite.tpes.size() ? m_sprite.tpes[index] : nullptr;
    }
    static const TexturePage* Page(int32_t id)
    {
        if (id < 0) return nullptr;
        const TexturePage* page = GR_Texture_Get(id, false, false, false, true);
        // A page without a native texture counts as missing, since a null texture in a Sink would
        // select untextured vertices.
        return page && page->native ? page : nullptr;
    }

    void Line(const VectorSubshape& sub, const VectorGeometry& g)
    {
        if (g.lineStyle < 0 || g.lineTriangles.empty() || static_cast<size_t>(g.lineStyle) >= sub.lineColours.size())
            return;
        // Points past the cap are left out without a message; 16-bit indices could not name them
        // anyway.
        const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(g.linePoints.size() / 2), kVectorMostPoints);
        Transform(*m_in.transform, g.linePoints.data(), count, g_work.linePoints);
        const uint32_t offsets = std::min<uint32_t>(static_cast<uint32_t>(g.lineFringeOffsets.size() / 2),
                                                    kVectorMostPoints);
        const bool fringe = m_in.fringe && offsets > 0 && !g.fringeDamaged;
        if (fringe)
            Fringe(*m_in.transform, g_work.linePoints, g.lineFringeOffsets.data(), offsets, m_in.fringeWidth,
                   g_work.lineFringe);
        const uint32_t colour = sub.lineColours[g.lineStyle];
        const uint32_t inner = VertexColour(colour, m_in.fill, m_in.multiply, m_in.add);
        const uint32_t outer = VertexColour(colour, m_in.fringeFill, m_in.multiply, m_in.fringeAdd);
        // No texture is set, so lines use the 16-byte vertices and one colour pair for all points.
        Sink sink;
        sink.colours = &inner;
        sink.fringeColours = &outer;
        sink.single = true;
        Emit(&sink, g.lineFringeEdges, g.lineTriangles, g_work.linePoints, g_work.lineFringe, fringe);
    }

    const CSprite& m_sprite;
    const VectorSpriteData& m_data;
    const VectorRenderInput& m_in;
    int32_t m_triangles = 0;
};

}  // namespace

int32_t Vector_RenderShape(const CSprite& sprite, const VectorSpriteData& data, const VectorItem& shape,
                           const VectorRenderInput& in)
{
    // Bitmap items are reached through the fills that name them and draw nothing by themselves.
    if (shape.type != VECTOR_ITEM_SHAPE) return 0;
    return ShapeRenderer(sprite, data, in).Shape(shape);
}
