// Uniform writes to the current shader and the built-in uniforms (matrices,
// lights, fog, alpha test) every applied shader receives, so a game shader
// sees the state the built-in shaders see.
#include "core/Error.h"
#include "gfx/Builtins3D.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Shader.h"
#include "gfx/ShaderInternal.h"
#include "gfx/gl/GLClip.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kByteToUnit = 1.0f / 255.0f;

// The current native shader when the handle names one of its uniforms.
NativeShader* Target(int32_t handle)
{
    NativeShader* n = Shader_CurrentNative();
    if (handle < 0 || !n || handle >= static_cast<int32_t>(n->uniforms.size())) return nullptr;
    return n;
}

int32_t CurrentKind() { return Shader_Current() ? Shader_Current()->kind : 0; }

bool Write(int32_t handle, const void* data, int32_t bytes)
{
    NativeShader* n = Target(handle);
    if (!n) return false;
    NativeShader_SetUniform(n, handle, data, bytes, CurrentKind());
    return true;
}

// Whether `count` values fit the uniform's declared shape.
bool Fits(int32_t handle, int32_t count)
{
    const ShaderUniform& u = Shader_CurrentNative()->uniforms[static_cast<size_t>(handle)];
    return count <= u.rows * u.columns * std::max(u.elements, 1);
}

// `count` 32-bit values, refused with the setter's message when the
// uniform is declared smaller.
bool WriteArray(int32_t handle, int32_t count, const void* values, const char* setter)
{
    if (!Target(handle)) return false;
    if (!Fits(handle, count)) {
        Error_Raise("%s: Array too large for shader", setter);
        return false;
    }
    return Write(handle, values, 4 * count);
}

void Colour4(uint32_t word, float out[4])
{
    for (int32_t i = 0; i < 4; ++i) out[i] = static_cast<float>(word >> (8 * i) & 0xFF) * kByteToUnit;
}

void Int1(int32_t handle, int32_t value) { Write(handle, &value, 4); }
void Float1(int32_t handle, float value) { Write(handle, &value, 4); }

// Floats of a built-in uniform, with the script's size rule.
void Floats(int32_t handle, const float* values, int32_t count)
{
    if (Target(handle)) Shader_SetUniformFArray(handle, count, values);
}

uint32_t State(int32_t index) { return g_RenderStateManager.GetRenderState(index); }

// Whether the matrices last given to the current shader carry the flip.
bool g_matricesFlipped = false;

// clip * C: y mirrored and depth 0..1 moved to -1..1, as the built-in
// shaders do for targets that need it (C is the identity but for column 1
// negated and column 2 = 2 x column 2 - column 3).
void FlipClip(float m[16])
{
    for (int32_t row = 0; row < 4; ++row) {
        m[row * 4 + 1] = -m[row * 4 + 1];
        m[row * 4 + 2] = 2 * m[row * 4 + 2] - m[row * 4 + 3];
    }
}

void UploadMatrices(const Shader* s)
{
    const Transforms& t = g_Transforms;
    const Matrix* order[5] = {&t.view, &t.projection, &t.world, &t.worldView, &t.worldViewProj};
    float data[5][16];
    for (int32_t m = 0; m < 5; ++m) memcpy(data[m], order[m]->m, sizeof data[m]);
    g_matricesFlipped = GL_TargetFlipsClip();
    if (g_matricesFlipped) {
        FlipClip(data[1]);
        FlipClip(data[4]);
    }
    Write(s->handles[VX_MATRICES], data, sizeof data);
}

void UploadLights(const Shader* s)
{
    ShaderLights lights;
    Lights_ForShaders(&lights);
    float ambient[4];
    Colour4(lights.ambient, ambient);
    Floats(s->handles[VX_AMBIENT_COLOUR], ambient, 4);
    Floats(s->handles[VX_LIGHTS_DIRECTION], &lights.direction[0][0], 32);
    Floats(s->handles[VX_LIGHTS_COLOUR], &lights.colour[0][0], 32);
    Floats(s->handles[VX_LIGHTS_POSRANGE], &lights.posRange[0][0], 32);
    Int1(s->handles[VX_LIGHTING_ENABLED], lights.enabled ? 1 : 0);
}

float RcpFogRange()
{
    const float range = BitsFloat(State(RS_FOGEND)) - BitsFloat(State(RS_FOGSTART));
    return range > 0 ? 1.0f / range : 1.0f;
}

}  // namespace

bool Shader_SetUniformI(int32_t handle, int32_t count, const double* values)
{
    int32_t ints[4] = {};
    count = std::clamp(count, 0, 4);
    for (int32_t i = 0; i < count; ++i) ints[i] = static_cast<int32_t>(values[i]);
    return Write(handle, ints, 4 * count);
}

bool Shader_SetUniformF(int32_t handle, int32_t count, const double* values)
{
    float floats[4] = {};
    count = std::clamp(count, 0, 4);
    for (int32_t i = 0; i < count; ++i) floats[i] = static_cast<float>(values[i]);
    return Write(handle, floats, 4 * count);
}

bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values)
{
    return WriteArray(handle, count, values, "shader_set_uniform_i_array");
}

bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values)
{
    return WriteArray(handle, count, values, "shader_set_uniform_f_array");
}

bool Shader_SetUniformMatrix(int32_t handle, int32_t count, const float* values)
{
    return Write(handle, values, 64 * count);
}

void Shader_SetFloats(int32_t handle, int32_t count, const float* values) { Write(handle, values, 4 * count); }

void Shader_SetInts(int32_t handle, int32_t count, const int32_t* values) { Write(handle, values, 4 * count); }

void Shader_UploadBuiltins(Shader* s)
{
    UploadMatrices(s);
    UploadLights(s);
    Shader_UploadFog();
    Int1(s->handles[VX_ALPHA_TEST_ENABLED], static_cast<int32_t>(State(RS_ALPHATESTENABLE)));
    Float1(s->handles[VX_ALPHA_REF_VALUE], static_cast<float>(State(RS_ALPHAREF)) * kByteToUnit);
}

void Shader_UploadFog()
{
    const Shader* s = Shader_Current();
    if (!s) return;
    const int32_t enabled = State(RS_FOGENABLE) != 0 ? 1 : 0;
    Int1(s->handles[VX_VS_FOG_ENABLED], enabled);
    Int1(s->handles[VX_PS_FOG_ENABLED], enabled);
    Float1(s->handles[VX_FOG_START], BitsFloat(State(RS_FOGSTART)));
    Float1(s->handles[VX_RCP_FOG_RANGE], RcpFogRange());
    float colour[4];
    Colour4(State(RS_FOGCOLOR), colour);
    Floats(s->handles[VX_FOG_COLOUR], colour, 4);
}

void Shader_KeepClipFlip()
{
    const Shader* s = Shader_Current();
    if (s && GL_TargetFlipsClip() != g_matricesFlipped) UploadMatrices(s);
}

void Shader_MatricesChanged()
{
    if (const Shader* s = Shader_Current()) UploadMatrices(s);
}
