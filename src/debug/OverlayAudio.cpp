// The "Audio" window: an oscilloscope of the audio library's last mixed
// block, one line per channel, and a table of its sources coloured by
// state. Everything comes from the library's debug interface; the window
// switches the library's debug capture on the first time it shows the mix.
#include "audio/Audio.h"
#include "audio/lib/AudioDebug.h"
#include "debug/OverlayPlot.h"
#include "debug/OverlayWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct MixSignal {
    const float* samples = nullptr;
    int32_t frames = 0;
    int32_t channels = 0;
    double minimum = 0, maximum = 0;  // the widest swing seen; never reset
    int32_t channel = 0;              // the channel being plotted
};
MixSignal g_mix;
bool g_captureSwitchedOn = false;
std::vector<QZAL_DebugSourceInfo> g_sources;  // kept: no allocation per frame once grown

void AcquireSignal()
{
    QZAL_DebugSignal signal = {nullptr, 0, 0};
    if (AudioGuard("Audio_EngineAcquireDebugSignal") &&
        Audio_CheckResult(QZAL_EngineAcquireDebugSignal(&signal)) != 0)
        signal = {nullptr, 0, 0};
    g_mix.samples = signal.data;
    g_mix.frames = signal.data ? signal.frames : 0;
    g_mix.channels = signal.data ? signal.channels : 0;
}

void ReleaseSignal()
{
    if (AudioGuard("Audio_EngineReleaseDebugSignal")) Audio_CheckResult(QZAL_EngineReleaseDebugSignal());
}

ImVec2 MixPoint(void*, int32_t i)
{
    const float v = g_mix.samples[static_cast<size_t>(i) * static_cast<size_t>(g_mix.channels) +
                                  static_cast<size_t>(g_mix.channel)];
    g_mix.minimum = std::min(g_mix.minimum, static_cast<double>(v));
    g_mix.maximum = std::max(g_mix.maximum, static_cast<double>(v));
    return ImVec2(static_cast<float>(i), v);
}

void DrawMainMix()
{
    if (!OverlayPlot_Begin("##MainMix", ImVec2(-1, 200))) return;
    OverlayPlot_SetupAxes(nullptr, nullptr);
    OverlayPlot_SetupAxisLimits(OverlayPlotAxis_X, 0, g_mix.frames);
    OverlayPlot_SetupAxisLimits(OverlayPlotAxis_Y, g_mix.minimum, g_mix.maximum);
    if (!g_captureSwitchedOn) {
        Audio_CheckResult(QZAL_EngineSetDebugMode(true));
        g_captureSwitchedOn = true;
    }
    AcquireSignal();
    for (int32_t c = 0; c < g_mix.channels; ++c) {
        g_mix.channel = c;
        char label[16];
        snprintf(label, sizeof label, "ch%d", c);
        OverlayPlot_LineWith(label, MixPoint, nullptr, g_mix.frames);
    }
    ReleaseSignal();
    OverlayPlot_End();
}

// The records to list; none when audio is off or the query fails.
int32_t ReadSources()
{
    if (!AudioGuard("Audio_EngineGetDebugInfo")) return 0;
    int32_t n = 0;
    if (Audio_CheckResult(QZAL_EngineGetNumSources(&n)) != 0 || n <= 0) return 0;
    if (g_sources.size() < static_cast<size_t>(n)) g_sources.resize(static_cast<size_t>(n));
    return Audio_CheckResult(QZAL_EngineGetDebugInfo(g_sources.data())) == 0 ? n : 0;
}

// The row colour of a state; transparent (and no row) for the initial state
// and unknown ones.
ImVec4 StateColour(int32_t state)
{
    switch (state) {
    case 1: return ImVec4(1, 0, 1, 1);
    case 2: return ImVec4(1, 1, 1, 1);
    case 3: return ImVec4(1, 1, 0, 1);
    case 4: return ImVec4(0, 1, 1, 1);
    case 5: return ImVec4(1, 0, 0, 1);
    default: return ImVec4(0, 0, 0, 0);
    }
}

void SourceRow(const QZAL_DebugSourceInfo& s)
{
    const ImVec4 colour = StateColour(s.state);
    if (colour.w == 0) return;
    ImGui::TableNextRow();
    const auto cell = [&](const char* format, auto value) {
        ImGui::TableNextColumn();
        ImGui::TextColored(colour, format, value);
    };
    cell("%d", s.source);
    cell("%d", s.buffer);
    cell("%d", s.master);
    cell("%d", s.queued);
    cell("%d", s.gain);
    cell("%-10s", s.name ? s.name : "none");
    cell("%08x", s.offset);
    ImGui::TableNextColumn();
}

void DrawSources()
{
    if (!ImGui::BeginTable("Sources", 8)) return;
    const struct {
        const char* label;
        float width;
    } columns[] = {{"source", 45}, {"buffer", 45}, {"syncSource", 70}, {"numQueued", 65},
                   {"gain", 40},   {"name", 100},  {"pos", 80}};
    for (const auto& c : columns) ImGui::TableSetupColumn(c.label, ImGuiTableColumnFlags_WidthFixed, c.width);
    ImGui::TableSetupColumn("");
    ImGui::TableHeadersRow();
    const int32_t n = ReadSources();
    for (int32_t i = 0; i < n; ++i) SourceRow(g_sources[static_cast<size_t>(i)]);
    ImGui::EndTable();
}

}  // namespace

void DebugOverlay_AudioWindow(OverlayWindow& window)
{
    ImGui::SetNextWindowPos(ImVec2(20, 40), ImGuiCond_Once);
    ImGui::SetNextWindowSize(ImVec2(520, 400), ImGuiCond_Once);
    if (ImGui::Begin("Audio", &window.open)) {
        ImGui::BeginChild("##Audio");
        if (ImGui::CollapsingHeader("Main Mix", ImGuiTreeNodeFlags_DefaultOpen)) DrawMainMix();
        DrawSources();
        ImGui::EndChild();
    }
    OverlayWindow_RecordCollapsed(window);
    ImGui::End();
}
