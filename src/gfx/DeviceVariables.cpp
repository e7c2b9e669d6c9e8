// The device facts games read: the anti-aliasing levels render targets can
// use and the back buffer's size.
#include "gfx/Graphics.h"
#include "gfx/Multisample.h"
#include "gfx/Texture.h"
#include "gfx/gl/GLBackend.h"

#include "core/RValue.h"
#include "platform/OSInfo.h"
#include "startup/BuiltinRegistry.h"
#include "vm/BuiltinVariables.h"

namespace {

bool GV_DisplayAa(CInstance*, int32_t, RValue* out)
{
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->real = Graphics_MultisampleMask();
    out->flags = 0;
    out->kind = RV_NUMBER;
    return true;
}

void BackBufferSize(int32_t* width, int32_t* height)
{
    *width = g_Display.backBufferWidth;
    *height = g_Display.backBufferHeight;
}

void InstallVariables() { Variable_BuiltIn_Install("display_aa", GV_DisplayAa, nullptr); }

}  // namespace

// Bit n for every level n of 2, 4 and 8 samples the driver gives in full to
// both the colour and the depth targets: a level it would lower is no level.
uint32_t Graphics_MultisampleMask()
{
    uint32_t mask = 0;
    if (!GR_HasDevice()) return 0;
    for (int32_t level : {2, 4, 8})
        if (GL_SupportedSamples(TEXFORMAT_RGBA8, level) >= level && GL_SupportedSamples(TEXFORMAT_DEPTH, level) >= level)
            mask |= static_cast<uint32_t>(level);
    return mask;
}

void Graphics_InstallVariables()
{
    OSInfo_Hooks().backBufferSize = BackBufferSize;
    Builtins_AddRegistrar(BUILTINS_GRAPHIC, InstallVariables);
}
