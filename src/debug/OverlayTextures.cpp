// The "Texture" window: browses the texture table by index, shows an
// entry's size, group and mips, and draws it at the largest power-of-two
// width that fits over an optional checkerboard, optionally as its alpha,
// with a magnifying tooltip under the mouse. Looking never starts a load:
// automatic loading is off while the window draws.
#include "debug/OverlayWindow.h"
#include "gfx/RenderState.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"

#include <imgui.h>

#include <algorithm>

namespace {

struct TexturesWindow {
    int32_t index = 0;
    bool grid = true;
    bool drawAlpha = false;
    bool tooltipZoom = true;
    uint32_t savedBlend[4] = {};   // source, source alpha, destination, destination alpha
    uint32_t savedFilter[2] = {};  // stage 0's magnification and minification filters
    float dark[3] = {0.125f, 0.125f, 0.125f};
    float light[3] = {0.5f, 0.5f, 0.5f};
    int32_t zoom = 1;
};
TexturesWindow g_textures;

constexpr int32_t kBlendStates[4] = {RS_SRCBLEND, RS_SRCBLENDALPHA, RS_DESTBLEND, RS_DESTBLENDALPHA};
// The engine's blend factor codes.
constexpr uint32_t kBlendZero = 1, kBlendOne = 2, kBlendSourceAlpha = 5;

// Draw-list callbacks: they run in the overlay's render pass at their place
// in the list, so they change the states of the draws after them only.
void TextureView_SetPointFilter(const ImDrawList*, const ImDrawCmd*)
{
    g_textures.savedFilter[0] = g_RenderStateManager.GetSamplerState(0, SS_MAGFILTER);
    g_textures.savedFilter[1] = g_RenderStateManager.GetSamplerState(0, SS_MINFILTER);
    g_RenderStateManager.SetSamplerState(0, SS_MAGFILTER, 0);
    g_RenderStateManager.SetSamplerState(0, SS_MINFILTER, 0);
}

void TextureView_SaveBlend(const ImDrawList*, const ImDrawCmd*)
{
    for (int k = 0; k < 4; ++k) g_textures.savedBlend[k] = g_RenderStateManager.GetRenderState(kBlendStates[k]);
}

// The colour drawn becomes the colour there times the source's alpha; the
// alpha there stays.
void TextureView_SetAlphaBlend(const ImDrawList*, const ImDrawCmd*)
{
    const uint32_t values[4] = {kBlendZero, kBlendZero, kBlendSourceAlpha, kBlendOne};
    for (int k = 0; k < 4; ++k) g_RenderStateManager.SetRenderState(kBlendStates[k], values[k]);
}

void TextureView_RestoreBlend(const ImDrawList*, const ImDrawCmd*)
{
    for (int k = 0; k < 4; ++k) g_RenderStateManager.SetRenderState(kBlendStates[k], g_textures.savedBlend[k]);
}

void TextureView_RestoreFilter(const ImDrawList*, const ImDrawCmd*)
{
    g_RenderStateManager.SetSamplerState(0, SS_MAGFILTER, g_textures.savedFilter[0]);
    g_RenderStateManager.SetSamplerState(0, SS_MINFILTER, g_textures.savedFilter[1]);
}

ImU32 Opaque(const float rgb[3])
{
    return IM_COL32(static_cast<int>(rgb[0] * 255), static_cast<int>(rgb[1] * 255), static_cast<int>(rgb[2] * 255),
                    255);
}

// Squares of side `side` from `origin` while their offsets are below width
// and height, alternating from the light colour at the top left.
void Checkerboard(ImDrawList* dl, ImVec2 origin, float side, float width, float height)
{
    const ImU32 colours[2] = {Opaque(g_textures.light), Opaque(g_textures.dark)};
    int row = 0;
    for (float y = 0; y < height; y += side, ++row) {
        int k = row & 1;
        for (float x = 0; x < width; x += side, k ^= 1)
            dl->AddRectFilled(ImVec2(origin.x + x, origin.y + y), ImVec2(origin.x + x + side, origin.y + y + side),
                              colours[k]);
    }
}

// Filter and blend saved, the background, the image, states restored.
void TextureImage(ImDrawList* dl, NativeTexture* texture, ImVec2 min, ImVec2 size, float squares, ImVec2 uv0,
                  ImVec2 uv1)
{
    dl->AddCallback(TextureView_SetPointFilter, &g_textures);
    dl->AddCallback(TextureView_SaveBlend, &g_textures);
    if (g_textures.grid) Checkerboard(dl, min, squares, size.x, size.y);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    if (g_textures.drawAlpha) {
        dl->AddRectFilled(min, max, 0xFFFFFFFFu);
        dl->AddCallback(TextureView_SetAlphaBlend, &g_textures);
    }
    dl->AddImage(static_cast<ImTextureID>(texture), min, max, uv0, uv1, 0xFFFFFFFFu);
    dl->AddCallback(TextureView_RestoreBlend, &g_textures);
    dl->AddCallback(TextureView_RestoreFilter, &g_textures);
}

// The largest power of two below the width (half the width when it is one).
int32_t PreviewWidth(int32_t width)
{
    if (width <= 1) return 0;
    int32_t p = 1;
    while (p < width) p <<= 1;
    return p / 2;
}

void ZoomTooltip(NativeTexture* texture, ImVec2 origin, float p, float h)
{
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (!(mouse.x >= origin.x && mouse.x <= origin.x + p && mouse.y >= origin.y && mouse.y <= origin.y + h)) return;
    const float region = 128.0f / static_cast<float>(1 << g_textures.zoom);
    const auto corner = [&](float m, float o, float extent) {
        const float c = m - o - region / 2;
        return c < 0 ? 0.0f : std::min(c, extent - region);
    };
    const float rx = corner(mouse.x, origin.x, p), ry = corner(mouse.y, origin.y, h);
    const auto side = static_cast<float>(std::min(64 << g_textures.zoom, 256));
    ImGui::BeginTooltip();
    TextureImage(ImGui::GetWindowDrawList(), texture, ImGui::GetCursorScreenPos(), ImVec2(side, side), 16.0f,
                 ImVec2(rx / p, ry / h), ImVec2((rx + region) / p, (ry + region) / h));
    ImGui::Dummy(ImVec2(side, side));
    ImGui::EndTooltip();
}

const char* GroupName(const TexturePage& page)
{
    const TextureGroup* group = GR_TextureGroup_Get(page.group);
    return group && group->inUse ? group->name.c_str() : "<unknown>";
}

int32_t IndexInGroup(const TexturePage& page, int32_t id)
{
    const TextureGroup* group = GR_TextureGroup_Get(page.group);
    if (!group || !group->inUse) return -1;
    const auto at = std::find(group->textures.begin(), group->textures.end(), id);
    return at == group->textures.end() ? -1 : static_cast<int32_t>(at - group->textures.begin());
}

void PropertyRow(const char* label, const char* format, auto value)
{
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
    ImGui::Text(format, value);
    ImGui::NextColumn();
}

void Controls()
{
    ImGui::Checkbox("Grid Enable", &g_textures.grid);
    ImGui::SameLine();
    const ImGuiColorEditFlags swatch = ImGuiColorEditFlags_NoInputs;
    ImGui::ColorEdit3("dark", g_textures.dark, swatch);
    ImGui::SameLine();
    ImGui::ColorEdit3("light", g_textures.light, swatch);
    ImGui::SameLine();
    ImGui::Checkbox("Draw Alpha Enable", &g_textures.drawAlpha);
    ImGui::SameLine();
    ImGui::Checkbox("Tooltip Zoom Enable", &g_textures.tooltipZoom);
    ImGui::TextUnformatted("zoom");
    ImGui::SameLine();
    ImGui::SliderInt("##2", &g_textures.zoom, 1, 5, "%d");
}

void Preview(const TexturePage& page)
{
    const auto p = static_cast<float>(PreviewWidth(static_cast<int32_t>(ImGui::GetContentRegionAvail().x)));
    const float h = page.width != 0 ? static_cast<float>(page.height) * p / static_cast<float>(page.width) : 0;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    TextureImage(ImGui::GetWindowDrawList(), page.native, origin, ImVec2(p, h), 32.0f, ImVec2(0, 0), ImVec2(1, 1));
    if (g_textures.tooltipZoom && p > 0 && h > 0) ZoomTooltip(page.native, origin, p, h);
}

// The entry of a texture id, lending the placeholder's image while it is not
// loaded; pages of groups loaded on demand are looked at without starting
// their load either.
const TexturePage* LookWithoutLoading(int32_t id)
{
    TexturePage* entry = GR_Texture_Entry(id);
    if (!entry || !entry->inUse) return nullptr;
    const uint8_t onDemand = entry->onDemand;
    entry->onDemand = 0;
    const TexturePage* page = GR_Texture_Get(id, false, false, false, false);
    entry->onDemand = onDemand;
    return page;
}

void Body()
{
    ImGui::Columns(2);
    const TexturePage* page = LookWithoutLoading(g_textures.index);
    ImGui::TextUnformatted("Texture Index");
    ImGui::NextColumn();
    ImGui::SliderInt("##1", &g_textures.index, 0, GR_Texture_TableSize() - 1, "%d");
    ImGui::NextColumn();
    if (!page) {
        ImGui::TextUnformatted("texture is NULL");
        ImGui::Columns(1);
        return;
    }
    PropertyRow("width", "%d", page->width);
    PropertyRow("height", "%d", page->height);
    PropertyRow("group", "%s", GroupName(*page));
    PropertyRow("index in group", "%d", IndexInGroup(*page, g_textures.index));
    PropertyRow("num mips", "%d", page->mipLevels);
    ImGui::Columns(1);
    Controls();
    Preview(*page);
}

}  // namespace

void DebugOverlay_TexturesWindow(OverlayWindow& window)
{
    bool& automatic = TextureLoadManager::Config().automatic;
    const bool wasAutomatic = automatic;
    automatic = false;
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    if (ImGui::Begin("Textures", &window.open)) Body();
    OverlayWindow_RecordCollapsed(window);
    ImGui::End();
    automatic = wasAutomatic;
}
