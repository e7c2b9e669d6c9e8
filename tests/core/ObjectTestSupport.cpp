#include "ObjectTestSupport.h"
#include "support/MainThread.h"

#include "ValueTestSupport.h"
#include "core/ObjectOps.h"
#include "core/VariableNames.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

void FreeAllObjects()
{
    // Slot order may destroy an array before a struct that refers to it;
    // with copy-on-write off, releasing that reference reads nothing.
    const bool copyOnWrite = g_ArrayCopyOnWrite;
    g_ArrayCopyOnWrite = false;
    const GCObjectSlotTable& t = g_GCSlotTable;
    for (int32_t i = 0; i < t.capacity; ++i) {
        if (t.entries[i]) CScriptObject::Free(t.entries[i], false);
    }
    g_ArrayCopyOnWrite = copyOnWrite;
    Object_ForgetSharedObjects();
    g_GCRootHolder = nullptr;
}

void ObjectTest::SetUp()
{
    GC_Reset();
    FreeAllObjects();
    Object_Hooks() = ObjectHooks{};
    VARI_InitTables(0, 0);
    g_GCObjects = GCObjectState{};
    RValue_Free(&g_ErrorState.lastError);
    g_ErrorState = ErrorState{};
    Error_SetHooks(ErrorHooks{});
    g_GCOwnerStack.count = 0;
}

void ObjectTest::TearDown()
{
    RValue_Free(&g_ErrorState.lastError);
    RValue_SetUndefined(&g_ErrorState.lastError);
    GC_Reset();
    FreeAllObjects();
    // Errors raised once the name table exists are thrown, not reported:
    // the tests that follow may expect either.
    VARI_FreeTables();
    Error_SetHooks(ErrorHooks{});
}

int32_t ObjectTest::Id(const char* name) { return Variable_GetOrCreateId(name); }

RValue ObjectTest::Str(const char* text) { return {{.str = ScriptString_Create(text)}, 0, RV_STRING}; }

RValue ObjectTest::Obj(CScriptObject* o)
{
    RValue v;
    RValue_SetObject(&v, o);
    return v;
}

std::string ObjectTest::Text(const RValue* v)
{
    if (!v || RValue_GetKind(v) != RV_STRING || !v->str || !v->str->text) return "<not a string>";
    return v->str->text;
}

CScriptObject* ObjectTest::NewStruct()
{
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(o);
    return o;
}
