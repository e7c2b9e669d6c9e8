// The measure-function bridge.
#include "flex/FlexPanelMeasure.h"

#include "core/ObjectOps.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "flex/FlexPanelNodes.h"
#include "vm/Conversions.h"

namespace {

// The member as a float; false when the struct has none.
bool ReadMember(CScriptObject* s, const char* name, float* out)
{
    const RValue* v = s->FindVariableByName(name);
    // Leaves out untouched when the member is missing, so the offered size stays in place.
    if (!v || RValue_GetKind(v) == RV_UNSET) return false;
    *out = static_cast<float>(RValue_ToReal(v));
    return true;
}

}  // namespace

// The members are replaced one by one: offered 100 by 50, a script that answers only a height of
// 20 gives 100 by 20. A result that is not a struct changes nothing.
FlexSize FlexPanel_MeasureBridge(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                                 FlexMeasureMode heightMode)
{
    FlexSize result{width, height};
    const FlexPanelUserRecord* r = FlexPanel_Record(node);
    const RValue* fn = r ? FlexPanel_MeasureFunction(r->id) : nullptr;
    if (!fn || RValue_GetKind(fn) != RV_OBJECT || !fn->obj || fn->obj->m_objectKind != OBJECT_KIND_METHOD)
        return result;
    RValue function{};
    RValue_InitCopy(&function, fn);  // the script may replace the stored one
    RValue args[4];
    // Each mode is passed as its enum number after the size it belongs to, so the script receives
    // width, width mode, height, height mode.
    const float numbers[4] = {width, static_cast<float>(widthMode), height, static_cast<float>(heightMode)};
    for (int i = 0; i < 4; ++i) args[i] = RValue{{static_cast<double>(numbers[i])}, 0, RV_NUMBER};
    RValue out{{0.0}, 0, RV_UNDEFINED};
    CScriptObject* global = Object_GetGlobal();
    ScriptFunction_InvokeValue(global, global, &out, &function, 4, args);
    if (RValue_GetKind(&out) == RV_OBJECT && out.obj && out.obj->m_objectKind == OBJECT_KIND_STRUCT) {
        ReadMember(out.obj, "width", &result.width);
        ReadMember(out.obj, "height", &result.height);
    }
    // Released only after the members were read, since this value holds the struct.
    RValue_Free(&out);
    RValue_Free(&function);
    return result;
}
