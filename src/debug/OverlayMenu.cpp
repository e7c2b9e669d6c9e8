/*
 * Builds the menu bar afresh each frame and applies a click at once: a window item flips that
 * window's open flag, and a scale or alpha item writes straight into DebugOverlay_Flags. The tick
 * marks and the exported label lookups share one test, so both agree on which choice a value
 * belongs to.
 */
#include "debug/OverlayMenu.h"

#include "core/DebugOverlayFlags.h"
#include "debug/DebugOverlay.h"
#include "debug/OverlayWindow.h"
#include "startup/GameHeader.h"

#include <imgui.h>

#include <cstdio>

namespace {

struct Choice {
    const char* label;
    float value;
};
constexpr Choice kScales[] = {{"x0.5", 0.5f}, {"x1", 1.0f}, {"x2", 2.0f}, {"x3", 3.0f}, {"x4", 4.0f}};
constexpr Choice kAlphas[] = {{"0.5", 0.5f}, {"0.8", 0.8f}, {"1.0", 1.0f}};

// The lowest choice is ticked for every value up to it, the others only
// for their exact value.
template <size_t N>
bool Ticked(const Choice (&choices)[N], size_t i, float value)
{
    // With kScales, 0.25 ticks "x0.5", while 1.5 ticks nothing. Exact comparison works for the
    // other choices because ChoiceMenu stores the very constant it later compares with.
    return i == 0 ? value <= choices[i].value : value == choices[i].value;
}

template <size_t N>
const char* TickedLabel(const Choice (&choices)[N], float value)
{
    for (size_t i = 0; i < N; ++i)
        if (Ticked(choices, i, value)) return choices[i].label;
    return nullptr;
}

template <size_t N>
void ChoiceMenu(const char* name, const Choice (&choices)[N], float* value)
{
    if (!ImGui::BeginMenu(name)) return;
    for (size_t i = 0; i < N; ++i)
        if (ImGui::MenuItem(choices[i].label, nullptr, Ticked(choices, i, *value))) *value = choices[i].value;
    ImGui::EndMenu();
}

void DebugMenu(OverlayWindow* windows)
{
    if (!ImGui::BeginMenu("Debug")) return;
    for (OverlayWindow* w = windows; w; w = w->next)
        if (ImGui::MenuItem(w->name, nullptr, w->open)) w->open = !w->open;
    ImGui::EndMenu();
}

void SystemMenu()
{
    if (!ImGui::BeginMenu("System")) return;
    ChoiceMenu("Scale", kScales, &DebugOverlay_Flags.scale);
    ChoiceMenu("Alpha", kAlphas, &DebugOverlay_Flags.alpha);
    ImGui::EndMenu();
}

void Title()
{
    OverlayTitle title;
    DebugOverlay_Title(&title);
    // The title starts 400 pixels left of the bar's right edge, whatever its length.
    ImGui::SameLine(ImGui::GetWindowWidth() - 400.0f);
    ImGui::TextUnformatted(title.engine);
    if (title.game[0] == '\0') return;
    ImGui::SameLine();
    ImGui::TextUnformatted(title.game);
}

}  // namespace

void DebugOverlay_Title(OverlayTitle* out)
{
    snprintf(out->engine, sizeof out->engine, "Vantorix v%d.%d.%d.%d", 2024, 1400, 0, 833);
    out->game[0] = '\0';
    // A header version of 0 leaves the game part empty, which Title() takes as the sign to show
    // the engine text alone.
    if (g_GameHeader.version == 0) return;
    const int32_t* v = g_GameOptions.version;  // major, minor, build, revision
    snprintf(out->game, sizeof out->game, " - v%d.%d.%d.%d %s", v[0], v[1], v[3], v[2],
             g_GameHeader.projectName.c_str());
}

const char* OverlayMenu_TickedScale(float scale) { return TickedLabel(kScales, scale); }

const char* OverlayMenu_TickedAlpha(float alpha) { return TickedLabel(kAlphas, alpha); }

void OverlayMenu_Draw(OverlayWindow* windows)
{
    // When the bar is not shown, ImGui::EndMainMenuBar must not be called, hence the early return.
    if (!ImGui::BeginMainMenuBar()) return;
    DebugMenu(windows);
    if (ImGui::BeginMenu("Views")) {
        DbgViews_MenuItems();
        ImGui::EndMenu();
    }
    SystemMenu();
    Title();
    ImGui::EndMainMenuBar();
}
