// The SHDR chunk's shader table, the selection the scripts make and the
// apply that hands the selected shader to the device. Entries point into
// the data file; every offset is checked against it before it is read.
#include "gfx/Shader.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "gfx/Graphics.h"
#include "gfx/ShaderInternal.h"
#include "gfx/VertexBatch.h"
#include "gfx/gl/GLClip.h"
#include "startup/AssetRegistry.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "world/Events.h"

#include <cstring>
#include <memory>

namespace {

// Indexed by the VX_ constants, so the order must match that enum. The base texture entry is
// looked up among the samplers, those from VX_MATRICES on among the uniforms.
constexpr const char* kBuiltinNames[VX_COUNT] = {
    "vx_BaseTexture",   "vx_Matrices",        "vx_Lights_Direction", "vx_Lights_PosRange", "vx_Lights_Colour",
    "vx_AmbientColour", "vx_LightingEnabled", "vx_VS_FogEnabled",    "vx_PS_FogEnabled",   "vx_FogStart",
    "vx_RcpFogRange",   "vx_FogColour",       "vx_AlphaTestEnabled", "vx_AlphaRefValue",
};

// The table owns the shaders; the other pointers only refer into it and must be cleared when it
// is. What the scripts chose is kept apart from what was last applied, and Shader_Apply brings the
// two together.
struct Selection {
    // A slot is null where the file lists offset zero.
    std::vector<std::unique_ptr<Shader>> table;
    Shader* selected = nullptr;
    Shader* current = nullptr;
    bool pending = false;
    // Sampler register of the applied shader's base texture: 0 without a shader, -1 when the
    // shader has no such sampler.
    int32_t baseStage = 0;
    const Shader* compiling = nullptr;  // the shader whose error is being raised
    uint32_t generation = 0;
};
Selection g_shaders;

// A NUL-terminated text at a file offset, null when it leaves the file.
const char* FileText(uint32_t offset)
{
    const uint8_t* at = Wad_At(offset, 1);
    // The search covers only the bytes left in the file, so an unterminated text is refused
    // instead of read past the end.
    if (!at || !memchr(at, 0, g_WadFile.size - offset)) return nullptr;
    return reinterpret_cast<const char*>(at);
}

// Reads one shader entry as 32-bit words counted from its offset. Word does no check of its own,
// so Words must have accepted the range before.
class EntryReader {
public:
    EntryReader(uint32_t offset, uint32_t index) : m_offset(offset), m_index(index) {}

    bool Words(uint32_t from, uint32_t count) const
    {
        // The counts come from the file, so the byte sizes are computed in 64 bits: a count of
        // 0x40000000 times 4 would wrap to 0 in 32 bits and seem to fit.
        if (Wad_HasRange(m_offset + 4ull * from, 4ull * count)) return true;
        return Wad_Fail("Damaged game file: chunk SHDR, shader %u: its entry runs past the end of the file\n", m_index);
    }
    uint32_t Word(uint32_t i) const { return Wad_ReadU32(g_WadFile.image + m_offset + 4 * i); }
    bool Text(uint32_t i, const char** out) const
    {
        *out = nullptr;
        // A zero word means no text: it succeeds with null, and the caller picks the replacement.
        if (Word(i) == 0) return true;
        *out = FileText(Word(i));
        if (*out) return true;
        return Wad_Fail("Damaged game file: chunk SHDR, shader %u: a name lies outside the file or is not terminated\n",
                        m_index);
    }

private:
    uint32_t m_offset, m_index;
};

// Keeps the error with the shader instead of stopping the load; Shader_Apply raises it once the
// shader is applied. Stage 0 is the vertex stage, 1 the pixel stage.
void SetError(Shader* s, const std::string& text, uint8_t stage)
{
    s->hasError = true;
    s->errorText = text;
    s->errorStage = stage;
}

// One program of a pair; a damaged record makes the shader invalid.
bool ReadProgram(Shader* s, uint32_t offset, uint8_t stage, Reflection* out)
{
    // Preset for the case where the offset itself is bad and Reflection_Parse, which would write
    // its own reason, is not called.
    std::string error = "shader record: it lies outside the file";
    if (Wad_HasRange(offset, 0) && Reflection_Parse(g_WadFile.image + offset, g_WadFile.size - offset, out, &error))
        return true;
    // The precise reason goes to the console only; the shader keeps the short text.
    g_DebugConsole.Output("Invalid shader \"%s\": %s\n", s->name, error.c_str());
    SetError(s, "Invalid shader", stage);
    return false;
}

// The error text an entry with one program carries in its place.
void ReadErrorText(Shader* s, uint32_t offset, uint8_t stage)
{
    const char* text = FileText(offset);
    SetError(s, text ? text : "Invalid shader", stage);
}

// With both offsets set, each leads to a reflection record. With one set, that offset leads to an
// error text for its stage. The caller makes sure that at least one is nonzero.
void CreateNative(Shader* s, uint32_t vertex, uint32_t pixel, std::vector<std::string> attributes)
{
    if (vertex && !pixel) return ReadErrorText(s, vertex, 0);
    if (!vertex) return ReadErrorText(s, pixel, 1);
    Reflection vr, pr;
    // A failed vertex program skips the pixel program, so the first error is not overwritten.
    if (!ReadProgram(s, vertex, 0, &vr) || !ReadProgram(s, pixel, 1, &pr)) return;
    const int32_t native = NativeShader_New(std::move(vr), std::move(pr), std::move(attributes));
    if (native == -1) return SetError(s, "Vertex shader not compatible with this device", 0);
    if (native == -2) return SetError(s, "Pixel shader not compatible with this device", 1);
    s->nativeIndex = native;
}

// Returns the index of the first uniform called by the name, or by the name with one underscore
// before it: "vx_Matrices" also finds "_vx_Matrices". That index is the handle the uniform setters
// take.
int32_t FindUniform(const NativeShader* n, const char* name)
{
    for (size_t i = 0; i < n->uniforms.size(); ++i) {
        const std::string& u = n->uniforms[i].name;
        if (u == name || (u.size() > 1 && u[0] == '_' && u.compare(1, std::string::npos, name) == 0))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Returns the register, not the position in the list, and accepts the name with or without the
// prefix. sizeof counts the prefix's terminator, so 10 - 1 = 9 characters are skipped in
// "sampler__vx_BaseTexture".
int32_t FindSampler(const NativeShader* n, const char* name)
{
    static constexpr char kPrefix[] = "sampler__";
    for (const ShaderSampler& s : n->samplers) {
        const std::string& sn = s.name;
        if (sn == name || (sn.rfind(kPrefix, 0) == 0 && sn.compare(sizeof kPrefix - 1, std::string::npos, name) == 0))
            return s.reg;
    }
    return -1;
}

void ResolveBuiltins(Shader* s)
{
    // Set before the native shader is looked up, so a shader that failed to build ends with no
    // handles; the uniform writes ignore -1.
    for (int32_t& h : s->handles) h = -1;
    const NativeShader* n = NativeShader_Get(s->nativeIndex);
    if (!n) return;
    s->handles[VX_BASE_TEXTURE] = FindSampler(n, kBuiltinNames[VX_BASE_TEXTURE]);
    for (int32_t i = VX_MATRICES; i < VX_COUNT; ++i) s->handles[i] = FindUniform(n, kBuiltinNames[i]);
}

// Word 0 is the name, 1 the kind with a flag in its top bit, 2 and 3 the program offsets, 10 the
// attribute count, with the attribute names from 11 on. False means a damaged entry and ends the
// load; a program that cannot be used merely marks its shader with an error.
bool LoadEntry(uint32_t offset, uint32_t index)
{
    const EntryReader e(offset, index);
    // Covers words 0 to 10, so the attribute count can be read before the names it sizes are
    // checked.
    if (!e.Words(0, 11)) return false;
    auto s = std::make_unique<Shader>();
    s->index = static_cast<int32_t>(index);
    if (!e.Text(0, &s->name)) return false;
    // Shader_FindByName compares names without a null test, so the name must never stay null.
    if (!s->name) s->name = "";
    s->kind = static_cast<int32_t>(e.Word(1) & 0x7FFFFFFFu);
    const uint32_t count = e.Word(10);
    if (!e.Words(11, count)) return false;
    std::vector<std::string> attributes;
    for (uint32_t a = 0; a < count; ++a) {
        const char* name;
        if (!e.Text(11 + a, &name)) return false;
        attributes.emplace_back(name ? name : "");
    }
    // The extension block holds program data of other back ends only; it
    // must still lie in the file.
    if ((e.Word(1) & 0x80000000u) && (!e.Words(11 + count, 1) || (e.Word(11 + count) >= 1 && !e.Words(12 + count, 8))))
        return false;
    const uint32_t vertex = e.Word(2), pixel = e.Word(3);
    if (vertex || pixel) {
        CreateNative(s.get(), vertex, pixel, std::move(attributes));
    } else {
        g_DebugConsole.Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name);
        SetError(s.get(), "Invalid shader", 0);
    }
    ResolveBuiltins(s.get());
    // Stored after the last check, into a slot that SHDR_Load has already sized.
    g_shaders.table[index] = std::move(s);
    return true;
}

// Raises a shader's error text as its compilation failure.
void RaiseShaderError(const Shader* s)
{
    // Restore's destructor puts back the event state and clears the compiling pointer on a plain
    // return and also when an exception unwinds through here.
    const EventState saved = g_EventState;
    g_EventState.kind = ERROR_EVENT_SHADER;
    // The shaderInfo hook set in Shader_Install reads this to name the shader and its stage.
    g_shaders.compiling = s;
    struct Restore {
        EventState saved;
        ~Restore()
        {
            g_EventState = saved;
            g_shaders.compiling = nullptr;
        }
    } restore{saved};
    // Passed as an argument, so percent signs in the text are not taken as format codes.
    Error_Raise("%s", s->errorText.c_str());
}

int32_t TableCount() { return Shader_TableCount(); }
const char* TableName(int32_t index)
{
    const Shader* s = Shader_At(index);
    return s ? s->name : nullptr;
}

}  // namespace

// The chunk holds a count and then one entry offset for each shader. The previous table is freed
// first, so a load that fails does not bring it back.
bool SHDR_Load(const WadChunk& chunk)
{
    Shader_FreeAll();
    if (!chunk.Need(0, 4, "the shader count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    if (!chunk.Need(4, 4ull * count, "the shader list")) return false;
    // Sized up front because LoadEntry stores by index. A zero offset leaves its slot null, so
    // later shaders keep their numbers.
    g_shaders.table.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4 * i);
        if (offset && !LoadEntry(offset, i)) return false;
    }
    ++g_shaders.generation;
    Asset_NamesChanged(ASSET_SHADER);
    return true;
}

// The selected and current pointers refer into the table and are dropped together with it. The
// generation rises here as well as at the end of a load.
void Shader_FreeAll()
{
    g_shaders.table.clear();
    g_shaders.selected = g_shaders.current = nullptr;
    g_shaders.pending = false;
    g_shaders.baseStage = 0;
    NativeShader_FreeAll();
    ++g_shaders.generation;
    Asset_NamesChanged(ASSET_SHADER);
}

uint32_t Shader_TableGeneration() { return g_shaders.generation; }

int32_t Shader_GetUniform(int32_t slot, const char* name) { return Shader_FindUniform(Shader_At(slot), name); }

int32_t Shader_GetSampler(int32_t slot, const char* name) { return Shader_FindSampler(Shader_At(slot), name); }

int32_t Shader_TableCount() { return static_cast<int32_t>(g_shaders.table.size()); }

// Null for an index out of range and also for an empty slot, so callers must test even after a
// range check.
Shader* Shader_At(int32_t index)
{
    if (index < 0 || index >= Shader_TableCount()) return nullptr;
    return g_shaders.table[static_cast<size_t>(index)].get();
}

Shader* Shader_Current() { return g_shaders.current; }

NativeShader* Shader_CurrentNative()
{
    return g_shaders.current ? NativeShader_Get(g_shaders.current->nativeIndex) : nullptr;
}

// Compares with case and returns the first match, passing over empty slots.
int32_t Shader_FindByName(const char* name)
{
    for (const auto& s : g_shaders.table)
        if (s && strcmp(s->name, name) == 0) return s->index;
    return -1;
}

int32_t Shader_Selected() { return g_shaders.selected ? g_shaders.selected->index : -1; }

// Slot -1 selects no shader; another slot outside the table is refused and changes nothing.
// Choosing the shader that is already applied neither flushes nor uploads again.
bool Shader_Select(int32_t slot)
{
    if (slot != -1 && (slot < 0 || slot >= Shader_TableCount())) return false;
    Shader* chosen = Shader_At(slot);
    if (chosen != g_shaders.selected) {
        g_shaders.selected = chosen;
        g_shaders.pending = g_shaders.current != chosen;
    }
    if (g_shaders.pending) Shader_Apply();
    return true;
}

void Shader_Apply()
{
    // Vertices batched so far belong to the previous shader, so they are flushed before the
    // current one changes.
    Graphics::Flush();
    g_shaders.current = g_shaders.selected;
    // Cleared before the error below is raised, so a broken shader does not stay pending if the
    // raise leaves this function.
    g_shaders.pending = false;
    Shader* s = g_shaders.current;
    if (s && s->hasError) RaiseShaderError(s);
    if (!s) {
        g_shaders.baseStage = 0;
        return;
    }
    g_shaders.baseStage = s->handles[VX_BASE_TEXTURE];
    // The upload writes through Shader_CurrentNative, so current must already point to this
    // shader.
    Shader_UploadBuiltins(s);
}

bool Shader_ApplyPending()
{
    if (!g_shaders.pending) return false;
    Shader_Apply();
    return true;
}

int32_t Shader_BaseTextureStage() { return g_shaders.baseStage; }

// A null shader, a null name or a shader without a native program all give -1, which the setters
// refuse.
int32_t Shader_FindUniform(const Shader* s, const char* name)
{
    const NativeShader* n = s ? NativeShader_Get(s->nativeIndex) : nullptr;
    return n && name ? FindUniform(n, name) : -1;
}

int32_t Shader_FindSampler(const Shader* s, const char* name)
{
    const NativeShader* n = s ? NativeShader_Get(s->nativeIndex) : nullptr;
    return n && name ? FindSampler(n, name) : -1;
}

const ShaderProgram* Shader_AppliedProgram()
{
    const NativeShader* n = Shader_CurrentNative();
    return n && n->program.program ? &n->program : nullptr;
}

bool Shader_PrepareDraw()
{
    NativeShader* n = Shader_CurrentNative();
    if (!n || !n->program.program) return false;
    // Goes before the upload because it may rewrite the matrices when the target's clip flip has
    // changed.
    Shader_KeepClipFlip();
    NativeShader_Prepare(n);
    return true;
}

void Shader_Install()
{
    Load_SetChunkOwner(Wad_Tag("SHDR"), SHDR_Load);
    AssetTable* shaders = Asset_Table(ASSET_SHADER);
    shaders->count = TableCount;
    shaders->name = TableName;
    shaders->find = Shader_FindByName;
    // Outside RaiseShaderError no shader is compiling, and the hook reports a null name and no
    // vertex stage.
    Error_Hooks().shaderInfo = [](const char** name, bool* vertexStage) {
        const Shader* s = g_shaders.compiling;
        *name = s ? s->name : nullptr;
        *vertexStage = s && s->errorStage == 0;
    };
    Builtins_AddRegistrar(BUILTINS_SHADERS, Shader_RegisterFunctions);
    Program_Steps().freeGame.Add(Shader_FreeAll);
}
