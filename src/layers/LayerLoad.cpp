// Room layers from the ROOM chunk: each layer record of a room template
// becomes a layer with its elements and effect data. The records come from
// outside, so every offset, count and size is checked against the file
// before use; a damaged record fails the load with a message naming the
// room, the layer and the field. Names, texts and packed tile cells keep
// pointing into the data file image.
#include "layers/Layer.h"

#include "core/DebugConsole.h"
#include "startup/WadFile.h"
#include "world/Room.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Layer_BuildRoomLayersFromData runs one LayerReader over a room's layer list: List walks the
// records, Layer links a new layer into the room and makes it the target, and Effect and the
// reader for the layer's type then fill that target. Readers report success as a bool, and the
// first failure stops the whole walk, leaving the layers linked so far in the room. Elements come
// from the layer pools and are handed to the layer through Add, or given back through Drop when
// their record fails. Layer_AddRoomSequences builds a layer from a plain list of sequence indices
// instead, and Tilemap_UnpackCells expands run-length packed tile cells.
constexpr uint32_t kLayerRecordSize = 48;
// Three words: the value kind, the name's offset and the value text's offset.
constexpr uint32_t kPropertySize = 12;

enum LayerType : int32_t { TYPE_BACKGROUND = 1, TYPE_INSTANCES = 2, TYPE_ASSETS = 3, TYPE_TILES = 4, TYPE_EFFECT = 6 };

// Reinterprets the stored bits as a float; going through memcpy avoids reading the bytes through a
// float pointer.
float F32(const uint8_t* at)
{
    const uint32_t bits = Wad_ReadU32(at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// For words that hold a whole number: a stored 5 becomes 5.0, whereas F32 would take the same bits
// as a float.
float IntAsFloat(const uint8_t* at) { return static_cast<float>(Wad_ReadI32(at)); }
uint32_t Blend(uint32_t colour) { return colour & 0xFFFFFF; }
// The top byte scaled to 0..1, so 0x80FFFFFF gives 128 / 255, about 0.502; Blend keeps the lower
// 24 bits of the same word.
float Alpha(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }

// One effect parameter while the properties are read.
struct ParamDraft {
    uint32_t nameOffset;
    const char* name;
    int32_t propertyKind;  // of the property that opened it: decides every value's form
    // One entry for each real value, four for each colour.
    std::vector<float> floats;
    std::vector<std::string> strings;
};

class LayerReader {
public:
    LayerReader(CRoom* room, uint32_t roomIndex) : m_room(room), m_roomIndex(roomIndex) {}

    // The loop counter is the member m_layer, so that a failure at any depth names the layer being
    // read. The count is multiplied in 64 bits, since a large damaged count could wrap in 32 bits
    // and pass the check.
    bool List(uint32_t listOffset)
    {
        const uint8_t* list = At(listOffset, 4, "list");
        if (!list) return false;
        const uint32_t count = Wad_ReadU32(list);
        if (!Wad_At(static_cast<uint64_t>(listOffset) + 4, 4ull * count)) return Fail("list", "count does not fit in the file");
        for (m_layer = 0; m_layer < count; ++m_layer)
            if (!Layer(Wad_ReadU32(list + 4 + 4 * m_layer))) return false;
        return true;
    }

private:
    // Callers return the result as their own, so it has to come out false.
    bool Fail(const char* field, const char* problem) const
    {
        return Wad_Fail("Damaged game file: room %u (%s): layer %u %s %s\n", m_roomIndex, m_room->name.c_str(), m_layer,
                        field, problem);
    }

    // A non-null result covers the whole of the given bytes, so callers read fixed positions
    // inside it without further checks. Offset 0 counts as missing and gets its own message; a
    // list that may be absent must be tested for 0 before coming here.
    const uint8_t* At(uint64_t offset, uint64_t bytes, const char* field) const
    {
        const uint8_t* at = offset ? Wad_At(offset, bytes) : nullptr;
        if (!at) Fail(field, offset ? "lies outside the file" : "has offset 0");
        return at;
    }

    // The output is written before the result is known, so after a failure the caller must not
    // keep it.
    bool Text(uint32_t offset, const char** out, const char* field) const
    {
        bool ok;
        *out = Wad_Text(offset, &ok);
        return ok || Fail(field, "is not terminated inside the file");
    }

    bool Layer(uint32_t offset)
    {
        const uint8_t* r = At(offset, kLayerRecordSize, "record");
        if (!r) return false;
        const uint32_t properties = Wad_ReadU32(r + 44);
        // The type's own data follows the property array: a record at 1000 with 3 properties has
        // it at 1000 + 48 + 36 = 1084. The range check below also covers the properties, which
        // Effect then reads unchecked.
        const uint64_t typeData = offset + kLayerRecordSize + static_cast<uint64_t>(kPropertySize) * properties;
        if (!Wad_HasRange(offset, typeData - offset)) return Fail("property count", "does not fit in the file");
        const char* name;
        // Read before the layer is allocated, so a bad name leaves no unlinked layer behind.
        if (!Text(Wad_ReadU32(r), &name, "name")) return false;
        CLayer* layer = LayerPool_AllocLayer();
        layer->name = name;
        layer->id = Wad_ReadI32(r + 4);
        layer->depth = Wad_ReadI32(r + 12);
        layer->xOffset = F32(r + 16);
        layer->yOffset = F32(r + 20);
        layer->hspeed = F32(r + 24);
        layer->vspeed = F32(r + 28);
        layer->visible = Wad_ReadU32(r + 32) != 0;
        layer->effectApplied = layer->effectEnabled = Wad_ReadU32(r + 36) != 0;
        // Linked at once, so that a failure below leaves the room whole.
        Layer_Insert(m_room, layer);
        Layer_NoteDataLayerId(layer->id);
        // Effect, Add and the element readers all write through m_target, so it must be set before
        // any of them runs.
        m_target = layer;
        const int32_t type = Wad_ReadI32(r + 8);
        // Without an effect type offset the properties are stepped over unread, and no effect data
        // is built.
        if (Wad_ReadU32(r + 40) && !Effect(Wad_ReadU32(r + 40), r + kLayerRecordSize, properties)) return false;
        if (type == TYPE_EFFECT && layer->effectData) layer->effectData->singleLayer = false;
        return Elements(type, static_cast<uint32_t>(typeData));
    }

    // An effect layer, or a type not listed here, succeeds without elements.
    bool Elements(int32_t type, uint32_t at)
    {
        switch (type) {
        case TYPE_BACKGROUND: return Background(at);
        case TYPE_INSTANCES: return Instances(at);
        case TYPE_ASSETS: return Assets(at);
        case TYPE_TILES: return Tiles(at);
        default: return true;
        }
    }

    // Ids follow the order of the file. Once added, the element belongs to the layer and must not
    // go to Drop.
    void Add(CLayerElement* e)
    {
        e->id = Layer_NextElementId();
        Layer_AddElement(m_room, m_target, e, false);
    }

    // --- Effect data -------------------------------------------------------------

    bool Effect(uint32_t typeOffset, const uint8_t* properties, uint32_t count)
    {
        const char* type;
        if (!Text(typeOffset, &type, "effect type")) return false;
        std::vector<ParamDraft> params;
        uint32_t lastName = 0;
        // Marks that a parameter is open; comparing with lastName alone would miss the first
        // property if its name offset were 0.
        bool any = false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = properties + kPropertySize * i;
            const char* name;
            const char* value;
            if (!Text(Wad_ReadU32(p + 4), &name, "property name") || !Text(Wad_ReadU32(p + 8), &value, "property value"))
                return false;
            if (!value) value = "";
            // Pictures are the editor's previews: they have no parameter.
            if (std::strstr(value, ".png") || std::strstr(value, ".jpg")) continue;
            // Neighbouring properties with the same name offset are values of one parameter:
            // offsets 500, 500, 620 give two parameters, the first with two values. The offsets
            // are compared, not the texts, and a name that returns after another one opens a new
            // parameter. A skipped picture leaves lastName alone, so it does not split a run.
            const uint32_t nameOffset = Wad_ReadU32(p + 4);
            if (!any || nameOffset != lastName) params.push_back(Opened(Wad_ReadI32(p), nameOffset, name));
            any = true;
            lastName = nameOffset;
            if (!AddValue(params.back(), value)) return false;
        }
        // Reached only when each property was read, so a failure never attaches half-built effect
        // data.
        m_target->effectData = MakeEffectData(type, params);
        return true;
    }

    static ParamDraft Opened(int32_t kind, uint32_t nameOffset, const char* name)
    {
        return ParamDraft{nameOffset, name, kind, {}, {}};
    }

    bool AddValue(ParamDraft& d, const char* text) const
    {
        switch (d.propertyKind) {
        case 0: return Real(d, text);
        case 1: return Colour(d, text);
        default: d.strings.emplace_back(text); return true;
        }
    }

    // Tests just the first character after an optional minus: "-3.5" passes, while an empty text
    // or ".5" fails the load. strtod then takes the longest number it finds.
    bool Real(ParamDraft& d, const char* text) const
    {
        const char* digits = text[0] == '-' ? text + 1 : text;
        if (*digits < '0' || *digits > '9') return Fail("property value", "is not a number");
        d.floats.push_back(static_cast<float>(std::strtod(text, nullptr)));
        return true;
    }

    // Pushes four floats, lowest byte first: "#FF8000" gives 0, 0.502, 1, 0. Text without the
    // leading # gives four zeros, so the count stays a multiple of four.
    static bool Colour(ParamDraft& d, const char* text)
    {
        uint32_t v = 0;
        const bool hex = text[0] == '#';
        if (hex) v = static_cast<uint32_t>(std::strtoul(text + 1, nullptr, 16));
        for (int shift = 0; shift < 32; shift += 8)
            d.floats.push_back(hex ? static_cast<float>((v >> shift) & 0xFF) / 255.0f : 0.0f);
        return true;
    }

    // Names and values are copied to the heap, unlike the layer's own name, which stays in the
    // file image. The struct comes from new, but its strings and arrays come from strdup and
    // calloc, so each must be released in its own way.
    static LayerEffectData* MakeEffectData(const char* type, const std::vector<ParamDraft>& params)
    {
        auto* data = new LayerEffectData();
        data->type = strdup(type ? type : "");
        data->paramCount = static_cast<int32_t>(params.size());
        // The extra entry keeps the request above zero bytes, for which calloc may return null;
        // paramCount does not include it.
        data->params = static_cast<LayerEffectParam*>(std::calloc(params.size() + 1, sizeof(LayerEffectParam)));
        for (size_t i = 0; i < params.size(); ++i) Finish(data->params[i], params[i]);
        return data;
    }

    static void Finish(LayerEffectParam& p, const ParamDraft& d)
    {
        p.name = strdup(d.name ? d.name : "");
        p.valueKind = d.propertyKind == 2 ? LayerEffectParam::kStrings : LayerEffectParam::kFloats;
        if (p.valueKind == LayerEffectParam::kStrings) {
            p.count = static_cast<int32_t>(d.strings.size());
            // One spare slot, left null by calloc, follows the last string.
            auto** values = static_cast<char**>(std::calloc(d.strings.size() + 1, sizeof(char*)));
            for (size_t k = 0; k < d.strings.size(); ++k) values[k] = strdup(d.strings[k].c_str());
            p.values = values;
            return;
        }
        p.count = static_cast<int32_t>(d.floats.size());
        p.values = std::calloc(d.floats.size() + 1, sizeof(float));
        // An empty vector may hand out a null pointer, which memcpy must not get even for zero
        // bytes.
        if (!d.floats.empty()) std::memcpy(p.values, d.floats.data(), d.floats.size() * sizeof(float));
    }

    // --- Elements by layer type ----------------------------------------------------------

    bool Background(uint32_t at)
    {
        const uint8_t* r = At(at, 40, "background");
        if (!r) return false;
        CLayerBackgroundElement* e = LayerPool_AllocBackgroundElement();
        // Relies on the pool handing out the element with its settings already attached.
        LayerBackgroundSettings& s = *e->settings;
        s.visible = Wad_ReadU32(r) != 0;
        s.foreground = Wad_ReadU32(r + 4) != 0;
        s.spriteIndex = Wad_ReadI32(r + 8);
        s.htiled = Wad_ReadU32(r + 12) != 0;
        s.vtiled = Wad_ReadU32(r + 16) != 0;
        s.stretch = Wad_ReadU32(r + 20) != 0;
        s.blend = Blend(Wad_ReadU32(r + 24));
        s.alpha = Alpha(Wad_ReadU32(r + 24));
        s.imageIndex = F32(r + 28);
        s.imageSpeed = F32(r + 32);
        s.speedType = Wad_ReadI32(r + 36);
        s.xScale = s.yScale = 1;
        // The record has no name of its own, so the element shares the layer's pointer.
        e->name = m_target->name;
        Add(e);
        return true;
    }

    // Elements get only the instance id here; no instance is looked up or created.
    bool Instances(uint32_t at)
    {
        const uint8_t* r = At(at, 4, "instance count");
        if (!r) return false;
        const uint32_t count = Wad_ReadU32(r);
        if (!Wad_At(static_cast<uint64_t>(at) + 4, 4ull * count)) return Fail("instance count", "does not fit in the file");
        for (uint32_t i = 0; i < count; ++i) {
            CLayerInstanceElement* e = LayerPool_AllocInstanceElement();
            e->instanceId = Wad_ReadI32(r + 4 + 4 * i);
            Add(e);
        }
        return true;
    }

    using AssetFn = bool (LayerReader::*)(const uint8_t* record);

    bool Assets(uint32_t at)
    {
        const uint8_t* r = At(at, 20, "asset lists");
        if (!r) return false;
        // The rows stand in the order of the five offsets at the start of the data, so reordering
        // them misreads the file. The word count must reach the last word the row's reader uses: a
        // sprite has 11 words, 44 bytes, and its reader ends with the word at 40.
        static const struct {
            const char* field;
            uint32_t words;
            AssetFn read;
        } kLists[] = {
            {"legacy tile list", 12, &LayerReader::LegacyTile}, {"sprite list", 11, &LayerReader::Sprite},
            {"sequence list", 11, &LayerReader::Sequence},       {"particle system list", 8, &LayerReader::Particle},
            {"text list", 17, &LayerReader::TextElement},
        };
        for (int k = 0; k < 5; ++k)
            if (!AssetList(Wad_ReadU32(r + 4 * k), kLists[k].field, kLists[k].words * 4, kLists[k].read)) return false;
        return true;
    }

    bool AssetList(uint32_t offset, const char* field, uint32_t recordSize, AssetFn read)
    {
        // Offset 0 means the layer has no such list, which is not damage.
        if (!offset) return true;
        const uint8_t* list = At(offset, 4, field);
        if (!list) return false;
        const uint32_t count = Wad_ReadU32(list);
        if (!Wad_At(static_cast<uint64_t>(offset) + 4, 4ull * count)) return Fail(field, "count does not fit in the file");
        for (uint32_t i = 0; i < count; ++i) {
            // The only bounds check for a record; the readers trust recordSize.
            const uint8_t* record = At(Wad_ReadU32(list + 4 + 4 * i), recordSize, field);
            if (!record || !(this->*read)(record)) return false;
        }
        return true;
    }

    // The words at 28 and 32 are passed over. There is no text to read, so this reader cannot
    // fail.
    bool LegacyTile(const uint8_t* r)
    {
        CLayerTileElement* e = LayerPool_AllocTileElement();
        e->visible = true;
        e->x = IntAsFloat(r);
        e->y = IntAsFloat(r + 4);
        e->index = Wad_ReadI32(r + 8);
        e->sourceLeft = Wad_ReadI32(r + 12);
        e->sourceTop = Wad_ReadI32(r + 16);
        e->width = Wad_ReadI32(r + 20);
        e->height = Wad_ReadI32(r + 24);
        e->xScale = F32(r + 36);
        e->yScale = F32(r + 40);
        e->blend = Blend(Wad_ReadU32(r + 44));
        e->alpha = Alpha(Wad_ReadU32(r + 44));
        Add(e);
        return true;
    }

    // The head sprite, sequence and particle records share: name, asset
    // index, position, scales, and the blend word holding colour and alpha.
    template <class Element>
    bool Placed(const uint8_t* r, Element* e, int32_t* assetIndex, const char* what)
    {
        if (!Text(Wad_ReadU32(r), &e->name, what)) return false;
        *assetIndex = Wad_ReadI32(r + 4);
        e->x = IntAsFloat(r + 8);
        e->y = IntAsFloat(r + 12);
        e->xScale = F32(r + 16);
        e->yScale = F32(r + 20);
        e->blend = Blend(Wad_ReadU32(r + 24));
        e->alpha = Alpha(Wad_ReadU32(r + 24));
        return true;
    }

    bool Sprite(const uint8_t* r)
    {
        CLayerSpriteElement* e = LayerPool_AllocSpriteElement();
        if (!Placed(r, e, &e->spriteIndex, "sprite name")) return Drop(e);
        e->imageSpeed = F32(r + 28);
        e->speedType = Wad_ReadI32(r + 32);
        // Both start from the same stored frame.
        e->imageIndex = e->sequenceHeadPosition = F32(r + 36);
        e->angle = F32(r + 40);
        Add(e);
        return true;
    }

    bool Sequence(const uint8_t* r)
    {
        CLayerSequenceElement* e = LayerPool_AllocSequenceElement();
        if (!Placed(r, e, &e->sequenceIndex, "sequence name")) return Drop(e);
        e->speedScale = F32(r + 28);
        e->speedType = Wad_ReadI32(r + 32);
        e->headPosition = F32(r + 36);
        e->angle = F32(r + 40);
        Add(e);
        return true;
    }

    bool Particle(const uint8_t* r)
    {
        CLayerParticleElement* e = LayerPool_AllocParticleElement();
        if (!Placed(r, e, &e->assetIndex, "particle system name")) return Drop(e);
        e->angle = F32(r + 28);
        Add(e);
        return true;
    }

    // Does not go through Placed: with no asset index in the record, the position already starts
    // at byte 4.
    bool TextElement(const uint8_t* r)
    {
        CLayerTextElement* e = LayerPool_AllocTextElement();
        if (!Text(Wad_ReadU32(r), &e->name, "text name") || !Text(Wad_ReadU32(r + 40), &e->text, "text"))
            return Drop(e);
        e->x = IntAsFloat(r + 4);
        e->y = IntAsFloat(r + 8);
        e->font = Wad_ReadI32(r + 12);
        e->xScale = F32(r + 16);
        e->yScale = F32(r + 20);
        e->angle = F32(r + 24);
        e->blend = Blend(Wad_ReadU32(r + 28));
        e->alpha = Alpha(Wad_ReadU32(r + 28));
        e->xOrigin = F32(r + 32);
        e->yOrigin = F32(r + 36);
        e->alignment = Wad_ReadI32(r + 44);
        e->charSpacing = F32(r + 48);
        e->lineSpacing = F32(r + 52);
        e->frameWidth = F32(r + 56);
        e->frameHeight = F32(r + 60);
        e->wrap = Wad_ReadU32(r + 64) != 0;
        Add(e);
        return true;
    }

    bool Tiles(uint32_t at)
    {
        const uint8_t* r = At(at, 12, "tile data");
        if (!r) return false;
        const int32_t tileSet = Wad_ReadI32(r);
        const int32_t width = Wad_ReadI32(r + 4);
        const int32_t height = Wad_ReadI32(r + 8);
        // Must come before the casts below, which would turn a negative size into a huge one.
        if (width < 0 || height < 0) return Fail("tile size", "is negative");
        // A run of at most 128 cells takes at least 5 bytes: a size the
        // rest of the file cannot describe is damage, not a tilemap.
        const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        // Cannot go below zero, because At has already found the 12 header bytes inside the file.
        const uint64_t rest = g_WadFile.size - (static_cast<uint64_t>(at) + 12);
        // Rounds the number of runs up: 12 bytes left allow (12 + 4) / 5 = 3 runs, so 384 cells.
        // The second limit keeps the cell count within the int32_t that Tilemap_UnpackCells takes.
        if (cells > (rest + 4) / 5 * 128 || cells > static_cast<uint64_t>(INT32_MAX))
            return Fail("tile size", "is larger than the file can hold");
        // A layer without a tile set gets no tilemap and still succeeds, but only after its size
        // has passed the checks.
        if (tileSet < 0) return true;
        CLayerTilemapElement* e = LayerPool_AllocTilemapElement();
        e->name = m_target->name;
        e->tileSet = tileSet;
        e->width = width;
        e->height = height;
        // These are still packed runs, so they cannot be indexed by cell until unpacked, and the
        // memory is not the element's to free or write.
        e->cells = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(r + 12));
        Add(e);
        return true;
    }

    // For elements that were never added. The name and text may point into the file image, so they
    // are cleared before the pool takes the element back. Returns false so that a reader can fail
    // and clean up in one statement.
    bool Drop(CLayerElement* e)
    {
        e->name = nullptr;
        if (e->kind == LAYER_ELEMENT_TEXT) static_cast<CLayerTextElement*>(e)->text = nullptr;
        LayerPool_FreeElement(e);
        return false;
    }

    CRoom* m_room;
    uint32_t m_roomIndex;
    uint32_t m_layer = 0;
    // The layer being filled; null until the first record has been linked.
    CLayer* m_target = nullptr;
};

}  // namespace

// The layer is created even when the list is empty. Sequences that do not exist are skipped
// without using up an element id, and with no sequenceExists hook filled in, every one is skipped.
void Layer_AddRoomSequences(CRoom* room, const int32_t* sequences, uint32_t count)
{
    CLayer* layer = Layer_Create(room, 0, "Sequence", LAYER_KIND_ROOM);
    const LayerSequenceHooks& hooks = Layer_SequenceHooks();
    for (uint32_t i = 0; i < count; ++i) {
        if (!hooks.sequenceExists || !hooks.sequenceExists(sequences[i])) continue;
        CLayerSequenceElement* e = LayerPool_AllocSequenceElement();
        e->sequenceIndex = sequences[i];
        e->id = Layer_NextElementId();
        Layer_AddElement(room, layer, e, false);
    }
}

bool Layer_BuildRoomLayersFromData(CRoom* room, uint32_t roomIndex, uint32_t listOffset)
{
    // No room or no list counts as success with nothing built.
    if (!room || !listOffset) return true;
    // The readers allocate from the pools, so this has to come first.
    LayerPool_Prepare();
    return LayerReader(room, roomIndex).List(listOffset);
}

// Each run starts with a control byte. With the high bit set, the next word is repeated (low 7
// bits + 1) times, so 0x82 gives 3 equal cells; otherwise the low 7 bits count the words that
// follow, so 0x02 gives 2 separate cells. The result is the number of cells the stream described,
// which may be below or above expected.
int32_t Tilemap_UnpackCells(const uint8_t* packed, const uint8_t* end, uint32_t* cells, int32_t expected)
{
    int64_t got = 0;
    const uint8_t* p = packed;
    // Writes stop at expected, but got still grows by the full run: with 8 of 10 cells done, a run
    // of 5 writes 2 and leaves got at 13, which shows up as a mismatch.
    auto put = [&](uint32_t v, int64_t n) {
        for (int64_t k = 0; k < n && got + k < expected; ++k) cells[got + k] = v;
        got += n;
    };
    while (got < expected && p < end) {
        const uint8_t c = *p++;
        if (c & 0x80) {
            // A repeat run cut off before its word ends the unpacking.
            if (end - p < 4) break;
            put(Wad_ReadU32(p), (c & 0x7F) + 1);
            p += 4;
            continue;
        }
        // A literal run; a stream that ends inside it stops there.
        for (int32_t k = 0; k < (c & 0x7F) && end - p >= 4; ++k, p += 4) put(Wad_ReadU32(p), 1);
    }
    // A mismatch is only reported. After a short stream the remaining cells keep what the caller
    // had in them.
    if (got != expected)
        g_DebugConsole.Output("size mismatch got %d expected %d - sz=%d\n", static_cast<int32_t>(got), expected,
                              static_cast<int32_t>(expected - got));
    return static_cast<int32_t>(got);
}
