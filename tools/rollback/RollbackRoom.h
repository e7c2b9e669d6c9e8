// A room of managed instances holding chosen values, for the rollback
// state's tests, fuzz targets and benchmark: value makers, the fixture room
// (numbers, strings, an array shared by two instances, a struct that holds
// itself, a method, an animation curve, references to an instance, a sprite
// and a ds_map), and a stand-alone world to hold it outside the tests.
// Main thread.
#pragma once

#include "core/RValue.h"
#include "world/ObjectType.h"

#include <cstdint>
#include <vector>

class AnimationCurve;
class CInstance;
class CScriptObject;
struct ScriptArray;

void RollbackRoom_Set(CScriptObject* holder, const char* name, const RValue& value);
void RollbackRoom_SetNumber(CScriptObject* holder, const char* name, double v);
void RollbackRoom_SetString(CScriptObject* holder, const char* name, const char* text);
void RollbackRoom_SetObject(CScriptObject* holder, const char* name, CScriptObject* object);
void RollbackRoom_SetRef(CScriptObject* holder, const char* name, int32_t code, int32_t index);
RValue RollbackRoom_ArrayValue(ScriptArray* array);
CScriptObject* RollbackRoom_NewStruct();
ScriptArray* RollbackRoom_NewArray(std::initializer_list<double> items);
// An unbound method of the "method" built-in.
CScriptObject* RollbackRoom_NewMethod();
// A named curve of one catmull-rom channel with three points.
AnimationCurve* RollbackRoom_NewCurve();

// Three managed instances made by `managed`, holding every value kind the
// state carries.
std::vector<CInstance*> RollbackRoom_Populate(CInstance* (*managed)(float x, float y));

// A world with a managed object type ("obj_managed", index 0) and an
// unmanaged one (1), the method built-ins and a running room; all of it
// goes with the object.
class RollbackWorld {
public:
    RollbackWorld();
    ~RollbackWorld();
    RollbackWorld(const RollbackWorld&) = delete;
    RollbackWorld& operator=(const RollbackWorld&) = delete;

    static CInstance* Managed(float x, float y);

private:
    CScriptObject* m_global = nullptr;
    CObjectType m_objects[2];
};
