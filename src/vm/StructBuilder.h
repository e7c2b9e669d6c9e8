// A new plain struct filled member by member, for built-ins that answer
// with a struct of settings (room_get_info, font_get_info, ...).
#pragma once

#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "vm/RefKind.h"

#include <cstdint>

struct StructBuilder {
    CScriptObject* s;

    static int32_t Id(const char* name) { return Variable_GetOrCreateId(name); }
    void Int(const char* name, int64_t v) { s->AddIntAt(Id(name), static_cast<int32_t>(v)); }
    void Bool(const char* name, bool v) { s->AddBoolAt(Id(name), v); }
    void Real(const char* name, double v) { s->AddRealAt(Id(name), v); }
    void String(const char* name, const char* v) { s->AddStringAt(Id(name), v ? v : ""); }
    void Ref(const char* name, int32_t kind, int32_t index) { s->AddRefAt(Id(name), RefKind_MakeHandle(kind, index)); }
    // Takes over the value.
    void Value(const char* name, RValue* v)
    {
        s->AddRValueAt(Id(name), v);
        RValue_Free(v);
    }
};

// Makes `out` a new plain struct and returns its builder.
inline StructBuilder StructBuilder_New(RValue* out)
{
    CScriptObject* s = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(s);
    *out = RValue{};
    RValue_SetObject(out, s);
    return {s};
}
