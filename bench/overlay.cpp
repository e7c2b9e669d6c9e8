// The debug overlay's costs: one frame of the widget library's demo window
// drawn through our renderer (the engine's vertex batch) beside the
// library's own OpenGL renderer on the same draw data, the allocations our
// renderer makes per frame once warm, and a timing span's push and pop.
// Run under SDL_VIDEODRIVER=offscreen.
#include "CountAllocations.h"
#include "GLBench.h"

#include "debug/OverlayBackend.h"
#include "debug/OverlayFont.h"
#include "world/FrameSpans.h"

#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

// The demo window with its widgets' headers, settled, as draw data.
ImDrawData* DemoDrawData()
{
    static ImDrawData* data = nullptr;
    if (data) return data;
    GLBench_OpenDevice(kWidth, kHeight);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    ImGuiImpl_CreateFontTexture();
    for (int i = 0; i < 4; ++i) {
        ImGui::NewFrame();
        ImGui::ShowDemoWindow();
        ImGui::SetWindowPos("Dear ImGui Demo", ImVec2(10, 10), ImGuiCond_Always);
        ImGui::SetWindowSize("Dear ImGui Demo", ImVec2(700, 560), ImGuiCond_Always);
        ImGui::Render();
    }
    data = ImGui::GetDrawData();
    return data;
}

// One frame's scene around the drawing, as the frame loop has it (the
// vertex batch recycles its buffers per scene).
template <class Draw>
void Frame(Draw draw)
{
    GR_D3D_BeginScene();
    draw();
    GR_D3D_EndScene();
    glFinish();
}

void BM_OverlayDemoFrameOurRenderer(benchmark::State& state)
{
    ImDrawData* data = DemoDrawData();
    for (int i = 0; i < 10; ++i) Frame([&] { ImGuiImpl_RenderDrawData(data); });  // warm
    const int64_t before = g_allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        Frame([&] { ImGuiImpl_RenderDrawData(data); });
        ++frames;
    }
    state.counters["allocs/frame"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
    state.counters["vertices"] = data->TotalVtxCount;
}
BENCHMARK(BM_OverlayDemoFrameOurRenderer)->Unit(benchmark::kMicrosecond);

void BM_OverlayDemoFrameLibraryRenderer(benchmark::State& state)
{
    ImDrawData* data = DemoDrawData();
    const ImTextureID ours = ImGui::GetIO().Fonts->TexID;
    ImGui_ImplOpenGL3_Init("#version 330 core");
    ImGui_ImplOpenGL3_NewFrame();
    const ImTextureID theirs = ImGui::GetIO().Fonts->TexID;
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
            if (cmd.TextureId == ours) cmd.TextureId = theirs;
    for (auto _ : state) Frame([&] { ImGui_ImplOpenGL3_RenderDrawData(data); });
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
            if (cmd.TextureId == theirs) cmd.TextureId = ours;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::GetIO().Fonts->SetTexID(ours);
}
BENCHMARK(BM_OverlayDemoFrameLibraryRenderer)->Unit(benchmark::kMicrosecond);

// One push and its pop; the table is begun again every thousand spans so
// the pushes keep being recorded.
void BM_OverlaySpanPushPop(benchmark::State& state)
{
    DebugOverlay_BeginFrame();
    int32_t spans = 0;
    for (auto _ : state) {
        DebugOverlay_PushTiming(0xFF0000FFu, "Update");
        DebugOverlay_PopTiming();
        if (++spans == 1000) {
            DebugOverlay_BeginFrame();
            spans = 0;
        }
    }
}
BENCHMARK(BM_OverlaySpanPushPop);

}  // namespace

BENCHMARK_MAIN();
