// What the object model and the error report call in parts that are not
// linked in yet. ObjectLinks.cpp supplies weak stand-ins that their own
// definitions replace at link time.
#pragma once

#include <cstdint>

class CScriptObject;

// Struct built-ins: copies every member of source into destination with a
// depth of 1. Stand-in: a shallow copy.
void Variable_CopyAllDeep(CScriptObject* destination, CScriptObject* source);

// Game world: true while a game runs; dispose methods are only looked up
// then. Stand-in: false.
bool World_GameRunning();
