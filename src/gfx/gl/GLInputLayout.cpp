// Vertex arrays for vertex formats: one per (program, layout value), the one
// hit last answered first. A layout that lacks an input its program reads
// is refused once and remembered as refused.
#include "core/DebugConsole.h"
#include "gfx/DeviceState.h"
#include "gfx/ShaderProgram.h"
#include "gfx/VertexFormat.h"
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLCommon.h"
#include "gfx/gl/GLShaders.h"

#include <unordered_map>

namespace {

struct Layout {
    uint32_t program = 0;
    int32_t layout = 0;
    GLuint array = 0;
    GLuint buffer = 0;  // the buffer the attributes point into
    bool valid = false;
};

struct Layouts {
    std::unordered_map<uint64_t, Layout> map;
    Layout* last = nullptr;
    uint64_t lastKey = 0;
};
Layouts g_layouts;

uint64_t Key(uint32_t program, int32_t layout) { return uint64_t{program} << 32 | static_cast<uint32_t>(layout); }

// The program a draw goes through and the inputs it reads.
struct DrawProgram {
    uint32_t program = 0;
    bool builtin = true;  // one of the batch's own pipelines
    int32_t count = 0;
    const ShaderInput* inputs = nullptr;
};

bool HasInput(const VertexFormat& f, const ShaderInput& input)
{
    for (const VertexFormatElement& e : f.elements) {
        if (e.usage == input.usage && e.semanticIndex == input.semanticIndex) return true;
    }
    return false;
}

bool Covers(const VertexFormat& f, const DrawProgram& p)
{
    for (int32_t i = 0; i < p.count; ++i) {
        if (!HasInput(f, p.inputs[i])) return false;
    }
    return true;
}

// The applied game shader's program, else the batch's pipeline for the
// format: textured when it has texture coordinates (an unbound stage samples
// white), with normals when it has those.
DrawProgram ProgramFor(const VertexFormat& f)
{
    if (const ShaderProgram* applied = Shader_AppliedProgram())
        return {applied->program, false, applied->inputCount, applied->inputs};
    static const ShaderInput kBuiltinInputs[] = {
        {USAGE_POSITION, 0, 0}, {USAGE_COLOR, 0, 1}, {USAGE_TEXCOORD, 0, 2}, {USAGE_NORMAL, 0, 3}};
    BuiltinPipeline pipeline = PIPELINE_16;
    int32_t count = 2;
    if (f.Has(USAGE_TEXCOORD) && f.Has(USAGE_NORMAL)) {
        pipeline = g_BuiltinLighting ? PIPELINE_36_LIT : PIPELINE_36;
        count = 4;
    } else if (f.Has(USAGE_TEXCOORD)) {
        pipeline = PIPELINE_24;
        count = 3;
    }
    return {GL_BuiltinProgram(pipeline), true, count, kBuiltinInputs};
}

void PointAttributes(const VertexFormat& f, GLuint buffer)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (const VertexFormatElement& e : f.elements) {
        const int32_t location = Shader_AttributeLocation(e.usage, e.semanticIndex);
        if (location < 0) continue;
        const auto at = reinterpret_cast<const void*>(static_cast<uintptr_t>(e.offset));
        const auto l = static_cast<GLuint>(location);
        glEnableVertexAttribArray(l);
        if (e.type == VET_COLOUR)
            glVertexAttribPointer(l, 4, GL_UNSIGNED_BYTE, GL_TRUE, f.stride, at);
        else if (e.type == VET_UBYTE4)
            glVertexAttribIPointer(l, 4, GL_UNSIGNED_BYTE, f.stride, at);
        else
            glVertexAttribPointer(l, e.type, GL_FLOAT, GL_FALSE, f.stride, at);
    }
}

Layout& Find(const VertexFormat& f, const DrawProgram& p)
{
    const uint64_t key = Key(p.program, f.id);
    if (g_layouts.last && g_layouts.lastKey == key) return *g_layouts.last;
    auto [it, made] = g_layouts.map.try_emplace(key);
    Layout& l = it->second;
    if (made) {
        l.program = p.program;
        l.layout = f.id;
        l.valid = Covers(f, p);
        if (l.valid)
            glGenVertexArrays(1, &l.array);
        else
            g_DebugConsole.Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    }
    g_layouts.last = &l;
    g_layouts.lastKey = key;
    return l;
}

template <class Match>
void Forget(Match match)
{
    for (auto it = g_layouts.map.begin(); it != g_layouts.map.end();) {
        if (!match(it->second)) {
            ++it;
            continue;
        }
        if (it->second.array && GL_HasContext()) glDeleteVertexArrays(1, &it->second.array);
        it = g_layouts.map.erase(it);
    }
    g_layouts.last = nullptr;
}

}  // namespace

bool GL_DrawFormat(int32_t kind, int32_t count, int32_t offset, const VertexFormat& format, uint32_t buffer)
{
    const DrawProgram p = ProgramFor(format);
    if (!p.program) return false;
    Layout& l = Find(format, p);
    if (!l.valid) return false;
    glBindVertexArray(l.array);
    if (l.buffer != buffer) {
        PointAttributes(format, buffer);
        l.buffer = buffer;
    }
    if (p.builtin)
        glUseProgram(p.program);
    else
        Shader_PrepareDraw();
    StateManager_ApplyState(p.builtin);
    glDrawArrays(GL_Topology(kind), offset / format.stride, count);
    GL_MarkTargetsDrawn();
    GL_CHECK("glDrawArrays");
    return true;
}

void GL_ForgetInputLayouts(int32_t layout)
{
    Forget([layout](const Layout& l) { return l.layout == layout; });
}

void GL_ForgetProgramLayouts(uint32_t program)
{
    Forget([program](const Layout& l) { return l.program == program; });
}

// A later buffer may take the name again: the arrays must point anew.
void GL_ForgetLayoutBuffer(uint32_t buffer)
{
    for (auto& [key, l] : g_layouts.map) {
        if (l.buffer == buffer) l.buffer = 0;
    }
}

void GL_ReleaseInputLayouts()
{
    Forget([](const Layout&) { return true; });
}
