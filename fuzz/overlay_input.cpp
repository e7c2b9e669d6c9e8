// Random keyboard and mouse steps fed into the overlay's input back-end while
// the widget library runs frames with windows opening and closing.
#include "debug/OverlayInput.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t kStepBytes = 8;

void RunStep(ImGuiIO& io, const uint8_t* step, bool* demoOpen)
{
    static bool down[256];
    down[step[0]] = (step[1] & 1) != 0;
    OverlayMouse mouse;
    mouse.x = static_cast<float>(step[2]) * 5.0f;
    mouse.y = static_cast<float>(step[3]) * 3.0f;
    mouse.left = step[4] & 1;
    mouse.right = step[4] & 2;
    mouse.middle = step[4] & 4;
    mouse.wheelY = static_cast<int8_t>(step[5]) * 120;
    mouse.wheelX = static_cast<int8_t>(step[6]) * 120;
    OverlayInput_FeedKeys(io, down);
    OverlayInput_FeedMouse(io, mouse, static_cast<float>(step[7] % 4));
    if (step[7] & 0x80)
        io.AddInputCharacter(0x20u + step[0]);
    if (step[7] & 0x40)
        *demoOpen = !*demoOpen;
    ImGui::NewFrame();
    if (*demoOpen)
        ImGui::ShowDemoWindow(demoOpen);
    ImGui::Begin("Overlay");
    ImGui::Text("step %d", step[0]);
    ImGui::End();
    ImGui::Render();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    OverlayInput_SetKeyMap(io);
    bool demoOpen = true;
    for (size_t i = 0; i + kStepBytes <= size && i < 64 * kStepBytes; i += kStepBytes)
        RunStep(io, data + i, &demoOpen);
    ImGui::DestroyContext(ctx);
    return 0;
}
