// The games' debug views drawn: one view whose section holds 200 controls
// (sliders, whole-number sliders, watches, text inputs, checkboxes, colour
// editors, drop-downs and texts in turn) over references to a struct's
// members, drawn and rendered a frame per iteration (time per iteration:
// the frame).
#include "builder/DbgFuzz.h"
#include "core/VariableNames.h"
#include "debug/DbgControls.h"
#include "debug/DbgRef.h"
#include "debug/DbgViews.h"

#include <benchmark/benchmark.h>

namespace {

void BuildView(int32_t controls)
{
    CScriptObject* target = DbgFuzz_Target();
    const int32_t hp = DebugRef_CreateVariable("hp", target, Variable_GetOrCreateId("hp"), kDebugRefNoIndex);
    const int32_t items = DebugRef_CreateVariable("items", target, Variable_GetOrCreateId("items"), kDebugRefNoIndex);
    const int32_t second = DebugRef_Create(items, 1);
    DbgViews_DeleteAll();
    DbgViews_AddView("bench", true, 0, 0, 600, 460);
    for (int32_t i = 0; i < controls; ++i) {
        switch (i % 8) {
        case 0: DbgSlider_Create(nullptr, hp, 0, 10, -1); break;
        case 1: DbgSliderInt_Create(nullptr, hp, 0, 10, 2); break;
        case 2: DbgWatch_Create(nullptr, items); break;
        case 3: DbgTextInput_Create(nullptr, second, "s"); break;
        case 4: DbgCheckbox_Create(nullptr, hp); break;
        case 5: DbgColour_Create(nullptr, hp); break;
        case 6: DbgDropDown_CreateFromSpec(nullptr, hp, "low,mid:3,high"); break;
        default: DbgText_Create(nullptr, second); break;
        }
    }
}

void BM_DrawControls(benchmark::State& state)
{
    BuildView(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) DbgFuzz_DrawViews();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    DbgViews_DeleteAll();
}
BENCHMARK(BM_DrawControls)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
