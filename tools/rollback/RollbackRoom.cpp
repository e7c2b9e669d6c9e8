/*
 * Builds script values by hand and stores them as variables, giving state code cycles, a shared
 * array and handles to cope with. The setters all end in RollbackRoom_Set, and
 * RollbackRoom_Populate uses them on three instances it gets from a callback. RollbackWorld sets
 * up the global tables, hooks and object types, and its Managed fits that callback. Those tables,
 * the hooks and the id counter are global, so only one world can be alive at a time.
 */
#include "rollback/RollbackRoom.h"

#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "sequences/AnimCurve.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/ObjectBuiltins.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "vm/VMHooks.h"
#include "world/Instance.h"

void RollbackRoom_Set(CScriptObject* holder, const char* name, const RValue& value)
{
    holder->AddRValue(name, &value, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
}

void RollbackRoom_SetNumber(CScriptObject* holder, const char* name, double v)
{
    RValue value;
    RValue_SetReal(&value, v);
    RollbackRoom_Set(holder, name, value);
}

void RollbackRoom_SetString(CScriptObject* holder, const char* name, const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    RollbackRoom_Set(holder, name, v);
    RValue_Free(&v);
}

void RollbackRoom_SetObject(CScriptObject* holder, const char* name, CScriptObject* object)
{
    RValue v;
    RValue_SetObject(&v, object);
    RollbackRoom_Set(holder, name, v);
}

void RollbackRoom_SetRef(CScriptObject* holder, const char* name, int32_t code, int32_t index)
{
    RValue v;
    // The code and the index share the 64-bit payload, so the value names its target without
    // holding a pointer to it.
    v.i64 = RefKind_MakeHandle(code, index);
    v.flags = 0;
    v.kind = RV_REF;
    RollbackRoom_Set(holder, name, v);
}

RValue RollbackRoom_ArrayValue(ScriptArray* array)
{
    RValue v;
    v.arr = array;
    v.flags = 0;
    v.kind = RV_ARRAY;
    return v;
}

CScriptObject* RollbackRoom_NewStruct()
{
    CScriptObject* s = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(s);
    return s;
}

ScriptArray* RollbackRoom_NewArray(std::initializer_list<double> items)
{
    ScriptArray* a = Array_Create();
    for (double d : items) {
        RValue v;
        RValue_SetReal(&v, d);
        a->Push(&v);
    }
    return a;
}

// Calls the built-in with undefined as the first argument, which leaves the result unbound, and
// its own function id as the second. Gives nullptr when "method" is not registered or returns no
// object, so callers must test the result.
CScriptObject* RollbackRoom_NewMethod()
{
    int32_t id = -1;
    if (!Function_Find("method", &id)) return nullptr;
    RValue result, args[2];
    RValue_SetUndefined(&result);
    RValue_SetUndefined(&args[0]);
    RValue_SetReal(&args[1], id);
    Function_Call(id, result, nullptr, nullptr, 2, args);
    return RValue_GetKind(&result) == RV_OBJECT ? result.obj : nullptr;
}

AnimationCurve* RollbackRoom_NewCurve()
{
    AnimationCurve* curve = AnimCurve_Create();
    curve->name = "curve";
    curve->named = true;
    auto* channel = new AnimationCurveChannel();
    channel->name = "x";
    channel->named = true;
    channel->type = CURVE_CATMULL_ROM;
    std::vector<CurvePoint*> points;
    // Gives the points (0, 0), (0.5, 1) and (1, 2).
    for (float x : {0.0f, 0.5f, 1.0f}) {
        auto* p = new CurvePoint();
        p->posx = x;
        p->value = x * 2;
        p->outY = 0.25f;
        points.push_back(p);
    }
    channel->SetPoints(points);
    curve->SetChannels({channel});
    return curve;
}

std::vector<CInstance*> RollbackRoom_Populate(CInstance* (*managed)(float x, float y))
{
    CInstance* a = managed(10, 20);
    CInstance* b = managed(30, 40);
    CInstance* c = managed(50, 60);
    RollbackRoom_SetNumber(a, "hp", 1.5);
    RollbackRoom_SetString(a, "name", "ab");
    ScriptArray* shared = RollbackRoom_NewArray({1, 2, 3});
    RollbackRoom_Set(a, "list", RollbackRoom_ArrayValue(shared));
    // Two instances hold the array, so the second one's reference is counted before the value is
    // stored.
    ScriptArray_AddRef(shared);
    RollbackRoom_Set(b, "list", RollbackRoom_ArrayValue(shared));
    CScriptObject* loop = RollbackRoom_NewStruct();
    RollbackRoom_SetObject(loop, "me", loop);
    RollbackRoom_SetNumber(loop, "depth", 3);
    RollbackRoom_SetObject(a, "loop", loop);
    if (CScriptObject* method = RollbackRoom_NewMethod()) RollbackRoom_SetObject(b, "call", method);
    RollbackRoom_SetObject(b, "curve", RollbackRoom_NewCurve());
    // The handle takes its id from a, so a must be created first. Sprite 3 and map 0 are only
    // named; nothing here creates them.
    RollbackRoom_SetRef(c, "target", REFKIND_INSTANCE, a->m_id);
    RollbackRoom_SetRef(c, "sprite", REFKIND_SPRITE, 3);
    RollbackRoom_SetRef(c, "map", REFKIND_DS_MAP, 0);
    RollbackRoom_SetObject(c, "self", c);
    return {a, b, c};
}

namespace {
// Lives outside the class because the static Managed has no world to read it from. Each new world
// restarts it, so Populate's instances get 100001, 100002 and 100003.
int32_t g_nextId = 100001;
}

RollbackWorld::RollbackWorld()
{
    // The user variable names start afresh: a state's bytes follow their ids,
    // so a world's seeds are the same whatever ran before it.
    VARI_FreeTables();
    Variable_BuiltIn_Init();
    Variable_BuiltIn_AddInstance();
    Variable_BuiltIn_AddGlobals();
    m_global = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Object_SetGlobal(m_global);
    const char* names[] = {"obj_managed", "obj_plain"};
    for (int32_t i = 0; i < 2; ++i) {
        m_objects[i].m_name = names[i];
        m_objects[i].m_index = i;
        m_objects[i].m_parentIndex = -1;
        Object_Add(&m_objects[i]);
    }
    // Only index 0 gets the flag, and that is the index Managed passes to Instance_Create.
    m_objects[0].m_flags |= OBJECT_MANAGED;
    World_InstallHooks();
    MethodBuiltins_Register();
    Room_Running();
    g_nextId = 100001;
}

RollbackWorld::~RollbackWorld()
{
    // Instances go before the object types they were made from. Object_Add was given addresses
    // inside m_objects, which is destroyed only after this body ends.
    AnimCurve_FreeAll();
    Instance_DeleteAll();
    Object_FreeAll();
    Object_ForgetSharedObjects();
    CScriptObject::Free(m_global, false);
    VM_ResetHooks();
    Object_Hooks().findInstance = nullptr;
    Object_Hooks().instanceId = nullptr;
    Variable_BuiltIn_Free();
    VARI_FreeTables();
    Function_Shutdown();
}

CInstance* RollbackWorld::Managed(float x, float y) { return Instance_Create(x, y, g_nextId++, 0); }
