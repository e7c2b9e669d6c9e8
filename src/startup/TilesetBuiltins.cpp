// The tile-set built-ins and the anti-aliasing switch for added fonts.
#include "startup/Tileset.h"

#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <string>

namespace {

bool g_fontAntialias = true;


void AddReal(CScriptObject* s, const char* name, double value) { s->AddRealAt(Variable_GetOrCreateId(name), value); }

// Takes over the caller's value: once it is stored under the name it is released here, so the
// caller must not use or free it again.
void AddValue(CScriptObject* s, const char* name, RValue* value)
{
    s->AddRValueAt(Variable_GetOrCreateId(name), value);
    RValue_Free(value);
}

// Overwrites *out without releasing what it held, so the caller passes an unset value or frees it
// first, as F_TilesetGetInfo does with its result. The returned pointer is the struct that *out
// now refers to.
CScriptObject* NewStruct(RValue* out)
{
    CScriptObject* s = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(s);
    *out = RValue{};
    RValue_SetObject(out, s);
    return s;
}

// The tile's frames up to the first 0; none when it starts with 0 or only
// ever shows itself.
bool AnimatedRow(const CBackground& b, int32_t tile, RValue* out)
{
    // Tile 5 with frames 5, 6, 0, 7 gives length 2 and the row [5, 6]; with frames 5, 5 nothing
    // differs from the tile itself, so there is no row. Frame does no range check: the caller has
    // to make sure that tileFrames is set and that the tile is below tile_count.
    int32_t length = 0;
    bool other = false;
    while (length < b.frame_count && b.Frame(tile, length) != 0) {
        other = other || b.Frame(tile, length) != static_cast<uint32_t>(tile);
        ++length;
    }
    // Nothing has been written to *out at this point, so on false the caller has nothing to
    // release.
    if (length == 0 || !other) return false;
    ScriptArray* row = Array_Create();
    for (int32_t f = 0; f < length; ++f) {
        RValue v{};
        RValue_SetReal(&v, b.Frame(tile, f));
        row->Push(&v);
    }
    *out = RValue{};
    out->arr = row;
    out->kind = RV_ARRAY;
    return true;
}

// The struct gets one member per animated tile, named by the tile's number in decimal, so its
// readers must expect gaps. It is attached to info even when it is empty.
void AddFrames(CScriptObject* info, const CBackground& b)
{
    RValue frames;
    CScriptObject* s = NewStruct(&frames);
    // Without frames no tile animates: a huge tile count then costs nothing.
    for (int32_t tile = 0; b.tileFrames && b.frame_count > 0 && tile < b.tile_count; ++tile) {
        RValue row;
        if (AnimatedRow(b, tile, &row)) AddValue(s, std::to_string(tile).c_str(), &row);
    }
    AddValue(info, "frames", &frames);
}

void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_InitString(&result, Background_GetName(Tileset_ArgumentIndex(argc, args)));
}

void F_TilesetGetInfo(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const CBackground* b = Background_Get(Tileset_ArgumentIndex(argc, args));
    // An invalid index or an emptied slot leaves the result as it came in.
    if (!b) return;
    RValue_Free(&result);
    CScriptObject* info = NewStruct(&result);
    const std::pair<const char*, int32_t> whole[] = {
        {"width", b->width},
        {"height", b->height},
        {"texture", b->TextureId()},
        {"tile_width", b->tile_width},
        {"tile_height", b->tile_height},
        {"tile_horizontal_separator", b->tile_horizontal_separator},
        {"tile_vertical_separator", b->tile_vertical_separator},
        {"tile_columns", b->tile_columns},
        {"tile_count", b->tile_count},
        {"frame_count", b->frame_count},
    };
    for (const auto& [name, value] : whole) AddReal(info, name, value);
    // The field counts microseconds, so 33333 is reported as 33.333.
    AddReal(info, "frame_length_ms", static_cast<double>(b->frameLength) / 1000.0);
    AddFrames(info, *b);
}

void F_FontAddEnableAA(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { g_fontAntialias = QZGB(args, 0); }

void F_FontAddGetEnableAA(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_SetReal(&result, g_fontAntialias ? 1 : 0);
}

}  // namespace

int32_t Tileset_ArgumentIndex(int32_t argc, const RValue* args)
{
    RValue undefined{};
    undefined.kind = RV_UNDEFINED;
    return QZGI32(argc > 0 ? args : &undefined, 0);
}

bool Font_AddAntialiasing() { return g_fontAntialias; }

std::span<const FunctionEntry> Tileset_InfoFunctions()
{
    // Static, because the returned span still points at this array after the function has
    // returned.
    static constexpr FunctionEntry kInfo[] = {
        {"tileset_get_name", F_TilesetGetName, 1},
        {"tileset_get_info", F_TilesetGetInfo, 1},
    };
    return kInfo;
}

void Tileset_RegisterFunctions()
{
    Function_Add("font_add_enable_aa", F_FontAddEnableAA, 1);
    Function_Add("font_add_get_enable_aa", F_FontAddGetEnableAA, 0);
}
