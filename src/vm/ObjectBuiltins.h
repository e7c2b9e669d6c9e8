// The built-ins that reach into script objects: variables by name or hash,
// member walks, statics, deep copies and the collector settings (the struct
// family); method values, type names and weak references (the method
// family). Main thread only.
#pragma once

#include <cstdint>

class CScriptMethod;
class CScriptObject;

// Registers the struct and variable built-ins and makes the object model's
// member copies deep (Object_Hooks().copyAllDeep).
void StructBuiltins_Register();
// Registers the method, type and weak-reference built-ins. The unbound
// method cache and the "[[Method]]" prototype of an earlier game are
// forgotten: that game's collector has freed them.
void MethodBuiltins_Register();

// Copies every member of source into destination with a depth of 1,
// methods bound to source rebound to destination.
void Variable_CopyAllDeep(CScriptObject* destination, CScriptObject* source);

// The shared prototype of method values, made (and rooted) on first use.
CScriptObject* Method_GetPrototype();
// The function index of a method: 100000 + its script's index, a built-in
// index for a native function, or -1.
int32_t Method_GetFunctionIndex(CScriptMethod* method);
