// The game's shaders: the SHDR chunk's table, the shader the scripts
// selected and the one applied to the device, and the built-in uniforms
// every applied shader receives. Main thread only.
#pragma once

#include <cstdint>

struct WadChunk;

bool SHDR_Load(const WadChunk& chunk);
// Frees the table and its native shaders; nothing stays selected.
void Shader_FreeAll();

// The slot of the first shader with exactly this name, or -1.
int32_t Shader_FindByName(const char* name);
// Changes whenever the table is loaded or freed (for lookups kept by name).
uint32_t Shader_TableGeneration();
// A uniform's handle in a slot's shader (also declared with a leading '_'),
// -1 when the slot or the uniform is not there.
int32_t Shader_GetUniform(int32_t slot, const char* name);
// A sampler's stage in a slot's shader (also as "sampler__" + name), -1
// when the slot or the sampler is not there.
int32_t Shader_GetSampler(int32_t slot, const char* name);
// Writes floats or ints to a uniform of the applied shader (cut to its
// size); ignored for a handle it does not have.
void Shader_SetFloats(int32_t handle, int32_t count, const float* values);
void Shader_SetInts(int32_t handle, int32_t count, const int32_t* values);
// The selected shader's slot, -1 for none.
int32_t Shader_Selected();
// Selects a slot (-1: none) and applies it when that changes what is
// applied. False (nothing changed) for any other slot outside the table.
bool Shader_Select(int32_t slot);
// Applies the selected shader (flushes the batch first, uploads the
// built-in uniforms; a shader with an error text raises it).
void Shader_Apply();
// The stage the batch binds its texture at: 0 without a shader, -1 when the
// applied shader has no base texture.
int32_t Shader_BaseTextureStage();
// A transform matrix changed: the applied shader's matrices follow.
void Shader_MatricesChanged();
// Uploads the fog uniforms of the applied shader.
void Shader_UploadFog();

// The loader's chunk, the asset table, the built-ins, the error report's
// shader names and the device's release and restore of programs.
void Shader_Install();
