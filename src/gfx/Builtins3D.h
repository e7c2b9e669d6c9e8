// The 3D built-ins: matrices and the matrix stack, the GPU state, lights
// and the batch flushes, registered together by Init3DFunctions in the
// "3D.." category.
#pragma once

#include "core/ScriptObject.h"  // TRoutine
#include "stdlib/ArrayBuiltins.h"

#include <cstdint>
#include <string>
#include <vector>

struct Builtin3D {
    std::string name;
    TRoutine handler;
};

// Makes result a new array of the n numbers at values.
inline void Result_Reals(RValue& result, const double* values, int32_t n)
{
    ScriptArray* a = Result_NewArray(result, n);
    for (int32_t i = 0; a && i < a->length; ++i) a->items[i].real = values[i];
}

void Init3DFunctions();
void Builtins3D_Install();

void Matrix_RegisterBuilders();
void Matrix_RegisterStack();
// Count 0 with the identity on top.
void Matrix_ResetStack();
int32_t Matrix_StackCount();

// The handlers of the gpu_* family and of the lights, by name.
std::vector<Builtin3D> GpuState_Builtins();
std::vector<Builtin3D> Lights_Builtins();


// The lights as game shaders receive them: the stored (negated) direction
// with w = 1 for a directional light, the position with the range in w,
// each w times the light's enabled flag; colours 0..1; the ambient word.
struct ShaderLights {
    float direction[8][4];
    float posRange[8][4];
    float colour[8][4];
    uint32_t ambient;
    bool enabled;
};
void Lights_ForShaders(ShaderLights* out);
