// The "Memory" window: memory in use and held free by the pools with a
// rolling graph, and the collector's figures of its last collection, its
// objects per generation, a rolling graph of objects touched and collected,
// and buttons that force a collection and switch the collector. The
// histories advance only in frames in which the window is drawn.
#include "core/GarbageCollector.h"
#include "core/MemoryUsage.h"
#include "debug/OverlayPlot.h"
#include "debug/OverlayWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// A history keeps at most kHistoryCapacity - 1 values, dropping the oldest.
constexpr int32_t kHistoryCapacity = 1000;
constexpr double kMegabyte = 1048576.0;

template <class T>
struct History {
    std::vector<T> values;
    History() { values.reserve(kHistoryCapacity); }
    bool Full() const { return static_cast<int32_t>(values.size()) >= kHistoryCapacity - 1; }
    void DropOldest() { values.erase(values.begin()); }
};

struct MemoryWindow {
    History<double> allocated, free;
    History<int32_t> touched, collected;
    int32_t frames = 0;  // draws so far
};
MemoryWindow g_memory;

template <class T>
void Append(History<T>& a, History<T>& b, T va, T vb)
{
    if (a.Full()) {
        a.DropOldest();
        b.DropOldest();
    }
    a.values.push_back(va);
    b.values.push_back(vb);
}

// The first x of the histories' graphs.
int32_t GraphStart() { return std::max(g_memory.frames - kHistoryCapacity, 0); }

template <class T>
ImVec2 HistoryPoint(void* data, int32_t i)
{
    const auto& values = *static_cast<const std::vector<T>*>(data);
    return ImVec2(static_cast<float>(GraphStart() + i), static_cast<float>(values[static_cast<size_t>(i)]));
}

template <class T>
void Graph(const char* id, const char* yLabel, const char* names[2], std::vector<T>* lines[2])
{
    if (!OverlayPlot_Begin(id, ImVec2(-1, 200))) return;
    OverlayPlot_SetupAxes("frames", yLabel);
    OverlayPlot_SetupAxisLimits(OverlayPlotAxis_X, GraphStart(), GraphStart() + kHistoryCapacity);
    for (int k = 0; k < 2; ++k)
        OverlayPlot_LineWith(names[k], HistoryPoint<T>, lines[k], static_cast<int32_t>(lines[k]->size()));
    OverlayPlot_End();
}

// One label | value row of two columns.
void Row(const char* label, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Row(const char* label, const char* format, ...)
{
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
    va_list args;
    va_start(args, format);
    ImGui::TextV(format, args);
    va_end(args);
    ImGui::NextColumn();
}

void MemorySection(int64_t used, int64_t held)
{
    ImGui::Columns(2);
    Row("Allocated memory", "%lld (0x%08llx) bytes %.2fMB", static_cast<long long>(used),
        static_cast<unsigned long long>(used), static_cast<double>(used) / kMegabyte);
    Row("Free memory", "%lld (0x%08llx) bytes %.2fMB", static_cast<long long>(held),
        static_cast<unsigned long long>(held), static_cast<double>(held) / kMegabyte);
    ImGui::Columns(1);
    const char* names[2] = {"alloc", "free"};
    std::vector<double>* lines[2] = {&g_memory.allocated.values, &g_memory.free.values};
    Graph("Memory Graph", "MB", names, lines);
}

void CollectorSection(const GCStats& stats)
{
    if (ImGui::Button("Force Collection")) GC_RequestCollection();
    ImGui::SameLine();
    if (ImGui::Button("Toggle GC")) GC_Enable(!GC_IsEnabled());
    ImGui::Columns(2);
    Row("GC Enabled", "%s", GC_IsEnabled() ? "true" : "false");
    Row("Objects Touched", "%d", stats.objectsTouched);
    Row("Objects Collected", "%d", stats.objectsCollected);
    Row("Traversal Time", "%lld", static_cast<long long>(stats.traversalTime));
    Row("Collection Time", "%lld", static_cast<long long>(stats.collectionTime));
    Row("GC Frame", "%lld", static_cast<long long>(stats.gcFrame));
    Row("Generation Collected", "%d", stats.generationCollected);
    for (int32_t g = 0; g < kGCGenerationCount; ++g) {
        char label[32];
        snprintf(label, sizeof label, "Generation %d", g);
        Row(label, "%d", stats.objectsInGeneration[g]);
    }
    ImGui::Columns(1);
    const char* names[2] = {"touched", "collected"};
    std::vector<int32_t>* lines[2] = {&g_memory.touched.values, &g_memory.collected.values};
    Graph("GC graph", "num objects", names, lines);
}

}  // namespace

void DebugOverlay_MemoryWindow(OverlayWindow& window)
{
    int64_t used = 0, held = 0, peak = 0;
    Debug_GetMemoryUsage(&used, &held, &peak);
    Append(g_memory.allocated, g_memory.free, static_cast<double>(used) / kMegabyte,
           static_cast<double>(held) / kMegabyte);
    // Statistics of no collection (or of a generation out of range) are zeros.
    GCStats stats;
    GC_GetStats(&stats);
    Append(g_memory.touched, g_memory.collected, stats.objectsTouched, stats.objectsCollected);
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    if (ImGui::Begin("Memory", &window.open)) {
        if (ImGui::CollapsingHeader("Memory##header", ImGuiTreeNodeFlags_DefaultOpen)) MemorySection(used, held);
        if (ImGui::CollapsingHeader("Garbage Collector##header", ImGuiTreeNodeFlags_DefaultOpen))
            CollectorSection(stats);
    }
    OverlayWindow_RecordCollapsed(window);
    ImGui::End();
    ++g_memory.frames;
}
