#include "debug/OverlayFont.h"

#include "gfx/Texture.h"

#include <imgui.h>

namespace {

constexpr int32_t kFormatRgba8 = 6;
NativeTexture* g_fontTexture = nullptr;

// The linked library has no Greek set of its own: Basic Latin, Latin-1 and
// Greek and Coptic.
const ImWchar kGreekRanges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0};

// The atlas's 32-bit pixels, made from its alpha bytes when it has none.
unsigned int* AtlasPixels(ImFontAtlas& atlas, int* width, int* height)
{
    unsigned char* rgba = nullptr;
    if (atlas.TexPixelsRGBA32 == nullptr) {
        unsigned char* alpha = nullptr;
        atlas.GetTexDataAsAlpha8(&alpha, width, height);
        auto count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
        auto* pixels = static_cast<unsigned int*>(ImGui::MemAlloc(count * 4));
        for (size_t i = 0; i < count; ++i)
            pixels[i] = (static_cast<unsigned int>(alpha[i]) << 24) | 0xFFFFFFu;
        atlas.TexPixelsRGBA32 = pixels;
    }
    atlas.GetTexDataAsRGBA32(&rgba, width, height);
    return reinterpret_cast<unsigned int*>(rgba);
}

}  // namespace

const uint16_t* OverlayFontRanges(int32_t kind)
{
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    switch (kind) {
    case 0: return kGreekRanges;
    case 1: return atlas.GetGlyphRangesKorean();
    case 2: return atlas.GetGlyphRangesJapanese();
    case 3: return atlas.GetGlyphRangesChineseFull();
    case 4: return atlas.GetGlyphRangesChineseSimplifiedCommon();
    case 5: return atlas.GetGlyphRangesCyrillic();
    case 6: return atlas.GetGlyphRangesThai();
    case 7: return atlas.GetGlyphRangesVietnamese();
    default: return atlas.GetGlyphRangesDefault();
    }
}

bool ImGuiImpl_CreateFontTexture()
{
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    int width = 0, height = 0;
    unsigned int* pixels = AtlasPixels(atlas, &width, &height);
    NativeTexture* texture = Graphics::CreateTexture(width, height, 1, 0, kFormatRgba8);
    if (texture)
        Graphics::CopySurface(texture, width, height, pixels, width * height * 4, kFormatRgba8);
    g_fontTexture = texture;
    atlas.SetTexID(static_cast<ImTextureID>(texture));
    return true;
}

NativeTexture* OverlayFont_Texture() { return g_fontTexture; }
