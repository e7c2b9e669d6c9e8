// The time-source tree: settings, counting, firing and the state changes
// that act on whole subtrees.
#include "sequences/TimeSource.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GCObjects.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "vm/Methods.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

namespace {

constexpr double kMinSeconds = 0.000001;
// As a double this is the largest value below 2^63, the same number as kClampedPeriod. Anything
// greater would not fit the 64-bit cast in StoredPeriod.
constexpr double kLargestPeriod = 9.223372036854775e18;
constexpr int64_t kClampedPeriod = 0x7FFFFFFFFFFFFC00;

// Keeps a source's method callback and argument copy alive: a root of the
// collector while the source holds either, marking both. It keeps the
// objects themselves, never pointers into the source, so it stays sound
// whenever the collector gets to it.
class TimeSourceCallbackHolder : public CScriptObject {
public:
    // The pointers are fixed for the holder's life; new settings get a new holder instead of
    // changing this one.
    TimeSourceCallbackHolder(CScriptObject* method, CScriptObject* arguments)
        : CScriptObject(0, RV_UNSET, OBJECT_KIND_ENGINE), m_method(method), m_arguments(arguments)
    {
    }
    bool Mark(uint32_t* bitmap, int32_t bitCount) override
    {
        if (!CScriptObject::Mark(bitmap, bitCount)) return false;
        // Either pointer may be null, as a holder is made when just one of the two exists.
        for (CScriptObject* o : {m_method, m_arguments})
            if (o) GC_AddToGrayList(o, false);
        return true;
    }
    void FreeContents(bool keepSmallMap) override
    {
        ReleaseValues(keepSmallMap, nullptr);
        delete this;
    }
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override
    {
        ReleaseValues(keepSmallMap, list);
        delete this;
    }

private:
    CScriptObject* m_method;
    CScriptObject* m_arguments;  // the array copy's holder
};

int64_t StoredPeriod(double period, int32_t units)
{
    const double least = units == TIMESOURCE_SECONDS ? kMinSeconds : 1.0;
    // Written as a test for "large enough" because comparisons with NaN are false, which sends NaN
    // to the minimum.
    const double clipped = period >= least ? period : least;  // NaN clips too
    const double scaled = units == TIMESOURCE_SECONDS ? clipped * 1000000.0 : std::trunc(clipped);
    return scaled > kLargestPeriod ? kClampedPeriod : static_cast<int64_t>(scaled);
}

// Only prints; the clipping itself happens in StoredPeriod, so the limits in both must stay alike.
void WarnAboutPeriod(double period, int32_t units)
{
    if (units == TIMESOURCE_FRAMES && period < 1)
        g_DebugConsole.Output("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
    else if (units == TIMESOURCE_FRAMES && period != std::trunc(period))
        g_DebugConsole.Output("Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    else if (units == TIMESOURCE_SECONDS && period < kMinSeconds)
        g_DebugConsole.Output("Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
}

// Every check before any change; false when a raised error returned.
bool SettingsAccepted(const TimeSourceSettings& s)
{
    if (s.units != TIMESOURCE_SECONDS && s.units != TIMESOURCE_FRAMES) {
        Error_Raise("Illegal time source unit type: %d", s.units);
        g_DebugConsole.Output("Error: Time source units were invalid and so the period could not be validated.\n");
        Error_Raise("Illegal time source unit type: %d", s.units);
        return false;
    }
    // Runs once the units are known to be valid, as the limits depend on them. The warning appears
    // even if a later check refuses the settings.
    WarnAboutPeriod(s.period, s.units);
    if (!s.callback || !Method_IsCallable(s.callback)) {
        Error_Raise("Time source callback must be a method or function");
        return false;
    }
    const ScriptArray* array = s.arguments && RValue_GetKind(s.arguments) == RV_ARRAY ? s.arguments->arr : nullptr;
    // A null arguments pointer is fine and so is an empty array. A non-empty array must have its
    // items.
    if (s.arguments && (!array || (array->length > 0 && !array->items))) {
        Error_Raise("Time source callback arguments must be an array");
        return false;
    }
    // -1 means endless. 0 is refused because a remaining count of 0 is how a finished source is
    // recognised.
    if (s.repetitions == 0 || s.repetitions < -1) {
        Error_Raise("Illegal time source repetition value: %" PRId64, s.repetitions);
        return false;
    }
    if (s.expiryType != 0 && s.expiryType != 1) {
        Error_Raise("Illegal time source expiry type: %d", s.expiryType);
        return false;
    }
    return true;
}

// Clears the firing flag however the callback ends.
struct FiringScope {
    explicit FiringScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FiringScope() { m_flag = false; }
    bool& m_flag;
};

// One list of child indices per depth of the firing pass, kept between
// frames so that the pass allocates nothing once warm.
std::vector<std::vector<int32_t>> g_passLists;
// Index of the list the next UpdateChildren call will use; nested calls each take the list one
// deeper.
size_t g_passDepth = 0;

}  // namespace

TimeSource::TimeSource(int32_t kind, int32_t index, TimeSource* parent) : m_kind(kind), m_index(index), m_parent(parent)
{
    // The other kinds keep the initial state and need Start or a direct state change before they
    // count.
    if (kind == TIMESOURCE_GAME) state = TIMESOURCE_ACTIVE;
}

TimeSource::~TimeSource()
{
    ReleaseCallback();
    m_children.clear();
}

void TimeSource::ReleaseCallback()
{
    // The holder is only unrooted, not deleted: it belongs to the collector, which frees it
    // through FreeContents.
    if (m_holder) GC_RemoveRoot(m_holder);
    m_holder = nullptr;
    RValue_Free(&m_callback);
    // Left undefined after the free, so a second release, such as the destructor's after a
    // reconfiguration, finds nothing to free again.
    RValue_SetUndefined(&m_callback);
    RValue_Free(&m_arguments);
    RValue_SetUndefined(&m_arguments);
    // These point into the argument array released just above, so they have to go with it.
    m_argumentPointers.clear();
}

// Overwrites m_callback without releasing it, so ReleaseCallback must have run first.
void TimeSource::SetCallback(const RValue* callback) { RValue_InitCopy(&m_callback, callback); }

void TimeSource::SetArguments(const RValue* arguments)
{
    if (!arguments) return;
    // A copy, so that replacing elements of the script's array later does not change what the
    // callback receives.
    ScriptArray* copy = Array_CopyRange(arguments->arr, 0, 0x7FFFFFFF);
    if (!copy) return;
    m_arguments.arr = copy;
    m_arguments.flags = 0;
    m_arguments.kind = RV_ARRAY;
    // Fire passes these addresses straight to the call. They hold only while the copy's items are
    // not reallocated, so the copy must not grow.
    for (int32_t i = 0; i < copy->length; ++i) m_argumentPointers.push_back(&copy->items[i]);
}

bool TimeSource::ValidatePeriod(const TimeSourceSettings& s)
{
    if (!SettingsAccepted(s)) return false;
    period = StoredPeriod(s.period, s.units);
    units = s.units;
    repetitions = s.repetitions;
    expiryType = s.expiryType;
    ReleaseCallback();
    SetCallback(s.callback);
    SetArguments(s.arguments);
    // A callback that is not an object needs no rooting; without an object or an argument array no
    // holder is made.
    CScriptObject* method = RValue_GetKind(&m_callback) == RV_OBJECT ? m_callback.obj : nullptr;
    CScriptObject* arguments = RValue_GetKind(&m_arguments) == RV_ARRAY ? m_arguments.arr->holder : nullptr;
    if (method || arguments) {
        m_holder = new TimeSourceCallbackHolder(method, arguments);
        GC_AddRoot(m_holder);
    }
    // Descendants also return to the initial state, but only this source's counts are cleared.
    SetStateRecursive(TIMESOURCE_INITIAL);
    elapsed = 0;
    completed = 0;
    remaining = repetitions;
    return true;
}

TimeSource* TimeSource::Adopt(std::unique_ptr<TimeSource> child)
{
    // Indices must grow with each adoption, because UpdateChildren finds children by binary search
    // on them.
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

void TimeSource::RemoveChild(TimeSource* child)
{
    if (child == this) {
        m_children.clear();
        return;
    }
    auto it = std::find_if(m_children.begin(), m_children.end(), [child](const auto& c) { return c.get() == child; });
    if (it == m_children.end()) return;
    // Moved out before the erase, so the child and its subtree are destroyed only when the list is
    // already consistent.
    std::unique_ptr<TimeSource> gone = std::move(*it);
    m_children.erase(it);
}

void TimeSource::AddElapsed(int64_t micros)
{
    // A built-in root just collects until PropagateElapsed: two feeds of 8000 reach its children
    // as one amount of 16000, which counts as a single frame.
    pending += micros;
    if (!IsUser()) return;
    m_frameAmount = micros;
    // A source that is not active adds nothing for itself, yet still hands the time on, so an
    // active child below it keeps counting.
    if (state == TIMESOURCE_ACTIVE) elapsed += units == TIMESOURCE_SECONDS ? micros : 1;
    PropagateElapsed();
}

void TimeSource::PropagateElapsed()
{
    for (const auto& child : m_children) child->AddElapsed(pending);
    pending = 0;
}

bool TimeSource::Due() const
{
    if (elapsed >= period) return true;
    if (expiryType != 0 || units != TIMESOURCE_SECONDS) return false;
    // Early when the due time falls within one more frame like this one and
    // lies nearer to now than to that frame's end.
    const int64_t left = period - elapsed;
    // With a period of 100000, 95000 elapsed and a frame of 16000, 5000 are left and the next
    // frame would overshoot by 11000, so it fires now. At 90000 elapsed, 10000 left against 6000
    // over, it waits.
    return left <= m_frameAmount && left < elapsed + m_frameAmount - period;
}

void TimeSource::UpdateChild(TimeSource* child)
{
    // The source fires before its children are updated, so its callback can still change what they
    // do this frame.
    if (!child->destroyed && child->state == TIMESOURCE_ACTIVE && child->IsUser() && child->Due()) child->Fire();
    child->UpdateChildren();
    // MarkDestroyed only sets a flag; the deletion waits until here, after the callback and the
    // children's pass. It takes the whole subtree, flagged or not.
    if (child->destroyed) RemoveChild(child);
}

void TimeSource::UpdateChildren()
{
    if (m_children.empty()) return;
    if (g_passLists.size() <= g_passDepth) g_passLists.resize(g_passDepth + 1);
    std::vector<int32_t>& order = g_passLists[g_passDepth];
    order.clear();
    // Children created by callbacks during the pass are not in this copy and wait for the next
    // one.
    for (const auto& child : m_children) order.push_back(child->m_index);
    ++g_passDepth;
    struct DepthScope {
        ~DepthScope() { --g_passDepth; }
    } depth;
    // By index, since callbacks may delete children: the list stays ordered
    // by index and indices are never reused. While nothing is deleted the
    // child is where the copy says; else it is searched for.
    size_t at = 0;
    // The list is looked up anew each time because a nested call may enlarge g_passLists and move
    // its lists, which would leave the reference above dangling.
    for (size_t i = 0; i < g_passLists[g_passDepth - 1].size(); ++i, ++at) {
        const int32_t index = g_passLists[g_passDepth - 1][i];
        // With children 3, 5 and 8, deleting 3 in its own callback leaves 8 at position 1 where 5
        // is expected; the search finds 5 at 0, and 8 then matches directly again.
        if (at >= m_children.size() || m_children[at]->m_index != index) {
            auto it = std::lower_bound(m_children.begin(), m_children.end(), index,
                                       [](const auto& c, int32_t k) { return c->m_index < k; });
            if (it == m_children.end() || (*it)->m_index != index) continue;
            at = static_cast<size_t>(it - m_children.begin());
        }
        UpdateChild(m_children[at].get());
    }
}

// Settles counts and state before the call, so the callback sees the new values and a Start or
// Stop it makes is not overwritten.
void TimeSource::Fire()
{
    ++completed;
    // The endless value -1 is never counted down.
    if (remaining > 0) --remaining;
    // An early firing carries the difference as a debt: 990000 of 1000000 leaves -10000. A late
    // one keeps the remainder: 2300000 leaves 300000, and the skipped period gets no firing of its
    // own.
    if (remaining != 0)
        elapsed = elapsed < period ? elapsed - period : elapsed % period;
    else if (m_kind == TIMESOURCE_SELF_DESTROYING)
        destroyed = true;
    else {
        state = TIMESOURCE_STOPPED;
        elapsed = period;
    }
    FiringScope scope(firing);
    CInstance* global = ObjectAsInstance(Object_GetGlobal());
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Method_Call(global, global, &result, static_cast<int32_t>(m_argumentPointers.size()), m_argumentPointers.data(),
                &m_callback);
    RValue_Free(&result);
}

void TimeSource::Start()
{
    // Only a finished source starts over with all its repetitions; a paused or stopped one goes on
    // with those it has left.
    if (IsUser() && remaining == 0) {
        remaining = repetitions;
        elapsed = 0;
    }
    SetStateRecursive(TIMESOURCE_ACTIVE);
}

void TimeSource::ChangeState(int32_t from, int32_t to)
{
    // Each source is tested on its own, so pausing leaves stopped and initial descendants alone.
    // Resuming wakes paused descendants, including those paused separately before.
    if (state == from) state = to;
    for (const auto& child : m_children) child->ChangeState(from, to);
}

void TimeSource::Stop()
{
    // A finished source keeps its elapsed time equal to its period. Stopping does not refill the
    // repetitions: 3 with one fired leaves 2 for the next Start.
    if (state != TIMESOURCE_INITIAL && remaining != 0) {
        state = TIMESOURCE_STOPPED;
        elapsed = 0;
    }
    for (const auto& child : m_children) child->Stop();
}

void TimeSource::Reset()
{
    // The state reaches the whole subtree; the counts below are reset for this source alone.
    SetStateRecursive(TIMESOURCE_INITIAL);
    remaining = repetitions;
    elapsed = 0;
    completed = 0;
}

void TimeSource::SetStateRecursive(int32_t s)
{
    state = s;
    for (const auto& child : m_children) child->SetStateRecursive(s);
}

void TimeSource::MarkDestroyed(bool recursive)
{
    // Built-in sources are never flagged, but the recursion passes through them to their children.
    if (IsUser()) destroyed = true;
    if (!recursive) return;
    for (const auto& child : m_children) child->MarkDestroyed(true);
}

TimeSource* TimeSource::FindByIndex(int32_t index)
{
    if (m_index == index) return this;
    for (const auto& child : m_children)
        if (TimeSource* found = child->FindByIndex(index)) return found;
    return nullptr;
}

TimeSource* TimeSource::FindFiring()
{
    // Depth first with the parent tested before its children, so of several nested firing sources
    // the outermost is returned.
    if (IsUser() && firing) return this;
    for (const auto& child : m_children)
        if (TimeSource* found = child->FindFiring()) return found;
    return nullptr;
}
