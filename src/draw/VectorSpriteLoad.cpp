// Reading vector sprite data: the first layout (from an SPRT entry or a
// ".qzs" file) and the second layout, their shapes, embedded bitmaps,
// gradients, timeline and run-length collision masks. Every count is
// checked against the bytes left before anything is read or reserved, so
// damaged data fails naming the field instead of being read past its end.
#include "draw/Sprite.h"
#include "draw/VectorSprite.h"

#include "core/MemoryManager.h"
#include "gfx/TextureTable.h"
#include "platform/Files.h"
#include "vm/RealToInt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

VectorAASettings g_VectorAA;

// Textures are owned through the ids here: a bitmap's by its item, a gradient's by its fill. A
// bitmap fill only names its item by index in bitmapItem, so an image shared by several fills is
// freed once. A negative id means no texture was made.
VectorSpriteData::~VectorSpriteData()
{
    for (std::vector<VectorItem>* table : {&items, &shapes})
        for (VectorItem& item : *table) {
            if (item.textureId >= 0) GR_Texture_Free(item.textureId);
            for (VectorSubshape& sub : item.subshapes)
                for (VectorFill& fill : sub.fills)
                    if (fill.textureId >= 0) GR_Texture_Free(fill.textureId);
        }
}

namespace {

constexpr float kTwentieth = 0.05f;

// A cursor over data made of 4-byte words. The read calls do no checking of their own: the caller
// must first ask Need or NeedBytes for at least as many words as it is about to take. One check
// may cover several reads.
class VectorReader {
public:
    VectorReader(const uint8_t* data, size_t size) : m_at(data), m_end(data + size) {}

    // False (the field kept) when fewer than `words` words are left.
    bool Need(uint64_t words, const char* field)
    {
        // A failure is final: later checks fail too, so the name reported is that of the first
        // field that ran out.
        if (m_failed) return false;
        // Comparing in words keeps a huge count from overflowing, and the division rounds down, so
        // one to three odd bytes at the end never count as a word.
        if (words <= static_cast<uint64_t>(m_end - m_at) / 4) return true;
        m_failed = field;
        return false;
    }
    // Byte blocks are padded to whole words, and the padding must be there too: 5 bytes ask for 2
    // words. That matches Skip, which then cannot step past the end.
    bool NeedBytes(uint64_t bytes, const char* field) { return Need((bytes + 3) / 4, field); }
    uint32_t U32()
    {
        uint32_t v;
        // Copied rather than read through a cast pointer, as the data may start at any address.
        memcpy(&v, m_at, 4);
        m_at += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }
    // Nine stored floats of which the first six are the affine part.
    Matrix Transform()
    {
        // The floats are stored by rows: m[0], m[1], m[2] give x and m[3], m[4], m[5] give y. The
        // matrix wants them as columns, with the offsets m[2] and m[5] in its last row. The last
        // three floats are read only to move past them.
        float m[9];
        for (float& v : m) v = F32();
        return Matrix{{{m[0], m[3], 0, 0}, {m[1], m[4], 0, 0}, {0, 0, 1, 0}, {m[2], m[5], 0, 1}}};
    }
    // Takes four words, both x edges before both y edges. The scale turns stored units into the
    // sprite's: with kTwentieth a stored 200 becomes 10.
    VectorBounds Bounds(float scale)
    {
        VectorBounds b;
        b.minX = F32() * scale;
        b.maxX = F32() * scale;
        b.minY = F32() * scale;
        b.maxY = F32() * scale;
        return b;
    }
    const uint8_t* Here() const { return m_at; }
    // Rounds up to the next word, so a block of 5 bytes moves the cursor by 8.
    void Skip(uint64_t bytes) { m_at += (bytes + 3) / 4 * 4; }
    const char* Failed() const { return m_failed; }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
    const char* m_failed = nullptr;
};

// Fills a list from `count` words, which the caller must have checked. An element takes a whole
// word in the data whatever T is: a 16-bit index still uses 4 bytes, and a stored 0x00010002 is
// kept as 2.
template <class T>
void ReadWords(VectorReader& r, std::vector<T>* out, uint64_t count)
{
    out->resize(static_cast<size_t>(count));
    for (T& v : *out) {
        if constexpr (std::is_same_v<T, float>)
            v = r.F32();
        else
            v = static_cast<T>(r.U32());  // index lists keep the low 16 bits
    }
}

// The largest index of a list, or -1 for an empty one.
int64_t MostIndex(const std::vector<uint16_t>& list)
{
    // The -1 of an empty list is below any point count, zero included, so an empty list never
    // makes a record damaged.
    return list.empty() ? -1 : *std::max_element(list.begin(), list.end());
}

// Whether drawing the record could read a per-point table past its count:
// its triangles (the record is never drawn) or its fringes (drawn without).
bool TrianglesDamaged(const VectorGeometry& g, uint64_t vertexColours)
{
    // Line points are pairs of floats, hence the halving. With 4 points a largest index of 3
    // passes and 4 does not. Having no vertex colours at all is allowed, but 3 colours for 4
    // points is damage, because a colour is looked up per point.
    const int64_t points = g.pointCount, linePoints = static_cast<int64_t>(g.linePoints.size() / 2);
    return MostIndex(g.fillTriangles) >= points || (vertexColours > 0 && static_cast<int64_t>(vertexColours) < points) ||
           MostIndex(g.lineTriangles) >= linePoints;
}

bool FringesDamaged(const VectorGeometry& g)
{
    // A fringe edge index is held against both the points and the offsets, so the smaller count is
    // the limit: with 10 points and 8 offsets an index of 8 is already damage. More offsets than
    // points is refused as well.
    const int64_t points = g.pointCount, linePoints = static_cast<int64_t>(g.linePoints.size() / 2);
    const int64_t fillOffsets = g.fringeOffsetCount, lineOffsets = static_cast<int64_t>(g.lineFringeOffsets.size() / 2);
    return MostIndex(g.fillFringeEdges) >= std::min(points, fillOffsets) || fillOffsets > points ||
           MostIndex(g.lineFringeEdges) >= std::min(linePoints, lineOffsets) || lineOffsets > linePoints;
}

// Reads the shape body that both layouts share. The second layout always has the longest record
// forms, whatever the version, makes no gradient textures and looks up no bitmaps. Only the first
// layout needs the item list, so it may be null for the second.
class ShapeReader {
public:
    ShapeReader(VectorReader& r, int32_t version, bool secondLayout, const std::vector<VectorItem>* items)
        : m_r(r), m_version(version), m_second(secondLayout), m_items(items)
    {
    }

    bool Subshapes(std::vector<VectorSubshape>* out)
    {
        if (!m_r.Need(1, "subshape count")) return false;
        const uint32_t count = m_r.U32();
        // A subshape has at least its three header words, so 30 words left allow at most 10 of
        // them. The check stands before the resize, so a damaged count cannot ask for more memory
        // than the data could justify.
        if (!m_r.Need(3ull * count, "subshape count")) return false;
        out->resize(count);
        for (VectorSubshape& s : *out)
            if (!Subshape(&s)) return false;
        return true;
    }

private:
    bool Subshape(VectorSubshape* s)
    {
        if (!m_r.Need(3, "subshape header")) return false;
        const uint32_t fills = m_r.U32(), lines = m_r.U32(), geometry = m_r.U32();
        // Uses the least size of each part: one word for a fill's type, one for a line colour,
        // nine for the shortest geometry record. The sum is made in 64 bits so that large counts
        // cannot wrap to a small one.
        if (!m_r.Need(uint64_t{fills} + lines + 9ull * geometry, "subshape counts")) return false;
        s->fills.resize(fills);
        for (VectorFill& f : s->fills)
            if (!Fill(&f)) return false;
        // The fills' bodies may have taken the words counted above.
        if (!m_r.Need(lines, "line colours")) return false;
        ReadWords(m_r, &s->lineColours, lines);
        s->geometry.resize(geometry);
        for (VectorGeometry& g : s->geometry)
            if (!Geometry(&g)) return false;
        return true;
    }

    bool Fill(VectorFill* f)
    {
        if (!m_r.Need(1, "fill style")) return false;
        f->type = m_r.I32();
        switch (f->type) {
        case VECTOR_FILL_SOLID:
            if (!m_r.Need(1, "solid fill")) return false;
            f->colour = m_r.U32();
            return true;
        case VECTOR_FILL_GRADIENT: return Gradient(f);
        case VECTOR_FILL_BITMAP:
            // Eleven words: the kind, the id and the nine floats of the transform.
            if (!m_r.Need(11, "bitmap fill")) return false;
            f->bitmapKind = m_r.I32();
            f->bitmapId = m_r.I32();
            f->transform = m_r.Transform();
            f->bitmapItem = m_second ? -1 : BitmapItem(f->bitmapId);
            return true;
        // An unknown style is taken to have no body: only its type word is used up, and reading
        // goes on with the next fill.
        default: f->type = VECTOR_FILL_NONE; return true;
        }
    }

    bool Gradient(VectorFill* f)
    {
        // The page word sits between the kind and the transform. Reading it where it is absent, or
        // missing it where it is present, would shift every field after it. The counts 12 and 11
        // include the entry count read below.
        const bool pageWord = m_second || m_version >= 8;
        if (!m_r.Need(pageWord ? 12 : 11, "gradient fill")) return false;
        f->gradientKind = m_r.I32();
        f->pageEntry = pageWord ? m_r.I32() : -1;
        f->transform = m_r.Transform();
        const uint32_t entries = m_r.U32();
        if (!m_r.Need(2ull * entries, "gradient entry count")) return false;
        f->entries.resize(entries);
        for (VectorGradientEntry& e : f->entries) {
            e.ratio = m_r.I32();
            e.colour = m_r.U32();
        }
        // Must follow the entries, as the ramp is computed from them.
        if (!m_second) VectorGradient_BuildTexture(f);
        return true;
    }

    // Bitmaps are looked up among the items read before the fill.
    int32_t BitmapItem(int32_t id) const
    {
        // The first bitmap with the id wins. The shape being read is already in the list but has
        // another type. A bitmap stored after the shape is not found, which leaves the fill with
        // -1.
        for (size_t i = 0; i < m_items->size(); ++i)
            if ((*m_items)[i].type == VECTOR_ITEM_BITMAP && (*m_items)[i].id == id) return static_cast<int32_t>(i);
        return -1;
    }

    bool Geometry(VectorGeometry* g)
    {
        // Later versions add counts at the end of the record: 11 words bring the two fill fringe
        // counts, 13 also the two line fringe counts. The array starts as zeros, so a count the
        // record lacks reads as an empty list.
        const int words = m_second || m_version >= 6 ? 13 : m_version >= 5 ? 11 : 9;
        if (!m_r.Need(static_cast<uint64_t>(words), "geometry record")) return false;
        uint32_t c[13] = {};
        for (int i = 0; i < words; ++i) c[i] = m_r.U32();
        g->fillStyle = static_cast<int32_t>(c[1]);
        g->lineStyle = static_cast<int32_t>(c[2]);
        // points, vertex colours, edges, fill triangles, line points, line
        // triangles, fill fringe edges and offsets, line fringe edges and offsets.
        const uint64_t total = 2ull * c[3] + c[4] + 2ull * c[5] + 3ull * c[6] + 2ull * c[7] + 3ull * c[8] +
                               2ull * c[9] + 2ull * c[10] + 2ull * c[11] + 2ull * c[12];
        // One check covers the ten lists read below. A record with 4 points and 2 fill triangles
        // and nothing else needs 2*4 + 3*2 = 14 words.
        if (!m_r.Need(total, "geometry counts")) return false;
        g->pointCount = c[3];
        g->fringeOffsetCount = c[10];
        ReadWords(m_r, &g->points, 2ull * c[3]);
        ReadWords(m_r, &g->vertexColours, c[4]);
        std::vector<uint16_t> edges;  // kept by nothing
        // Still has to be read, because the fill triangles start right after these words.
        ReadWords(m_r, &edges, 2ull * c[5]);
        ReadWords(m_r, &g->fillTriangles, 3ull * c[6]);
        ReadWords(m_r, &g->linePoints, 2ull * c[7]);
        ReadWords(m_r, &g->lineTriangles, 3ull * c[8]);
        ReadWords(m_r, &g->fillFringeEdges, 2ull * c[9]);
        ReadWords(m_r, &g->fillFringeOffsets, 2ull * c[10]);
        ReadWords(m_r, &g->lineFringeEdges, 2ull * c[11]);
        ReadWords(m_r, &g->lineFringeOffsets, 2ull * c[12]);
        // Judged once here, on the indexes as kept after the cut to 16 bits. A damaged record does
        // not fail the load: the flags are left for the drawing code, and the rest of the sprite
        // is still read.
        g->damaged = TrianglesDamaged(*g, c[4]);
        g->fringeDamaged = FringesDamaged(*g);
        return true;
    }

    VectorReader& m_r;
    int32_t m_version;
    bool m_second;
    const std::vector<VectorItem>* m_items;
};

using MaskBlocks = std::vector<std::pair<const uint8_t*, uint32_t>>;

// Collects where each mask lies, without copying. The pointers lead into the caller's data, so
// that data must outlive the decoding in LoadVectorMasks.
bool ReadMasks(VectorReader& r, uint32_t count, MaskBlocks* blocks)
{
    // Each mask has at least its length word, which bounds the count before the loop.
    if (!r.Need(uint64_t{count}, "mask count")) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!r.Need(1, "mask length")) return false;
        const uint32_t length = r.U32();
        if (!r.NeedBytes(length, "mask data")) return false;
        blocks->emplace_back(r.Here(), length);
        r.Skip(length);
    }
    return true;
}

// Reads the first layout in its stored order, which cannot be changed: the header yields the
// version that decides later record forms and the JPEG tables the bitmaps need, and the timeline
// yields the number of masks that follow the frames.
class FirstLayoutReader {
public:
    FirstLayoutReader(VectorReader& r, VectorSpriteData* d) : m_r(r), m_d(d) {}

    bool Read(MaskBlocks* masks, uint32_t* maskWidth, uint32_t* maskHeight)
    {
        if (!Header() || !Items() || !Timeline(maskWidth, maskHeight)) return false;
        return ReadMasks(m_r, m_maskCount, masks);
    }

private:
    bool Header()
    {
        if (!m_r.Need(1, "vector header")) return false;
        const uint32_t w = m_r.U32();
        uint32_t length = w;
        // The top bit says that a version word follows; the other 31 bits are the length of the
        // tables. A first word of 0x80000010 means a version word and then 16 bytes of tables.
        // Without the bit the version keeps its default and the whole word is the length.
        if (w & 0x80000000u) {
            if (!m_r.Need(1, "vector layout version")) return false;
            length = w & 0x7FFFFFFFu;
            m_d->version = m_r.I32();
        }
        if (length && !m_r.NeedBytes(length, "shared JPEG tables")) return false;
        m_tables = m_r.Here();
        m_tableLength = length;
        m_r.Skip(length);
        return true;
    }

    bool Items()
    {
        if (!m_r.Need(1, "item count")) return false;
        const uint32_t count = m_r.U32();
        if (!m_r.Need(2ull * count, "item count")) return false;
        m_d->items.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            // The item joins the list before its body is read, so textures it has already made are
            // freed with the sprite data if a later field fails.
            m_d->items.emplace_back();
            if (!Item(&m_d->items.back())) return false;
        }
        return true;
    }

    bool Item(VectorItem* item)
    {
        // The count's check covers the heads of items that are only heads;
        // earlier items' bodies may have taken those words.
        if (!m_r.Need(2, "item")) return false;
        item->type = m_r.I32();
        item->id = m_r.I32();
        if (item->type == VECTOR_ITEM_SHAPE) {
            if (!m_r.Need(4, "shape bounds")) return false;
            item->bounds = m_r.Bounds(1);
            // Gets the list as read so far, which is where the bitmap fills find their images.
            return ShapeReader(m_r, m_d->version, false, &m_d->items).Subshapes(&item->subshapes);
        }
        if (item->type == VECTOR_ITEM_BITMAP) return Bitmap(item);
        // Any other type has only its two head words. It keeps its slot, with type and id cleared,
        // so the items after it keep their stored positions.
        item->type = item->id = 0;
        return true;
    }

    bool Bitmap(VectorItem* item)
    {
        // From version 8 on the record ends with a page entry and carries no image blocks, so no
        // texture is made here. Before that, three block lengths follow the size.
        const bool onPage = m_d->version >= 8;
        if (!m_r.Need(onPage ? 4 : 6, "bitmap item")) return false;
        const uint32_t format = m_r.U32();
        const int32_t width = m_r.I32(), height = m_r.I32();
        if (onPage) {
            item->pageEntry = m_r.I32();
            return true;
        }
        int32_t lengths[3];
        uint64_t total = 0;
        for (int32_t& l : lengths) {
            l = std::max(m_r.I32(), 0);  // a block of length 0 or less is absent
            total += static_cast<uint32_t>(l);
        }
        // The blocks lie back to back and only their end is padded. Lengths of 5, 0 and 6 make 11
        // bytes: the first block at 0, the second absent, the third at 5, and Skip moves on by 12.
        if (!m_r.NeedBytes(total, "bitmap data")) return false;
        const uint8_t* blocks[3];
        const uint8_t* at = m_r.Here();
        for (int i = 0; i < 3; ++i) {
            blocks[i] = lengths[i] > 0 ? at : nullptr;
            at += lengths[i];
        }
        // An image that fails to decode does not fail the load: the item merely has no texture,
        // and the cursor still moves past its blocks.
        VectorBitmap_Decode(item, format, width, height, blocks, lengths, m_tables, m_tableLength);
        m_r.Skip(total);
        return true;
    }

    bool Timeline(uint32_t* maskWidth, uint32_t* maskHeight)
    {
        // Nine words: one stepped over, the frame count, four bounds, the mask count and the
        // mask's width and height. The mask count is kept in a field because the masks themselves
        // come only after the frames.
        if (!m_r.Need(9, "timeline")) return false;
        m_r.U32();
        const uint32_t frames = m_r.U32();
        m_d->timeline = m_r.Bounds(kTwentieth);
        m_maskCount = m_r.U32();
        *maskWidth = m_r.U32();
        *maskHeight = m_r.U32();
        // The frame count ends up in an int32_t, hence the first limit. The second counts a
        // frame's least size of five words: its object count and its bounds.
        if (frames > static_cast<uint32_t>(INT32_MAX) || !m_r.Need(5ull * frames, "frame count")) return false;
        m_d->frames.resize(frames);
        for (VectorFrame& f : m_d->frames)
            if (!Frame(&f)) return false;
        return true;
    }

    bool Frame(VectorFrame* f)
    {
        if (!m_r.Need(5, "frame")) return false;
        const uint32_t objects = m_r.U32();
        f->bounds = m_r.Bounds(kTwentieth);
        // An object is always 25 words: 4 integers, 8 colour terms, 4 bounds and 9 transform
        // floats. This single check covers the whole loop below.
        if (!m_r.Need(25ull * objects, "frame object count")) return false;
        f->objects.resize(objects);
        for (VectorFrameObject& o : f->objects) {
            o.drawn = m_r.I32();
            o.item = m_r.I32();
            o.depth = m_r.I32();
            o.clipDepth = m_r.I32();
            // Stored blue, green, red, alpha.
            for (int32_t* terms : {o.multiply, o.add}) {
                // Swapped on the way in, so index 0 is red, 1 green, 2 blue and 3 alpha in both
                // arrays.
                terms[2] = m_r.I32();
                terms[1] = m_r.I32();
                terms[0] = m_r.I32();
                terms[3] = m_r.I32();
            }
            o.bounds = m_r.Bounds(kTwentieth);
            o.transform = m_r.Transform();
        }
        return true;
    }

    VectorReader& m_r;
    VectorSpriteData* m_d;
    const uint8_t* m_tables = nullptr;
    size_t m_tableLength = 0;
    uint32_t m_maskCount = 0;
};

// Reads shapes that frames refer to by index. From version 4 a table gives each frame its shape
// and the shape count follows it; before that there is one shape and one frame that shows it. The
// masks come last, with their count and size in front.
bool ReadSecondLayout(VectorReader& r, VectorSpriteData* d, uint32_t version, MaskBlocks* masks,
                      uint32_t* maskWidth, uint32_t* maskHeight)
{
    uint32_t shapes = 1;
    if (version >= 4) {
        if (!r.Need(1, "frame count")) return false;
        const uint32_t frames = r.U32();
        // The added word is the shape count behind the table, so the read of it below needs no
        // check of its own. The sum is 64-bit.
        if (frames > static_cast<uint32_t>(INT32_MAX) || !r.Need(frames + 1ull, "frame count")) return false;
        ReadWords(r, &d->frameShapes, frames);
        shapes = r.U32();
    } else {
        d->frameShapes = {0};
    }
    // A shape is at least six words: one stepped over, four bounds and the subshape count.
    if (!r.Need(6ull * shapes, "shape count")) return false;
    d->shapes.resize(shapes);
    for (VectorItem& s : d->shapes) {
        if (!r.Need(6, "shape header")) return false;
        r.U32();
        s.type = VECTOR_ITEM_SHAPE;
        s.bounds = r.Bounds(1);
        // The version of 0 decides nothing, since the second-layout flag already picks the longest
        // record forms.
        if (!ShapeReader(r, 0, true, nullptr).Subshapes(&s.subshapes)) return false;
    }
    if (!r.Need(3, "mask count")) return false;
    const uint32_t count = r.U32();
    *maskWidth = r.U32();
    *maskHeight = r.U32();
    return ReadMasks(r, count, masks);
}

// Largest corner distance of a box from the origin.
double CornerDistance(const VectorBounds& b, double ox, double oy)
{
    // A circle of this radius about the origin holds the box however it is rotated. A box from 0
    // to 30 by 0 to 40 with its origin at 0, 0 gives 50.
    double most = 0;
    for (double x : {b.minX, b.maxX})
        for (double y : {b.minY, b.maxY}) most = std::max(most, std::hypot(x - ox, y - oy));
    return most;
}

int32_t Truncated(double v) { return Real_ToInt32Sat(v); }

VectorBounds Union(const std::vector<VectorItem>& shapes)
{
    // Starts from the first shape's box rather than an empty one, which would pull the result to
    // 0: a lone box from 10 to 20 must stay 10 to 20. Without shapes the default box is returned.
    VectorBounds u = shapes.empty() ? VectorBounds{} : shapes[0].bounds;
    for (const VectorItem& s : shapes)
        u = {std::min(u.minX, s.bounds.minX), std::max(u.maxX, s.bounds.maxX), std::min(u.minY, s.bounds.minY),
             std::max(u.maxY, s.bounds.maxY)};
    return u;
}

}  // namespace

// Unpacks run-length masks into one bit per pixel, highest bit first. In a run byte the top bit is
// the value and the low seven bits are the length less one: 0x83 sets four bits, 0x03 passes over
// four clear ones.
void CSprite::LoadVectorMasks(const MaskBlocks& blocks)
{
    // Masks are used only with collision kind 1; for any other kind the stored blocks are passed
    // over and the present masks stay.
    if (collisionKind != 1 || blocks.empty()) return;
    FreeCollisionMasks();
    if (!AllocateMasks(static_cast<int32_t>(blocks.size()))) return;
    for (size_t m = 0; m < blocks.size(); ++m) {
        std::vector<uint8_t>& mask = builtMasks[m];
        const size_t bits = mask.size() * 8;
        size_t bit = 0;
        // Runs fill every bit of a row, padding included; the block's end
        // ends the mask, whatever is left stays clear.
        for (uint32_t i = 0; i < blocks[m].second && bit < bits; ++i) {
            const uint8_t run = blocks[m].first[i];
            // Cut at the mask's size, so a last run that is too long cannot write outside the
            // vector.
            const size_t end = std::min(bits, bit + (run & 127u) + 1);
            // A run need not start on a byte boundary: 0x81 at bit 6 sets bits 6 and 7, which
            // gives the first byte 0x03.
            if (run & 0x80)
                for (size_t b = bit; b < end; ++b) mask[b / 8] |= static_cast<uint8_t>(0x80u >> (b % 8));
            bit = end;
        }
    }
    masksBuilt = true;
    ++maskBuilds;
}

namespace {

// What both layouts do once their data is read: the size, the box (a
// sprite from the data file keeps its entry's) and the masks decoded over
// that box, which is set before them.
struct LoadedVector {
    VectorBounds box;
    int32_t width, height;
    uint32_t maskWidth, maskHeight;
    int32_t frames;
};

// False when the masks would be too large to hold over the box.
bool FinishVectorLoad(CSprite* s, const LoadedVector& l, const MaskBlocks& masks, int32_t ox, int32_t oy)
{
    // For a sprite without a data file entry the box and origin come from the load, and they are
    // set before MasksFit and the decoding so that both work with the new values.
    if (!s->fromDataFile) {
        s->bboxMode = 0;
        s->preload = true;
        s->bboxLeft = l.box.minX;
        s->bboxRight = l.box.maxX;
        s->bboxTop = l.box.minY;
        s->bboxBottom = l.box.maxY;
        s->originX = ox;
        s->originY = oy;
    }
    // The count is capped before the cast, as a larger one would turn negative.
    if (!s->MasksFit(static_cast<int32_t>(std::min<size_t>(masks.size(), INT32_MAX)))) return false;
    // With masks the sprite takes their stored size, otherwise the size computed from its box. The
    // collision kind has to be 1 before LoadVectorMasks, which returns at once for any other; a
    // data file sprite keeps its own kind and so may load no masks.
    if (!masks.empty()) {
        s->width = static_cast<int32_t>(l.maskWidth);
        s->height = static_cast<int32_t>(l.maskHeight);
        if (!s->fromDataFile) s->collisionKind = 1;
        s->LoadVectorMasks(masks);
    } else {
        s->width = l.width;
        s->height = l.height;
        if (!s->fromDataFile) s->collisionKind = 0;
    }
    s->frameCount = l.frames;
    s->transparent = true;
    return true;
}

// The reader's failure, or the masks' when the reader had none.
bool Failed(const VectorReader& r, std::string* failure)
{
    // Only a failed read or masks that do not fit lead here, so a reader without a failure means
    // the masks. The caller may pass null when it wants no text.
    if (failure) *failure = r.Failed() ? std::string(r.Failed()) + " runs past the end of the data"
                                       : "masks are too large for the box";
    // Always false, so that a loader can return this call directly.
    return false;
}

}  // namespace

// Everything is first read into a separate object. A failed read therefore leaves the sprite's
// present vector data alone, and the textures made so far are freed with that object.
bool CSprite::LoadVector(const uint8_t* data, size_t size, int32_t ox, int32_t oy, std::string* failure)
{
    if (!data) return false;
    auto d = std::make_unique<VectorSpriteData>();
    VectorReader r(data, size);
    MaskBlocks masks;
    LoadedVector l{};
    if (!FirstLayoutReader(r, d.get()).Read(&masks, &l.maskWidth, &l.maskHeight)) return Failed(r, failure);
    l.box = d->timeline;
    // The size is the box's right and bottom edge, not its extent: a box from 2 to 50 gives a
    // width of 50.
    l.width = Truncated(d->timeline.maxX);
    l.height = Truncated(d->timeline.maxY);
    l.frames = static_cast<int32_t>(d->frames.size());
    vector = std::move(d);
    if (!FinishVectorLoad(this, l, masks, ox, oy)) {
        // Here the old vector data has already been replaced, so the sprite is left without any.
        vector.reset();
        return Failed(r, failure);
    }
    // Taken from the sprite's own fields, not from the timeline: a data file sprite has kept its
    // entry's box and origin, and those are what the radius must cover.
    const VectorBounds box{bboxLeft, bboxRight, bboxTop, bboxBottom};
    cullRadius = Truncated(CornerDistance(box, originX, originY));
    return true;
}

// The second layout's counterpart to LoadVector, with the same rule that nothing on the sprite
// changes until the data has been read. It has no timeline, so box, size and radius are worked out
// from the shapes.
bool CSprite::LoadVectorShapes(const uint8_t* data, size_t size, int32_t ox, int32_t oy, uint32_t version,
                               std::string* failure)
{
    if (!data) return false;
    auto d = std::make_unique<VectorSpriteData>();
    VectorReader r(data, size);
    MaskBlocks masks;
    LoadedVector l{};
    if (!ReadSecondLayout(r, d.get(), version, &masks, &l.maskWidth, &l.maskHeight)) return Failed(r, failure);
    l.box = Union(d->shapes);
    double width = 0, height = 0;
    for (const VectorItem& shape : d->shapes) {
        const VectorBounds& b = shape.bounds;
        // Width and height are the largest of any shape, each taken separately: shapes of 30 by 10
        // and 20 by 40 give 30 by 40. This can be smaller than the union box when shapes lie
        // apart.
        width = std::max(width, static_cast<double>(b.maxX) - b.minX);
        height = std::max(height, static_cast<double>(b.maxY) - b.minY);
    }
    l.width = Truncated(width);
    l.height = Truncated(height);
    l.frames = static_cast<int32_t>(d->frameShapes.size());
    vector = std::move(d);
    if (!FinishVectorLoad(this, l, masks, ox, oy)) {
        vector.reset();
        return Failed(r, failure);
    }
    // Takes the farthest corner of any single shape, rounded up first so that the cut to an
    // integer cannot make the radius smaller than the shape.
    double radius = 0;
    for (const VectorItem& shape : vector->shapes)
        radius = std::max(radius, std::ceil(CornerDistance(shape.bounds, originX, originY)));
    cullRadius = Truncated(radius);
    return true;
}

// A file in the save area is preferred to a bundled one of the same name; the bundle is tried only
// when the first does not exist.
bool CSprite::LoadVectorFile(const char* fileName, int32_t ox, int32_t oy)
{
    std::string path;
    File_ResolveSavePath(path, fileName);
    if (!File_ExistsAtPath(path)) {
        File_ResolveBundlePath(path, fileName);
        if (!File_ExistsAtPath(path)) return false;
    }
    int32_t size = 0;
    uint8_t* bytes = File_LoadWhole(path, &size);
    if (!bytes) return false;
    // The bytes can be freed afterwards, whatever the outcome: masks and images are decoded during
    // the call, and no pointer into the data is kept. The kind changes only on success.
    const bool ok = LoadVector(bytes, static_cast<size_t>(size), ox, oy, nullptr);
    if (ok) kind = SPRITE_VECTOR;
    MemoryManager::Free(bytes);
    return ok;
}

bool CSprite::GetVectorBounds(float box[4]) const
{
    if (!vector) return false;
    if (kind == SPRITE_VECTOR2 && vector->shapes.empty()) return false;
    const VectorBounds b = kind == SPRITE_VECTOR2 ? Union(vector->shapes) : vector->timeline;
    // The order is left, top, right, bottom, unlike the stored bounds, which pair the x edges
    // first. When the result is false the array is not written.
    box[0] = b.minX;
    box[1] = b.minY;
    box[2] = b.maxX;
    box[3] = b.maxY;
    return true;
}
