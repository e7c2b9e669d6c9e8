// instance_create_layer: creation on a layer given by id or by name.
#include "layers/Layer.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/InstanceBuiltins.h"
#include "world/ObjectType.h"
#include "world/RoomBuiltins.h"

namespace {

// Creates an instance on a layer of the running room for the script function
// instance_create_layer. The built-in picks the look-up by the kind of its layer argument, by name
// for a string and by id otherwise. Both paths check the object first, then find the layer, and
// meet in CreateOn; a failed check raises an error and yields null.
bool ObjectExists(int32_t objectIndex)
{
    if (Object_FindByIndex(objectIndex)) return true;
    Error_Raise("Creating instance for non-existing object: %d", objectIndex);
    return false;
}

CInstance* CreateOn(CLayer* layer, float x, float y, int32_t objectIndex, CScriptObject* variables)
{
    // The instance takes its depth from the layer. It has to exist before the creation step runs,
    // which receives the caller's variables struct.
    CInstance* made = Room_CreateInstanceOnLayer(x, y, layer->id, layer->depth, objectIndex);
    Instance_RunLayerCreation(made, variables);
    return made;
}

CInstance* CreateOnNamedLayer(const char* name, float x, float y, int32_t objectIndex, CScriptObject* variables)
{
    // Checked before the layer, so a call with both a bad object and a bad layer reports the
    // object.
    if (!ObjectExists(objectIndex)) return nullptr;
    if (CLayer* layer = Layer_FindByName(g_World.room, name)) return CreateOn(layer, x, y, objectIndex, variables);
    Error_Raise("instance_create_layer :: specified layer \"%s\" does not exist", name);
    return nullptr;
}

CInstance* Instance_CreateOnLayer(int32_t objectIndex, float x, float y, int32_t layerId, CScriptObject* variables)
{
    // Without a running room no layer id names a layer.
    if (!ObjectExists(objectIndex)) return nullptr;
    if (CLayer* layer = Layer_FindById(g_World.room, layerId)) return CreateOn(layer, x, y, objectIndex, variables);
    Error_Raise("instance_create_layer :: specified layer (%d) does not exist", layerId);
    return nullptr;
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CScriptObject* variables = Builtin_StructArgument(argc, args, 4);
    const float x = QZGF(args, 0);
    const float y = QZGF(args, 1);
    const int32_t object = QZGI32(args, 3);
    // Only a string is matched as a name; a number or a layer reference is read as an id.
    CInstance* made = RValue_GetKind(&args[2]) == RV_STRING
                          ? CreateOnNamedLayer(QZGS(args, 2), x, y, object, variables)
                          : Instance_CreateOnLayer(object, x, y, QZGI32(args, 2), variables);
    // The result is an instance reference even when nothing was made; it then carries
    // kNoInstanceId.
    Builtin_SetRef(result, REFKIND_INSTANCE, made ? made->m_id : kNoInstanceId);
}

}  // namespace

void Layer_InstallInstanceFunctions() { World_InstanceFunctionHooks().instanceCreateLayer = F_InstanceCreateLayer; }
