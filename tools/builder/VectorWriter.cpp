/*
 * Serialises a VectorDesc as 32-bit words and byte blocks in either of two layouts, and builds
 * such descriptions from text directives. Both writers append to one Words buffer and hand it on
 * to the helpers for shapes and masks, so the order of the calls is itself the format. Counts and
 * sizes come from the vectors and go out ahead of the data they describe. On the input side a
 * sprite directive appends an entry, and each rectangle after it grows that last entry's items,
 * frames and bounds, from which its pixel box is worked out again.
 */
#include "builder/VectorWriter.h"

#include "builder/SpriteWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <type_traits>

namespace {

class Words {
public:
    void U(uint32_t v)
    {
        // Shifting fixes the order as least significant byte first on any host: 0x80000003 becomes
        // 03 00 00 80.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I(int32_t v) { U(static_cast<uint32_t>(v)); }
    void F(float f)
    {
        uint32_t bits;
        // Copies the bit pattern, where a cast would convert the value: 1.0f must go out as
        // 0x3F800000, not as 1.
        memcpy(&bits, &f, 4);
        U(bits);
    }
    void Bytes(const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
    // Aligns to the start of the whole buffer, not of the last block. The two agree because each
    // block begins on a word boundary, which holds only while every byte block is followed by a
    // Pad before the next word.
    void Pad()
    {
        while (out.size() % 4) out.push_back(0);
    }
    // Writes the elements alone, so the caller must already have written their count. Negative
    // integers keep their two's complement bits.
    template <class T>
    void List(const std::vector<T>& values)
    {
        for (T v : values) {
            if constexpr (std::is_same_v<T, float>)
                F(v);
            else
                U(static_cast<uint32_t>(v));
        }
    }
    // Six terms as the nine stored floats (the last row 0, 0, 1).
    void Transform(const VecTransform& m)
    {
        // A transform with fewer than six terms is filled up with zeros and further terms are
        // dropped, so the record keeps its fixed size of nine floats.
        for (size_t i = 0; i < 6; ++i) F(i < m.size() ? m[i] : 0.0f);
        F(0), F(0), F(1);
    }
    void Bounds(const float b[4])
    {
        for (int i = 0; i < 4; ++i) F(b[i]);
    }

    std::vector<uint8_t> out;
};

// Writes the shape records that both layouts share. The version decides which optional fields
// appear, but the second layout numbers its versions from 1 to 4, which would fail those tests, so
// m_second switches the fields on by itself. It keeps a reference to the Words, which must outlive
// it.
class ShapeWriter {
public:
    ShapeWriter(Words& w, int32_t version, bool second) : m_w(w), m_version(version), m_second(second) {}

    void Subshapes(const std::vector<VecSubshape>& subshapes)
    {
        m_w.U(static_cast<uint32_t>(subshapes.size()));
        for (const VecSubshape& s : subshapes) {
            m_w.U(static_cast<uint32_t>(s.fills.size()));
            m_w.U(static_cast<uint32_t>(s.lineColours.size()));
            m_w.U(static_cast<uint32_t>(s.geometry.size()));
            for (const VecFill& f : s.fills) Fill(f);
            m_w.List(s.lineColours);
            for (const VecGeometry& g : s.geometry) Geometry(g);
        }
    }

private:
    void Fill(const VecFill& f)
    {
        // A type other than 1, 2 or 3 ends after this word.
        m_w.U(f.type);
        if (f.type == 1) m_w.U(f.colour);
        if (f.type == 2) {
            m_w.U(f.gradientKind);
            if (m_second || m_version >= 8) m_w.I(f.pageEntry);
            m_w.Transform(f.transform);
            m_w.U(static_cast<uint32_t>(f.entries.size()));
            for (const auto& e : f.entries) m_w.U(e.first), m_w.U(e.second);
        }
        if (f.type == 3) {
            m_w.U(f.bitmapKind);
            m_w.U(f.bitmapId);
            m_w.Transform(f.transform);
        }
    }

    void Geometry(const VecGeometry& g)
    {
        // The constant zero and the fill and line indices come first, with a line of -1 stored as
        // 0xFFFFFFFF. The other ten are counts of elements, not of stored values: eight point
        // floats count as 4 and six triangle indices as 2. The vectors must hold whole pairs or
        // triples, since List writes a leftover value that the rounded-down count does not cover.
        const uint32_t counts[13] = {0,
                                     static_cast<uint32_t>(g.fill),
                                     static_cast<uint32_t>(g.line),
                                     static_cast<uint32_t>(g.points.size() / 2),
                                     static_cast<uint32_t>(g.vertexColours.size()),
                                     static_cast<uint32_t>(g.edges.size() / 2),
                                     static_cast<uint32_t>(g.fillTriangles.size() / 3),
                                     static_cast<uint32_t>(g.linePoints.size() / 2),
                                     static_cast<uint32_t>(g.lineTriangles.size() / 3),
                                     static_cast<uint32_t>(g.fillFringeEdges.size() / 2),
                                     static_cast<uint32_t>(g.fillFringeOffsets.size() / 2),
                                     static_cast<uint32_t>(g.lineFringeEdges.size() / 2),
                                     static_cast<uint32_t>(g.lineFringeOffsets.size() / 2)};
        // In the first layout version 4 gets 9 words, version 5 gets 11 and version 6 or later
        // gets 13. The second layout has all 13 in every version.
        const int words = m_second || m_version >= 6 ? 13 : m_version >= 5 ? 11 : 9;
        for (int i = 0; i < words; ++i) m_w.U(counts[i]);
        m_w.List(g.points);
        m_w.List(g.vertexColours);
        m_w.List(g.edges);
        m_w.List(g.fillTriangles);
        m_w.List(g.linePoints);
        m_w.List(g.lineTriangles);
        // A list may only follow if its count was in the header, or a reader would take its values
        // for the next record. Version 5 therefore stops after the fill fringe, and version 4
        // before it.
        if (words < 11) return;
        m_w.List(g.fillFringeEdges);
        m_w.List(g.fillFringeOffsets);
        if (words < 13) return;
        m_w.List(g.lineFringeEdges);
        m_w.List(g.lineFringeOffsets);
    }

    Words& m_w;
    int32_t m_version;
    bool m_second;
};

void Bitmap(Words& w, const VecBitmap& b, int32_t version)
{
    w.U(b.format);
    w.U(b.width);
    w.U(b.height);
    // From version 8 the pixels are not embedded and the page entry ends the record.
    if (version >= 8) return w.I(b.pageEntry);
    // All three sizes come before the first block, and the blocks then follow without gaps, padded
    // once at the end: sizes 3, 0 and 6 make nine bytes and three zeros.
    for (const std::vector<uint8_t>& block : b.blocks) w.U(static_cast<uint32_t>(block.size()));
    for (const std::vector<uint8_t>& block : b.blocks) w.Bytes(block);
    w.Pad();
}

// Each mask is padded on its own, but its size word holds the unpadded length, so a reader has to
// round up. A mask of 5 bytes takes 4 + 5 + 3 = 12. The number of masks is left to the caller,
// because the mask width and height stand between it and the blocks.
void Masks(Words& w, const VectorDesc& d)
{
    for (const std::vector<uint8_t>& m : d.masks) {
        w.U(static_cast<uint32_t>(m.size()));
        w.Bytes(m);
        w.Pad();
    }
}

}  // namespace

std::vector<uint8_t> Vector_WriteFirst(const VectorDesc& d)
{
    Words w;
    const uint32_t tables = static_cast<uint32_t>(d.tables.size());
    // Bit 31 of the first word tells that a version word follows, so the table size must stay
    // below that bit: 10 bytes of tables give 0x8000000A. Without the version word the fields
    // further on still depend on d.version, which must then match what a reader assumes.
    if (d.versionWord) {
        w.U(0x80000000u | tables);
        w.I(d.version);
    } else {
        w.U(tables);
    }
    w.Bytes(d.tables);
    w.Pad();
    w.U(static_cast<uint32_t>(d.items.size()));
    for (const VecItem& item : d.items) {
        w.U(item.type);
        w.U(item.id);
        if (item.type == 1) {
            w.Bounds(item.bounds);
            ShapeWriter(w, d.version, false).Subshapes(item.subshapes);
        } else if (item.type == 2) {
            Bitmap(w, item.bitmap, d.version);
        }
    }
    w.U(0);
    w.U(static_cast<uint32_t>(d.frames.size()));
    w.Bounds(d.bounds);
    // The mask count and dimensions stand before the frames, while the mask blocks come after
    // them.
    w.U(static_cast<uint32_t>(d.masks.size()));
    w.U(d.maskWidth);
    w.U(d.maskHeight);
    for (const VecFrame& f : d.frames) {
        w.U(static_cast<uint32_t>(f.objects.size()));
        w.Bounds(f.bounds);
        for (const VecObject& o : f.objects) {
            w.I(o.drawn), w.I(o.item), w.I(o.depth), w.I(o.clipDepth);
            // The terms are held as red, green, blue, alpha but stored as blue, green, red, alpha,
            // so {1, 2, 3, 4} goes out as 3, 2, 1, 4. All multipliers come before the added terms.
            for (const int32_t* terms : {o.multiply, o.add}) w.I(terms[2]), w.I(terms[1]), w.I(terms[0]), w.I(terms[3]);
            w.Bounds(o.bounds);
            w.Transform(o.transform);
        }
    }
    Masks(w, d);
    return w.out;
}

std::vector<uint8_t> Vector_WriteSecond(const VectorDesc& d)
{
    Words w;
    // Only from version 4 on are there a table of shape indices by frame and a shape count.
    // Earlier versions begin with the first shape at once.
    if (d.version >= 4) {
        w.U(static_cast<uint32_t>(d.frameShapes.size()));
        w.List(d.frameShapes);
        w.U(static_cast<uint32_t>(d.items.size()));
    }
    for (const VecItem& shape : d.items) {
        w.U(0);
        w.Bounds(shape.bounds);
        ShapeWriter(w, d.version, true).Subshapes(shape.subshapes);
    }
    w.U(static_cast<uint32_t>(d.masks.size()));
    w.U(d.maskWidth);
    w.U(d.maskHeight);
    Masks(w, d);
    return w.out;
}

bool Vector_WriteFile(const std::string& path, const VectorDesc& d)
{
    const std::vector<uint8_t> bytes = Vector_WriteFirst(d);
    // Binary mode keeps bytes of value 10 from being expanded to line ends on Windows. If the open
    // fails the stream stays failed, the write does nothing and the result is false.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

VecGeometry Vector_Rectangle(float left, float top, float right, float bottom)
{
    VecGeometry g;
    // The corners run left top, right top, right bottom, left bottom. Both triangles share the
    // diagonal from 0 to 2, the edges are pairs of corner indices, and the offset pairs follow the
    // corner order. They point outward only when left < right and top < bottom.
    g.points = {left, top, right, top, right, bottom, left, bottom};
    g.fillTriangles = {0, 1, 2, 0, 2, 3};
    g.fillFringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    g.fillFringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    return g;
}

VecSubshape Vector_FilledRectangle(float left, float top, float right, float bottom, const VecFill& fill)
{
    VecSubshape s;
    // The rectangle's geometry refers to fill 0, so the fill has to be the first in this list.
    s.fills = {fill};
    s.geometry = {Vector_Rectangle(left, top, right, bottom)};
    return s;
}

VecFill Vector_Solid(uint32_t colour)
{
    VecFill f;
    f.colour = colour;
    return f;
}

std::vector<uint8_t> Vector_RunLength(const std::vector<bool>& bits)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bits.size();) {
        size_t run = 1;
        while (run < 128 && i + run < bits.size() && bits[i + run] == bits[i]) ++run;
        // The top bit is the value and the low seven bits are the run length less one, hence the
        // limit of 128 a byte. 130 set bits become 0xFF and 0x81, and three clear bits become
        // 0x02.
        out.push_back(static_cast<uint8_t>((bits[i] ? 0x80 : 0) | (run - 1)));
        i += run;
    }
    return out;
}

namespace {

// Returns the fallback when the word is not "key=...", so a caller can pass the current value and
// try every key on every word. Base 0 also takes hexadecimal and octal: 0x10 is 16 and 010 is 8.
// Text that is no number gives 0.
int64_t Key(const std::string& word, const std::string& key, int64_t fallback)
{
    if (word.compare(0, key.size() + 1, key + "=") != 0) return fallback;
    return strtoll(word.c_str() + key.size() + 1, nullptr, 0);
}

// A rectangle as an item (first layout: a shape placed in the frame) or a
// shape (second layout: the frame's shape).
void AddRectangle(GameSpriteDesc* s, const float box[4], uint32_t colour, size_t frame)
{
    VectorDesc& d = s->vector;
    // Kind 1 stores twentieths of a pixel, kind 3 whole pixels.
    const float scale = s->kind == 1 ? 20.0f : 1.0f;
    VecItem item;
    // The id equals the item's position, so it serves both as the id an object names and as the
    // index in frameShapes.
    item.id = static_cast<uint32_t>(d.items.size());
    // The box comes as left, top, right, bottom but bounds go as min x, max x, min y, max y, so
    // the middle two change places. For kind 1 the box 1 2 3 4 becomes 20, 60, 40, 80.
    const float bounds[4] = {box[0] * scale, box[2] * scale, box[1] * scale, box[3] * scale};
    memcpy(item.bounds, bounds, sizeof bounds);
    item.subshapes = {Vector_FilledRectangle(bounds[0], bounds[2], bounds[1], bounds[3], Vector_Solid(colour))};
    d.items.push_back(item);
    for (int i = 0; i < 4; ++i) {
        const bool least = i % 2 == 0;
        // Even entries are minima and odd ones maxima. They start at zero, so the total always
        // takes in the origin: a rectangle from 10 to 20 gives 0 to 20.
        d.bounds[i] = least ? std::min(d.bounds[i], bounds[i]) : std::max(d.bounds[i], bounds[i]);
    }
    if (s->kind == 1) {
        // Naming a frame past the end also creates the ones before it, empty.
        if (d.frames.size() <= frame) d.frames.resize(frame + 1);
        VecObject o;
        o.item = static_cast<int32_t>(item.id);
        o.depth = static_cast<int32_t>(d.frames[frame].objects.size()) + 1;
        d.frames[frame].objects.push_back(o);
    } else {
        if (d.frameShapes.size() <= frame) d.frameShapes.resize(frame + 1, 0);
        // A frame holds a single shape here, so a later rectangle for the same frame takes its
        // place, though the earlier item stays in the list. Frames skipped by the resize show
        // shape 0.
        d.frameShapes[frame] = static_cast<int32_t>(item.id);
    }
}

}  // namespace

bool Vector_ParseDirective(const std::vector<std::string>& words, std::vector<GameSpriteDesc>* sprites, bool* handled,
                           std::string* error)
{
    *handled = words[0] == "vector-sprite" || words[0] == "vector-rect";
    // False with *handled unset means the directive belongs to another parser and leaves *error
    // alone. False with it set is a real error.
    if (!*handled) return false;
    if (words[0] == "vector-sprite") {
        if (words.size() < 2) return *error = "vector-sprite needs a name", false;
        GameSpriteDesc s;
        s.name = words[1];
        for (size_t i = 2; i < words.size(); ++i) {
            s.kind = static_cast<int32_t>(Key(words[i], "kind", s.kind));
            s.originX = static_cast<int32_t>(Key(words[i], "ox", s.originX));
            s.originY = static_cast<int32_t>(Key(words[i], "oy", s.originY));
            s.vector.version = static_cast<int32_t>(Key(words[i], "version", s.vector.version));
        }
        if (s.kind != 1 && s.kind != 3) return *error = "vector-sprite kind must be 1 or 3", false;
        // The default version, 9, belongs to the first layout, so kind 3 is brought down to the
        // highest version of the second.
        if (s.kind == 3 && s.vector.version > 4) s.vector.version = 4;
        s.vectorVersion = static_cast<uint32_t>(s.vector.version);
        sprites->push_back(s);
        return true;
    }
    if (sprites->empty() || (sprites->back().kind != 1 && sprites->back().kind != 3))
        return *error = "vector-rect needs a vector-sprite before it", false;
    if (words.size() < 6) return *error = "vector-rect needs L T R B COLOUR", false;
    const float box[4] = {strtof(words[1].c_str(), nullptr), strtof(words[2].c_str(), nullptr),
                          strtof(words[3].c_str(), nullptr), strtof(words[4].c_str(), nullptr)};
    const uint32_t colour = static_cast<uint32_t>(strtoul(words[5].c_str(), nullptr, 0));
    const int64_t frame = words.size() > 6 ? Key(words[6], "frame", 0) : 0;
    // The frame lists are resized to this number plus one, so the limit keeps a mistyped frame
    // from allocating a huge list.
    if (frame < 0 || frame > 1000) return *error = "vector-rect frame out of range", false;
    GameSpriteDesc& s = sprites->back();
    AddRectangle(&s, box, colour, static_cast<size_t>(frame));
    // The box and size of the entry follow the shapes (pixels).
    const float scale = s.kind == 1 ? 0.05f : 1.0f;
    // The casts cut toward zero. For kind 1 the box 0 0 32 16 has bounds 0, 640, 0, 320, which
    // give a right edge of 32 and a width of 33.
    s.bboxLeft = static_cast<int32_t>(s.vector.bounds[0] * scale);
    s.bboxRight = static_cast<int32_t>(s.vector.bounds[1] * scale);
    s.bboxTop = static_cast<int32_t>(s.vector.bounds[2] * scale);
    s.bboxBottom = static_cast<int32_t>(s.vector.bounds[3] * scale);
    s.width = s.bboxRight + 1;
    s.height = s.bboxBottom + 1;
    return true;
}
