/*
 * Turns one room layer into a saved record and back. The writer puts out the layer's own fields,
 * then backgrounds, tilemaps, sprites and tiles as four counted groups; the readers take the same
 * values in the same order, so a change on one side needs the same change on the other. Loading
 * and skipping share the reading functions: with a Target, the layer and its elements are
 * allocated and added to the room as they are read, without one the values land in scratch objects
 * and are dropped. Each group's count is checked against the bytes left before its elements are
 * read.
 */
#include "layers/LayerSave.h"

#include "ds/Buffer.h"
#include "ds/SaveRecord.h"
#include "layers/Camera.h"
#include "layers/Layer.h"
#include "startup/WadFile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The fewest bytes one element of each group takes, so that a saved count
// can be checked against what the buffer still holds.
constexpr int32_t kBackgroundBytes = 13 * 4;
// Six values before the cells, the mask after them, and one byte for the NUL of an empty name: 29
// bytes for a tilemap without cells.
constexpr int32_t kTilemapBytes = 7 * 4 + 1;
// Follows the writer: ten values of four bytes make 40. A field added to WriteSprite and
// ReadSprite belongs in this number too.
constexpr int32_t kSpriteBytes = 10 * 4;
constexpr int32_t kTileBytes = 13 * 4;

// How the buffer writes a missing string; it reads back as no name.
const char kMissingText[] = "\x04";

// --- Writing -------------------------------------------------------------------------------

int32_t CountOf(const CLayer* layer, uint32_t kind)
{
    // Uses the same test as WriteGroup, so the count written always matches the elements that
    // follow it.
    int32_t n = 0;
    for (const CLayerElement* e = layer->elements.head; e; e = e->next) n += e->kind == kind;
    return n;
}

// One group: its count, then its elements in list order. Elements waiting
// for removal carry another kind word and are left out.
template <class Element, class WriteFields>
void WriteGroup(const CLayer* layer, IBuffer* b, uint32_t kind, WriteFields write)
{
    Record_WriteS32(b, CountOf(layer, kind));
    for (const CLayerElement* e = layer->elements.head; e; e = e->next)
        if (e->kind == kind) write(b, *static_cast<const Element*>(e));
}

void WriteBackground(IBuffer* b, const CLayerBackgroundElement& e)
{
    // An element without settings is written with default ones; leaving it out would break the
    // count already written.
    static const LayerBackgroundSettings kNone{};
    const LayerBackgroundSettings& s = e.settings ? *e.settings : kNone;
    Record_WriteS32(b, s.visible);
    Record_WriteS32(b, s.foreground);
    Record_WriteS32(b, s.spriteIndex);
    Record_WriteS32(b, s.htiled);
    Record_WriteS32(b, s.vtiled);
    Record_WriteF32(b, s.xScale);
    Record_WriteF32(b, s.yScale);
    Record_WriteS32(b, s.stretch);
    Record_WriteS32(b, static_cast<int32_t>(s.blend));
    Record_WriteF32(b, s.alpha);
    Record_WriteF32(b, s.imageIndex);
    Record_WriteF32(b, s.imageSpeed);
    Record_WriteS32(b, s.speedType);
}

// The cells as the element holds them; a template's packed cells unpacked.
std::vector<uint32_t> CellsOf(const CLayerTilemapElement& e, size_t count)
{
    // Always `count` words long, zeros when the element has no cells, because the reader expects
    // width times height words.
    std::vector<uint32_t> cells(count, 0);
    if (!e.cells || count == 0) return cells;
    if (Layer_InImage(e.cells)) {
        Tilemap_UnpackCells(reinterpret_cast<const uint8_t*>(e.cells), g_WadFile.end, cells.data(),
                            static_cast<int32_t>(count));
    } else {
        std::memcpy(cells.data(), e.cells, count * sizeof(uint32_t));
    }
    return cells;
}

void WriteTilemap(IBuffer* b, const CLayerTilemapElement& e)
{
    Record_WriteS32(b, e.tileSet);
    b->WriteString(e.name);
    Record_WriteF32(b, e.x);
    Record_WriteF32(b, e.y);
    Record_WriteS32(b, e.width);
    Record_WriteS32(b, e.height);
    Record_WriteF32(b, e.frame);
    // The sizes are tested before the cast, since a width of -1 would turn into a huge unsigned
    // number.
    const size_t count = e.width > 0 && e.height > 0 ? size_t(e.width) * size_t(e.height) : 0;
    for (const uint32_t cell : CellsOf(e, count)) Record_WriteU32(b, cell);
    // The mask follows the cells, so a reader has to get past all of them to reach it.
    Record_WriteU32(b, e.mask);
}

void WriteSprite(IBuffer* b, const CLayerSpriteElement& e)
{
    Record_WriteS32(b, e.spriteIndex);
    Record_WriteF32(b, e.imageSpeed);
    Record_WriteS32(b, e.speedType);
    Record_WriteF32(b, e.xScale);
    Record_WriteF32(b, e.yScale);
    Record_WriteF32(b, e.angle);
    Record_WriteU32(b, e.blend);
    Record_WriteF32(b, e.alpha);
    Record_WriteF32(b, e.x);
    Record_WriteF32(b, e.y);
}

void WriteTile(IBuffer* b, const CLayerTileElement& e)
{
    Record_WriteS32(b, e.visible);
    Record_WriteS32(b, e.index);
    Record_WriteF32(b, e.x);
    Record_WriteF32(b, e.y);
    Record_WriteS32(b, e.width);
    Record_WriteS32(b, e.height);
    Record_WriteF32(b, e.xScale);
    Record_WriteF32(b, e.yScale);
    Record_WriteF32(b, e.saved);
    Record_WriteU32(b, e.blend);
    Record_WriteF32(b, e.alpha);
    Record_WriteS32(b, e.sourceLeft);
    Record_WriteS32(b, e.sourceTop);
}

// --- Reading ---------------------------------------------------------------------------------

// Elements do not own their names: a restored tilemap's name lives here for
// the run, one copy per distinct name however often games are loaded.
const char* InternedName(const std::string& text)
{
    // Set nodes stay where they are when the table grows, so the pointer handed out remains valid.
    // A second load of the same name gets the same pointer.
    static std::unordered_set<std::string> names;
    return text == kMissingText ? nullptr : names.insert(text).first->c_str();
}

void ReadSettings(RecordReader& r, LayerBackgroundSettings& s)
{
    // The flags take a whole four-byte word each in the record, like the other values.
    s.visible = r.Bool();
    s.foreground = r.Bool();
    s.spriteIndex = r.S32();
    s.htiled = r.Bool();
    s.vtiled = r.Bool();
    s.xScale = r.F32();
    s.yScale = r.F32();
    s.stretch = r.Bool();
    s.blend = static_cast<uint32_t>(r.S32());
    s.alpha = r.F32();
    s.imageIndex = r.F32();
    s.imageSpeed = r.F32();
    s.speedType = r.S32();
}

// The element readers fill an element; `keep` false only walks, holding
// nothing that would need freeing.
void ReadBackground(RecordReader& r, CLayerBackgroundElement& e, bool /*keep*/)
{
    // Read into a local first: the thirteen values must be consumed even when the element has no
    // settings block to receive them.
    LayerBackgroundSettings s{};
    ReadSettings(r, s);
    if (e.settings) *e.settings = s;
}

void ReadCells(RecordReader& r, CLayerTilemapElement& e, bool keep)
{
    // Multiplied in 64 bits: 70000 by 70000 is 4900000000, which would overflow 32.
    const int64_t count = int64_t(e.width) * e.height;
    // Tested on their own, because two negative sizes give a believable product: -2 by -3 is 6.
    if (e.width < 0 || e.height < 0) r.Fail();
    // Comes before the allocation, so a damaged size cannot ask for more cells than the buffer
    // could fill.
    if (!r.Count(count, 4)) return;
    if (keep) {
        e.cells = static_cast<uint32_t*>(std::calloc(size_t(count) + 1, sizeof(uint32_t)));
        // Marking the reader as failed makes ReadGroup give the element back and stop.
        if (!e.cells) return r.Fail();
    }
    // Runs without `keep` too, since reading is what moves the position past the cells.
    for (int64_t i = 0; i < count && r.Ok(); ++i) {
        const uint32_t cell = r.U32();
        if (keep) e.cells[i] = cell;
    }
}

void ReadTilemap(RecordReader& r, CLayerTilemapElement& e, bool keep)
{
    e.tileSet = r.S32();
    const std::string& name = r.String();
    // A walk that only checks adds nothing to the table of names, which is never emptied.
    e.name = keep ? InternedName(name) : nullptr;
    e.x = r.F32();
    e.y = r.F32();
    e.width = r.S32();
    e.height = r.S32();
    e.frame = r.F32();
    // Needs the width and height read just above.
    ReadCells(r, e, keep);
    e.mask = r.U32();
}

// The blend colour goes out unsigned and comes back signed: the same bits.
void ReadSprite(RecordReader& r, CLayerSpriteElement& e, bool /*keep*/)
{
    e.spriteIndex = r.S32();
    e.imageSpeed = r.F32();
    e.speedType = r.S32();
    e.xScale = r.F32();
    e.yScale = r.F32();
    e.angle = r.F32();
    e.blend = static_cast<uint32_t>(r.S32());
    e.alpha = r.F32();
    e.x = r.F32();
    e.y = r.F32();
}

void ReadTile(RecordReader& r, CLayerTileElement& e, bool /*keep*/)
{
    e.visible = r.Bool();
    e.index = r.S32();
    e.x = r.F32();
    e.y = r.F32();
    e.width = r.S32();
    e.height = r.S32();
    e.xScale = r.F32();
    e.yScale = r.F32();
    e.saved = r.F32();
    e.blend = r.U32();
    e.alpha = r.F32();
    e.sourceLeft = r.S32();
    e.sourceTop = r.S32();
}

// Where a read record goes; a walk that only checks has none.
struct Target {
    CRoom* room;
    // Null until ReadRecord has made the layer, which happens before the first group is read.
    CLayer* layer;
    bool currentRoom;
};

// A restored element takes a new id and goes to the end of its new layer,
// so that the layer holds its elements in the record's order (linking each
// at the head would turn every group around on every load).
void Restore(const Target& t, CLayerElement* e, bool runtime)
{
    e->id = Layer_NextElementId();
    Layer_AddElement(t.room, t.layer, e, true);
    // In another room the element stays without its runtime until Layer_RoomStartCreateRuntime
    // gets to it.
    if (runtime && t.currentRoom) LayerElement_CreateRuntime(t.room, t.layer, e);
}

template <class Element, class ReadFields>
bool ReadGroup(RecordReader& r, Target* t, int32_t minBytes, Element* (*alloc)(), bool runtime, ReadFields read)
{
    const int32_t n = r.S32();
    // Ten sprites, for example, need at least 400 bytes still in the buffer.
    if (!r.Count(n, minBytes)) return false;
    for (int32_t i = 0; i < n; ++i) {
        // Made anew on each pass, so no value of one element is left over in the next.
        Element scratch;
        Element* e = t ? alloc() : &scratch;
        read(r, *e, t != nullptr);
        if (!r.Ok()) {
            // The element is not linked into the layer yet, so it goes straight back to the pool.
            // Those read before it stay.
            if (t) LayerPool_FreeElement(e);
            return false;
        }
        if (t) Restore(*t, e, runtime);
    }
    return true;
}

// Holds the fields until all of them have been read, so a record that breaks off here adds no
// layer to the room.
struct LayerFields {
    int32_t id, depth;
    std::string name;
    float xOffset, yOffset, hspeed, vspeed;
    bool visible, managed;
    int32_t beginScript, endScript, effect, shader;
};

bool ReadFields(RecordReader& r, LayerFields& f)
{
    f.id = r.S32();
    f.name = r.String();
    f.depth = r.S32();
    f.xOffset = r.F32();
    f.yOffset = r.F32();
    f.hspeed = r.F32();
    f.vspeed = r.F32();
    f.visible = r.Bool();
    f.managed = r.Bool();
    f.beginScript = r.S32();
    f.endScript = r.S32();
    f.effect = r.S32();
    f.shader = r.S32();
    // Tested once for all thirteen fields; on false the caller must not use what is in `f`.
    return r.Ok();
}

// The layer keeps its saved id; the id counters stay as they are.
CLayer* AddLayer(CRoom* room, const LayerFields& f)
{
    CLayer* l = LayerPool_AllocLayer();
    l->id = f.id;
    // The layer gets a copy of its own here, unlike the tilemaps, whose names are interned.
    l->name = f.name == kMissingText ? nullptr : strdup(f.name.c_str());
    l->depth = f.depth;
    l->xOffset = f.xOffset, l->yOffset = f.yOffset;
    l->hspeed = f.hspeed, l->vspeed = f.vspeed;
    l->visible = f.visible;
    l->managed = f.managed;
    // The record has no kind, so a restored layer is always a room layer.
    l->kind = LAYER_KIND_ROOM;
    // The record holds only an index. A saved -1 passes the setter's check and names no script, so
    // HasBeginScript is then false.
    l->SetBeginScript(RValue{{double(f.beginScript)}, 0, RV_NUMBER});
    l->SetEndScript(RValue{{double(f.endScript)}, 0, RV_NUMBER});
    // The braces fill the value's real number; the integer has to be put in afterwards.
    RValue effect{{0.0}, 0, RV_INT32};
    effect.i32 = f.effect;
    l->SetEffect(effect);
    if (l->HasBeginScript() || l->HasEndScript()) Layer_ScriptInstance(true);
    l->shader = f.shader;
    // Inserted last, when the id and depth are in place.
    Layer_Insert(room, l);
    return l;
}

bool ReadRecord(RecordReader& r, Target* t)
{
    LayerFields f;
    if (!ReadFields(r, f)) return false;
    if (t) t->layer = AddLayer(t->room, f);
    // Each group starts where the one before it ended, so the first failure ends the reading.
    // Tiles are the one group restored without making a runtime.
    return ReadGroup(r, t, kBackgroundBytes, LayerPool_AllocBackgroundElement, true, ReadBackground) &&
           ReadGroup(r, t, kTilemapBytes, LayerPool_AllocTilemapElement, true, ReadTilemap) &&
           ReadGroup(r, t, kSpriteBytes, LayerPool_AllocSpriteElement, true, ReadSprite) &&
           ReadGroup(r, t, kTileBytes, LayerPool_AllocTileElement, false, ReadTile);
}

}  // namespace

void Layer_WriteToBuffer(const CLayer* layer, IBuffer* b)
{
    Record_WriteS32(b, layer->id);
    b->WriteString(layer->name);
    Record_WriteS32(b, layer->depth);
    Record_WriteF32(b, layer->xOffset);
    Record_WriteF32(b, layer->yOffset);
    Record_WriteF32(b, layer->hspeed);
    Record_WriteF32(b, layer->vspeed);
    Record_WriteS32(b, layer->visible);
    Record_WriteS32(b, layer->managed);
    // Scripts and effect are reduced to an index, which AddLayer turns back into a number value.
    Record_WriteS32(b, ScriptValue_Index(layer->beginScript));
    Record_WriteS32(b, ScriptValue_Index(layer->endScript));
    Record_WriteS32(b, ScriptValue_Index(layer->effect));
    Record_WriteS32(b, layer->shader);
    WriteGroup<CLayerBackgroundElement>(layer, b, LAYER_ELEMENT_BACKGROUND, WriteBackground);
    WriteGroup<CLayerTilemapElement>(layer, b, LAYER_ELEMENT_TILEMAP, WriteTilemap);
    WriteGroup<CLayerSpriteElement>(layer, b, LAYER_ELEMENT_SPRITE, WriteSprite);
    WriteGroup<CLayerTileElement>(layer, b, LAYER_ELEMENT_TILE, WriteTile);
}

bool Layer_ReadFromBuffer(CRoom* room, IBuffer* buffer, bool currentRoom)
{
    if (!room || !buffer) return false;
    RecordReader r(buffer);
    Target target{room, nullptr, currentRoom};
    return ReadRecord(r, &target);
}

bool Layer_SkipRecord(IBuffer* buffer)
{
    if (!buffer) return false;
    RecordReader r(buffer);
    // Without a target no room is touched and nothing is allocated from the pools.
    return ReadRecord(r, nullptr);
}

// Both pointers must be set. The settings are written to directly, so they have changed even when
// this returns false.
bool LayerBackground_ReadFromBuffer(LayerBackgroundSettings* settings, IBuffer* buffer)
{
    RecordReader r(buffer);
    ReadSettings(r, *settings);
    return r.Ok();
}
