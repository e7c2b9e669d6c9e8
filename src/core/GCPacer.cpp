// When automatic passes start and how much each step of one does (see
// GCInternal.h). What it measures: the objects allocated a frame, the work
// each kind of pass took, and how much work a step does a microsecond.
#include "core/GCInternal.h"

#include <algorithm>

namespace {

// A pass's steps run this many budgets: the pace.
constexpr int64_t kBudgetsPerPace = 8;
// A step stops at the pace, or this if longer, times the stretch, whatever
// it has done: with no budget, the least work sets its length.
constexpr int64_t kLeastCapMicros = 800;
// Past its goal the heap stretches the steps by the square of how far it is
// past, at most this much.
constexpr double kMostStretch = 2.0;
// The heap may grow to this many times what the last old pass left (and at
// least the floor) by the time the next old pass ends.
constexpr double kHeapGoalRatio = 2.0;
// A young pass starts once this share of what the last old pass left (and at
// least the floor) has been allocated since the last pass ended.
constexpr double kYoungPassGrowth = 0.2;
constexpr int32_t kLeastYoungPassGrowth = 1024;
// Work each step does at least, so that a pass always moves on.
constexpr int64_t kLeastStepWork = 256;
// A pass past its estimated work is taken to have this share of it left.
constexpr double kLeastShareLeft = 0.25;
// A pass not seen yet is guessed at this many units an object in the slot
// table (marking, the sweep and the compaction each look at most of them).
constexpr double kUnitsPerObjectUnseen = 4.0;
// Until a step has been measured: what one does a microsecond.
constexpr double kFirstUnitsPerMicro = 10.0;
// Smoothing: the share of a new measurement.
constexpr double kRateWeight = 0.1;
constexpr double kSpeedWeight = 0.2;

GCPacing& Pacing() { return g_GC.pacing; }

int64_t PaceMicros() { return kBudgetsPerPace * g_GC.budgetMicros; }
int64_t CapMicros() { return std::max(PaceMicros(), kLeastCapMicros); }

double UnitsPerMicro() { return Pacing().unitsPerMicro > 0.0 ? Pacing().unitsPerMicro : kFirstUnitsPerMicro; }

// The work of the next pass over generations 0..generation.
double EstimatedUnits(int32_t generation)
{
    const int64_t last = g_GC.generations[generation].units;
    return last > 0 ? static_cast<double>(last) : kUnitsPerObjectUnseen * g_GCSlotTable.count;
}

// The slot count at which an old pass must start to end by the goal, its
// steps running at the pace: the goal less the objects allocated over the
// frames it takes, at the allocation rate now. With no pace, halfway to the
// goal: the steps then do their share of the pass over the room left.
double OldPassStartsAt()
{
    const GCPacing& p = Pacing();
    if (PaceMicros() <= 0) return (p.survivorsOfOldPass + p.heapGoal) / 2.0;
    const double frames = EstimatedUnits(kGCMaxAutoGeneration) / (UnitsPerMicro() * PaceMicros());
    return p.heapGoal - frames * p.allocationRate;
}

// How much longer than the pace a step may run: by the square of how far
// the heap has outgrown its goal, at most kMostStretch.
double Stretch()
{
    const double over = static_cast<double>(g_GCSlotTable.count) / std::max(Pacing().heapGoal, kGCLeastHeapGoal);
    return std::clamp(over * over, 1.0, kMostStretch);
}

// The pass's remaining work in proportion to a frame's allocation over
// the room left until the pass is to have ended: nothing when nothing is
// allocated, all of it once the room is gone. A pass that has outrun its
// estimate is taken to have a share of it left still.
int64_t StepShare()
{
    const GCPacing& p = Pacing();
    const double estimate = EstimatedUnits(p.passGeneration);
    const double remaining = std::max(estimate - static_cast<double>(p.passUnits), kLeastShareLeft * estimate);
    const double room = std::max<double>(p.passEndsBy - g_GCSlotTable.count, p.allocationRate);
    const double share = room > 0.0 ? remaining * p.allocationRate / room : 0.0;
    return std::max(kLeastStepWork, static_cast<int64_t>(std::min(share, 1e15)));
}

// How many objects may be allocated between passes while what the last
// old pass left stays live: a young pass's room.
int32_t YoungPassGrowth()
{
    return std::max(kLeastYoungPassGrowth, static_cast<int32_t>(kYoungPassGrowth * Pacing().survivorsOfOldPass));
}

}  // namespace

void GCPacer_NoteFrame()
{
    GCPacing& p = Pacing();
    const auto allocated = static_cast<double>(g_GCSlotTable.allocations - p.allocationsAtFrame);
    p.allocationsAtFrame = g_GCSlotTable.allocations;
    p.allocationRate += kRateWeight * (allocated - p.allocationRate);
}

bool GCPacer_PassDue(int32_t* generation)
{
    const int32_t count = g_GCSlotTable.count;
    if (count >= Pacing().oldPassAt || count >= OldPassStartsAt()) {
        *generation = kGCMaxAutoGeneration;
        return true;
    }
    return *generation < kGCMaxAutoGeneration && count >= Pacing().youngPassAt;
}

GCStepBudget GCPacer_StepBudget(int64_t start)
{
    const double stretch = Stretch();
    return GCStepBudget(start, static_cast<int64_t>(static_cast<double>(PaceMicros()) * stretch), StepShare(),
                        static_cast<int64_t>(static_cast<double>(CapMicros()) * stretch));
}

void GCPacer_StepEnded(const GCStepBudget& budget, int64_t micros)
{
    GCPacing& p = Pacing();
    p.passUnits += budget.Done();
    // Only a step that ran to its time says how fast steps go.
    if (!budget.Stopped() || micros <= 0 || budget.Done() <= 0) return;
    const double speed = static_cast<double>(budget.Done()) / static_cast<double>(micros);
    p.unitsPerMicro = p.unitsPerMicro > 0.0 ? p.unitsPerMicro + kSpeedWeight * (speed - p.unitsPerMicro) : speed;
}

void GCPacer_PassStarted(int32_t generation)
{
    GCPacing& p = Pacing();
    p.passGeneration = generation;
    p.passUnits = 0;
    p.allocationsAtPassStart = g_GCSlotTable.allocations;
    const bool old = generation >= kGCMaxAutoGeneration;
    p.passEndsBy = old ? p.heapGoal : std::min(p.heapGoal, g_GCSlotTable.count + YoungPassGrowth());
}

void GCPacer_PassEnded(int32_t generation)
{
    GCPacing& p = Pacing();
    g_GC.generations[generation].units = std::max<int64_t>(p.passUnits, 1);
    const int32_t count = g_GCSlotTable.count;
    // What the pass left, without what was allocated while it ran. Before
    // the first old pass, any pass's figure (an upper bound) stands in.
    if (generation >= kGCMaxAutoGeneration || p.survivorsOfOldPass == 0) {
        const int64_t allocated = g_GCSlotTable.allocations - p.allocationsAtPassStart;
        p.survivorsOfOldPass = static_cast<int32_t>(std::max<int64_t>(0, count - allocated));
    }
    const double goal = kHeapGoalRatio * p.survivorsOfOldPass;
    p.heapGoal = std::max(kGCLeastHeapGoal, static_cast<int32_t>(std::min(goal, 1e9)));
    p.oldPassAt = static_cast<int32_t>(std::clamp(OldPassStartsAt(), 0.0, 1e9));
    p.youngPassAt = count + YoungPassGrowth();
}

void GCPacer_Reset()
{
    GCPacing& p = Pacing();
    p = GCPacing{};
    p.allocationsAtFrame = g_GCSlotTable.allocations;
    p.heapGoal = p.oldPassAt = kGCLeastHeapGoal;
}
