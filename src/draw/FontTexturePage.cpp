/*
 * Exposes a page size, 1024 until a script sets it, as a built-in variable whose accessors are
 * installed by a registrar in the graphics group.
 */
#include "draw/FontTexturePage.h"

#include "core/RValue.h"
#include "startup/BuiltinRegistry.h"
#include "vm/ArgGetters.h"
#include "vm/BuiltinVariables.h"

int32_t g_FontTexturePageSize = 1024;

namespace {

bool GV_FontTexturePageSize(CInstance*, int32_t, RValue* out)
{
    // A counted value must release its reference before being overwritten.
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->i64 = g_FontTexturePageSize;
    out->flags = 0;
    out->kind = RV_INT64;
    return true;
}

bool SV_FontTexturePageSize(CInstance*, int32_t, RValue* value)
{
    g_FontTexturePageSize = QZGI32(value, 0);
    return true;
}

void InstallVariables()
{
    Variable_BuiltIn_Install("font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize);
}

}  // namespace

void Font_InstallVariables() { Builtins_AddRegistrar(BUILTINS_GRAPHIC, InstallVariables); }
