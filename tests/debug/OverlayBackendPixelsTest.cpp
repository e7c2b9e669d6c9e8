// The overlay's renderer against the widget library's own OpenGL renderer:
// one frame of the library's demo window drawn by both onto a real device,
// pixel for pixel.
#include "debug/OverlayBackend.h"
#include "OwnWidgetContext.h"
#include "debug/OverlayFont.h"
#include "gfx/FrameStats.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "support/CaptureFd.h"
#include "support/GLReadBack.h"
#include "support/OffscreenDevice.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace overlay_backend_pixels_test {

namespace {

// Device, viewport and display size all use these two numbers, so a widget coordinate is also a
// pixel coordinate in the image read back.
constexpr int32_t kWidth = 640, kHeight = 480;

class OverlayPixels : public testing::Test {
protected:
    // One device serves every test in the suite, so what a test leaves in the engine's globals
    // reaches the next one. That is why each test ends by freeing its font texture and clearing
    // the pointer to it.
    static void SetUpTestSuite() { s_window = OffscreenDevice_Open(kWidth, kHeight, "overlay"); }
    static void TearDownTestSuite() { OffscreenDevice_Close(s_window); }

    // Gives both renderers the same opaque black start. The count of lit pixels relies on that
    // black too, since it takes any colour above zero as drawn.
    static PixelImage Cleared()
    {
        Graphics::SetViewport(0, 0, kWidth, kHeight);
        Graphics::Clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL);
        Graphics::Flush();
        return ReadTexturePixels(g_BackBufferTarget);
    }

    static inline void* s_window = nullptr;
};

// Pixels whose colour differs by more than a rounding step.
int32_t Differing(const PixelImage& a, const PixelImage& b, bool flipB)
{
    // Alpha is ignored, and a pixel counts once however many channels differ. Channel values 100
    // and 108 still match; 100 and 109 do not. The loops run over the size of `a`, so `b` must be
    // at least as large.
    int32_t count = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            const uint8_t* p = a.At(x, y);
            // With the flip, row 0 of `a` is compared with row 479 of a 480-row `b`.
            const uint8_t* q = b.At(x, flipB ? b.height - 1 - y : y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - q[c]) > 8) {
                    ++count;
                    break;
                }
        }
    return count;
}

// The returned data belongs to the current widget context and stays valid only until the next
// NewFrame or the end of that context. Both renderers therefore draw this one result, with no new
// frame between them.
ImDrawData* DemoFrame()
{
    for (int i = 0; i < 4; ++i) {  // windows settle their sizes over the first frames
        ImGui::NewFrame();
        ImGui::ShowDemoWindow();
        // The demo places itself; moved into view for the next frame.
        ImGui::SetWindowPos("Dear ImGui Demo", ImVec2(10, 10), ImGuiCond_Always);
        ImGui::SetWindowSize("Dear ImGui Demo", ImVec2(600, 440), ImGuiCond_Always);
        ImGui::Render();
    }
    return ImGui::GetDrawData();
}

TEST_F(OverlayPixels, DemoWindowMatchesTheLibrarysOwnRenderer)
{
    ASSERT_TRUE(GR_HasDevice());
    // Held in an optional so that the test can end the context itself, after the textures are
    // gone.
    std::optional<OwnWidgetContext> context(std::in_place);
    ImGuiIO& io = ImGui::GetIO();
    // Without a settings file, no window layout saved by an earlier run can change the picture.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    ImGuiImpl_CreateFontTexture();
    // Kept because the library's renderer later puts its own texture into TexID; this copy is then
    // what finds our commands and frees our texture.
    const ImTextureID ours = io.Fonts->TexID;
    ImDrawData* data = DemoFrame();

    Start_Frame();
    Cleared();
    // A copy of the running counters, so that the checks below see only what this one draw added.
    const GfxFrameStats before = g_GfxFrameStats;
    ImGuiImpl_RenderDrawData(data);
    Graphics::Flush();
    const PixelImage mine = ReadTexturePixels(g_BackBufferTarget);
    // One batch per command: each has its own scissor.
    int32_t commands = 0;
    // Empty commands and callbacks draw no triangles, so they add nothing to the expected number
    // of batches.
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) commands += cmd.ElemCount > 0 && !cmd.UserCallback;
    EXPECT_EQ(commands, g_GfxFrameStats.vertexBatches - before.vertexBatches);
    EXPECT_GT(g_GfxFrameStats.textureSwaps, before.textureSwaps);  // the font texture bound
    EXPECT_TRUE(g_Transforms.world.m[0][0] == 1 && g_Transforms.world.m[3][0] == 0 && g_Transforms.world.m[3][1] == 0);

    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    ImGui_ImplOpenGL3_NewFrame();  // its own font texture
    // The recorded commands still carry our texture pointer, which the library's renderer would
    // take for an OpenGL texture name. They are switched to its own font texture before it draws.
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
            if (cmd.TextureId == ours) cmd.TextureId = io.Fonts->TexID;
    Cleared();
    ImGui_ImplOpenGL3_RenderDrawData(data);
    const PixelImage theirs = ReadTexturePixels(g_BackBufferTarget);
    ImGui_ImplOpenGL3_Shutdown();
    GR_D3D_EndScene();
    Graphics::FreeTexture(static_cast<NativeTexture*>(ours));
    OverlayRenderer().fontTexture = nullptr;
    context.reset();

    // The library's renderer draws y up into our top-down target.
    const int32_t differing = Differing(mine, theirs, true);
    // Half a percent of the picture may differ: 307200 / 200 = 1536 pixels.
    EXPECT_LE(differing, kWidth * kHeight / 200) << "of " << kWidth * kHeight;
    // The window is there at all: most of its pixels are not black.
    int32_t lit = 0;
    for (int32_t y = 20; y < 440; y += 10)
        for (int32_t x = 20; x < 600; x += 10) lit += mine.At(x, y)[0] + mine.At(x, y)[1] + mine.At(x, y)[2] > 0;
    // The grid has 58 columns (20 to 590) and 42 rows (20 to 430), all inside the window placed at
    // 10,10 with size 600x440. More than 1218 of its 2436 points must be lit.
    EXPECT_GT(lit, 58 * 42 / 2);
}

TEST_F(OverlayPixels, AfterwardsTheEnginesMatricesAndStatesAreAsBeforeEvenPastAResetCommand)
{
    std::optional<OwnWidgetContext> context(std::in_place);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    ImGuiImpl_CreateFontTexture();
    ImGui::NewFrame();
    ImGui::Begin("reset");
    ImGui::Text("before");
    // This value is a marker that a renderer compares against, not a function it may call. It also
    // splits the draw list, so "before" and "after" are drawn by separate commands with the reset
    // between them.
    ImGui::GetWindowDrawList()->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    ImGui::Text("after");
    ImGui::End();
    ImGui::Render();

    Start_Frame();
    // The 7 in the view matrix and the cull mode 2 are set just before the overlay draws, so
    // finding them afterwards shows that they were put back.
    Matrix view = Matrix_Identity();
    view.m[3][0] = 7.0f;
    Graphics::SetMatrix(MATRIX_VIEW, view);
    g_RenderStateManager.SetRenderState(RS_CULLMODE, 2);
    ImGuiImpl_RenderDrawData(ImGui::GetDrawData());
    EXPECT_EQ(7.0f, g_Transforms.view.m[3][0]);
    EXPECT_EQ(1.0f, g_Transforms.world.m[0][0]);
    EXPECT_EQ(0.0f, g_Transforms.world.m[3][0]);
    EXPECT_EQ(2u, g_RenderStateManager.GetRenderState(RS_CULLMODE));
    // The scissor covers the whole target again, not the clip rectangle of the last command.
    EXPECT_EQ(0, g_Scissor.x);
    EXPECT_EQ(kWidth, g_Scissor.width);
    EXPECT_EQ(kHeight, g_Scissor.height);
    GR_D3D_EndScene();
    Graphics::FreeTexture(OverlayRenderer().fontTexture);
    OverlayRenderer().fontTexture = nullptr;
    context.reset();
}

// Reads raw bytes, whitespace included. A file that cannot be opened gives an empty vector, not an
// error.
std::vector<uint8_t> FontFile(const char* name)
{
    std::ifstream in(std::string("/usr/share/fonts/truetype/dejavu/") + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(OverlayPixels, FontRequestsMergeNewestFirstAndTheReplacedTexturesGo)
{
    std::optional<OwnWidgetContext> context(std::in_place);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImGuiImpl_CreateFontTexture();
    NativeTexture* first = OverlayRenderer().fontTexture;
    ASSERT_NE(nullptr, first);
    const std::vector<uint8_t> sans = FontFile("DejaVuSans.ttf"), serif = FontFile("DejaVuSerif.ttf");
    ASSERT_FALSE(sans.empty());
    DebugOverlay_QueueFontRequest({sans, 16, 5});                                // Cyrillic
    DebugOverlay_QueueFontRequest({sans, 0, -1});                                // no size: dropped
    DebugOverlay_QueueFontRequest({std::vector<uint8_t>(serif.begin(), serif.begin() + 64), 13, -1});  // cut short
    DebugOverlay_QueueFontRequest({serif, 14, 0});                               // Greek
    // Capturing starts after the queueing, so the messages checked below come from applying the
    // requests.
    CaptureFd out;
    DebugOverlay_ApplyFontRequests();
    const std::string said = out.Finish();
    // Refused requests leave the queue as well: four went in and two reach the atlas, yet none is
    // pending.
    EXPECT_EQ(0, DebugOverlay_PendingFontRequests());
    EXPECT_NE(std::string::npos, said.find("pixel size 0")) << said;
    EXPECT_NE(std::string::npos, said.find("not a font")) << said;
    // The default font, then the newest request, then the oldest.
    ASSERT_EQ(3, atlas.ConfigData.Size);
    EXPECT_EQ(14.0f, atlas.ConfigData[1].SizePixels);
    EXPECT_EQ(16.0f, atlas.ConfigData[2].SizePixels);
    ImFont* font = atlas.Fonts[0];
    // The lookup without fallback returns null for a missing glyph; the ordinary one would return
    // the fallback glyph and hide the failure. Finding both letters in one font shows that the
    // requests were merged into it.
    EXPECT_NE(nullptr, font->FindGlyphNoFallback(0x3B1));  // Greek alpha, from the serif
    EXPECT_NE(nullptr, font->FindGlyphNoFallback(0x416));  // Cyrillic zhe, from the sans
    NativeTexture* remade = OverlayRenderer().fontTexture;
    EXPECT_NE(nullptr, remade);
    EXPECT_EQ(static_cast<ImTextureID>(remade), atlas.TexID);
    // Both textures the requests replaced are freed once the frame is drawn.
    int32_t before = 0, after = 0;
    // Counting the engine's texture list before and after makes the check independent of how many
    // other textures are alive.
    for (NativeTexture* t = g_TextureList; t; t = t->next) ++before;
    OverlayFont_FreeReplaced();
    for (NativeTexture* t = g_TextureList; t; t = t->next) ++after;
    EXPECT_EQ(before - 2, after);
    Graphics::FreeTexture(remade);
    OverlayRenderer().fontTexture = nullptr;
    context.reset();
}

}  // namespace

}  // namespace overlay_backend_pixels_test
