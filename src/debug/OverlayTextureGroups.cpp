// The "Texture Groups" window: the texture-group manager's automatic and
// asynchronous loading switches, and a table of the groups with their load
// status, a prefetch flag each and a button that loads or unloads the group.
// The engine's own groups (names beginning "__QZ__") are not listed.
#include "debug/OverlayWindow.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoadManager.h"

#include <imgui.h>

#include <strings.h>
#include <vector>

namespace {

// One prefetch flag per group; flags of groups added later start set.
std::vector<uint8_t> g_prefetch;

const char* StatusText(int32_t status)
{
    switch (status) {
    case 0: return "Unloaded";
    case 1: return "Loading";
    case 2: return "Loaded";
    case 3: return "Fetched";
    default: return "Unknown";
    }
}

void GroupRow(int32_t index, const TextureGroup& group)
{
    TextureLoadManager::Settings& settings = TextureLoadManager::Config();
    ImGui::PushID(index);
    const int32_t status = GR_TextureGroup_GetStatus(index);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("%s", group.name.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(StatusText(status));
    ImGui::TableNextColumn();
    bool prefetch = g_prefetch[static_cast<size_t>(index)] != 0;
    if (ImGui::Checkbox("prefetch", &prefetch)) g_prefetch[static_cast<size_t>(index)] = prefetch ? 1 : 0;
    ImGui::TableNextColumn();
    if (status == 0 && ImGui::Button("Load")) TextureLoadManager::LoadGroup(index, prefetch, settings.asynchronous);
    if ((status == 2 || status == 3) && ImGui::Button("Unload")) TextureLoadManager::UnloadGroup(index);
    ImGui::PopID();
}

void GroupTable()
{
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                  ImGuiTableFlags_Hideable | ImGuiTableFlags_BordersOuterH |
                                  ImGuiTableFlags_BordersV | ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable("Texture Groups", 4, flags)) return;
    ImGui::TableSetupColumn("Name  ");
    ImGui::TableSetupColumn("Status");
    ImGui::TableSetupColumn("");
    ImGui::TableSetupColumn("");
    ImGui::TableHeadersRow();
    const int32_t count = GR_TextureGroup_Count();
    if (static_cast<int32_t>(g_prefetch.size()) != count) g_prefetch.resize(static_cast<size_t>(count), 1);
    for (int32_t i = 0; i < count; ++i) {
        const TextureGroup* group = GR_TextureGroup_Get(i);
        if (!group || !group->inUse || strncasecmp(group->name.c_str(), "__QZ__", 6) == 0) continue;
        GroupRow(i, *group);
    }
    ImGui::EndTable();
}

}  // namespace

void DebugOverlay_TextureGroupsWindow(OverlayWindow& window)
{
    TextureLoadManager::Settings& settings = TextureLoadManager::Config();
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    if (ImGui::Begin("TextureGroup", &window.open)) {
        ImGui::Checkbox("Autoload textures", &settings.automatic);
        ImGui::Checkbox("Async textures", &settings.asynchronous);
        ImGui::Text("Default Sprite : %d", settings.loadingSprite);
        GroupTable();
    }
    OverlayWindow_RecordCollapsed(window);
    ImGui::End();
}
