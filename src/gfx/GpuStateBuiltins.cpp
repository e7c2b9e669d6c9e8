// The gpu_* built-ins: scripts set and read the cached fixed-function state
// (blending, depth, stencil, alpha test, fog, culling, colour writes and the
// samplers), push and pop it, move it through a ds_map, and set the scissor.
#include "gfx/Builtins3D.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/ScriptString.h"
#include "ds/DSMap.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/StructBuilder.h"

#include <cstring>
#include <string>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// How a script argument becomes the 32-bit word the state manager takes. The choice must match how
// the state is read back: a float word has to go through BitsFloat, not a plain cast.
enum class Read { Int, Bool, Float };

// Bool folds the argument to exactly 0 or 1, while Int keeps whatever whole number was given, with
// a negative one wrapping to a large unsigned word.
uint32_t ReadValue(Read kind, const RValue* args, int32_t index)
{
    switch (kind) {
    case Read::Bool: return QZGB(args, index) ? 1u : 0u;
    case Read::Float: return FloatBits(QZGF(args, index));
    default: return static_cast<uint32_t>(QZGI32(args, index));
    }
}

RenderStateManager& State() { return g_RenderStateManager; }

// --- Plain render states ------------------------------------------------------------------

struct StateSetter {
    // Registered as the script name by AddTableHandlers, which pairs it with the handler built for
    // the same row.
    const char* name;
    int32_t state;
    Read read;
    const char* countMessage;
    const char* rangeMessage;  // non-null: the value must be 1..8
};

constexpr const char* kStencilOpRange = "Invalid argument stencil_op - should be one of the stencilop_* constants";

// A row's position is the template index of its F_SetState instance, and registration walks the
// same table, so rows can be added or moved without touching other code. The blend and depth-test
// switches are read as Int, so a 2 is stored as 2; their getters only test for non-zero.
constexpr StateSetter kSetters[] = {
    {"gpu_set_blendenable", RS_ALPHABLENDENABLE, Read::Int,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true/false parameter)", nullptr},
    {"gpu_set_ztestenable", RS_ZTESTENABLE, Read::Int,
     "gpu_set_ztestenable() - wrong number of parameters (takes a single true/false parameter)", nullptr},
    {"gpu_set_zfunc", RS_ZFUNC, Read::Int, "gpu_set_zfunc() - should be passed a single parameter", nullptr},
    {"gpu_set_zwriteenable", RS_ZWRITEENABLE, Read::Bool,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true/false parameter)", nullptr},
    {"gpu_set_cullmode", RS_CULLMODE, Read::Int, "gpu_set_cullmode() - should be passed a single parameter", nullptr},
    {"gpu_set_alphatestenable", RS_ALPHATESTENABLE, Read::Bool,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true/false parameter)", nullptr},
    {"gpu_set_alphatestref", RS_ALPHAREF, Read::Int,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)", nullptr},
    {"gpu_set_stencil_enable", RS_STENCILENABLE, Read::Bool,
     "gpu_set_stencil_enable() - should be passed a single parameter", nullptr},
    {"gpu_set_stencil_func", RS_STENCILFUNC, Read::Int, "gpu_set_stencil_func() - should be given a single parameter",
     "Invalid argument cmp_func - should be one of the cmpfunc_* constants"},
    {"gpu_set_stencil_ref", RS_STENCILREF, Read::Int, "gpu_set_stencil_ref() - should be given a single parameter",
     nullptr},
    {"gpu_set_stencil_read_mask", RS_STENCILREADMASK, Read::Int,
     "gpu_set_stencil_read_mask() - should be given a single parameter", nullptr},
    {"gpu_set_stencil_write_mask", RS_STENCILWRITEMASK, Read::Int,
     "gpu_set_stencil_write_mask() - should be given a single parameter", nullptr},
    {"gpu_set_stencil_fail", RS_STENCILFAIL, Read::Int, "gpu_set_stencil_fail() - should be passed a single parameter",
     kStencilOpRange},
    {"gpu_set_stencil_depth_fail", RS_STENCILZFAIL, Read::Int,
     "gpu_set_stencil_depth_fail() - should be passed a single parameter", kStencilOpRange},
    {"gpu_set_stencil_pass", RS_STENCILPASS, Read::Int, "gpu_set_stencil_pass() - should be passed a single parameter",
     kStencilOpRange},
};

// One instance exists for each row of kSetters. The result is -1 from the start and is not changed
// on success, so a script can't use it to tell whether the call worked.
template <size_t I>
void F_SetState(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const StateSetter& s = kSetters[I];
    Result_Real(result, -1);
    if (argc != 1) return Error_Raise("%s", s.countMessage);
    const uint32_t value = ReadValue(s.read, args, 0);
    // The value is unsigned here, so a negative argument fails the upper bound instead of the
    // lower one: -1 is 4294967295, which is above 8. The test comes before the write, so a refused
    // value leaves the state as it was.
    if (s.rangeMessage && (value < 1 || value > 8)) return Error_Raise("%s", s.rangeMessage);
    State().SetRenderState(s.state, value);
}

// Number hands back the stored word, with -1 as the result of a wrong call; NonZero folds the word
// to 1 or 0, with 0 as the result of a wrong call.
enum class Answer { Number, NonZero };

struct StateGetter {
    const char* name;
    int32_t state;
    Answer answer;
};

// The last four rows have no partner in kSetters, because the blend factors are set as a group
// through SetBlend.
constexpr StateGetter kGetters[] = {
    {"gpu_get_blendenable", RS_ALPHABLENDENABLE, Answer::NonZero},
    {"gpu_get_ztestenable", RS_ZTESTENABLE, Answer::NonZero},
    {"gpu_get_zfunc", RS_ZFUNC, Answer::Number},
    {"gpu_get_zwriteenable", RS_ZWRITEENABLE, Answer::NonZero},
    {"gpu_get_cullmode", RS_CULLMODE, Answer::Number},
    {"gpu_get_alphatestenable", RS_ALPHATESTENABLE, Answer::NonZero},
    {"gpu_get_alphatestref", RS_ALPHAREF, Answer::Number},
    {"gpu_get_stencil_enable", RS_STENCILENABLE, Answer::NonZero},
    {"gpu_get_stencil_func", RS_STENCILFUNC, Answer::Number},
    {"gpu_get_stencil_ref", RS_STENCILREF, Answer::Number},
    {"gpu_get_stencil_read_mask", RS_STENCILREADMASK, Answer::Number},
    {"gpu_get_stencil_write_mask", RS_STENCILWRITEMASK, Answer::Number},
    {"gpu_get_stencil_fail", RS_STENCILFAIL, Answer::Number},
    {"gpu_get_stencil_depth_fail", RS_STENCILZFAIL, Answer::Number},
    {"gpu_get_stencil_pass", RS_STENCILPASS, Answer::Number},
    {"gpu_get_blendmode_src", RS_SRCBLEND, Answer::Number},
    {"gpu_get_blendmode_dest", RS_DESTBLEND, Answer::Number},
    {"gpu_get_blendmode_srcalpha", RS_SRCBLENDALPHA, Answer::Number},
    {"gpu_get_blendmode_destalpha", RS_DESTBLENDALPHA, Answer::Number},
};

// Raises the shared message and returns false when arguments were passed. Callers store their
// default in the result beforehand, so that default is what remains after a refusal.
bool NoArguments(const char* name, int32_t argc)
{
    if (argc == 0) return true;
    Error_Raise("%s() - shouldn't take any arguments", name);
    return false;
}

// The template form serves the rows of kGetters; the plain function of the same name further down
// answers gpu_get_state.
template <size_t I>
void F_GetState(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    const StateGetter& g = kGetters[I];
    const bool flag = g.answer == Answer::NonZero;
    Result_Real(result, flag ? 0 : -1);
    if (!NoArguments(g.name, argc)) return;
    const uint32_t value = State().GetRenderState(g.state);
    // The word is widened as unsigned, so a stored 0xFFFFFFFF comes back as 4294967295 and not as
    // -1.
    Result_Real(result, flag ? (value != 0 ? 1 : 0) : static_cast<double>(value));
}

// --- Samplers -----------------------------------------------------------------------------

enum class SamplerKind { Filter, Repeat, Int, Float, Aniso };

// One row yields four handlers: set and get, each for a whole-device call and for an _ext call
// that takes a stage.
struct SamplerFamily {
    const char* setName;  // also the getter's, with "set" for "get"
    const char* altName;  // the second name of the same handlers, or null
    int32_t state;
    SamplerKind kind;
    const char* shortName;  // the name its messages use
    const char* extArgument;
};

// For the filter and repeat rows the state named here is the one the getters read; SetSampler
// writes its partner, the min filter or the V address, at the same time.
constexpr SamplerFamily kSamplers[] = {
    {"gpu_set_texfilter", "gpu_set_tex_filter", SS_MAGFILTER, SamplerKind::Filter, "texfilter", "linear"},
    {"gpu_set_texrepeat", "gpu_set_tex_repeat", SS_ADDRESSU, SamplerKind::Repeat, "texrepeat", "repeat"},
    {"gpu_set_tex_mip_filter", nullptr, SS_MIPFILTER, SamplerKind::Int, "texmipfilter", "filter"},
    {"gpu_set_tex_mip_bias", nullptr, SS_MIPBIAS, SamplerKind::Float, "texmipbias", "bias"},
    {"gpu_set_tex_min_mip", nullptr, SS_MINMIP, SamplerKind::Float, "texminmip", "minmip"},
    {"gpu_set_tex_max_mip", nullptr, SS_MAXMIP, SamplerKind::Float, "texmaxmip", "maxmip"},
    {"gpu_set_tex_max_aniso", nullptr, SS_MAXANISO, SamplerKind::Aniso, "texmaxaniso", "maxaniso"},
    {"gpu_set_tex_mip_enable", nullptr, SS_MIPENABLE, SamplerKind::Int, "texmipenable", "mipenable"},
};

// Writes a sampler value the way its family stores it; the filter and the
// address mode each take two states.
void SetSampler(const SamplerFamily& f, int32_t stage, uint32_t value)
{
    State().SetSamplerState(stage, f.state, value);
    if (f.kind == SamplerKind::Filter) State().SetSamplerState(stage, SS_MINFILTER, value);
    if (f.kind == SamplerKind::Repeat) State().SetSamplerState(stage, SS_ADDRESSV, value);
}

// The value to store, or false when it is refused (anisotropy out of range).
bool SamplerValue(const SamplerFamily& f, const RValue* args, int32_t index, uint32_t* value)
{
    switch (f.kind) {
    case SamplerKind::Filter: *value = QZGB(args, index) ? 1 : 0; return true;
    // The flag is stored inverted: repeat on is address mode 0, repeat off is 1. Result_Sampler
    // undoes this by testing for 0, so the two must change together.
    case SamplerKind::Repeat: *value = QZGB(args, index) ? 0 : 1; return true;
    case SamplerKind::Float: *value = FloatBits(QZGF(args, index)); return true;
    case SamplerKind::Aniso: {
        const int32_t v = QZGI32(args, index);
        // Unlike a wrong argument count, a value outside 1 to 16 is only reported on the debug
        // console. The output word is left unset on this path, so callers must return without
        // reading it.
        if (v < 1 || v > 16) {
            g_DebugConsole.Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
            return false;
        }
        *value = static_cast<uint32_t>(v);
        return true;
    }
    default: *value = static_cast<uint32_t>(QZGI32(args, index)); return true;
    }
}

// The plain form applies one value to every stage. It is converted and checked once before the
// loop, so a refused value changes no stage at all.
template <size_t I>
void F_SetSampler(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const SamplerFamily& f = kSamplers[I];
    Result_Real(result, -1);
    if (argc != 1) return Error_Raise("gpu_set_%s() - should be passed a single parameter", f.shortName);
    uint32_t value;
    if (!SamplerValue(f, args, 0, &value)) return;
    for (int32_t stage = 0; stage < SS_STAGES; ++stage) SetSampler(f, stage, value);
}

template <size_t I>
void F_SetSamplerExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const SamplerFamily& f = kSamplers[I];
    Result_Real(result, -1);
    if (argc != 2)
        return Error_Raise("gpu_set_%s_ext() - incorrect number of parameters, should be (stage,%s)", f.shortName,
                           f.extArgument);
    uint32_t value;
    // The value is checked before the stage is looked at, so a bad anisotropy is reported even
    // when the stage is out of range too.
    if (!SamplerValue(f, args, 1, &value)) return;
    const int32_t stage = QZGI32(args, 0);
    // An out-of-range stage is ignored without a message; the setter's result is -1 either way.
    if (stage >= 0 && stage < SS_STAGES) SetSampler(f, stage, value);
}

// Turns a stored word back into what the setter took. Only the family's own state is read, so a
// min filter or V address given a different value through gpu_set_state does not show here. Filter
// and repeat compare with one exact word: any filter word other than 1 reads as 0, and any address
// mode other than 0 reads as not repeating.
void Result_Sampler(RValue& result, const SamplerFamily& f, int32_t stage)
{
    const uint32_t v = State().GetSamplerState(stage, f.state);
    switch (f.kind) {
    case SamplerKind::Filter: return Result_Real(result, v == 1 ? 1 : 0);
    case SamplerKind::Repeat: return Result_Real(result, v == 0 ? 1 : 0);
    case SamplerKind::Float: return Result_Real(result, BitsFloat(v));
    default: return Result_Real(result, v);
    }
}

// Separates the two families that answer with a flag, whose getters fall back to 0, from the
// numeric ones, which fall back to -1.
bool StartsAtZero(const SamplerFamily& f) { return f.kind == SamplerKind::Filter || f.kind == SamplerKind::Repeat; }

// The plain getters' messages say "arguments" for the older families and
// "parameters" for the mip ones.
template <size_t I>
void F_GetSampler(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    const SamplerFamily& f = kSamplers[I];
    Result_Real(result, StartsAtZero(f) ? 0 : -1);
    if (argc != 0) {
        const bool older = StartsAtZero(f) || f.state == SS_MIPFILTER;
        return Error_Raise("gpu_get_%s() - shouldn't take any %s", f.shortName, older ? "arguments" : "parameters");
    }
    // Stage 0 speaks for all stages. That holds after a plain setter, which writes them all, but
    // not once an _ext call has changed a single stage.
    Result_Sampler(result, f, 0);
}

template <size_t I>
void F_GetSamplerExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const SamplerFamily& f = kSamplers[I];
    Result_Real(result, StartsAtZero(f) ? 0 : -1);
    if (argc != 1) {
        if (StartsAtZero(f))
            return Error_Raise("gpu_get_%s_ext() - wrong number of arguments - should take stage index", f.shortName);
        // Picks the wording only; the check and the fallback result are the same for every family.
        const bool terse = f.state == SS_MAXMIP || f.state == SS_MAXANISO || f.state == SS_MIPENABLE;
        return Error_Raise("gpu_get_%s_ext() - %sshould take stage index", f.shortName,
                           terse ? "" : "incorrect number of parameters, ");
    }
    const int32_t stage = QZGI32(args, 0);
    // For a stage out of range the result stays at the fallback stored above, 0 or -1, and no
    // error is raised.
    if (stage >= 0 && stage < SS_STAGES) Result_Sampler(result, f, stage);
}

// --- Blending -------------------------------------------------------------------------------

// The operands of a built-in that takes n values, or one array of them
// (at least n when `atLeast`); null after raising the fitting message.
const RValue* Operands(int32_t argc, RValue* args, int32_t n, bool atLeast, const char* countMessage,
                       const char* arrayMessage)
{
    // With the full count the arguments themselves are the operands. Otherwise a single argument
    // must be an array, and the pointer returned leads into that array's own items, so the caller
    // must not free it or keep it past the call.
    if (argc == n) return args;
    if (argc != 1) {
        Error_Raise("%s", countMessage);
        return nullptr;
    }
    // The kind is tested before the array pointer is used. A non-array or a null array gets length
    // -1, which matches no operand count and so ends at the array message.
    const bool array = RValue_GetKind(&args[0]) == RV_ARRAY && args[0].arr;
    const int32_t length = array ? args[0].arr->length : -1;
    // With n of 2 and atLeast set, an array of 3 is accepted and its third item is never read;
    // without atLeast, the length must be exact.
    if (length == n || (atLeast && length > n)) return args[0].arr->items;
    Error_Raise("%s", arrayMessage);
    return nullptr;
}

struct BlendRow {
    uint32_t source, destination, equation;
};
// Indexed by the script's blend mode number, 0 to 5. Mode 1, for example, is source 5, destination
// 2 and equation 0, used for both colour and alpha.
constexpr BlendRow kBlendModes[] = {{5, 6, 0}, {5, 2, 0}, {5, 4, 0}, {1, 4, 0}, {2, 2, 3}, {5, 2, 2}};

// Writes the four factors and the separate-alpha switch but leaves both equations alone, so
// callers that need a certain equation must set it themselves.
void SetBlend(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha, bool separate)
{
    State().SetRenderState(RS_SRCBLEND, src);
    State().SetRenderState(RS_DESTBLEND, dest);
    State().SetRenderState(RS_SRCBLENDALPHA, srcAlpha);
    State().SetRenderState(RS_DESTBLENDALPHA, destAlpha);
    // Written on every call, so a joined blend mode also switches off separation left on by an
    // earlier call.
    State().SetRenderState(RS_SEPARATEALPHABLENDENABLE, separate ? 1 : 0);
}

void F_SetBlendMode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    if (argc != 1) return Error_Raise("gpu_set_blendmode() - should be passed a single parameter");
    const int32_t id = QZGI32(args, 0);
    // A number outside 0 to 5 selects row 0 instead of raising an error.
    const BlendRow& row = kBlendModes[id >= 0 && id <= 5 ? id : 0];
    // A named mode replaces the equation as well as the factors, so an earlier
    // gpu_set_blendequation does not survive it. The _ext forms set factors only and keep the
    // current equation.
    State().SetRenderState(RS_BLENDOP, row.equation);
    State().SetRenderState(RS_BLENDOPALPHA, row.equation);
    SetBlend(row.source, row.destination, row.source, row.destination, false);
}

void F_SetBlendModeExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const RValue* v = Operands(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                               "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    if (!v) return;
    // The colour factors are reused for alpha, which is the condition BlendModeId needs to
    // recognise a mode.
    const uint32_t src = QZGI32(v, 0), dest = QZGI32(v, 1);
    SetBlend(src, dest, src, dest, false);
}

void F_SetBlendModeExtSepAlpha(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const RValue* v =
        Operands(argc, args, 4, false, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                 "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    if (!v) return;
    SetBlend(QZGI32(v, 0), QZGI32(v, 1), QZGI32(v, 2), QZGI32(v, 3), true);
}

// Maps the script's equation numbers to stored codes: 1 to 0, 2 to 4, 3 to 1, 4 to 3 and 5 to 2.
// Entry 0 is filler so that the number can be the index, and anything outside 1 to 5 becomes code
// 0.
uint32_t EquationCode(int32_t scriptId)
{
    constexpr uint32_t kCodes[] = {0, 0, 4, 1, 3, 2};
    return scriptId >= 1 && scriptId <= 5 ? kCodes[scriptId] : 0;
}

// The inverse of EquationCode: script number 2 is stored as code 4, and kIds[4] gives 2 again. An
// unknown code reads as 1, the number for code 0. A change to either table needs the matching
// change in the other.
double EquationId(uint32_t code)
{
    constexpr double kIds[] = {1, 3, 5, 4, 2};
    return code <= 4 ? kIds[code] : 1;
}

void F_SetBlendEquation(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    if (argc != 1) return Error_Raise("gpu_set_blendequation() - should be passed a single parameter");
    const uint32_t code = EquationCode(QZGI32(args, 0));
    State().SetRenderState(RS_BLENDOP, code);
    State().SetRenderState(RS_BLENDOPALPHA, code);
    // The same switch covers separate factors and separate equations, so this call ends both. The
    // alpha factor words themselves are not rewritten.
    State().SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

void F_SetBlendEquationSepAlpha(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    if (argc != 2) return Error_Raise("gpu_set_blendequation() - should be passed two parameters");
    // Each number is mapped on its own, so an unknown one falls back to code 0 without affecting
    // the other.
    State().SetRenderState(RS_BLENDOP, EquationCode(QZGI32(args, 0)));
    State().SetRenderState(RS_BLENDOPALPHA, EquationCode(QZGI32(args, 1)));
    State().SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
}

void F_SetColourWriteEnable(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const RValue* v = Operands(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                               "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
    if (!v) return;
    uint32_t mask = 0;
    // Operand i controls bit i, and any non-zero number turns it on: 1, 0, 1, 1 gives 1 + 4 + 8 =
    // 13. F_GetColourWriteEnable unpacks the bits in the same order.
    for (int32_t i = 0; i < 4; ++i)
        if (QZGI32(v, i) != 0) mask |= 1u << i;
    State().SetRenderState(RS_COLORWRITEENABLE, mask);
}

void F_SetFog(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const RValue* v = Operands(argc, args, 4, false,
                               "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                               "gpu_set_fog() - invalid array (must be 4 values)");
    if (!v) return;
    const int32_t enable = QZGI32(v, 0);
    State().SetRenderState(RS_FOGENABLE, static_cast<uint32_t>(enable));
    // Switching fog off stops here, so the colour and distances keep their earlier values and the
    // other three operands are not used, though all four must still be passed.
    if (enable == 0) return;
    // The top byte is forced to 255 whatever the script passed: colour 255 is stored as
    // 0xFF0000FF, or 4278190335.
    State().SetRenderState(RS_FOGCOLOR, static_cast<uint32_t>(QZGI32(v, 1)) | 0xFF000000u);
    State().SetRenderState(RS_FOGSTART, FloatBits(QZGF(v, 2)));
    State().SetRenderState(RS_FOGEND, FloatBits(QZGF(v, 3)));
}

// Only the factors are compared: the equation does not decide the mode.
double BlendModeId()
{
    // Colour and alpha must use the same factors, otherwise no single mode describes the state and
    // the answer is -1.
    const uint32_t src = State().GetRenderState(RS_SRCBLEND), dest = State().GetRenderState(RS_DESTBLEND);
    if (src != State().GetRenderState(RS_SRCBLENDALPHA) || dest != State().GetRenderState(RS_DESTBLENDALPHA)) return -1;
    // The pairs follow kBlendModes: 5 and 6 give 0, 5 and 2 give 1, 5 and 4 give 2, 1 and 4 give
    // 3. Mode 5 has the same factors as mode 1 and so also reads as 1; any other pair gives -1.
    if (src == 1 && dest == 4) return 3;
    if (src != 5) return -1;
    return dest == 2 ? 1 : dest == 4 ? 2 : dest == 6 ? 0 : -1;
}

void F_GetBlendMode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    Result_Real(result, -1);
    if (NoArguments("gpu_get_blendmode", argc)) Result_Real(result, BlendModeId());
}

// An array of the listed render states, each passed through `map`.
void Result_States(RValue& result, std::initializer_list<int32_t> states, double (*map)(uint32_t))
{
    // Room for four values, the longest list passed below. A longer list would write past the end,
    // so the array must grow with it.
    double values[4];
    int32_t n = 0;
    for (int32_t s : states) values[n++] = map(State().GetRenderState(s));
    Result_Reals(result, values, n);
}

// Exists so that Result_States can be given a plain widening where the equation getters pass
// EquationId.
double AsNumber(uint32_t v) { return v; }

void F_GetBlendModeExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    Result_Real(result, -1);
    if (NoArguments("gpu_get_blendmode_ext", argc)) Result_States(result, {RS_SRCBLEND, RS_DESTBLEND}, AsNumber);
}

void F_GetBlendModeExtSepAlpha(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    Result_Real(result, -1);
    if (NoArguments("gpu_get_blendmode_ext_sepalpha", argc))
        Result_States(result, {RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA}, AsNumber);
}

void F_GetBlendEquation(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    Result_Real(result, -1);
    // Reports the colour equation alone; the alpha one is visible only through the sepalpha
    // getter, which returns both.
    if (NoArguments("gpu_get_blendequation", argc)) Result_Real(result, EquationId(State().GetRenderState(RS_BLENDOP)));
}

void F_GetBlendEquationSepAlpha(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    Result_Real(result, -1);
    if (NoArguments("gpu_get_blendequation_sepalpha", argc))
        Result_States(result, {RS_BLENDOP, RS_BLENDOPALPHA}, EquationId);
}

void F_GetColourWriteEnable(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    Result_Real(result, -1);
    if (!NoArguments("gpu_get_colorwriteenable_r", argc)) return;
    const uint32_t mask = State().GetRenderState(RS_COLORWRITEENABLE);
    const double bits[4] = {double(mask & 1), double(mask >> 1 & 1), double(mask >> 2 & 1), double(mask >> 3 & 1)};
    Result_Reals(result, bits, 4);
}

void F_GetFog(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The values stand in the order gpu_set_fog takes them, and that call accepts one array of
    // four, so a script can save this result and pass it back. The distances go through BitsFloat
    // because they are stored as FloatBits words.
    const double values[4] = {State().GetRenderState(RS_FOGENABLE) != 0 ? 1.0 : 0.0,
                              double(State().GetRenderState(RS_FOGCOLOR)), BitsFloat(State().GetRenderState(RS_FOGSTART)),
                              BitsFloat(State().GetRenderState(RS_FOGEND))};
    Result_Reals(result, values, 4);
}

// --- Drawing depth and sprite culling -------------------------------------------------------

void F_SetDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    if (argc != 1)
        return Error_Raise("gpu_set_depth() - wrong number of parameters (takes a single numeric parameter)");
    // Narrowed to float, so a depth such as 0.1 reads back as the nearest float. It lives outside
    // the state manager and has no key in the ds_map form.
    g_DrawDepth = static_cast<float>(QZGR(args, 0));
}

void F_GetDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    Result_Real(result, -1);
    if (NoArguments("gpu_get_depth", argc)) Result_Real(result, g_DrawDepth);
}

void F_SetSpriteCull(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    if (argc != 1) return Error_Raise("gpu_set_sprite_cull() - should be given a single parameter");
    // Kept with the surface globals rather than in the state manager, so it has no key in the
    // ds_map form either.
    g_Surfaces.spriteCull = QZGB(args, 0);
}

void F_GetSpriteCull(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    Result_Real(result, 0);
    if (NoArguments("gpu_get_sprite_cull", argc)) Result_Real(result, g_Surfaces.spriteCull ? 1 : 0);
}

// --- The state stack and the ds_map form ----------------------------------------------------

void F_PushState(RValue&, CInstance*, CInstance*, int32_t, RValue*) { State().SaveState(); }
// Push and pop ignore their arguments and leave the result untouched.
void F_PopState(RValue&, CInstance*, CInstance*, int32_t, RValue*) { State().RestoreState(false); }

struct KeyedState {
    const char* key;
    int32_t state;
};

// Read by both gpu_get_state and gpu_set_state, so a map made by one is understood by the other.
// Renaming a key would make maps that scripts build by hand lose that setting silently, since
// unknown keys are skipped.
constexpr KeyedState kRenderKeys[] = {
    {"blendenable", RS_ALPHABLENDENABLE}, {"ztestenable", RS_ZTESTENABLE},
    {"zfunc", RS_ZFUNC},                  {"zwriteenable", RS_ZWRITEENABLE},
    {"fogenable", RS_FOGENABLE},          {"fogcolor", RS_FOGCOLOR},
    {"fogstart", RS_FOGSTART},            {"fogend", RS_FOGEND},
    {"cullmode", RS_CULLMODE},            {"srcblend", RS_SRCBLEND},
    {"destblend", RS_DESTBLEND},          {"srcblendalpha", RS_SRCBLENDALPHA},
    {"destblendalpha", RS_DESTBLENDALPHA}, {"sepalphaenable", RS_SEPARATEALPHABLENDENABLE},
    {"colorwriteenable", RS_COLORWRITEENABLE}, {"alphatestenable", RS_ALPHATESTENABLE},
    {"alphatestref", RS_ALPHAREF},        {"alphatestfunc", RS_ALPHAFUNC},
    {"stencilenable", RS_STENCILENABLE},  {"stencilfunc", RS_STENCILFUNC},
    {"stencilref", RS_STENCILREF},        {"stencilreadmask", RS_STENCILREADMASK},
    {"stencilwritemask", RS_STENCILWRITEMASK}, {"stencilfail", RS_STENCILFAIL},
    {"stencilzfail", RS_STENCILZFAIL},    {"stencilpass", RS_STENCILPASS},
};

// Each key is followed by a stage number in the map, as in "magfilter0". No key here may be the
// beginning of another, because ApplyKeyed stops at the first one that matches the start of the
// text. The SS_MINMIP key is "mipmip" in both directions.
constexpr KeyedState kSamplerKeys[] = {
    {"magfilter", SS_MAGFILTER}, {"minfilter", SS_MINFILTER}, {"mipfilter", SS_MIPFILTER}, {"addressu", SS_ADDRESSU},
    {"addressv", SS_ADDRESSV},   {"mipmip", SS_MINMIP},       {"maxmip", SS_MAXMIP},       {"mipbias", SS_MIPBIAS},
    {"maxaniso", SS_MAXANISO},   {"mipenable", SS_MIPENABLE},
};

// Names the states whose words hold float bits. A float state left out of these two tests would be
// exported as its raw bits and read back as a whole number.
bool IsFloatRender(int32_t state) { return state == RS_FOGSTART || state == RS_FOGEND; }
bool IsFloatSampler(int32_t state) { return state == SS_MINMIP || state == SS_MAXMIP || state == SS_MIPBIAS; }

double Stored(uint32_t bits, bool isFloat) { return isFloat ? BitsFloat(bits) : static_cast<double>(bits); }

// Builds a ds_map with one entry per render state and one per sampler state and stage. The table
// below refers to it without a template argument, which selects this function over the template.
void F_GetState(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    std::vector<std::string> names;
    std::vector<DSMapPair> pairs;
    for (const KeyedState& k : kRenderKeys)
        pairs.push_back({k.key, Stored(State().GetRenderState(k.state), IsFloatRender(k.state)), nullptr});
    // The pairs hold pointers into these strings, and a short string keeps its text inside the
    // object itself. Growing the vector would move the strings and leave those pointers dangling,
    // so all the space is reserved before the first push.
    names.reserve(std::size(kSamplerKeys) * SS_STAGES);
    for (const KeyedState& k : kSamplerKeys) {
        for (int32_t stage = 0; stage < SS_STAGES; ++stage) {
            names.push_back(k.key + std::to_string(stage));
            pairs.push_back({names.back().c_str(),
                             Stored(State().GetSamplerState(stage, k.state), IsFloatSampler(k.state)), nullptr});
        }
    }
    // The names vector must still be alive during this call. The result is the new map's index,
    // the form gpu_set_state expects.
    Result_Real(result, DSMap_CreateFromPairs(static_cast<int32_t>(pairs.size()), pairs.data()));
}

// A render key sets its state; otherwise the first sampler key that starts
// the key names the state and the number after it the stage.
void ApplyKeyed(const char* key, const RValue* value)
{
    for (const KeyedState& k : kRenderKeys) {
        if (std::strcmp(key, k.key) != 0) continue;
        // Switches are read as Int here, so the number in the map is stored as it is and not
        // folded to 0 or 1 as the Bool setters do.
        return State().SetRenderState(k.state, ReadValue(IsFloatRender(k.state) ? Read::Float : Read::Int, value, 0));
    }
    for (const KeyedState& k : kSamplerKeys) {
        const size_t length = std::strlen(k.key);
        if (std::strncmp(key, k.key, length) != 0) continue;
        // For "maxaniso3" the text after the key is "3", giving stage 3. With no digits atoi
        // returns 0, so a bare "maxaniso" sets stage 0.
        const int32_t stage = std::atoi(key + length);
        const Read read = IsFloatSampler(k.state) ? Read::Float : Read::Int;
        // The map holds stored words, not script flags: "addressu0" with 0 means repeat on, the
        // opposite sense of the argument to gpu_set_texrepeat.
        if (stage >= 0 && stage < SS_STAGES) State().SetSamplerState(stage, k.state, ReadValue(read, value, 0));
        // The search ends at the first matching key even when its stage was out of range. A key
        // that matches neither table falls out of the loop and has no effect.
        return;
    }
}

void F_SetStateMap(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    if (argc != 1) return Error_Raise("gpu_set_state() - wrong number of arguments - should take ds_map");
    // Taken before the lookup and held to the end of the function, so it covers both finding the
    // map and walking its entries.
    DSLockGuard lock;
    const CDSMap* map = DSMap_Get(QZGI32(args, 0));
    if (!map) return Error_Raise("gpu_set_state() - ds_map index is invalid");
    map->ForEach([](const DSMapEntry* e) {
        // The kind is tested before the string pointer is followed, and keys that are not strings
        // or have no text are skipped. In a map from gpu_get_state each key has its own state, so
        // the order of the walk does not matter.
        const bool text = RValue_GetKind(&e->key) == RV_STRING && e->key.str && e->key.str->text;
        if (text) ApplyKeyed(e->key.str->text, &e->value);
    });
}

// --- Scissor ---------------------------------------------------------------------------------

bool Member(CScriptObject* s, const char* name, int32_t* out)
{
    // The output is written only when the member exists, so the caller may use it only after a
    // true result.
    const RValue* v = s->FindVariableByName(name);
    if (!v) return false;
    *out = static_cast<int32_t>(RValue_ToReal(v));
    return true;
}

void F_SetScissor(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Comes before the scissor changes so that vertices already batched are drawn under the old
    // rectangle. It also runs when the arguments turn out to be unusable.
    Graphics::Flush();
    if (argc >= 1 && RValue_GetKind(&args[0]) == RV_OBJECT && args[0].obj) {
        int32_t x, y, w, h;
        CScriptObject* s = args[0].obj;
        // All four members are required. The chain stops at the first one missing, and the scissor
        // is then left unchanged, so the unset integers are never read.
        if (Member(s, "x", &x) && Member(s, "y", &y) && Member(s, "w", &w) && Member(s, "h", &h))
            GR_D3D_SetScissor(x, y, w, h);
        return;
    }
    // Too few numbers are ignored without an error, unlike the other setters, which raise one.
    if (argc < 4) return;
    GR_D3D_SetScissor(QZGI32(args, 0), QZGI32(args, 1), QZGI32(args, 2), QZGI32(args, 3));
}

void F_GetScissor(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The struct has the same four member names that gpu_set_scissor looks up, so the result can
    // be handed back to it to restore the rectangle.
    StructBuilder b = StructBuilder_New(&result);
    b.Int("x", g_Scissor.x);
    b.Int("y", g_Scissor.y);
    b.Int("w", g_Scissor.width);
    b.Int("h", g_Scissor.height);
}

// Expands to one push for each index, so every table row gets a handler that knows its row at
// compile time and needs no lookup by name when called.
template <size_t... I>
void AddTableHandlers(std::vector<Builtin3D>& out, std::index_sequence<I...>)
{
    (out.push_back({kSetters[I].name, F_SetState<I>}), ...);
}

// The same expansion for the getter table; the explicit index here selects the template form of
// F_GetState.
template <size_t... I>
void AddGetterHandlers(std::vector<Builtin3D>& out, std::index_sequence<I...>)
{
    (out.push_back({kGetters[I].name, F_GetState<I>}), ...);
}

// Each sampler family under its set and get names, plain and _ext, and
// under its second name when it has one.
template <size_t I>
void AddSamplerFamily(std::vector<Builtin3D>& out)
{
    const SamplerFamily& f = kSamplers[I];
    // Both spellings share the same handlers, so a family with a second name adds eight entries
    // and one without adds four. Messages use shortName whichever spelling was called.
    for (const char* base : {f.setName, f.altName}) {
        if (!base) continue;
        // Drops the seven characters of "gpu_set": "gpu_set_texfilter" leaves "_texfilter" and
        // becomes "gpu_get_texfilter". Every set name in kSamplers must therefore begin with that
        // prefix.
        const std::string set = base, get = "gpu_get" + set.substr(7);
        out.push_back({set, F_SetSampler<I>});
        out.push_back({set + "_ext", F_SetSamplerExt<I>});
        out.push_back({get, F_GetSampler<I>});
        out.push_back({get + "_ext", F_GetSamplerExt<I>});
    }
}

template <size_t... I>
void AddSamplerHandlers(std::vector<Builtin3D>& out, std::index_sequence<I...>)
{
    (AddSamplerFamily<I>(out), ...);
}

}  // namespace

// Collects the name and handler pairs for the whole gpu_* group. Handlers with logic of their own
// are listed by hand, with both spellings of the colour-write names sharing one handler, and the
// table-driven ones are appended after them.
std::vector<Builtin3D> GpuState_Builtins()
{
    std::vector<Builtin3D> out = {
        {"gpu_set_fog", F_SetFog},
        {"gpu_set_blendmode", F_SetBlendMode},
        {"gpu_set_blendmode_ext", F_SetBlendModeExt},
        {"gpu_set_blendmode_ext_sepalpha", F_SetBlendModeExtSepAlpha},
        {"gpu_set_blendequation", F_SetBlendEquation},
        {"gpu_set_blendequation_sepalpha", F_SetBlendEquationSepAlpha},
        {"gpu_set_colorwriteenable", F_SetColourWriteEnable},
        {"gpu_set_colourwriteenable", F_SetColourWriteEnable},
        {"gpu_get_blendmode", F_GetBlendMode},
        {"gpu_get_blendmode_ext", F_GetBlendModeExt},
        {"gpu_get_blendmode_ext_sepalpha", F_GetBlendModeExtSepAlpha},
        {"gpu_get_blendequation", F_GetBlendEquation},
        {"gpu_get_blendequation_sepalpha", F_GetBlendEquationSepAlpha},
        {"gpu_get_colorwriteenable", F_GetColourWriteEnable},
        {"gpu_get_colourwriteenable", F_GetColourWriteEnable},
        {"gpu_get_fog", F_GetFog},
        {"gpu_set_depth", F_SetDepth},
        {"gpu_get_depth", F_GetDepth},
        {"gpu_set_sprite_cull", F_SetSpriteCull},
        {"gpu_get_sprite_cull", F_GetSpriteCull},
        {"gpu_push_state", F_PushState},
        {"gpu_pop_state", F_PopState},
        {"gpu_get_state", F_GetState},
        {"gpu_set_state", F_SetStateMap},
        {"gpu_set_scissor", F_SetScissor},
        {"gpu_get_scissor", F_GetScissor},
    };
    // The sequences take their length from the tables, so a new row is registered without any
    // change here.
    AddTableHandlers(out, std::make_index_sequence<std::size(kSetters)>());
    AddGetterHandlers(out, std::make_index_sequence<std::size(kGetters)>());
    AddSamplerHandlers(out, std::make_index_sequence<std::size(kSamplers)>());
    return out;
}
