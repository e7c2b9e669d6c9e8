// How the particle built-ins read their arguments: systems, emitters,
// types and assets as typed references (a plain number is the index), with
// the reference errors raised when they name nothing; layers by name or id.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class CInstance;
struct CLayer;

using ParticleBuiltin = void(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args);

// The index read; when it names nothing the reference error is raised
// (should execution go on, the index is still returned).
int32_t ParticleArg_System(const RValue* args, int32_t index);
int32_t ParticleArg_Emitter(const RValue* args, int32_t system, int32_t index);
int32_t ParticleArg_Type(const RValue* args, int32_t index);
int32_t ParticleArg_Sprite(const RValue* args, int32_t index);
// The asset error has no maximum.
int32_t ParticleArg_Asset(const RValue* args, int32_t index);
// Whether the argument is a reference of that kind (or a number) naming a
// live entry; never raises.
bool ParticleArg_Names(const RValue* args, int32_t index, int32_t refKind, bool (*exists)(int32_t));
// A layer name (ASCII case ignored) or id in the target room; raises when
// there is none.
CLayer* ParticleArg_Layer(const RValue* args, int32_t index);

void ParticleResult_Ref(RValue& result, int32_t refKind, int32_t index);
