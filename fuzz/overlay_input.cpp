// Random keyboard, mouse, text and pad steps fed into the overlay's input
// back-end while the widget library runs frames with windows opening and
// closing.
#include "debug/OverlayInput.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace {

// Each input gets its own ImGui context, and its bytes are cut into fixed-size steps, one frame
// each. A step feeds keys, mouse and pad before NewFrame, so that frame sees them, then draws the
// windows. The demo window's open flag carries over between steps.
constexpr size_t kStepBytes = 12;

// Bytes 8-11: the pad's 24 keys as bits, bit 31 no pad at all.
void FeedPad(ImGuiIO& io, const uint8_t* bits)
{
    // The top byte is widened before its shift, since 0x80 << 24 would not fit a signed int.
    const uint32_t word = bits[0] | bits[1] << 8 | bits[2] << 16 | static_cast<uint32_t>(bits[3]) << 24;
    if (word & 0x80000000u) {
        OverlayInput_FeedPad(io, nullptr);
        return;
    }
    OverlayPad pad;
    for (int k = 0; k < kOverlayPadKeys; ++k) pad.down[k] = (word >> k) & 1;
    OverlayInput_FeedPad(io, &pad);
}

void RunStep(ImGuiIO& io, const uint8_t* step, bool* demoOpen)
{
    // A key stays held until a later step names it again with bit 0 of byte 1 clear.
    static bool down[256];
    down[step[0]] = (step[1] & 1) != 0;
    OverlayMouse mouse;
    mouse.x = static_cast<float>(step[2]) * 5.0f;
    mouse.y = static_cast<float>(step[3]) * 3.0f;
    mouse.left = step[4] & 1;
    mouse.right = step[4] & 2;
    mouse.middle = step[4] & 4;
    // Signed, so the wheel turns both ways: 0xFF is -1 and gives -120.
    mouse.wheelY = static_cast<int8_t>(step[5]) * 120;
    mouse.wheelX = static_cast<int8_t>(step[6]) * 120;
    OverlayInput_FeedKeys(io, down);
    OverlayInput_FeedMouse(io, mouse, static_cast<float>(step[7] % 4));
    FeedPad(io, step + 8);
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
    // Builds the font atlas, which NewFrame needs; the pixels go unused.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    OverlayInput_SetKeyMap(io);
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad | ImGuiConfigFlags_NavEnableKeyboard;
    bool demoOpen = true;
    // A partial last step is ignored: 30 bytes run two steps.
    for (size_t i = 0; i + kStepBytes <= size && i < 64 * kStepBytes; i += kStepBytes)
        RunStep(io, data + i, &demoOpen);
    ImGui::DestroyContext(ctx);
    return 0;
}
