// room_get_info: a room template described as a nested struct of its
// settings, views, layers with their elements and tiles, and instance
// records.
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "layers/Layer.h"
#include "startup/WadFile.h"
#include "vm/ArgGetters.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Methods.h"
#include "vm/ObjectBuiltins.h"
#include "vm/RefKind.h"
#include "vm/StructBuilder.h"
#include "vm/ValueMakers.h"
#include "world/ObjectType.h"
#include "world/Room.h"

#include <cstdlib>
#include <vector>

namespace {

// Added to a code index to form the number reported for it, so code index 5 reads 100005. The same
// value is the lowest instance id, which is how a view's follow target is told apart from an
// object index.
constexpr int32_t kCodeIndexBase = 100000;

using Builder = StructBuilder;

Builder NewStruct(RValue* out) { return StructBuilder_New(out); }

// Overwrites `out` without releasing what it held, so pass a fresh value. The returned pointer is
// the array that `out` itself refers to, which lets a caller fill it in place and then hand `out`
// on.
ScriptArray* NewArray(RValue* out)
{
    *out = RValue{};
    out->arr = Array_Create();
    out->kind = RV_ARRAY;
    return out->arr;
}

// Appends and releases the value.
void PushOwned(ScriptArray* a, RValue* v)
{
    a->Push(v);
    RValue_Free(v);
}

// Gives -1 for no code; code index 0 gives 100000, so the two can't be confused.
int32_t CodeRef(const CCodeObject* code) { return code ? code->m_codeIndex + kCodeIndexBase : -1; }

// The callable test comes first, since the cast below it is only valid for an object that is a
// method. A callable value that is not an object is read as a plain function number, and anything
// else gives -1.
int32_t FunctionIndexOf(const RValue& v)
{
    if (!Method_IsCallable(&v)) return -1;
    if (RValue_GetKind(&v) == RV_OBJECT) return Method_GetFunctionIndex(static_cast<CScriptMethod*>(v.obj));
    return QZGI32(&v, 0);
}

void AddSettings(Builder& b, const CRoom& r)
{
    b.Int("width", r.width);
    b.Int("height", r.height);
    b.Bool("persistent", r.persistent);
    b.Int("creationCode", CodeRef(r.creationCode));
    b.Bool("physicsWorld", r.physicsWorld);
    b.Int("physicsGravityX", r.gravityX);
    b.Int("physicsGravityY", r.gravityY);
    b.Real("physicsPixToMeters", r.pixelsToMetres);
    b.Bool("enableViews", r.viewsEnabled);
    b.Bool("clearViewportBackground", r.clearFlag);
}

// A follow target of -1 is below the first instance id too, so it is reported as an object
// reference holding -1.
void AddView(ScriptArray* views, const CView& v)
{
    RValue out;
    Builder b = NewStruct(&out);
    b.Bool("visible", v.visible);
    b.Real("xview", v.x), b.Real("yview", v.y), b.Real("wview", v.width), b.Real("hview", v.height);
    b.Int("xport", v.portX), b.Int("yport", v.portY), b.Int("wport", v.portWidth), b.Int("hport", v.portHeight);
    b.Int("hborder", v.hborder), b.Int("vborder", v.vborder), b.Int("hspeed", v.hspeed), b.Int("vspeed", v.vspeed);
    // The follow target is an object index below the first instance id.
    b.Ref("object", v.object < kCodeIndexBase ? REFKIND_OBJECT : REFKIND_INSTANCE, v.object);
    b.Int("cameraID", v.camera);
    PushOwned(views, &out);
}

// Member `name`: an array of one entry per item, each added by `add`.
template <typename Items, typename Add>
void AddList(Builder& b, const char* name, const Items& items, Add add)
{
    // The array exists before the loop runs, so an empty list still gives the member, as an empty
    // array. Once filled it goes to Value and is not released here, unlike an entry that goes
    // through PushOwned.
    RValue out;
    ScriptArray* list = NewArray(&out);
    for (const auto& item : items) add(list, item);
    b.Value(name, &out);
}

// The cells of a tilemap: a template's are still packed in the data file
// image. A map without cells gives an empty array, and decoding never reads
// past the image's end.
void AddTiles(Builder& b, const CLayerTilemapElement& t)
{
    RValue out;
    ScriptArray* tiles = NewArray(&out);
    // Multiplied in 64 bits: a 70000 by 70000 map is 4900000000 cells, which a 32-bit product
    // could not hold. A zero or negative side counts as no cells.
    const int64_t count = t.width > 0 && t.height > 0 ? int64_t(t.width) * t.height : 0;
    // The decoder takes its count as an int32_t, hence the upper bound. A map over it, or one
    // whose array can't be reserved, ends up with the same empty array as a map without cells.
    if (count > 0 && count <= INT32_MAX && t.cells && tiles->Reserve(count)) {
        // Zero-filled first, so a cell the decoder leaves unwritten reads 0.
        std::vector<uint32_t> cells(static_cast<size_t>(count), 0);
        // The address decides the format: a pointer into the data file image means packed bytes,
        // while any other pointer is an array of `count` plain cells that can be copied as it is.
        if (Layer_InImage(t.cells))
            Tilemap_UnpackCells(reinterpret_cast<const uint8_t*>(t.cells), g_WadFile.end, cells.data(),
                                static_cast<int32_t>(count));
        else
            cells.assign(t.cells, t.cells + count);
        for (uint32_t c : cells) {
            RValue v{};
            v.kind = RV_INT64;
            // Widened from an unsigned value, so a cell with its top bit set stays positive:
            // 0x80000000 reads 2147483648.
            v.i64 = c;
            // An integer owns nothing, so it needs no release after the push.
            tiles->Push(&v);
        }
    }
    b.Value("tiles", &out);
}

void AddBackground(Builder& b, const CLayerBackgroundElement& e)
{
    // Without settings the element keeps just the members common to all kinds.
    if (!e.settings) return;
    const LayerBackgroundSettings& s = *e.settings;
    b.Bool("visible", s.visible);
    b.Ref("sprite_index", REFKIND_SPRITE, s.spriteIndex);
    b.Bool("htiled", s.htiled), b.Bool("vtiled", s.vtiled);
    b.Real("xscale", s.xScale), b.Real("yscale", s.yScale);
    b.Bool("stretch", s.stretch);
    b.Int("blendColour", s.blend);
    b.Real("blendAlpha", s.alpha), b.Real("image_index", s.imageIndex), b.Real("image_speed", s.imageSpeed);
    b.Int("speed_type", s.speedType);
}

void AddSprite(Builder& b, const CLayerSpriteElement& e)
{
    b.Ref("sprite_index", REFKIND_SPRITE, e.spriteIndex);
    b.Real("image_index", e.imageIndex), b.Real("image_speed", e.imageSpeed);
    b.Int("speed_type", e.speedType);
    b.Real("image_xscale", e.xScale), b.Real("image_yscale", e.yScale), b.Real("image_angle", e.angle);
    b.Int("image_blend", e.blend);
    b.Real("image_alpha", e.alpha), b.Real("x", e.x), b.Real("y", e.y);
}

void AddTilemap(Builder& b, const CLayerTilemapElement& e, bool tiles)
{
    b.Real("x", e.x), b.Real("y", e.y);
    b.Int("width", e.width), b.Int("height", e.height), b.Int("data_mask", e.mask);
    b.Ref("tileset_index", REFKIND_TILESET, e.tileSet);
    // With tiles turned off the "tiles" member is absent, not an empty array; the size and tileset
    // are reported either way.
    if (tiles) AddTiles(b, e);
}

void AddParticle(Builder& b, const CLayerParticleElement& e)
{
    b.Real("x", e.x), b.Real("y", e.y);
    b.Ref("ps", REFKIND_PARTICLE_SYSTEM_INSTANCE, e.systemId);
    b.Real("xscale", e.xScale), b.Real("yscale", e.yScale), b.Real("angle", e.angle);
    b.Int("blend", e.blend);
    b.Real("alpha", e.alpha);
}

void AddTile(Builder& b, const CLayerTileElement& e)
{
    b.Bool("visible", e.visible);
    b.Ref("sprite_index", REFKIND_SPRITE, e.index);
    b.Real("x", e.x), b.Real("y", e.y);
    b.Int("width", e.width), b.Int("height", e.height);
    b.Real("image_xscale", e.xScale), b.Real("image_yscale", e.yScale), b.Real("image_angle", e.saved);
    b.Int("image_blend", e.blend), b.Int("image_alpha", static_cast<int32_t>(e.alpha));
    b.Int("xo", e.sourceLeft), b.Int("yo", e.sourceTop);
}

void AddSequence(Builder& b, const CLayerSequenceElement& e)
{
    b.Ref("seq_id", REFKIND_SEQUENCE, e.sequenceIndex);
    b.Real("image_speed", e.speedScale);
    b.Int("speedType", e.speedType);
    b.Real("image_xscale", e.xScale), b.Real("image_yscale", e.yScale), b.Real("image_angle", e.angle);
    b.Int("image_blend", e.blend);
    b.Int("image_alpha", static_cast<int32_t>(e.alpha)), b.Int("x", static_cast<int32_t>(e.x));
    b.Int("y", static_cast<int32_t>(e.y)), b.Int("head_position", static_cast<int32_t>(e.headPosition));
}

void AddText(Builder& b, const CLayerTextElement& e)
{
    b.Real("x", e.x), b.Real("y", e.y);
    b.Ref("font_index", REFKIND_FONT, e.font);
    b.Real("xscale", e.xScale), b.Real("yscale", e.yScale), b.Real("angle", e.angle);
    b.Int("blend", e.blend);
    b.Real("alpha", e.alpha), b.Real("xorigin", e.xOrigin), b.Real("yorigin", e.yOrigin);
    b.String("text", e.text);
    // Both alignments share one integer, the horizontal one in the low byte and the vertical one
    // above it. An alignment of 0x0201 gives h_align 1 and v_align 2.
    b.Int("h_align", e.alignment & 0xFF), b.Int("v_align", e.alignment >> 8);
    b.Real("char_spacing", e.charSpacing), b.Real("line_spacing", e.lineSpacing);
    b.Real("frame_width", e.frameWidth), b.Real("frame_height", e.frameHeight);
    b.Bool("wrap", e.wrap);
}

// Adds the members that depend on the element's kind. The kind alone picks the class for the cast,
// so it has to agree with the element's real type. An element of a kind not listed adds nothing
// here and shows just its name, id and type.
void AddKindMembers(Builder& b, const CLayerElement& e, bool tiles)
{
    // The removal-pending bit lives in the same field as the kind; left in, it would send an
    // element waiting for removal to the default case.
    switch (e.kind & ~kLayerElementRemovalPending) {
    case LAYER_ELEMENT_BACKGROUND: return AddBackground(b, static_cast<const CLayerBackgroundElement&>(e));
    case LAYER_ELEMENT_INSTANCE:
        return b.Ref("inst_id", REFKIND_INSTANCE, static_cast<const CLayerInstanceElement&>(e).instanceId);
    case LAYER_ELEMENT_SPRITE: return AddSprite(b, static_cast<const CLayerSpriteElement&>(e));
    case LAYER_ELEMENT_TILEMAP: return AddTilemap(b, static_cast<const CLayerTilemapElement&>(e), tiles);
    case LAYER_ELEMENT_PARTICLE: return AddParticle(b, static_cast<const CLayerParticleElement&>(e));
    case LAYER_ELEMENT_TILE: return AddTile(b, static_cast<const CLayerTileElement&>(e));
    case LAYER_ELEMENT_SEQUENCE: return AddSequence(b, static_cast<const CLayerSequenceElement&>(e));
    case LAYER_ELEMENT_TEXT: return AddText(b, static_cast<const CLayerTextElement&>(e));
    default: return;
    }
}

// Walks the layer's linked list from its head, so the array has the list's order. Elements marked
// for removal are still listed as long as they are linked.
void AddElements(Builder& layer, const CLayer& l, bool tiles)
{
    RValue out;
    ScriptArray* elements = NewArray(&out);
    for (const CLayerElement* e = l.elements.head; e; e = e->next) {
        RValue item;
        Builder b = NewStruct(&item);
        // An unnamed element has no "name" member at all, so readers can't count on it.
        if (e->name) b.String("name", e->name);
        b.Int("id", e->id);
        // Masked as in AddKindMembers, so that the reported type is the bare kind.
        b.Int("type", e->kind & ~kLayerElementRemovalPending);
        AddKindMembers(b, *e, tiles);
        PushOwned(elements, &item);
    }
    layer.Value("elements", &out);
}

// Copies an effect parameter's untyped `values` block into script values. `valueKind` sets both
// the type and the stride of each read, so it must match how the block was filled: entry 2 lies 8
// bytes in for words but 2 bytes in for bytes.
void AddParamValues(Builder& b, const LayerEffectParam& p)
{
    RValue out;
    ScriptArray* values = NewArray(&out);
    for (int32_t i = 0; i < p.count; ++i) {
        RValue v{};
        switch (p.valueKind) {
        case LayerEffectParam::kFloats: v.kind = RV_NUMBER, v.real = static_cast<const float*>(p.values)[i]; break;
        case LayerEffectParam::kWords: v.kind = RV_INT32, v.i32 = static_cast<const int32_t*>(p.values)[i]; break;
        case LayerEffectParam::kBytes:
            // A boolean value keeps its state in `real`, as 1.0 or 0.0; a byte of 7 becomes 1.0.
            v.kind = RV_BOOL, v.real = static_cast<const uint8_t*>(p.values)[i] ? 1.0 : 0.0;
            break;
        case LayerEffectParam::kStrings: RValue_InitString(&v, static_cast<char* const*>(p.values)[i]); break;
        // An unknown kind gives 0.0 for each entry, so the array's length still equals the
        // parameter's count.
        default: v.kind = RV_NUMBER, v.real = 0.0; break;
        }
        // The release matters for the string case, where this local value holds a string of its
        // own.
        PushOwned(values, &v);
    }
    b.Value("values", &out);
}

// Builds the nested structs from the inside out: each parameter's values go into its struct, that
// struct into the list, the list into the effect struct, and that into the layer.
void AddEffectInfo(Builder& layer, const LayerEffectData& d)
{
    RValue out;
    Builder b = NewStruct(&out);
    b.String("name", d.type);
    b.Bool("singleLayerOnly", d.singleLayer);
    RValue params;
    ScriptArray* list = NewArray(&params);
    for (int32_t i = 0; i < d.paramCount; ++i) {
        RValue item;
        Builder p = NewStruct(&item);
        p.String("name", d.params[i].name);
        AddParamValues(p, d.params[i]);
        PushOwned(list, &item);
    }
    b.Value("effectParams", &params);
    layer.Value("effectInfo", &out);
}

// Describes one layer. The "effectInfo" member appears only when the layer has effect data, and
// "elements" only when asked for, so either may be missing. The begin, end and effect functions
// read -1 when nothing callable is set.
void AddLayerInfo(ScriptArray* layers, const CLayer& l, bool elements, bool tiles)
{
    RValue out;
    Builder b = NewStruct(&out);
    b.Int("id", l.id);
    b.String("name", l.name);
    b.Int("depth", l.depth);
    b.Real("xoffset", l.xOffset), b.Real("yoffset", l.yOffset), b.Real("hspeed", l.hspeed), b.Real("vspeed", l.vspeed);
    b.Bool("visible", l.visible);
    b.Int("beginScript", FunctionIndexOf(l.beginScript));
    b.Int("endScript", FunctionIndexOf(l.endScript));
    b.Int("effect", FunctionIndexOf(l.effect));
    b.Bool("effectEnabled", l.effectEnabled), b.Bool("effectToBeEnabled", l.effectApplied);
    b.Ref("shaderID", REFKIND_SHADER, l.shader);
    if (l.effectData) AddEffectInfo(b, *l.effectData);
    if (elements) AddElements(b, l, tiles);
    PushOwned(layers, &out);
}

void AddLayers(Builder& b, CRoom& r, bool elements, bool tiles)
{
    RValue out;
    ScriptArray* layers = NewArray(&out);
    // A room without layer state still gets "layers", as an empty array.
    if (const RoomLayers* state = Layer_RoomState(&r))
        for (const CLayer* l = state->layers.head; l; l = l->next) AddLayerInfo(layers, *l, elements, tiles);
    b.Value("layers", &out);
}

void AddRecord(ScriptArray* list, const RoomInstanceRecord& rec)
{
    RValue out;
    Builder b = NewStruct(&out);
    b.Int("x", rec.x), b.Int("y", rec.y);
    // A record of a missing object still gets its struct, named "<undefined>".
    const char* name = Object_GetName(rec.objectIndex);
    b.String("object_index", name ? name : "<undefined>");
    // Both code members read -1 when the record has no such code.
    b.Int("creation_code", CodeRef(rec.creationCode));
    b.Int("pre_creation_code", CodeRef(rec.preCreateCode));
    b.Real("xscale", rec.xScale), b.Real("yscale", rec.yScale), b.Real("image_speed", rec.imageSpeed);
    b.Int("image_index", rec.imageIndex), b.Int("colour", rec.colour);
    b.Real("angle", rec.angle);
    b.Ref("id", REFKIND_INSTANCE, rec.id);
    PushOwned(list, &out);
}

// Options not given are on.
bool Option(int32_t argc, RValue* args, int32_t index) { return index >= argc || QZGB(args, index); }

// The optional arguments switch views, instances, layers, elements and tiles, in that order from
// index 1. A section turned off leaves its member out. Elements sit inside layers and tiles inside
// elements, so turning off an outer one drops the inner ones whatever their own switches say.
void F_RoomGetInfo(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t index = QZGRefChecked(args, 0, REFKIND_ROOM, Room_Count(), nullptr, false, false);
    // Has to come before the template table is indexed. For a room that doesn't exist the result
    // stays as the caller set it, and no struct is made.
    if (!Room_Exists(index)) return;
    CRoom& room = *g_Rooms.templates[static_cast<size_t>(index)];
    const bool views = Option(argc, args, 1), instances = Option(argc, args, 2), layers = Option(argc, args, 3);
    const bool elements = Option(argc, args, 4), tiles = Option(argc, args, 5);
    Builder b = NewStruct(&result);
    AddSettings(b, room);
    if (views) AddList(b, "views", room.views, AddView);
    if (layers) AddLayers(b, room, elements, tiles);
    if (instances) AddList(b, "instances", room.records, AddRecord);
}

}  // namespace

// The only name here visible outside the file; the built-in itself is reached through the function
// table.
void RoomInfo_RegisterFunctions() { Function_Add("room_get_info", F_RoomGetInfo, 1); }
