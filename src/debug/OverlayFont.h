// The overlay's font: the widget library's font atlas as an engine texture,
// and the glyph range sets a font request can ask for. Main thread only.
#pragma once

#include <cstdint>

struct NativeTexture;

// The glyph ranges for a request's range kind (0 Greek, 1 Korean, 2 Japanese,
// 3 Chinese full, 4 Chinese simplified common, 5 Cyrillic, 6 Thai,
// 7 Vietnamese, any other Basic Latin and Latin-1). Needs a current context.
const uint16_t* OverlayFontRanges(int32_t kind);

// Makes the font texture from the atlas (white with the atlas's alpha) and
// stores it as the atlas's texture id; none when the texture cannot be made.
// Always true.
bool ImGuiImpl_CreateFontTexture();

// The font texture last made (none before the first widget frame).
NativeTexture* OverlayFont_Texture();
