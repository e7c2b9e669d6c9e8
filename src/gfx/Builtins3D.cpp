// Init3DFunctions: every 3D built-in in its registration order.
#include "gfx/Builtins3D.h"
#include "gfx/DrawColour.h"

#include "startup/BuiltinRegistry.h"
#include "vm/FunctionTable.h"

namespace {

// One row of the table. The name is both the key looked up in the handler list and the name the
// function is registered under, so a spelling that differs from the handler's finds nothing.
struct Declared {
    const char* name;
    // Goes to Function_Add unchanged, including the -1 of rows such as gpu_set_fog.
    int32_t argc;
};

// The gpu_* and light built-ins, after the matrix stack.
constexpr Declared kStateAndLights[] = {
    {"gpu_set_sprite_cull", 1},
    {"gpu_set_stencil_enable", 1},
    {"gpu_set_stencil_func", 1},
    {"gpu_set_stencil_ref", 1},
    {"gpu_set_stencil_read_mask", 1},
    {"gpu_set_stencil_write_mask", 1},
    {"gpu_set_stencil_fail", 1},
    {"gpu_set_stencil_depth_fail", 1},
    {"gpu_set_stencil_pass", 1},
    {"gpu_set_blendenable", 1},
    {"gpu_set_depth", 1},
    {"gpu_set_ztestenable", 1},
    {"gpu_set_zfunc", 1},
    {"gpu_set_zwriteenable", 1},
    {"gpu_set_fog", -1},
    {"gpu_set_cullmode", 1},
    {"gpu_set_blendmode", 1},
    {"gpu_set_blendmode_ext", -1},
    {"gpu_set_blendmode_ext_sepalpha", -1},
    {"gpu_set_blendequation", 1},
    {"gpu_set_blendequation_sepalpha", 1},
    {"gpu_set_colorwriteenable", -1},
    {"gpu_set_colourwriteenable", -1},
    {"gpu_set_alphatestenable", 1},
    {"gpu_set_alphatestref", 1},
    {"gpu_set_texfilter", 1},
    {"gpu_set_texfilter_ext", 2},
    {"gpu_set_texrepeat", 1},
    {"gpu_set_texrepeat_ext", 2},
    {"gpu_set_tex_filter", 1},
    {"gpu_set_tex_filter_ext", 2},
    {"gpu_set_tex_repeat", 1},
    {"gpu_set_tex_repeat_ext", 2},
    {"gpu_set_tex_mip_filter", 1},
    {"gpu_set_tex_mip_filter_ext", 2},
    {"gpu_set_tex_mip_bias", 1},
    {"gpu_set_tex_mip_bias_ext", 2},
    {"gpu_set_tex_min_mip", 1},
    {"gpu_set_tex_min_mip_ext", 2},
    {"gpu_set_tex_max_mip", 1},
    {"gpu_set_tex_max_mip_ext", 2},
    {"gpu_set_tex_max_aniso", 1},
    {"gpu_set_tex_max_aniso_ext", 2},
    {"gpu_set_tex_mip_enable", 1},
    {"gpu_set_tex_mip_enable_ext", 2},
    {"gpu_get_sprite_cull", 0},
    {"gpu_get_stencil_enable", 0},
    {"gpu_get_stencil_func", 0},
    {"gpu_get_stencil_ref", 0},
    {"gpu_get_stencil_read_mask", 0},
    {"gpu_get_stencil_write_mask", 0},
    {"gpu_get_stencil_fail", 0},
    {"gpu_get_stencil_depth_fail", 0},
    {"gpu_get_stencil_pass", 0},
    {"gpu_get_blendenable", 0},
    {"gpu_get_depth", 0},
    {"gpu_get_ztestenable", 0},
    {"gpu_get_zfunc", 0},
    {"gpu_get_zwriteenable", 0},
    {"gpu_get_fog", 0},
    {"gpu_get_cullmode", 0},
    {"gpu_get_blendmode", 0},
    {"gpu_get_blendmode_ext", 0},
    {"gpu_get_blendmode_ext_sepalpha", 0},
    {"gpu_get_blendmode_src", 0},
    {"gpu_get_blendmode_dest", 0},
    {"gpu_get_blendmode_srcalpha", 0},
    {"gpu_get_blendmode_destalpha", 0},
    {"gpu_get_blendequation", 0},
    {"gpu_get_blendequation_sepalpha", 0},
    {"gpu_get_colorwriteenable", 0},
    {"gpu_get_colourwriteenable", 0},
    {"gpu_get_alphatestenable", 0},
    {"gpu_get_alphatestref", 0},
    {"gpu_get_texfilter", 0},
    {"gpu_get_texfilter_ext", 1},
    {"gpu_get_texrepeat", 0},
    {"gpu_get_texrepeat_ext", 1},
    {"gpu_get_tex_filter", 0},
    {"gpu_get_tex_filter_ext", 1},
    {"gpu_get_tex_repeat", 0},
    {"gpu_get_tex_repeat_ext", 1},
    {"gpu_get_tex_mip_filter", 0},
    {"gpu_get_tex_mip_filter_ext", 1},
    {"gpu_get_tex_mip_bias", 0},
    {"gpu_get_tex_mip_bias_ext", 1},
    {"gpu_get_tex_min_mip", 0},
    {"gpu_get_tex_min_mip_ext", 1},
    {"gpu_get_tex_max_mip", 0},
    {"gpu_get_tex_max_mip_ext", 1},
    {"gpu_get_tex_max_aniso", 1},
    {"gpu_get_tex_max_aniso_ext", 2},
    {"gpu_get_tex_mip_enable", 0},
    {"gpu_get_tex_mip_enable_ext", 1},
    {"gpu_push_state", 0},
    {"gpu_pop_state", 0},
    {"gpu_get_state", 0},
    {"gpu_set_state", 1},
    {"gpu_set_scissor", -1},
    {"gpu_get_scissor", 0},
    {"draw_light_define_ambient", 1},
    {"draw_light_define_direction", 5},
    {"draw_light_define_point", 6},
    {"draw_light_enable", 2},
    {"draw_set_lighting", 1},
    {"draw_light_get_ambient", 0},
    {"draw_light_get", 1},
    {"draw_get_lighting", 0},
};

// Linear search with an exact, case-sensitive comparison. The first entry with the name wins, so
// in a joined list the family put in first takes precedence; nullptr when nothing matches.
TRoutine HandlerOf(const std::vector<Builtin3D>& handlers, const char* name)
{
    for (const Builtin3D& b : handlers)
        if (b.name == name) return b.handler;
    return nullptr;
}

}  // namespace

// The calls below fix the order in which functions are registered: matrix builders, the two
// flushes, the matrix stack, then the table. The handler lists are only searched by name, so their
// own order has no effect on it.
void Init3DFunctions()
{
    Matrix_RegisterBuilders();
    // Not const, because the gpu_* handlers are appended further down. Until then only the names
    // that Lights_Builtins supplies can be found, so both flushes have to come from that list.
    std::vector<Builtin3D> handlers = Lights_Builtins();
    Function_Add("draw_texture_flush", HandlerOf(handlers, "draw_texture_flush"), 0);
    Function_Add("draw_flush", HandlerOf(handlers, "draw_flush"), 0);
    // All 32 bits set, which puts each colour channel and the alpha at 255.
    g_DrawColour.drawColour = 0xFFFFFFFFu;
    Matrix_RegisterStack();
    const std::vector<Builtin3D> gpu = GpuState_Builtins();
    // One joined list serves the whole table, which mixes gpu_* and light rows.
    handlers.insert(handlers.end(), gpu.begin(), gpu.end());
    // Walks the table from top to bottom, so moving a row changes the registration order. A row
    // without a handler is still passed on, with nullptr, and keeps its place in the sequence.
    for (const Declared& d : kStateAndLights) Function_Add(d.name, HandlerOf(handlers, d.name), d.argc);
    // Comes last, so a repeated run does not start with matrices pushed before it.
    Matrix_ResetStack();
}

// Passes the function itself rather than calling it, which leaves the moment of registration to
// the registry.
void Builtins3D_Install() { Builtins_AddRegistrar(BUILTINS_3D, Init3DFunctions); }
