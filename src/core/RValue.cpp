/*
 * Holds the parts of the value protocol that RValue_Copy and RValue_Free call out of line, and the
 * readers that turn any cell into a number without raising.
 */
#include "core/RValue.h"

#include <algorithm>
#include <cmath>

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
        // An array is judged by its holder object; one without a holder notes nothing.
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

double RValue_NumberOrZero(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL: return v->real;
    case RV_INT32: return v->i32;
    case RV_INT64: return static_cast<double>(v->i64);
    default: return 0;
    }
}

int32_t RValue_Int32OrZero(const RValue* v)
{
    const double d = RValue_NumberOrZero(v);
    // Clamping comes before the cast, so 3e9 gives 2147483647 rather than an undefined conversion.
    return std::isfinite(d) ? static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0)) : 0;
}
