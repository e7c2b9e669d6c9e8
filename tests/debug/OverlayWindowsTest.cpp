// The overlay's memory, audio, texture, texture-group and flexpanel windows,
// drawn in a widget frame and read back from the draw lists.
#include "OverlayFrame.h"

#include "audio/Audio.h"
#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioDebug.h"
#include "core/VariableNames.h"
#include "debug/OverlayPlot.h"
#include "flex/FlexPanelNodes.h"
#include "gfx/RenderState.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureTable.h"
#include "startup/Options.h"
#include "support/CaptureFd.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdlib>

namespace overlay_windows_test {

namespace {

using OverlayWindows = OverlayFrameTest;

TEST_F(OverlayWindows, MemoryHistoriesKeepTheLatest999Values)
{
    OverlayWindow memory = Window("Memory", 0x200, DebugOverlay_MemoryWindow);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1600);
    for (int i = 0; i < 1005; ++i)
        Frame([&] {
            ImGui::SetWindowSize("Memory", ImVec2(600, 1500));
            DebugOverlay_MemoryWindow(memory);
        });
    for (const char* graph : {"Memory Graph", "GC graph"}) {
        const OverlayPlotShown* plot = OverlayPlot_FindShown(graph);
        ASSERT_NE(plot, nullptr) << graph;
        EXPECT_EQ(plot->lines, 2) << graph;
        EXPECT_EQ(plot->points, 2 * 999) << graph;
        // 1004 earlier draws: the x axis runs from 4 to 1004.
        EXPECT_EQ(plot->xMin, 4) << graph;
        EXPECT_EQ(plot->xMax, 1004) << graph;
    }
    EXPECT_TRUE(Shows("Allocated memory"));
    EXPECT_TRUE(Shows("Generation 4"));
    EXPECT_TRUE(Shows("GC Enabled"));
}

class OverlayAudio : public OverlayWindows {
protected:
    void Draw()
    {
        Frame([&] {
            ImGui::SetWindowSize("Audio", ImVec2(700, 600));
            DebugOverlay_AudioWindow(audio);
        });
    }
    // Each source row ends in its play position, eight hexadecimal digits.
    int Rows() const
    {
        int rows = 0;
        for (const std::string& t : texts)
            rows += t.size() == 8 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
        return rows;
    }
    OverlayWindow audio = Window("Audio", 0x10, DebugOverlay_AudioWindow);
};

TEST_F(OverlayAudio, WithoutAudioTheWindowIsEmptyAndSilent)
{
    g_ProgramOptions.audioOff = true;
    CaptureFd out;
    for (int i = 0; i < 3; ++i) Draw();
    EXPECT_EQ(out.Finish(), "");
    g_ProgramOptions.audioOff = false;
    const OverlayPlotShown* mix = OverlayPlot_FindShown("##MainMix");
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->lines, 0);
    EXPECT_TRUE(Shows("source"));
    EXPECT_EQ(Rows(), 0);
}

TEST_F(OverlayAudio, EachSourceTheLibraryListsIsARowInItsStateColour)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Audio_Init();
    ASSERT_EQ(Audio_State(), Initialised);
    static float tone[4800];
    for (int i = 0; i < 4800; ++i) tone[i] = static_cast<float>(i % 50) / 50.0f;
    int32_t buffer = 0, sources[3] = {};
    qzalGenBuffers(1, &buffer);
    qzalBufferData(buffer, AL_FORMAT_MONO_FLOAT32, tone, sizeof tone, 48000);
    qzalBufferName(buffer, "tone");
    qzalGenSources(3, sources);
    for (int32_t s : sources) qzalSourcei(s, AL_BUFFER, static_cast<uint32_t>(buffer));
    qzalSourcei(sources[0], AL_LOOPING, 1);
    {
        // The mixer thread takes play and pause requests up at its next
        // block. The test takes them up itself, as a block does, under the
        // context's lock: the thread then changes no state and moves no
        // position until the rows have been read.
        ContextLock hold;
        qzalSourcePlay(sources[0]);  // playing: white
        qzalSourcePlay(sources[1]);
        qzalSourcePause(sources[1]);  // paused: yellow
        // sources[2] stays in its initial state: no row.
        for (int32_t s : {sources[0], sources[1]}) QZOpenAL_BufferNewData(ALsource_Find(hold.context(), s));
        for (int i = 0; i < 3; ++i) Draw();
        // One row per record the library gives that is not in its initial
        // state, in its state's colour, showing its position.
        int32_t n = 0;
        ASSERT_EQ(QZAL_EngineGetNumSources(&n), 0);
        std::vector<QZAL_DebugSourceInfo> records(static_cast<size_t>(n));
        ASSERT_EQ(QZAL_EngineGetDebugInfo(records.data()), 0);
        const ImU32 colours[6] = {0, IM_COL32(255, 0, 255, 255), IM_COL32(255, 255, 255, 255),
                                  IM_COL32(255, 255, 0, 255), IM_COL32(0, 255, 255, 255), IM_COL32(255, 0, 0, 255)};
        std::vector<int32_t> listed;
        for (const QZAL_DebugSourceInfo& r : records) {
            if (r.state < 1 || r.state > 5) continue;
            listed.push_back(r.state);
            EXPECT_FALSE(OfColour(colours[r.state]).empty()) << "state " << r.state;
            char position[16];
            snprintf(position, sizeof position, "%08x", r.offset);
            EXPECT_TRUE(Shows(position)) << position;
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<int32_t>{2, 3}));  // the one never played is not listed
        EXPECT_EQ(Rows(), static_cast<int>(listed.size()));
    }
    EXPECT_TRUE(Shows("tone"));
    qzalDeleteSources(3, sources);
    qzalDeleteBuffers(1, &buffer);
    Audio_Quit();
}

class OverlayTextures : public OverlayWindows {
protected:
    void SetUp() override
    {
        OverlayWindows::SetUp();
        id = GR_Texture_AllocSlot();
        TexturePage* page = GR_Texture_Entry(id);
        page->inUse = 1;
        page->native = kNative;
        page->width = 1024;
        page->height = 256;
    }
    void TearDown() override
    {
        TexturePage* page = GR_Texture_Entry(id);
        page->native = nullptr;
        page->inUse = 0;
        GR_Texture_ReleaseSlot(id);
        OverlayWindows::TearDown();
    }
    void Draw() { Frame([&] { DebugOverlay_TexturesWindow(textures); }); }
    // The quads drawn with the texture.
    std::vector<ImDrawVert> ImageVertices() const
    {
        std::vector<ImDrawVert> out;
        for (int l = 0; l < ImGui::GetDrawData()->CmdListsCount; ++l) {
            const ImDrawList* list = ImGui::GetDrawData()->CmdLists[l];
            for (const ImDrawCmd& cmd : list->CmdBuffer)
                if (cmd.TextureId == kNative)
                    for (unsigned k = 0; k < cmd.ElemCount; ++k)
                        out.push_back(list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + k]]);
        }
        return out;
    }

    static inline NativeTexture* const kNative = reinterpret_cast<NativeTexture*>(static_cast<intptr_t>(0x2000));
    int32_t id = -1;
    OverlayWindow textures = Window("Texture", 0x400, DebugOverlay_TexturesWindow);
};

TEST_F(OverlayTextures, AContentWidthOf700GivesA512PreviewOverItsCheckerboard)
{
    ASSERT_EQ(id, 0);
    Draw();
    const float padding = ImGui::GetStyle().WindowPadding.x;
    ImGui::SetWindowSize("Textures", ImVec2(700 + 2 * padding, 650));
    Draw();
    Draw();
    const std::vector<ImDrawVert> image = ImageVertices();
    ASSERT_EQ(image.size(), 6u);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const ImDrawVert& v : image) {
        x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x);
        y0 = std::min(y0, v.pos.y), y1 = std::max(y1, v.pos.y);
    }
    EXPECT_FLOAT_EQ(x1 - x0, 512);
    EXPECT_FLOAT_EQ(y1 - y0, 128);
    // Four rows of sixteen 32-pixel squares, light first, alternating.
    EXPECT_EQ(OfColour(IM_COL32(127, 127, 127, 255)).size(), 32 * 6u);
    EXPECT_EQ(OfColour(IM_COL32(31, 31, 31, 255)).size(), 32 * 6u);
    EXPECT_TRUE(Shows("1024"));
    EXPECT_TRUE(Shows("<unknown>"));

    GR_Texture_Entry(id)->inUse = 0;
    Draw();
    EXPECT_TRUE(Shows("texture is NULL"));
    EXPECT_TRUE(ImageVertices().empty());
    GR_Texture_Entry(id)->inUse = 1;
}

TEST_F(OverlayTextures, ThePreviewDrawsWithPointFilteringAndPutsTheStatesBack)
{
    Draw();
    Draw();
    g_RenderStateManager.SetSamplerState(0, SS_MAGFILTER, 1);
    g_RenderStateManager.SetSamplerState(0, SS_MINFILTER, 1);
    const uint32_t blend = g_RenderStateManager.GetRenderState(RS_DESTBLEND);
    // The window's callbacks run in list order, as the renderer runs them;
    // the image is drawn between the filter's change and its restoring.
    std::vector<uint32_t> filterAtImage;
    int callbacks = 0;
    for (int l = 0; l < ImGui::GetDrawData()->CmdListsCount; ++l) {
        const ImDrawList* list = ImGui::GetDrawData()->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                cmd.UserCallback(list, &cmd);
                ++callbacks;
            } else if (cmd.TextureId == kNative) {
                filterAtImage.push_back(g_RenderStateManager.GetSamplerState(0, SS_MAGFILTER));
                filterAtImage.push_back(g_RenderStateManager.GetSamplerState(0, SS_MINFILTER));
            }
        }
    }
    EXPECT_EQ(callbacks, 4);
    EXPECT_EQ(filterAtImage, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, SS_MAGFILTER), 1u);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, SS_MINFILTER), 1u);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_DESTBLEND), blend);
}

TEST_F(OverlayWindows, TextureGroupsOfTheEngineAreNotListed)
{
    for (const char* name : {"Default", "__QZ__fonts", "__qz__Sounds", "Level1", "_QZ_near"}) {
        int32_t index = -1;
        GR_TextureGroup_Add(&index)->name = name;
    }
    OverlayWindow groups = Window("Texture Groups", 0x80, DebugOverlay_TextureGroupsWindow);
    for (int i = 0; i < 3; ++i)
        Frame([&] {
            ImGui::SetWindowSize("TextureGroup", ImVec2(600, 400));
            DebugOverlay_TextureGroupsWindow(groups);
        });
    EXPECT_TRUE(Shows("Default"));
    EXPECT_TRUE(Shows("Level1"));
    EXPECT_TRUE(Shows("_QZ_near"));
    EXPECT_FALSE(Shows("fonts"));
    EXPECT_FALSE(Shows("Sounds"));
    GR_TextureGroup_Clear();
}

class OverlayFlexPanel : public OverlayWindows {
protected:
    void SetUp() override
    {
        OverlayWindows::SetUp();
        // A game's variables exist: raised errors are thrown.
        VARI_InitTables(0, 0);
    }
    void TearDown() override
    {
        VARI_FreeTables();
        OverlayWindows::TearDown();
    }
    void Draw(const std::function<void(ImGuiIO&)>& input = nullptr)
    {
        ImGuiIO& io = ImGui::GetIO();
        if (input) input(io);
        Frame([&] {
            ImGui::SetWindowPos("FlexPanel", ImVec2(0, 0));
            ImGui::SetWindowSize("FlexPanel", ImVec2(800, 600));
            DebugOverlay_FlexPanelWindow(flex);
        });
        io.MouseDown[0] = false;
        io.KeyCtrl = false;
        for (bool& down : io.KeysDown) down = false;
    }
    // Replaces the editor's text as a user would: click, select all, type.
    void Type(const char* text)
    {
        Draw();
        Draw([](ImGuiIO& io) { io.MousePos = ImVec2(60, 60); io.MouseDown[0] = true; });
        Draw([](ImGuiIO& io) { io.KeyCtrl = true; io.KeysDown['A'] = true; });
        Draw([&](ImGuiIO& io) { io.AddInputCharactersUTF8(text); });
        Draw();
    }
    // Filled rectangles by palette entry.
    std::vector<size_t> PaletteCounts() const
    {
        const ImU32 palette[14] = {
            IM_COL32(128, 128, 128, 255), IM_COL32(128, 0, 0, 255),   IM_COL32(0, 128, 0, 255),
            IM_COL32(0, 0, 128, 255),     IM_COL32(128, 128, 0, 255), IM_COL32(0, 128, 128, 255),
            IM_COL32(128, 0, 128, 255),   IM_COL32(192, 192, 192, 255), IM_COL32(192, 0, 0, 255),
            IM_COL32(0, 192, 0, 255),     IM_COL32(0, 0, 192, 255),   IM_COL32(192, 192, 0, 255),
            IM_COL32(0, 192, 192, 255),   IM_COL32(192, 0, 192, 255)};
        std::vector<size_t> counts;
        for (ImU32 c : palette) counts.push_back(OfColour(c).size() / 6);
        return counts;
    }
    static std::string JsonError(const char* text)
    {
        json_tokener_error error = json_tokener_success;
        json_object* parsed = json_tokener_parse_verbose(text, &error);
        json_object_put(parsed);
        return json_tokener_error_desc(error);
    }
    OverlayWindow flex = Window("FlexPanel", 0x1000, DebugOverlay_FlexPanelWindow);
};

// A chain of `levels` nodes, each padded by one point.
std::string DeepTree(int32_t levels)
{
    std::string text;
    for (int32_t d = 1; d < levels; ++d) text += "{\"padding\": 1, \"nodes\": [";
    text += "{}";
    for (int32_t d = 1; d < levels; ++d) text += "]}";
    return text;
}

TEST_F(OverlayFlexPanel, TheSampleIsLaidOutAndErrorsBecomeTheStatus)
{
    Draw();
    EXPECT_TRUE(Shows("ok"));
    // Ten nodes, a parent before its children, one palette colour each.
    const std::vector<size_t> sample = PaletteCounts();
    EXPECT_EQ(sample, (std::vector<size_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));

    // Not JSON: json-c's words, and the tree stays.
    Type("{\"width\": [1, ");
    EXPECT_TRUE(Shows(JsonError("{\"width\": [1, "))) << JsonError("{\"width\": [1, ");
    EXPECT_FALSE(Shows("ok"));
    EXPECT_EQ(PaletteCounts(), sample);

    // What the node builder raises is the status too, not an error of the draw.
    Type("{\"nodes\": 5}");
    EXPECT_TRUE(Shows("'nodes' property in flexpanel data must be an array"));

    Type("{\"width\": 40, \"nodes\": [{\"height\": 10}]}");
    EXPECT_TRUE(Shows("ok"));
    const std::vector<size_t> two = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(PaletteCounts(), two);

    // The game's end frees every flex node: the tree is made again.
    FlexPanel_FreeAll();
    Draw();
    Draw();
    EXPECT_TRUE(Shows("ok"));
    EXPECT_EQ(PaletteCounts(), two);

    // The deepest chain the parser takes is laid out and drawn; a chain at
    // the flex depth limit is past the parser's nesting limit and leaves its
    // words as the status, the tree drawn before staying. (One test: the
    // struct reader's key table outlives a fixture's variable names.)
    int32_t deepest = 1;
    while (JsonError(DeepTree(deepest + 1).c_str()) == JsonError("{}")) ++deepest;
    ASSERT_LT(deepest, kFlexMaxTreeDepth);
    Type(DeepTree(deepest).c_str());
    EXPECT_TRUE(Shows("ok"));
    const std::vector<size_t> counts = PaletteCounts();
    size_t drawn = 0;
    for (size_t c : counts) drawn += c;
    EXPECT_EQ(static_cast<size_t>(deepest), drawn);
    const std::string limit = DeepTree(kFlexMaxTreeDepth);
    Type(limit.c_str());
    EXPECT_TRUE(Shows(JsonError(limit.c_str()))) << JsonError(limit.c_str());
    EXPECT_EQ(counts, PaletteCounts());
    FlexPanel_FreeAll();
}

}  // namespace

}  // namespace overlay_windows_test
