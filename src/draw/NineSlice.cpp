// The nine-slice object and its six script properties.
#include "draw/NineSlice.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"
#include "vm/Conversions.h"

#include <algorithm>
#include <iterator>

namespace {

// Gives scripts access to the insets, the enabled flag and the tile modes through a table of
// getter and setter pairs. The constructor registers that table on one prototype shared by the
// nine-slices. A getter finds the array index in args[0]; a setter finds the value there and the
// index in args[1]. Setters that change the geometry mark the cache dirty, so the next tiled draw
// rebuilds it.
CScriptObject* g_prototype = nullptr;

// The cast is unchecked: the accessors must be reached through a nine-slice object.
CNineSlice* Self(CInstance* self) { return reinterpret_cast<CNineSlice*>(self); }

// The accessor's array index; kNoIndex when the access has none.
int64_t IndexOf(int32_t argc, RValue** args, int32_t at)
{
    return argc > at && RValue_GetKind(args[at]) == RV_INT64 ? args[at]->i64 : kNoIndex;
}

// The false result makes the accessor stop without touching the result or the field, should
// Error_Raise return.
bool Unindexed(int64_t index)
{
    if (index == kNoIndex) return true;
    Error_Raise("trying to index a property which is not an array");
    return false;
}

bool ModeIndex(int64_t index)
{
    if (index >= 0 && index < kNineSliceModes) return true;
    Error_Raise("trying to access index %d from an array with %d elements", static_cast<int32_t>(index),
                kNineSliceModes);
    return false;
}

// The member pointer is a template argument, so one body serves all four insets.
template <int32_t CNineSlice::*Inset>
void GetInset(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Unindexed(IndexOf(argc, args, 0))) RValue_SetReal(result, Self(self)->*Inset);
}

template <int32_t CNineSlice::*Inset>
void SetInset(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (!Unindexed(IndexOf(argc, args, 1))) return;
    // Stored as given, even when negative or larger than the sprite; AxisOf clamps it to the frame
    // when drawing.
    Self(self)->*Inset = RValue_ToInt32(args[0]);
    Self(self)->MarkDirty();
}

void GetEnabled(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Unindexed(IndexOf(argc, args, 0))) RValue_SetReal(result, Self(self)->enabled ? 1.0 : 0.0);
}

// The cached geometry does not depend on it.
void SetEnabled(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (Unindexed(IndexOf(argc, args, 1))) Self(self)->enabled = RValue_ToBool(args[0]);
}

void GetTileMode(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const int32_t* modes = Self(self)->modes;
    const int64_t index = IndexOf(argc, args, 0);
    if (index != kNoIndex) {
        if (ModeIndex(index)) RValue_SetReal(result, modes[index]);
        return;
    }
    // Without an index the script gets the five values copied into an array, so writing to that
    // array does not change the nine-slice.
    Array_CreateReals(result, kNineSliceModes, double(modes[0]), double(modes[1]), double(modes[2]),
                      double(modes[3]), double(modes[4]));
}

void SetModes(CNineSlice* n, const RValue* value)
{
    // A value that is not an array is ignored without an error.
    if (RValue_GetKind(value) != RV_ARRAY || !value->arr) return;
    const ScriptArray* a = value->arr;
    if (a->length > 0 && !a->items) return Error_Raise("Invalid array passed to tilemode property");
    // Checked before the loop, so a short array changes no mode. Elements past the fifth are
    // ignored.
    if (a->length < kNineSliceModes)
        return Error_Raise("Array passed to tilemode property is too small - should have %d elements", kNineSliceModes);
    for (int32_t i = 0; i < kNineSliceModes; ++i) {
        int32_t mode = RValue_ToInt32(&a->items[i]);
        // A bad element does not stop the assignment: 7 is reported and stored as stretch, and the
        // rest are still read.
        if (mode < NINESLICE_STRETCH || mode > NINESLICE_HIDE) {
            g_OutputConsole.Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                                   mode);
            mode = NINESLICE_STRETCH;
        }
        n->modes[i] = mode;
    }
    n->MarkDirty();
}

void SetTileMode(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    CNineSlice* n = Self(self);
    const int64_t index = IndexOf(argc, args, 1);
    if (index == kNoIndex) return SetModes(n, args[0]);
    if (!ModeIndex(index)) return;
    // Unlike a whole-array write, an indexed write keeps a number outside 0-4, which TileCount
    // then draws as a single tile.
    n->modes[index] = RValue_ToInt32(args[0]);
    n->MarkDirty();
}

const NativePropertyDef kProperties[] = {
    {"left", GetInset<&CNineSlice::left>, SetInset<&CNineSlice::left>},
    {"top", GetInset<&CNineSlice::top>, SetInset<&CNineSlice::top>},
    {"right", GetInset<&CNineSlice::right>, SetInset<&CNineSlice::right>},
    {"bottom", GetInset<&CNineSlice::bottom>, SetInset<&CNineSlice::bottom>},
    {"enabled", GetEnabled, SetEnabled},
    {"tilemode", GetTileMode, SetTileMode},
};

}  // namespace

CNineSlice::CNineSlice() : CScriptObject(0, RV_UNSET, OBJECT_KIND_NINESLICE)
{
    // The prototype stores its properties under their variable ids.
    if (!g_prototype)
        for (const NativePropertyDef& p : kProperties) Variable_GetOrCreateId(p.name);
    InitNativeClass(&g_prototype, "NineSlice", "NineSlicePrototype", kProperties,
                    static_cast<int32_t>(std::size(kProperties)));
}

// The cached geometry is not copied, since it depends on the sprite and size each object is drawn
// with.
void CNineSlice::CopySettings(const CNineSlice& other)
{
    left = other.left, top = other.top, right = other.right, bottom = other.bottom;
    enabled = other.enabled;
    std::copy(std::begin(other.modes), std::end(other.modes), std::begin(modes));
    MarkDirty();
}

// Ends with delete this, so the object must come from new and must not be used after the call.
void CNineSlice::FreeContents(bool keepSmallMap)
{
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

void CNineSlice::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

