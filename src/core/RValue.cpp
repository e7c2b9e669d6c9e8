#include "core/RValue.h"

int32_t GC_ReleasedGeneration = -1;

void RValue_DeleteOwned(RValue* v)
{
    delete static_cast<RValuePointee*>(v->ptr);
    // A second release of the same cell must not delete again.
    v->ptr = nullptr;
}

void RValue_NoteReleased(uint32_t oldKindWord, const RValue* v)
{
    const CScriptObject* object = nullptr;
    switch (oldKindWord & RV_KIND_MASK) {
    case RV_ARRAY:
        if (v->arr) object = v->arr->holder;
        break;
    case RV_OBJECT:
    case RV_ACCESSOR:
        object = v->obj;
        break;
    default:
        break;
    }
    if (!object) return;
    const int32_t generation = ScriptObject_GetGeneration(object);
    if (generation > GC_ReleasedGeneration) GC_ReleasedGeneration = generation;
}
