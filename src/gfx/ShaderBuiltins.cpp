// The shader family's built-ins: selection, queries, uniform setters and
// the texture stages samplers read.
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "ds/BufferTable.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Shader.h"
#include "gfx/ShaderInternal.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "stdlib/Results.h"
#include "stdlib/StringBuiltins.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <vector>

namespace {

// A shader argument that names a slot of the table ("invalid reference"
// otherwise); null for an empty slot too, which answers as no shader.
const Shader* ShaderArg(const RValue* args, bool* valid)
{
    // The table's size bounds both the getter and the validity check, so the two agree on which
    // slots exist.
    const int32_t count = Shader_TableCount();
    const int32_t index = QZGRefChecked(args, 0, REFKIND_SHADER, count, nullptr, false, false);
    *valid = QZG_RefValid(index, count, nullptr);
    // A null return alone is ambiguous: with *valid true it means an empty slot, with *valid false
    // a bad reference. Callers test *valid and leave their result untouched when it is false.
    return *valid ? Shader_At(index) : nullptr;
}

// Every setter draws what is staged first and applies a pending shader.
void FlushAndApply()
{
    // Vertices already staged belong to the old uniform values, so they are drawn before a setter
    // changes any. The pending shader is applied next because the setters write to the current
    // shader, which would otherwise still be the previous one.
    Graphics::Flush();
    Shader_ApplyPending();
}

void F_ShaderSet(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Slot -1 is accepted and selects no shader, as shader_reset does; the raise is for other
    // slots outside the table.
    const int32_t slot = QZGRef(args, 0, REFKIND_SHADER, false);
    if (!Shader_Select(slot)) Error_Raise("Illegal shader handle");
}

void F_ShaderReset(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    // Draws the batch while the old shader is still applied, whether or not the selection below
    // changes anything.
    Graphics::Flush();
    Shader_Select(-1);
}

void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    const int32_t slot = Shader_Selected();
    // No selection answers the plain number -1, not a reference, so scripts can get two kinds of
    // value from this call.
    if (slot < 0) return Result_Real(result, -1);
    // The handle packs the kind with the slot, which lets the value be passed back to the
    // functions that take a shader argument.
    result.i64 = RefKind_MakeHandle(REFKIND_SHADER, slot);
    result.flags = 0;
    result.kind = RV_REF;
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    bool valid;
    const Shader* s = ShaderArg(args, &valid);
    // An empty slot is a valid argument and answers the empty text.
    if (valid) Result_Text(result, s ? s->name : "");
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    bool valid;
    const Shader* s = ShaderArg(args, &valid);
    // Gives 1 only for a filled slot without an error; an empty slot counts as not compiled.
    if (valid) Result_Real(result, s && !s->hasError ? 1 : 0);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { Result_Real(result, 1); }

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    bool valid;
    const Shader* s = ShaderArg(args, &valid);
    // The handle is an index into this shader's own uniform table. The setters use it on whichever
    // shader is applied, so a handle taken from another shader would address a different uniform
    // there.
    if (valid) Result_Real(result, Shader_FindUniform(s, QZGS(args, 1)));
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    bool valid;
    const Shader* s = ShaderArg(args, &valid);
    // The answer is the sampler's register, which is the stage number texture_set_stage expects;
    // -1 means there is no such sampler.
    if (valid) Result_Real(result, Shader_FindSampler(s, QZGS(args, 1)));
}

// Up to four values after the handle.
int32_t ReadValues(int32_t argc, const RValue* args, double values[4])
{
    // The handle takes the first argument, so argc 3 gives 2 values, and argc 7 gives 4 with the
    // last two ignored.
    const int32_t count = std::min(argc - 1, 4);
    for (int32_t i = 0; i < count; ++i) values[i] = QZGR(args, 1 + i);
    // With argc 0 the count is -1: the loop does not run and 0 is returned. Entries past the
    // returned count stay unset and must not be read.
    return std::max(count, 0);
}

void F_ShaderSetUniformI(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    FlushAndApply();
    double values[4];
    const int32_t count = ReadValues(argc, args, values);
    Shader_SetUniformI(QZGI32(args, 0), count, values);
}

void F_ShaderSetUniformF(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    FlushAndApply();
    double values[4];
    const int32_t count = ReadValues(argc, args, values);
    Shader_SetUniformF(QZGI32(args, 0), count, values);
}

// The array argument of the array setters, null (after the raise) when it
// is none or shorter than `least`.
const ScriptArray* ArrayArg(const RValue* args, int32_t least)
{
    if (RValue_GetKind(&args[1]) != RV_ARRAY) {
        Error_Raise("Illegal argument type");
        return nullptr;
    }
    // Comes after the kind check but before the length check: a wrong kind raises with nothing
    // drawn, while a too short array raises after the batch has been drawn and the shader applied.
    FlushAndApply();
    const ScriptArray* a = QZGArray(args, 1, false);
    if (!a || a->length < least) {
        Error_Raise("Illegal array count");
        return nullptr;
    }
    return a;
}

// Floats of an array, four zeros after them as the copy always had.
std::vector<float> Floats(const ScriptArray* a, int32_t count)
{
    std::vector<float> values(static_cast<size_t>(count) + 4, 0.0f);
    // Elements go through the same getter as script arguments and are then narrowed from double to
    // float.
    for (int32_t i = 0; i < count; ++i) values[static_cast<size_t>(i)] = static_cast<float>(QZGR(a->items, i));
    return values;
}

void F_ShaderSetUniformIArray(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ScriptArray* a = ArrayArg(args, 1);
    if (!a) return;
    std::vector<int32_t> values(static_cast<size_t>(a->length));
    for (int32_t i = 0; i < a->length; ++i) values[static_cast<size_t>(i)] = QZGI32(a->items, i);
    // The array is passed whole; cutting it to the uniform's size is left to the write into the
    // shadow.
    Shader_SetUniformIArray(QZGI32(args, 0), a->length, values.data());
}

void F_ShaderSetUniformFArray(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ScriptArray* a = ArrayArg(args, 1);
    if (!a) return;
    // The length passed on leaves out the four padding zeros, so they never count as values.
    const std::vector<float> values = Floats(a, a->length);
    Shader_SetUniformFArray(QZGI32(args, 0), a->length, values.data());
}

void F_ShaderSetUniformFBuffer(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    IBuffer* buffer = Buffer_Arg(args, 1);
    if (!buffer) return;
    const int32_t offset = QZGI32(args, 2);
    const int32_t count = QZGI32(args, 3);
    // The offset is in bytes from the buffer's start and the count is in floats, so offset 8 with
    // count 3 needs a buffer of at least 20 bytes.
    if (offset < 0) return Error_Raise("Illegal Buffer Offset %d", offset);
    // The sum is made in 64 bits: a count of 1073741824 times 4 would wrap to 0 in 32 bits and
    // pass the check.
    if (count <= 0 || static_cast<int64_t>(offset) + 4ll * count > buffer->m_size)
        return Error_Raise("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
    // Flushes only once the arguments have passed, so a rejected call neither draws nor applies a
    // shader.
    FlushAndApply();
    std::vector<float> values(static_cast<size_t>(count) + 4, 0.0f);
    RValue v = {{0.0}, 0, RV_NUMBER};
    for (int32_t k = 0; k < count; ++k) {
        buffer->Peek(offset + 4 * k, eBuffer_F32, &v);
        values[static_cast<size_t>(k)] = static_cast<float>(v.real);
    }
    Shader_SetUniformFArray(QZGI32(args, 0), count, values.data());
}

void F_ShaderSetUniformMatrix(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    FlushAndApply();
    // The matrix is the current world transform, not an argument; the script passes only the
    // handle.
    Shader_SetUniformMatrix(QZGI32(args, 0), 1, &g_Transforms.world.m[0][0]);
}

void F_ShaderSetUniformMatrixArray(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ScriptArray* a = ArrayArg(args, 16);
    if (!a) return;
    // Drops a trailing partial matrix: 40 elements become 32, sent as 2 matrices. The minimum of
    // 16 above guarantees at least one.
    const int32_t whole = a->length - a->length % 16;
    const std::vector<float> values = Floats(a, whole);
    Shader_SetUniformMatrix(QZGI32(args, 0), whole / 16, values.data());
}

// A texture argument as a number or pointer; -1 after a wrong kind.
int64_t TextureArg(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER: return static_cast<int64_t>(v->real);
    // Only the low 32 bits count for this kind; the cast extends their sign, so -1 stays -1.
    case RV_INT32: return static_cast<int32_t>(v->i64);
    case RV_INT64:
    case RV_PTR: return v->i64;
    case RV_REF:
        Error_Raise("%s argument %d incorrect type (ref) expecting a Number or Pointer", QZG_CurrentName(), index + 1);
        return -1;
    default:
        Error_Raise("%s argument %d incorrect type (%s) expecting a Number or Pointer", QZG_CurrentName(), index + 1,
                    RValue_KindName(v));
        return -1;
    }
}

// The texture a handle stands for: a ready id or a live page entry whose
// page is ready. False when nothing may change (an entry not ready, or a
// number that is neither); true with null for no texture.
bool ResolveTexture(int64_t handle, NativeTexture** out)
{
    *out = nullptr;
    int32_t id;
    const TPE* entry;
    // An unresolved -1 or a number inside the table's range succeeds with null, which clears the
    // stage; other unresolved values return false and leave it as it was.
    if (!GR_Texture_ResolveHandle(handle, &id, &entry)) return handle == -1 || (handle >= 0 && handle < GR_Texture_TableSize());
    if (entry) id = entry->texturePage;
    // A page that is not ready differs by handle: a page entry returns false and keeps the old
    // binding, a plain id returns true with null.
    if (!GR_Texture_CheckReady(id, false, false, false, true)) return !entry;
    if (TexturePage* page = GR_Texture_Get(id, false, false, false, true)) *out = page->native;
    return true;
}

void F_TextureSetStage(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t stage = QZGI32(args, 0);
    const int64_t handle = TextureArg(args, 1);
    // Staged vertices must be drawn with the texture bound until now, so the flush precedes the
    // change.
    Graphics::Flush();
    NativeTexture* texture;
    if (!ResolveTexture(handle, &texture)) return;
    // BoundTexture indexes an array of 8 without a check, so stages such as -1 or 8 must not reach
    // it.
    if (stage >= 0 && stage < SS_STAGES) g_RenderStateManager.BoundTexture(stage) = texture;
    Graphics::SetTexture(stage, texture, false);
}

void TexelSize(RValue& result, const RValue* args, bool width)
{
    // Set first so that the early returns below answer 1.0 for a texture that cannot be resolved
    // or is not ready.
    Result_Real(result, 1.0);
    int32_t id;
    const TPE* entry;
    if (!GR_Texture_ResolveHandle(TextureArg(args, 0), &id, &entry)) return;
    // A page entry answers with the texel size of its whole page, not of its own area.
    if (entry) id = entry->texturePage;
    if (!GR_Texture_CheckReady(id, false, false, false, true)) return;
    if (const TexturePage* page = GR_Texture_Get(id, false, false, false, true))
        Result_Real(result, width ? page->texelWidth : page->texelHeight);
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { TexelSize(result, args, true); }
void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    TexelSize(result, args, false);
}

}  // namespace

void Shader_RegisterFunctions()
{
    // The last number is the argument count; -1 marks the two setters that work from argc
    // themselves.
    Function_Add("shader_set", F_ShaderSet, 1);
    Function_Add("shader_get_name", F_ShaderGetName, 1);
    Function_Add("shader_reset", F_ShaderReset, 1);
    Function_Add("shader_current", F_ShaderCurrent, 0);
    Function_Add("shader_get_uniform", F_ShaderGetUniform, 2);
    Function_Add("shader_get_sampler_index", F_ShaderGetSamplerIndex, 2);
    Function_Add("shader_set_uniform_i", F_ShaderSetUniformI, -1);
    Function_Add("shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2);
    Function_Add("shader_set_uniform_f", F_ShaderSetUniformF, -1);
    Function_Add("shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2);
    Function_Add("shader_set_uniform_f_buffer", F_ShaderSetUniformFBuffer, 4);
    Function_Add("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1);
    Function_Add("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2);
    Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1);
    Function_Add("shaders_are_supported", F_ShadersAreSupported, 0);
    Function_Add("texture_set_stage", F_TextureSetStage, 2);
    Function_Add("texture_get_texel_width", F_TextureGetTexelWidth, 1);
    Function_Add("texture_get_texel_height", F_TextureGetTexelHeight, 1);
}
