// The steps every layer and element built-in shares: results, argument
// counts, the target room, layer and element arguments, and the field
// setters and getters the element families build their handlers from.
// For src/layers only.
#pragma once

#include "layers/Layer.h"

#include "core/RValue.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cstdint>
#include <span>

struct ScriptArray;

namespace layer_builtins {

void SetReal(RValue& r, double value);
void SetRef(RValue& r, int32_t refKind, int32_t index);
void SetBool(RValue& r, bool value);
void SetInt32(RValue& r, int32_t value);
// The result becomes the array (a new one from Array_Create).
void SetArray(RValue& r, ScriptArray* array);
void PushRef(ScriptArray* array, int32_t refKind, int32_t index);

// Raises the format with the running built-in's name when argc differs.
bool CountIs(int32_t argc, int32_t wanted, const char* format = "%s() - wrong number of arguments");

// The call's arguments, undefined after the last up to N: the handlers
// that check no count never read past the argument array. A view only (no
// references taken), for the call's duration.
template <int32_t N>
struct PaddedArgs {
    RValue cells[N];
    PaddedArgs(int32_t argc, const RValue* args)
    {
        for (int32_t i = 0; i < N; ++i) {
            cells[i] = i < argc ? args[i] : RValue{};
            if (i >= argc) cells[i].kind = RV_UNDEFINED;
        }
    }
};

// A console line of the built-in (the text as it stands, with its line
// break when it has one).
void Console(const char* text);

bool IsRunningRoom(const CRoom* room);

// A string names a layer (ASCII case ignored, unnamed layers never match);
// any other value is a layer reference or id. Null room: none.
CLayer* LayerArgument(CRoom* room, const RValue* args, int32_t index);
CLayer* LayerByName(CRoom* room, const char* name);

// The element of the id in the room when its whole kind word is `kind`
// (so a pending removal never matches).
CLayerElement* ElementOfKind(CRoom* room, int32_t id, uint32_t kind);
// The element id of argument 0 (read before the room is looked at), then
// the target room's element of that kind.
template <typename E>
E* ElementArgument(const RValue* args, uint32_t kind)
{
    const int32_t id = QZGI32(args, 0);
    return static_cast<E*>(ElementOfKind(Layer_GetTargetRoom(), id, kind));
}

// The first element of the layer with that id, or the first whose name
// matches (ASCII case ignored).
CLayerElement* FirstWithId(const CLayer* layer, int32_t id);
CLayerElement* FirstNamed(const CLayer* layer, const char* name);
// The element named as the layer when there is one of that kind, else
// the one of that kind nearest the tail (backgrounds and tilemaps).
CLayerElement* LayerDefaultElement(const CLayer* layer, uint32_t kind);
// layer_*_exists: 1 when the layer's first element of argument 1's id is
// of the kind.
void ExistsOnLayer(RValue& r, int32_t argc, RValue* args, uint32_t kind);

// Adds a made element with the next id, with its runtime in the running
// room; its id.
int32_t AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element);
// Destroys the element with the id: at once in another room, at the next
// deferred pass in the running room (any kind in both).
void DestroyElement(CRoom* room, int32_t id);
// What the destroy built-ins of the element kinds do: one argument, result
// -1. Each built-in keeps a handler of its own, so that a method made from
// one answers that built-in's function index.
void DestroyElementBuiltin(RValue& r, int32_t argc, RValue* args);

// Field values: how a field of each type is read from an argument and
// given back as a real (floats widened, words unsigned, flags 1 or 0).
inline void Store(float& f, const RValue* args, int32_t i) { f = QZGF(args, i); }
inline void Store(int32_t& f, const RValue* args, int32_t i) { f = QZGI32(args, i); }
inline void Store(uint32_t& f, const RValue* args, int32_t i) { f = static_cast<uint32_t>(QZGI32(args, i)); }
inline void Store(bool& f, const RValue* args, int32_t i) { f = QZGB(args, i); }
inline double Load(float f) { return f; }
inline double Load(int32_t f) { return f; }
inline double Load(uint32_t f) { return f; }
inline double Load(bool f) { return f ? 1 : 0; }

// A family names the record its fields live in and how argument 0 finds
// it: `static T* Find(const RValue* args)`, `static constexpr const char*
// kCount` (the wrong-count format).
template <class Family, auto Member, int Preset = -1>
void F_Set(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, Preset);
    if (!CountIs(argc, 2, Family::kCount)) return;
    if (auto* record = Family::Find(args)) Store(record->*Member, args, 1);
}

// `Preset` before the count check, `NotFound` after it.
template <class Family, auto Member, int NotFound = -1, int Preset = -1>
void F_Get(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, Preset);
    if (!CountIs(argc, 1, Family::kCount)) return;
    SetReal(r, NotFound);
    if (auto* record = Family::Find(args)) SetReal(r, Load(record->*Member));
}

// The registrar's groups, in registration order.
std::span<const FunctionEntry> LayerFunctions();
std::span<const FunctionEntry> ActivationFunctions();
std::span<const FunctionEntry> QueryFunctions();
std::span<const FunctionEntry> InstanceQueryFunctions();
std::span<const FunctionEntry> BackgroundFunctions();
std::span<const FunctionEntry> SpriteFunctions();
std::span<const FunctionEntry> TilemapElementFunctions();
std::span<const FunctionEntry> TilemapFunctions();
std::span<const FunctionEntry> TileFunctions();
std::span<const FunctionEntry> TextFunctions();

}  // namespace layer_builtins
