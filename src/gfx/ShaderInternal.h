// The shader records behind Shader.h: a program's reflection as read from
// the data file, the native shader built from a vertex and pixel pair (GL
// program, CPU shadows of the constant blocks, uniform, sampler and input
// tables) and the script-visible shader. For src/gfx only.
#pragma once

#include "gfx/ShaderProgram.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// --- Reflection records ---------------------------------------------------------------------

struct ReflectionBlock {
    std::string name;
    int32_t slot = -1;
    int32_t size = 0;
};
struct ReflectionVariable {
    std::string name;
    int32_t block = -1, offset = 0, size = 4, type = 5, columns = 1, rows = 1, elements = 0;
};
struct ReflectionSampler {
    std::string name;
    int32_t reg = -1;
};
struct ReflectionInput {
    std::string semantic;
    int32_t index = 0;
};
struct Reflection {
    std::vector<ReflectionBlock> blocks;
    std::vector<ReflectionVariable> variables;
    std::vector<ReflectionSampler> samplers;
    std::vector<ReflectionInput> inputs;
    std::string program;  // GLSL text
};

// Reads the record at `record`, of which `available` bytes lie in the file.
// False (error set) when a count, offset, name or the program leaves them,
// or a variable leaves its block.
bool Reflection_Parse(const uint8_t* record, size_t available, Reflection* out, std::string* error);
// The usage code of an input's semantic name (case-insensitive; unknown: texcoord).
int32_t Reflection_Usage(const std::string& semantic);

// --- Native shaders -------------------------------------------------------------------------

constexpr int32_t kUniformFloat = 5;

struct ConstantBuffer {
    int32_t slot = -1;
    int32_t size = 0;
    int32_t stage = 0;  // 0 vertex, 1 pixel
    std::vector<uint8_t> shadow;
    bool dirty = true;
};
struct ShaderUniform {
    std::string name;
    int32_t block = -1, offset = 0, size = 4, type = kUniformFloat, columns = 1, rows = 1, elements = 0;
    int32_t location = -1;  // in the linked program; -1: inactive
};
struct ShaderSampler {
    std::string name;
    int32_t reg = -1;
    int32_t stage = 1;
};

struct NativeShader {
    Reflection vertex, pixel;
    std::vector<std::string> attributes;  // the GLSL names of the vertex inputs, in input order
    std::vector<ConstantBuffer> buffers;  // vertex blocks first
    std::vector<ShaderSampler> samplers;  // vertex samplers first
    std::vector<ShaderUniform> uniforms;  // handle = index; vertex variables first
    std::vector<ShaderInput> inputs;
    ShaderProgram program;
};

// Builds the native shader of a reflection pair: its index, or -1 when the
// vertex program does not compile, -2 when the pixel program does not or
// the two do not link.
int32_t NativeShader_New(Reflection vertex, Reflection pixel, std::vector<std::string> attributes);
// The native shader of an index, null for -1 or any other index outside the table.
NativeShader* NativeShader_Get(int32_t index);
// Drops the GL programs (device loss) and builds them again from the kept records.
void NativeShader_ReleaseAll();
void NativeShader_RestoreAll();
// Empties the table (the game's shaders are freed).
void NativeShader_FreeAll();
// Writes a uniform's value into its block's shadow with the register
// packing programs expect; `kind` is the current shader's target kind.
void NativeShader_SetUniform(NativeShader* shader, int32_t handle, const void* data, int32_t bytes, int32_t kind);
// Makes the program current and uploads the uniforms of its dirty blocks.
void NativeShader_Prepare(NativeShader* shader);

// --- Script shaders -------------------------------------------------------------------------

enum ShaderBuiltinUniform : int32_t {
    VX_BASE_TEXTURE,
    VX_MATRICES,
    VX_LIGHTS_DIRECTION,
    VX_LIGHTS_POSRANGE,
    VX_LIGHTS_COLOUR,
    VX_AMBIENT_COLOUR,
    VX_LIGHTING_ENABLED,
    VX_VS_FOG_ENABLED,
    VX_PS_FOG_ENABLED,
    VX_FOG_START,
    VX_RCP_FOG_RANGE,
    VX_FOG_COLOUR,
    VX_ALPHA_TEST_ENABLED,
    VX_ALPHA_REF_VALUE,
    VX_COUNT,
};

struct Shader {
    int32_t index = -1;
    const char* name = "";  // inside the data file
    int32_t kind = 0;
    std::string errorText;  // empty while the shader is usable
    bool hasError = false;
    uint8_t errorStage = 0;
    int32_t nativeIndex = -1;
    int32_t handles[VX_COUNT];
};

// The table of the game's shaders (null entries are empty slots).
int32_t Shader_TableCount();
Shader* Shader_At(int32_t index);
// The shader applied to the device, null for none.
Shader* Shader_Current();
// The native shader of the current shader, null when it has none.
NativeShader* Shader_CurrentNative();
// Applies the selected shader when a change is pending; true when it did.
bool Shader_ApplyPending();
// A uniform's handle (also under a leading '_') or a sampler's register
// (also as "sampler__" + name) in a shader; -1 without a native shader.
int32_t Shader_FindUniform(const Shader* shader, const char* name);
int32_t Shader_FindSampler(const Shader* shader, const char* name);

// --- Uniform writes to the current shader (false when nothing was written) ------------------

bool Shader_SetUniformI(int32_t handle, int32_t count, const double* values);
bool Shader_SetUniformF(int32_t handle, int32_t count, const double* values);
bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values);
bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values);
bool Shader_SetUniformMatrix(int32_t handle, int32_t count, const float* values);
// The built-in uniforms of a shader just applied.
void Shader_UploadBuiltins(Shader* shader);
void Shader_RegisterFunctions();
