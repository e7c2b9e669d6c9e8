// The steps the layer and element built-ins share.
#include "layers/LayerBuiltinsInternal.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "vm/RefKind.h"
#include "world/Room.h"
#include "world/Instance.h"

#include <strings.h>

namespace layer_builtins {

// A counted value still in the cell is released before the kind is overwritten; afterwards nothing
// would show that the cell held one. SetBool, SetInt32 and SetArray get the same release by
// calling this first.
void SetReal(RValue& r, double value)
{
    if (RValue_IsCounted(r.kind)) RValue_Free(&r);
    r.kind = RV_NUMBER;
    r.flags = 0;
    r.real = value;
}

void SetRef(RValue& r, int32_t refKind, int32_t index)
{
    if (RValue_IsCounted(r.kind)) RValue_Free(&r);
    r.i64 = RefKind_MakeHandle(refKind, index);
    r.flags = 0;
    r.kind = RV_REF;
}

void SetBool(RValue& r, bool value)
{
    SetReal(r, value ? 1 : 0);
    r.kind = RV_BOOL;
}

void SetInt32(RValue& r, int32_t value)
{
    SetReal(r, 0);
    // The value is widened with its sign, so -1 fills all 64 bits and not just the low half.
    r.i64 = value;
    r.kind = RV_INT32;
}

void SetArray(RValue& r, ScriptArray* array)
{
    // The old value goes first, while the cell's kind still describes it. No reference is added
    // for the array here.
    SetReal(r, 0);
    r.arr = array;
    r.kind = RV_ARRAY;
}

void PushRef(ScriptArray* array, int32_t refKind, int32_t index)
{
    // Zeroed because SetRef looks at the old kind before it writes; an unset kind could send
    // garbage to RValue_Free.
    RValue v{};
    SetRef(v, refKind, index);
    array->Push(&v);
}

bool CountIs(int32_t argc, int32_t wanted, const char* format)
{
    if (argc == wanted) return true;
    Error_Raise(format, QZG_CurrentName());
    return false;
}

void Console(const char* text) { g_OutputConsole.Output("%s", text); }

// A null room is not the running room, even while no room runs and both pointers are null.
bool IsRunningRoom(const CRoom* room) { return room && room == g_World.room; }

CLayer* LayerByName(CRoom* room, const char* name) { return room && name ? Layer_FindByName(room, name) : nullptr; }

CLayer* LayerArgument(CRoom* room, const RValue* args, int32_t index)
{
    // The kind decides, not the content: the string "12" is looked up as a name and the number 12
    // as an id.
    if (RValue_GetKind(args + index) == RV_STRING) return LayerByName(room, QZGS(args, index));
    const int32_t id = QZGRef(args, index, REFKIND_LAYER, false);
    return room ? Layer_FindById(room, id) : nullptr;
}

CLayerElement* ElementOfKind(CRoom* room, int32_t id, uint32_t kind)
{
    CLayerElement* e = room ? Layer_FindElement(room, id, nullptr) : nullptr;
    return e && e->kind == kind ? e : nullptr;
}

CLayerElement* FirstWithId(const CLayer* layer, int32_t id)
{
    for (CLayerElement* e = layer->elements.head; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

CLayerElement* FirstNamed(const CLayer* layer, const char* name)
{
    for (CLayerElement* e = layer->elements.head; e; e = e->next)
        if (e->name && strcasecmp(e->name, name) == 0) return e;
    return nullptr;
}

CLayerElement* LayerDefaultElement(const CLayer* layer, uint32_t kind)
{
    // Only the first element with the layer's name is tried. When it is of another kind, a later
    // one of the same name gets no preference and the walk from the tail decides.
    if (layer->name)
        if (CLayerElement* named = FirstNamed(layer, layer->name); named && named->kind == kind) return named;
    for (CLayerElement* e = layer->elements.tail; e; e = e->prev)
        if (e->kind == kind) return e;
    return nullptr;
}

void ExistsOnLayer(RValue& r, int32_t argc, RValue* args, uint32_t kind)
{
    SetReal(r, 0);
    if (!CountIs(argc, 2)) return;
    const CLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* e = FirstWithId(layer, QZGI32(args, 1));
    SetReal(r, e && e->kind == kind ? 1 : 0);
}

int32_t AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element)
{
    return Layer_AddElementNewId(room, layer, element, IsRunningRoom(room));
}

void DestroyElement(CRoom* room, int32_t id)
{
    if (!room) return;
    if (!IsRunningRoom(room)) {
        Layer_RemoveElementById(room, id, true, false);
        return;
    }
    CLayerElement* e = Layer_FindElement(room, id, nullptr);
    // An element already waiting for removal is left alone, so destroying it twice marks it once.
    if (e && !(e->kind & kLayerElementRemovalPending)) Layer_MarkForRemoval(e);
}

void DestroyElementBuiltin(RValue& r, int32_t argc, RValue* args)
{
    // The result is -1 whether or not an element was found.
    SetReal(r, -1);
    if (!CountIs(argc, 1)) return;
    const int32_t id = QZGI32(args, 0);
    DestroyElement(Layer_GetTargetRoom(), id);
}

}  // namespace layer_builtins

CLayer* Layer_FromArgument(CRoom* room, const RValue* args, int32_t index)
{
    return layer_builtins::LayerArgument(room, args, index);
}
