// The three root time sources, the registry of indices and the per-frame
// feeding and update of the tree.
#include "sequences/TimeSource.h"

#include "core/DebugConsole.h"
#include "os/Clock.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "stdlib/ResourceTables.h"
#include "world/FrameLoop.h"

#include <algorithm>

#include <unordered_map>

namespace {

// The three roots own their trees through unique pointers, while the registry holds bare pointers
// into them. An entry must therefore be erased before its source is freed.
struct TimeSourceRoots {
    std::unique_ptr<TimeSource> global, game, callLater;
    std::unordered_map<int32_t, TimeSource*> registry;
    // Only counts up until shutdown, so the index of a destroyed source is not handed out again to
    // a new one.
    int32_t nextIndex = 3;
    int64_t lastFeed = -1;  // the clock at the last feed; -1 before the first
};
TimeSourceRoots g_roots;

void MissingIndex(int32_t index)
{
    g_DebugConsole.Output("Error: Index %d does not correspond to an existing time source\n", index);
}

void Register(TimeSource* source) { g_roots.registry[source->Index()] = source; }

std::unique_ptr<TimeSource> NewSource(int32_t kind, TimeSource* parent)
{
    return std::make_unique<TimeSource>(kind, g_roots.nextIndex++, parent);
}

}  // namespace

void TimeSource_Init()
{
    // The null tests let a repeated call keep the existing trees. The call_later root is left out
    // of the registry below, so no index lookup reaches it.
    if (!g_roots.global) g_roots.global = std::make_unique<TimeSource>(TIMESOURCE_STATELESS, kTimeSourceGlobal, nullptr);
    if (!g_roots.game) g_roots.game = std::make_unique<TimeSource>(TIMESOURCE_GAME, kTimeSourceGame, nullptr);
    if (!g_roots.callLater)
        g_roots.callLater = std::make_unique<TimeSource>(TIMESOURCE_STATELESS, kTimeSourceCallLater, nullptr);
    Register(g_roots.global.get());
    Register(g_roots.game.get());
}

// Frees the trees and also restarts the index counter and the feed clock. Until the next
// TimeSource_Init, updates return early.
void TimeSource_Shutdown() { g_roots = TimeSourceRoots{}; }

TimeSource* TimeSource_Find(int32_t index)
{
    auto it = g_roots.registry.find(index);
    return it == g_roots.registry.end() ? nullptr : it->second;
}

TimeSource* TimeSource_CallLaterParent() { return g_roots.callLater.get(); }

void TimeSource_Unregister(int32_t index)
{
    TimeSource* source = TimeSource_Find(index);
    if (!source) return;
    // Goes depth first and changes only the registry, not the child lists, so the loop stays
    // valid. The two registered roots keep their entries even when named.
    for (const auto& child : source->Children()) TimeSource_Unregister(child->Index());
    if (index != kTimeSourceGlobal && index != kTimeSourceGame) g_roots.registry.erase(index);
}

int32_t TimeSource_Create(int32_t parentIndex, const TimeSourceSettings& settings)
{
    TimeSource* parent = TimeSource_Find(parentIndex);
    if (!parent) {
        MissingIndex(parentIndex);
        return -1;
    }
    // A refused setting (raised or suppressed) discards the new source.
    std::unique_ptr<TimeSource> source = NewSource(TIMESOURCE_USER, parent);
    // Checked before adoption, so a refused source never enters the tree. Its index is still used
    // up: if 7 is refused, the next source gets 8.
    if (!source->ValidatePeriod(settings)) {
        g_DebugConsole.Output("Error: Failed to create the time source\n");
        return -1;
    }
    TimeSource* made = parent->Adopt(std::move(source));
    Register(made);
    return made->Index();
}

void TimeSource_Reconfigure(int32_t index, const TimeSourceSettings& settings)
{
    TimeSource* source = TimeSource_Find(index);
    if (!source) return MissingIndex(index);
    if (!source->IsUser()) {
        g_DebugConsole.Output("Error: Cannot reset a built-in time source\n");
        return;
    }
    source->ValidatePeriod(settings);
}

int32_t TimeSource_CallLater(double period, int32_t units, const RValue* callback, bool loop)
{
    TimeSource* parent = g_roots.callLater.get();
    if (!parent) {
        g_DebugConsole.Output("Error: Failed to find the self-destructing time source parent\n");
        return -1;
    }
    std::unique_ptr<TimeSource> source = NewSource(TIMESOURCE_SELF_DESTROYING, parent);
    // A loop asks for -1 repetitions, otherwise 1; there are no callback arguments and the expiry
    // type is 1.
    if (!source->ValidatePeriod({period, units, callback, nullptr, loop ? -1 : 1, 1})) {
        g_DebugConsole.Output("Error: Failed to create the time source\n");
        return -1;
    }
    // Made active here, since no start call follows as it would for time_source_create.
    source->state = TIMESOURCE_ACTIVE;
    return parent->Adopt(std::move(source))->Index();
}

void TimeSource_FeedRealTime()
{
    const int64_t now = os::Clock_Micros();
    // The first feed passes 0, as there is no earlier reading to measure from. After that,
    // readings of 5000000 and 5016000 pass 16000.
    const int64_t passed = g_roots.lastFeed < 0 ? 0 : now - g_roots.lastFeed;
    g_roots.lastFeed = now;
    // The game root is left out: it gets the frame's delta in TimeSource_UpdateAll instead of
    // clock time.
    for (TimeSource* root : {g_roots.global.get(), g_roots.callLater.get()})
        if (root) root->AddElapsed(passed);
}

void TimeSource_UpdateAll(int64_t frameDeltaMicros)
{
    if (!g_roots.global || !g_roots.game || !g_roots.callLater) return;
    // Time is handed down in all three trees before any of them is updated, so what one tree's
    // update does cannot alter the time another receives in this pass.
    g_roots.global->PropagateElapsed();
    g_roots.callLater->PropagateElapsed();
    g_roots.game->AddElapsed(frameDeltaMicros);
    g_roots.game->PropagateElapsed();
    g_roots.global->UpdateChildren();
    g_roots.callLater->UpdateChildren();
    g_roots.game->UpdateChildren();
}

void TimeSource_EndGame()
{
    if (TimeSource* parent = g_roots.callLater.get()) parent->RemoveChild(parent);
}

int32_t TimeSource_RegisteredCount() { return static_cast<int32_t>(g_roots.registry.size()); }

namespace {

bool LiveIndex(int32_t index) { return TimeSource_Find(index) != nullptr; }

void Counts(ResourceCounts* out)
{
    out->live = TimeSource_RegisteredCount();
    // The registry is unordered, so the highest index takes a full scan.
    for (const auto& [index, source] : g_roots.registry) out->maxIndex = std::max(out->maxIndex, index);
    // The next index to hand out, not a count of live sources: refused and call_later sources
    // raise it too, though neither is in the registry.
    out->allocated = g_roots.nextIndex;
}

}  // namespace

void TimeSources_Install()
{
    // Creates the roots before the lookups and frame hooks that use them are put in place.
    TimeSource_Init();
    ResourceLookup& lookup = Resource_Lookup(RESOURCE_TIME_SOURCE);
    lookup.exists = LiveIndex;
    lookup.counts = Counts;
    FrameLoopHooks& hooks = FrameLoop_Hooks();
    hooks.feedTimeSources = TimeSource_FeedRealTime;
    hooks.updateTimeSources = TimeSource_UpdateAll;
    hooks.endTimeSources = TimeSource_EndGame;
    Builtins_AddRegistrar(BUILTINS_TIME, TimeSource_RegisterFunctions);
    Program_Steps().freeGame.Add(TimeSource_Shutdown);
}
