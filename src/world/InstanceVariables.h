// Helpers the world's built-in variable files share: how getters store
// their results and how setters read numbers and flags.
#pragma once

#include "core/RValue.h"
#include "vm/Conversions.h"
#include "world/Instance.h"

#include <cmath>
#include <cstdint>

namespace world_vars {

inline void Release(RValue* out)
{
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
}

inline bool SetNumber(RValue* out, double d)
{
    Release(out);
    out->real = d;
    out->flags = 0;
    out->kind = RV_NUMBER;
    return true;
}

inline bool SetFlag(RValue* out, bool on) { return SetNumber(out, on ? 1 : 0); }

inline bool SetRef(RValue* out, int32_t refKind, int32_t index)
{
    Release(out);
    out->i64 = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(refKind)) << 32 |
                                    static_cast<uint32_t>(index));
    out->flags = 0;
    out->kind = RV_REF;
    return true;
}

inline bool SetUndefined(RValue* out)
{
    Release(out);
    out->i64 = 0;
    out->flags = 0;
    out->kind = RV_UNDEFINED;
    return true;
}

// A number's own double, else the conversion (which raises for non-numbers).
inline double NumberOf(const RValue* value)
{
    return RValue_GetKind(value) == RV_NUMBER ? value->real : RValue_ToReal(value);
}
inline float FloatOf(const RValue* value) { return static_cast<float>(NumberOf(value)); }

// To the nearest integer, ties to even; outside int32: INT32_MIN.
inline int32_t RoundedOf(double d)
{
    const double r = std::nearbyint(d);
    return r >= INT32_MIN && r <= INT32_MAX ? static_cast<int32_t>(r) : INT32_MIN;
}
inline int32_t Rounded(const RValue* value) { return RoundedOf(NumberOf(value)); }
// Through single precision first.
inline int32_t RoundedFloat(const RValue* value) { return RoundedOf(static_cast<double>(FloatOf(value))); }

// Instance flags: -1 sets, 0.4 clears, 0.6 sets.
inline bool InstanceFlagOf(const RValue* value) { return RoundedFloat(value) != 0; }
// Other flags: at least 1 after rounding.
inline bool FlagOf(const RValue* value) { return std::nearbyint(NumberOf(value)) > 0.5; }

inline void SetBit(CInstance* self, uint32_t bit, bool on)
{
    self->m_instanceFlags = on ? self->m_instanceFlags | bit : self->m_instanceFlags & ~bit;
}

}  // namespace world_vars

// Installers of the world's variable files.
void World_InstallImageVariables();
void World_InstallGameVariables();
