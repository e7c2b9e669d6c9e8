// Native shaders: a reflection pair turned into a GL program with CPU
// shadows of its constant blocks, its uniform, sampler and input tables,
// and the register packing of uniform writes. The records outlive device
// loss; only the GL program is rebuilt.
#include "core/DebugConsole.h"
#include "gfx/Graphics.h"
#include "gfx/ShaderInternal.h"
#include "gfx/gl/GLBackend.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kRegister = 16;

std::vector<std::unique_ptr<NativeShader>> g_natives;

void AddBuffers(NativeShader* s, const Reflection& r, int32_t stage)
{
    for (const ReflectionBlock& b : r.blocks) {
        ConstantBuffer c;
        c.slot = b.slot;
        c.size = b.size;
        c.stage = stage;
        c.shadow.assign(static_cast<size_t>(b.size), 0);
        s->buffers.push_back(std::move(c));
    }
}

void AddSamplers(NativeShader* s, const Reflection& r, int32_t stage)
{
    for (const ReflectionSampler& rs : r.samplers) {
        s->samplers.push_back({rs.name, rs.reg, stage});
    }
}

// A variable whose block index is out of range gets no entry.
void AddUniforms(NativeShader* s, const Reflection& r, int32_t firstBlock)
{
    for (const ReflectionVariable& v : r.variables) {
        if (v.block < 0 || v.block >= static_cast<int32_t>(r.blocks.size())) continue;
        ShaderUniform u;
        u.name = v.name;
        u.block = firstBlock + v.block;
        u.offset = v.offset;
        u.size = v.size;
        u.type = v.type;
        u.columns = v.columns;
        u.rows = v.rows;
        u.elements = v.elements;
        s->uniforms.push_back(std::move(u));
    }
}

void AddInputs(NativeShader* s)
{
    for (const ReflectionInput& in : s->vertex.inputs) {
        const int32_t usage = Reflection_Usage(in.semantic);
        s->inputs.push_back({usage, in.index, Shader_AttributeLocation(usage, in.index)});
    }
    s->program.inputs = s->inputs.data();
    s->program.inputCount = static_cast<int32_t>(s->inputs.size());
}

int32_t BuildProgram(NativeShader* s)
{
    std::vector<const char*> names;
    std::vector<int32_t> locations;
    for (size_t i = 0; i < s->inputs.size() && i < s->attributes.size(); ++i) {
        names.push_back(s->attributes[i].c_str());
        locations.push_back(s->inputs[i].location);
    }
    return GL_BuildProgram(s->vertex.program.data(), static_cast<int32_t>(s->vertex.program.size()),
                           s->pixel.program.data(), static_cast<int32_t>(s->pixel.program.size()), names.data(),
                           locations.data(), static_cast<int32_t>(names.size()), &s->program.program);
}

// The tables come from the records alone, so handles stay the same
// whether or not a program is built.
void BuildTables(NativeShader* s)
{
    AddBuffers(s, s->vertex, 0);
    AddBuffers(s, s->pixel, 1);
    AddSamplers(s, s->vertex, 0);
    AddSamplers(s, s->pixel, 1);
    AddUniforms(s, s->vertex, 0);
    AddUniforms(s, s->pixel, static_cast<int32_t>(s->vertex.blocks.size()));
    AddInputs(s);
}

// An inactive uniform keeps its shadow and location -1: nothing goes up.
void ResolveLocations(NativeShader* s)
{
    const uint32_t program = s->program.program;
    for (const ShaderSampler& sampler : s->samplers)
        GL_SetSamplerUnit(program, GL_UniformLocation(program, sampler.name.c_str()), sampler.reg);
    GL_UseProgram(0);
    for (ShaderUniform& u : s->uniforms) u.location = GL_UniformLocation(program, u.name.c_str());
    for (ConstantBuffer& b : s->buffers) b.dirty = true;
}

// The device side of a native shader, from its kept records.
int32_t Create(NativeShader* s)
{
    if (!GR_HasDevice()) return 0;  // built when the device comes
    const int32_t result = BuildProgram(s);
    if (result == 0) ResolveLocations(s);
    return result;
}

void Release(NativeShader* s)
{
    GL_DeleteProgram(s->program.program);
    s->program.program = 0;
}

// An array of vectors narrower than a register: one register per element.
void WriteVectorArray(uint8_t* out, const ShaderUniform& u, const uint8_t* data, int32_t bytes)
{
    const int32_t elementSize = 4 * u.columns;
    const int32_t n = bytes / elementSize;
    if (n <= 0) {
        g_DebugConsole.Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
        return;
    }
    if (u.size < kRegister * n + elementSize - kRegister) {
        g_DebugConsole.Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        memcpy(out + kRegister * i, data + elementSize * i, static_cast<size_t>(elementSize));
    // What is left of a partial element, as far as the uniform reaches.
    const int32_t left = std::min(bytes - n * elementSize, u.size - kRegister * n);
    if (left > 0) memcpy(out + kRegister * n, data + n * elementSize, static_cast<size_t>(left));
}

// Square float matrices given row by row go up transposed, one register
// per column, as many whole matrices as the data and the uniform hold.
void WriteTransposed(uint8_t* out, const ShaderUniform& u, const uint8_t* data, int32_t bytes)
{
    const int32_t n = u.rows;
    const int32_t matrixBytes = n * n * 4;
    const int32_t count = std::min(bytes / matrixBytes, u.size / (n * kRegister));
    for (int32_t m = 0; m < count; ++m) {
        float in[16];
        memcpy(in, data + m * matrixBytes, static_cast<size_t>(matrixBytes));
        float registers[16] = {};
        for (int32_t column = 0; column < n; ++column)
            for (int32_t row = 0; row < n; ++row) registers[column * 4 + row] = in[row * n + column];
        memcpy(out + m * n * kRegister, registers, static_cast<size_t>(n * kRegister));
    }
}

bool IsVectorArray(const ShaderUniform& u) { return u.columns != 4 && u.elements != 0 && u.rows == 1; }

bool IsSquareFloatMatrix(const ShaderUniform& u)
{
    return u.type == kUniformFloat && u.rows == u.columns && u.rows >= 2 && u.rows <= 4;
}

}  // namespace

int32_t NativeShader_New(Reflection vertex, Reflection pixel, std::vector<std::string> attributes)
{
    auto s = std::make_unique<NativeShader>();
    s->vertex = std::move(vertex);
    s->pixel = std::move(pixel);
    s->attributes = std::move(attributes);
    BuildTables(s.get());
    const int32_t result = Create(s.get());
    if (result < 0) return result;
    s->program.index = static_cast<int32_t>(g_natives.size());
    g_natives.push_back(std::move(s));
    return g_natives.back()->program.index;
}

NativeShader* NativeShader_Get(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(g_natives.size())) return nullptr;
    return g_natives[static_cast<size_t>(index)].get();
}

void NativeShader_ReleaseAll()
{
    for (auto& s : g_natives) Release(s.get());
}

// A program that built once builds again; should the driver refuse it now,
// the shader draws with the built-in shaders.
void NativeShader_RestoreAll()
{
    for (auto& s : g_natives)
        if (!s->program.program) Create(s.get());
}

void NativeShader_FreeAll()
{
    NativeShader_ReleaseAll();
    g_natives.clear();
}

namespace {

// A uniform its buffer's shadow bytes do not hold (none, or too few: a
// damaged description) is neither written nor uploaded.
bool FitsShadow(const ShaderUniform& u, const ConstantBuffer& block)
{
    return u.size > 0 && u.offset >= 0 &&
           static_cast<size_t>(u.offset) + static_cast<size_t>(u.size) <= block.shadow.size();
}

}  // namespace

void NativeShader_SetUniform(NativeShader* s, int32_t handle, const void* data, int32_t bytes, int32_t kind)
{
    if (handle < 0 || handle >= static_cast<int32_t>(s->uniforms.size()) || bytes <= 0) return;
    const ShaderUniform& u = s->uniforms[static_cast<size_t>(handle)];
    ConstantBuffer& block = s->buffers[static_cast<size_t>(u.block)];
    if (!FitsShadow(u, block)) return;
    uint8_t* out = block.shadow.data() + u.offset;
    const auto* in = static_cast<const uint8_t*>(data);
    if (IsVectorArray(u)) {
        WriteVectorArray(out, u, in, bytes);
    } else if (kind == 1 && IsSquareFloatMatrix(u)) {
        WriteTransposed(out, u, in, bytes);
    } else {
        memcpy(out, in, static_cast<size_t>(std::min(bytes, u.size)));
    }
    block.dirty = true;
}

void NativeShader_Prepare(NativeShader* s)
{
    GL_UseProgram(s->program.program);
    for (const ShaderUniform& u : s->uniforms) {
        const ConstantBuffer& block = s->buffers[static_cast<size_t>(u.block)];
        if (!block.dirty || !FitsShadow(u, block)) continue;
        GL_UploadUniform(u.location, u.type == kUniformFloat, u.columns, u.rows, u.elements,
                         block.shadow.data() + u.offset, u.size);
    }
    for (ConstantBuffer& b : s->buffers) b.dirty = false;
}
