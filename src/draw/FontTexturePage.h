// The texture page size fonts built at run time are packed into.
#pragma once

#include <cstdint>

extern int32_t g_FontTexturePageSize;

// The font_texture_page_size variable.
void Font_InstallVariables();
