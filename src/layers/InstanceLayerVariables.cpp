// An instance's layer as scripts see it: the layer it is on (managed depth
// layers read as none), moving it to another layer, and whether that layer
// is a UI layer.
#include "layers/Layer.h"

#include "core/RValue.h"
#include "startup/BuiltinRegistry.h"
#include "vm/ArgGetters.h"
#include "vm/BuiltinVariables.h"
#include "vm/RefKind.h"
#include "world/CollisionSpaces.h"
#include "world/Instance.h"

namespace {

// Backs the script variables layer and on_ui_layer with getters and a setter over the instance's
// m_layerId and its layer flags. Reading layer needs a running room, the INSTANCE_ON_LAYER flag
// and a layer with the stored id. Writing it takes the instance off its old layer before linking
// it to the new one.
CLayer* CurrentLayer(CInstance* self)
{
    CRoom* room = g_World.room;
    return room && (self->m_instanceFlags & INSTANCE_ON_LAYER) ? Layer_FindById(room, self->m_layerId) : nullptr;
}

bool GV_Layer(CInstance* self, int32_t, RValue* out)
{
    const CLayer* layer = CurrentLayer(self);
    const int32_t id = layer && !layer->managed ? self->m_layerId : -1;
    // A counted value already in the result must be released before its payload is overwritten, or
    // its reference would be lost.
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    // The reference kind sits in the upper 32 bits and the id in the lower. Casting the id to
    // unsigned first keeps -1 as 0xFFFFFFFF in the low half instead of sign-extending over the
    // kind.
    out->i64 = static_cast<int64_t>(static_cast<uint64_t>(REFKIND_LAYER) << 32 | static_cast<uint32_t>(id));
    out->flags = 0;
    out->kind = RV_REF;
    return true;
}

bool SV_Layer(CInstance* self, int32_t, RValue* value)
{
    const int32_t id = QZGRef(value, 0, REFKIND_LAYER, false);
    CRoom* room = g_World.room;
    if (self->m_instanceFlags & INSTANCE_ON_LAYER) {
        if (CLayer* old = room ? Layer_FindById(room, self->m_layerId) : nullptr) {
            Layer_RemoveInstanceFromLayer(room, old, self);
        } else {
            // The stored id no longer finds a layer, so there is no list to unlink from and only
            // the flags are cleared.
            Collision_SetLayerFlags(self, self->m_instanceFlags & ~(INSTANCE_ON_LAYER | INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER));
        }
    }
    // The id is kept even when no layer has it; the instance is then linked to none, and
    // Layer_PlaceInstance can still use the stored id when it joins a room.
    self->m_layerId = id;
    if (CLayer* layer = room ? Layer_FindById(room, id) : nullptr) Layer_AddInstance(room, layer, self, 0);
    return true;
}

bool GV_OnUiLayer(CInstance* self, int32_t, RValue* out)
{
    CRoom* room = g_World.room;
    const CLayer* layer = room ? Layer_FindById(room, self->m_layerId) : nullptr;
    const bool ui = layer && (layer->kind == LAYER_KIND_VIEW_UI || layer->kind == LAYER_KIND_GUI);
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->real = ui ? 1 : 0;
    out->flags = 0;
    out->kind = RV_NUMBER;
    return true;
}

void InstallVariables()
{
    Variable_BuiltIn_Install("layer", GV_Layer, SV_Layer);
    Variable_BuiltIn_Install("on_ui_layer", GV_OnUiLayer, nullptr);
}

}  // namespace

// Only queues the registrar; the variables come into being when the built-ins run it.
void Layer_InstallInstanceVariables() { Builtins_AddRegistrar(BUILTINS_MISC, InstallVariables); }
