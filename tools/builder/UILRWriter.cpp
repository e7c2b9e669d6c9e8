// The UILR chunk writer.
#include "builder/UILRWriter.h"

#include "builder/ByteWriter.h"

namespace {

using Out = std::vector<uint8_t>;

void PutF(Out* o, float f) { Bytes_Put(o, Bytes_FloatBits(f)); }
void PutI(Out* o, int32_t v) { Bytes_Put(o, static_cast<uint32_t>(v)); }
void PutLength(Out* o, UILength l) { PutF(o, l.value), PutI(o, l.unit); }

// The sequence of the words is the file layout, not the member order of UIStyleDesc: 16 words, or
// 64 bytes, in layers and containers alike.
void PutStyle(Out* o, const UIStyleDesc& s)
{
    PutI(o, s.alignItems), PutI(o, s.flexDirection), PutI(o, s.flexWrap), PutI(o, s.alignContent);
    PutF(o, s.gapRow), PutF(o, s.gapColumn);
    for (const UILength& l : s.padding) PutLength(o, l);
    PutI(o, s.justifyContent), PutI(o, s.direction);
}

// Seven whole words. The flags are widened with int32_t{} because the braced list needs a single
// element type.
void PutFlags(Out* o, const UIFlexFlagsDesc& f)
{
    for (int32_t v : {int32_t{f.visible}, f.anchor, int32_t{f.stretchWidth}, int32_t{f.stretchHeight},
                      int32_t{f.tileHorizontal}, int32_t{f.tileVertical}, int32_t{f.keepAspect}})
        PutI(o, v);
}

// Declared early because containers recurse: WriteNode calls WriteContainer, which calls
// WriteTree, which calls WriteNode for each child.
uint32_t WriteNode(Out* o, const UINodeDesc& n);

// A tree entry: type, data offset, child offsets.
uint32_t WriteTree(Out* o, uint32_t type, uint32_t data, const std::vector<UINodeDesc>& children)
{
    std::vector<uint32_t> offsets;
    // Children are written in full before their parent's entry, since their offsets are known only
    // then. A parent therefore lies after its whole subtree, and its position must be taken after
    // this loop.
    for (const UINodeDesc& c : children) offsets.push_back(WriteNode(o, c));
    const uint32_t at = Bytes_Pos(o);
    Bytes_Put(o, type), Bytes_Put(o, data), Bytes_Put(o, static_cast<uint32_t>(offsets.size()));
    for (uint32_t off : offsets) Bytes_Put(o, off);
    return at;
}

uint32_t WriteContainer(Out* o, const UINodeDesc& n)
{
    // The name goes out before the record's position is taken; otherwise its bytes would land
    // inside the record.
    const uint32_t name = Bytes_Text(o, n.name);
    const uint32_t data = Bytes_Pos(o);
    Bytes_Put(o, name);
    for (const UILength& l : n.lengths) PutLength(o, l);
    PutI(o, n.clipContent), PutI(o, n.positionType), PutI(o, n.alignSelf);
    for (const UILength& l : n.margins) PutLength(o, l);
    PutF(o, n.flexGrow), PutF(o, n.flexShrink);
    PutStyle(o, n.style);
    return WriteTree(o, 1, data, n.children);
}

uint32_t WriteElement(Out* o, const UINodeDesc& n)
{
    const uint32_t name = Bytes_Text(o, n.name);
    const uint32_t text = Bytes_Text(o, n.text);
    // Taken after both strings so that the offset returned is that of the type word.
    const uint32_t at = Bytes_Pos(o);
    // The same three-word head as a tree entry, with data offset and child count 0; the element's
    // own fields follow directly instead of sitting in a separate record.
    Bytes_Put(o, n.type), Bytes_Put(o, 0), Bytes_Put(o, 0);
    if (n.type == 3) {
        PutI(o, n.x), PutI(o, n.y), PutI(o, n.asset), PutI(o, n.instanceId), PutI(o, n.creationCode);
        // An instance stores its image index as a whole number, so 2.7 becomes 2, while the sprite
        // and sequence record keeps the float.
        PutF(o, n.xScale), PutF(o, n.yScale), PutF(o, n.imageSpeed), PutI(o, static_cast<int32_t>(n.imageIndex));
        Bytes_Put(o, n.colour), PutF(o, n.angle), PutI(o, n.preCreateCode);
    } else if (n.type == 6) {
        // The text record has fields without a counterpart in UINodeDesc. They are written as 0 to
        // keep the fields after them in place.
        Bytes_Put(o, name), PutI(o, n.x), PutI(o, n.y), PutI(o, n.font), PutF(o, n.xScale), PutF(o, n.yScale);
        PutF(o, n.angle), Bytes_Put(o, n.colour), PutF(o, 0), PutF(o, 0), Bytes_Put(o, text), PutI(o, 0);
        PutF(o, 0), PutF(o, 0), PutF(o, n.frameWidth), PutF(o, n.frameHeight), PutI(o, n.wrap);
    } else {
        Bytes_Put(o, name), PutI(o, n.asset), PutI(o, n.x), PutI(o, n.y), PutF(o, n.xScale), PutF(o, n.yScale);
        Bytes_Put(o, n.colour), PutF(o, n.imageSpeed), PutI(o, 0), PutF(o, n.imageIndex), PutF(o, n.angle);
    }
    PutFlags(o, n.flex);
    return at;
}

uint32_t WriteNode(Out* o, const UINodeDesc& n)
{
    if (n.type == 1) return WriteContainer(o, n);
    if (n.type >= 3 && n.type <= 6) return WriteElement(o, n);
    // Any other type gets only its type word, without data offset or child count, so a reader
    // expecting a full entry would run on into whatever was written next.
    const uint32_t at = Bytes_Pos(o);
    Bytes_Put(o, n.type);
    return at;
}

uint32_t WriteLayer(Out* o, const UILayerDesc& l)
{
    const uint32_t name = Bytes_Text(o, l.name);
    const uint32_t data = Bytes_Pos(o);
    Bytes_Put(o, name), PutI(o, l.mode), PutI(o, l.visible);
    PutStyle(o, l.style);
    // A layer is the root entry of its tree, with type 0; its data record is three words and the
    // style, 76 bytes.
    return WriteTree(o, 0, data, l.children);
}

}  // namespace

// Writes the layers first and the count with its offsets last, so the payload's start is not where
// the output began; the caller needs the returned position to find it.
uint32_t UILR_WritePayload(Out* out, const std::vector<UILayerDesc>& layers)
{
    std::vector<uint32_t> offsets;
    for (const UILayerDesc& l : layers) offsets.push_back(WriteLayer(out, l));
    const uint32_t at = Bytes_Pos(out);
    Bytes_Put(out, static_cast<uint32_t>(offsets.size()));
    for (uint32_t off : offsets) Bytes_Put(out, off);
    return at;
}

void UILR_Write(Out* out, const std::vector<UILayerDesc>& layers)
{
    out->insert(out->end(), {'U', 'I', 'L', 'R'});
    const uint32_t sizeAt = Bytes_Pos(out);
    // Holds the place of the chunk's size until the whole payload has been written.
    Bytes_Put(out, 0);
    // The payload begins with the count, so the entries come after a
    // placeholder list patched once they are written.
    const uint32_t list = Bytes_Pos(out);
    Bytes_Put(out, static_cast<uint32_t>(layers.size()));
    for (size_t i = 0; i < layers.size(); ++i) Bytes_Put(out, 0);
    // The offset of layer i belongs in word i + 1 after the count: layer 1 goes to list + 8. The
    // slot is addressed by position, so it stays correct when writing the layer reallocates the
    // buffer.
    for (size_t i = 0; i < layers.size(); ++i) Bytes_Set(out, list + 4 + 4 * i, WriteLayer(out, layers[i]));
    Bytes_EndChunk(out, sizeAt);
}
