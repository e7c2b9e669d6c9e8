// The host of a layer effect: the object whose variables hold the effect's
// parameters and whose methods the engine calls ("step", "room_start",
// "room_end", "layer_begin", "layer_end", "cleanup"). A filter's host is a
// FilterHost; a script effect's host is the struct its constructor made.
// Main thread.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <functional>

class CScriptObject;
struct EffectInfo;

// Runs the host's own method of that name when it holds a function, with
// self its bound self or the host and other the host.
void EffectHost_Call(CScriptObject* host, const char* method, int32_t argc, RValue* args);
// Sets a host variable to a copy of the value (the value stays the caller's).
void EffectHost_Set(CScriptObject* host, const char* name, const RValue& value);
// Sets a host variable to one value, or to an array of `count` values when
// there are two or more.
void EffectHost_SetValues(CScriptObject* host, const char* name, int32_t count,
                          const std::function<RValue(int32_t)>& valueAt);
// Each parameter's default (a value, or an array of two or more) as the
// host's variable of its name; a sampler's default names its sprite.
void EffectHost_ApplyDefaults(CScriptObject* host, const EffectInfo& info);
// Whether the host's "vxAffectsSingleLayerOnly" exists and is true.
bool EffectHost_SingleLayer(CScriptObject* host);
void EffectHost_SetSingleLayer(CScriptObject* host, bool single);

RValue EffectValue_Real(double v);
RValue EffectValue_Int32(int32_t v);
// The index of the sprite of that name; -1 for none.
int32_t EffectValue_Sprite(const char* name);
