/*
 * Merges extra fonts into the widget library's atlas and keeps an engine texture in step with it.
 * Requests wait in a queue until DebugOverlay_ApplyFontRequests takes them all; each is checked,
 * added to the atlas and followed by a rebuild and a new texture. The texture it replaces is set
 * aside, not freed, because a frame may still draw with it, and OverlayFont_FreeReplaced releases
 * it later. The texture pointer is held both in g_renderer and as the atlas's texture id, and the
 * two are changed together.
 */
#include "debug/OverlayFont.h"

#include "core/DebugConsole.h"
#include "gfx/Texture.h"

#include <imgui.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>
#pragma GCC diagnostic pop

namespace {

constexpr int32_t kFormatRgba8 = 6;
OverlayRendererData g_renderer;
std::vector<DbgFontRequest> g_requests;        // oldest first
std::vector<NativeTexture*> g_replacedTextures;  // freed after the next drawn frame

// Font files store numbers high byte first: the bytes 0, 1, 0, 0 give 65536.
uint32_t BigEndian32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The font's table directory at offset lies inside the data, and so does
// every table it lists: the library's reader trusts both.
bool TablesInside(const std::vector<uint8_t>& data, size_t offset)
{
    // Testing the offset first keeps the subtraction from wrapping below zero.
    if (offset > data.size() || data.size() - offset < 12) return false;
    const size_t tables = size_t{data[offset + 4]} << 8 | data[offset + 5];
    // The directory is 12 bytes and then 16 per table, so 10 tables need 172 bytes. With 171 left,
    // 159 / 16 is 9 and the font is refused. Dividing avoids a product.
    if ((data.size() - offset - 12) / 16 < tables) return false;
    for (size_t i = 0; i < tables; ++i) {
        const uint8_t* record = data.data() + offset + 12 + 16 * i;
        // Held in 64 bits so that the sum of two large 32-bit values cannot wrap and pass the
        // test. Table positions count from the start of the data, not from the directory.
        const uint64_t start = BigEndian32(record + 8), length = BigEndian32(record + 12);
        if (start + length > data.size()) return false;
    }
    return true;
}

// The library stops the program on a font it cannot open and reads past a
// damaged one; such data is turned away before it gets there.
bool ReadableFont(const std::vector<uint8_t>& data)
{
    // The upper limit is there because the atlas takes the size as an int.
    if (data.size() < 12 || data.size() > static_cast<size_t>(INT32_MAX)) return false;
    // Index 0 picks the first font of a collection; data of an unknown kind gives a negative
    // offset.
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0 || !TablesInside(data, static_cast<size_t>(offset))) return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data.data(), offset) != 0;
}

void ReplaceFontTexture()
{
    if (g_renderer.fontTexture) {
        // Several requests in one pass each set a texture aside, so the list can hold more than
        // one.
        g_replacedTextures.push_back(g_renderer.fontTexture);
        g_renderer.fontTexture = nullptr;
        ImGui::GetIO().Fonts->SetTexID(nullptr);
    }
    ImGuiImpl_CreateFontTexture();
}

void ApplyFontRequest(const DbgFontRequest& request)
{
    if (request.pixelSize <= 0) {
        g_DebugConsole.Output("dbg_add_font_glyphs: font of pixel size %d dropped\n", request.pixelSize);
        return;
    }
    if (!ReadableFont(request.data)) {
        g_DebugConsole.Output("dbg_add_font_glyphs: the file is not a font that can be read\n");
        return;
    }
    ImFontConfig config;
    // The cast only satisfies the field's type. The request's bytes die at the end of the pass,
    // which is why the atlas must not rely on them.
    config.FontData = const_cast<uint8_t*>(request.data.data());
    config.FontDataSize = static_cast<int>(request.data.size());
    config.FontDataOwnedByAtlas = false;  // the atlas keeps a copy
    config.SizePixels = static_cast<float>(request.pixelSize);
    config.OversampleH = 2;
    config.OversampleV = 1;
    // The glyphs join the font added before this one, so text drawn with that font gains them.
    config.MergeMode = true;
    config.GlyphRanges = OverlayFontRanges(request.rangeKind);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // Merging needs a font to merge into.
    if (atlas.Fonts.empty()) atlas.AddFontDefault();
    atlas.AddFont(&config);
    // Adding a font discards the atlas's pixels, so they are packed again before the texture is
    // remade from them.
    atlas.Build();
    ReplaceFontTexture();
}

// The linked library has no Greek set of its own: Basic Latin, Latin-1 and
// Greek and Coptic.
const ImWchar kGreekRanges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0};

// The atlas's 32-bit pixels, made from its alpha bytes when it has none.
unsigned int* AtlasPixels(ImFontAtlas& atlas, int* width, int* height)
{
    unsigned char* rgba = nullptr;
    if (atlas.TexPixelsRGBA32 == nullptr) {
        unsigned char* alpha = nullptr;
        // Also builds the atlas if that has not happened yet, and sets the width and height that
        // the count needs.
        atlas.GetTexDataAsAlpha8(&alpha, width, height);
        auto count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
        // The atlas takes this block over and frees it with the library's allocator, so it must
        // come from there.
        auto* pixels = static_cast<unsigned int*>(ImGui::MemAlloc(count * 4));
        // An alpha byte of 0x80 becomes 0x80FFFFFF: white, with the coverage in the top byte.
        for (size_t i = 0; i < count; ++i)
            pixels[i] = (static_cast<unsigned int>(alpha[i]) << 24) | 0xFFFFFFu;
        atlas.TexPixelsRGBA32 = pixels;
    }
    // Returns the pixels stored above or those already there, and is what sets the size when the
    // block above was skipped.
    atlas.GetTexDataAsRGBA32(&rgba, width, height);
    return reinterpret_cast<unsigned int*>(rgba);
}

}  // namespace

// Each list is made of first and last pairs, both inclusive, ended by a zero. The atlas keeps the
// pointer and not a copy, so a list must be static.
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
    // When creation failed, null is stored in both places, so no stale texture stays in use.
    g_renderer.fontTexture = texture;
    atlas.SetTexID(static_cast<ImTextureID>(texture));
    return true;
}

OverlayRendererData& OverlayRenderer() { return g_renderer; }

void DebugOverlay_QueueFontRequest(DbgFontRequest request) { g_requests.push_back(std::move(request)); }

int32_t DebugOverlay_PendingFontRequests() { return static_cast<int32_t>(g_requests.size()); }

void DebugOverlay_DropFontRequests() { g_requests.clear(); }

void DebugOverlay_ApplyFontRequests()
{
    std::vector<DbgFontRequest> requests;
    // Emptying the queue first means no request is applied twice; the local vector keeps the font
    // data alive for the whole pass.
    requests.swap(g_requests);
    // A merge keeps a glyph that is already present, so going backwards lets a newer request win
    // over an older one.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) ApplyFontRequest(*it);
}

void OverlayFont_FreeReplaced()
{
    for (NativeTexture* texture : g_replacedTextures) Graphics::FreeTexture(texture);
    g_replacedTextures.clear();
}
