/*
 * Reads timelines from the TMLN chunk, keeps them in one table with those made at run time, and
 * edits their moments. The table pairs timelines with names and each timeline pairs times with
 * actions, both by index, so whatever shifts one list must shift its partner too. Loading empties
 * the table first, then gives each entry the slot of its position in the chunk; a deletion moves
 * later slots down. Events are made and deleted through the hooks, which must be set before
 * loading for moments to get actions, and must still work when timelines are destroyed.
 */
#include "startup/Timeline.h"

#include "startup/AssetChunk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TimelineName {
    const char* text = nullptr;
    bool owned = false;  // loaded names belong to the game data
};

struct TimelineTable {
    std::vector<CTimeLine*> list;
    std::vector<TimelineName> names;
};
TimelineTable g_timelines;
TimelineHooks g_timelineHooks;

void FreeName(TimelineName* name)
{
    if (name->owned) free(const_cast<char*>(name->text));
    *name = TimelineName();
}

// A moment takes 8 bytes after the 8-byte head: moment 0 has its step at 8 and its event record at
// 12, moment 2 has them at 24 and 28. The caller has already checked that range. Action slots
// start at 0, so a timeline left half loaded by a failing event can still be destroyed.
bool LoadMoments(AssetEntryReader& r, CTimeLine* t, uint32_t index, uint32_t moments)
{
    t->times.resize(moments);
    t->events.assign(moments, 0);
    for (uint32_t j = 0; j < moments; ++j) {
        t->times[j] = r.I32(8 + 8ull * j);
        const uint32_t record = r.U32(12 + 8ull * j);
        if (!record || !g_timelineHooks.loadEvent) continue;
        CEvent* event = g_timelineHooks.loadEvent(record, index, j);
        if (!event) return false;
        // The pointer is stored bare and told from a script entry by its low bit, so events must
        // sit at even addresses.
        t->events[j] = reinterpret_cast<TimelineAction>(event);
    }
    return true;
}

bool LoadTimelineEntry(const WadChunk& chunk, uint32_t index, uint32_t offset)
{
    AssetEntryReader r(chunk, "timeline", index);
    const char* name = nullptr;
    if (!r.Begin(offset, 8) || !r.Name(0, &name)) return false;
    const int32_t moments = r.I32(4);
    if (moments < 0) return r.Fail("moment count", "is negative");
    // Checked before LoadMoments sizes its lists, so a damaged count fails before it claims
    // memory. The product is 64-bit because 536870912 moments would wrap to 0 bytes in 32 bits.
    if (!r.Need(8, 8ull * static_cast<uint32_t>(moments), "moments")) return false;
    auto* t = new CTimeLine();
    // Entered in the table before its moments are read, so that after a failure Timeline_FreeAll
    // still finds and deletes it.
    g_timelines.list[index] = t;
    g_timelines.names[index] = {name, false};
    return LoadMoments(r, t, index, static_cast<uint32_t>(moments));
}

}  // namespace

TimelineHooks& Timeline_Hooks() { return g_timelineHooks; }

CTimeLine::~CTimeLine() { Clear(); }

void CTimeLine::ReleaseSlot(size_t i)
{
    const TimelineAction a = events[i];
    events[i] = 0;
    if (a && !Timeline_IsScript(a) && g_timelineHooks.deleteEvent) g_timelineHooks.deleteEvent(reinterpret_cast<CEvent*>(a));
}

void CTimeLine::Clear()
{
    for (size_t i = 0; i < events.size(); ++i) ReleaseSlot(i);
    events.clear();
    times.clear();
}

bool CTimeLine::AddScript(int32_t step, int32_t script)
{
    // The search gives the first later time, so an equal one can sit just before it. With times 0,
    // 10, 30, step 20 goes in at position 2, while step 10 finds itself at position 1 and is
    // refused.
    const auto at = std::upper_bound(times.begin(), times.end(), step);
    if (at != times.begin() && *(at - 1) == step) return false;
    const size_t p = static_cast<size_t>(at - times.begin());
    times.insert(at, step);
    events.insert(events.begin() + static_cast<ptrdiff_t>(std::min(p, events.size())), Timeline_ScriptEntry(script));
    return true;
}

void CTimeLine::ClearMoment(int32_t step)
{
    if (times.empty()) return;
    auto at = std::lower_bound(times.begin(), times.end(), step);
    // For a step past the last time the search ends on end(), which can't be read; the last time
    // then fails the comparison below.
    if (at == times.end()) --at;
    if (*at != step) return;
    const size_t p = static_cast<size_t>(at - times.begin());
    if (p < events.size()) {
        // Released before the shift overwrites the slot, or the event would be lost. The freed
        // last slot is zeroed so that no event sits in two slots and is deleted twice. Clearing 10
        // from times 0, 10, 20 leaves 0, 20, 20 with the last action empty.
        ReleaseSlot(p);
        std::move(events.begin() + static_cast<ptrdiff_t>(p) + 1, events.end(), events.begin() + static_cast<ptrdiff_t>(p));
        events.back() = 0;
    }
    // The last time keeps its value, so times stay paired with events and ascending.
    std::move(at + 1, times.end(), at);
}

int32_t Timeline_Count() { return static_cast<int32_t>(g_timelines.list.size()); }

CTimeLine* Timeline_Get(int32_t index)
{
    return index >= 0 && index < Timeline_Count() ? g_timelines.list[static_cast<size_t>(index)] : nullptr;
}

const char* Timeline_GetName(int32_t index)
{
    if (!Timeline_Get(index) || static_cast<size_t>(index) >= g_timelines.names.size()) return "<undefined>";
    const char* name = g_timelines.names[static_cast<size_t>(index)].text;
    return name ? name : "<undefined>";
}

int32_t Timeline_Add()
{
    const int32_t n = Timeline_Count();
    char text[40];
    snprintf(text, sizeof text, "__newtimeline%d", n);
    g_timelines.names.resize(static_cast<size_t>(n));
    g_timelines.names.push_back({strdup(text), true});
    g_timelines.list.push_back(new CTimeLine());
    Asset_NameAdded(ASSET_TIMELINE, n);
    return n;
}

bool Timeline_Delete(int32_t index)
{
    CTimeLine* t = Timeline_Get(index);
    if (!t) return false;
    delete t;
    auto& list = g_timelines.list;
    std::move(list.begin() + index + 1, list.end(), list.begin() + index);
    // The list keeps its length: deleting slot 1 of A, B, C leaves A, C, null, and the next
    // Timeline_Add appends at slot 3.
    list.back() = nullptr;
    auto& names = g_timelines.names;
    if (static_cast<size_t>(index) < names.size()) {
        FreeName(&names[static_cast<size_t>(index)]);
        std::move(names.begin() + index + 1, names.end(), names.begin() + index);
        // Reset without freeing, since the text now belongs to the slot below or was already freed
        // above.
        names.back() = TimelineName();
    }
    Asset_NamesChanged(ASSET_TIMELINE);  // later timelines moved down one slot
    return true;
}

void Timeline_FreeAll()
{
    for (CTimeLine* t : g_timelines.list) delete t;
    for (TimelineName& name : g_timelines.names) FreeName(&name);
    g_timelines = TimelineTable();
    Asset_NamesChanged(ASSET_TIMELINE);
}

bool TMLN_Load(const WadChunk& chunk)
{
    Timeline_FreeAll();
    uint32_t count;
    if (!AssetChunk_Slots(chunk, 0, &count)) return false;
    g_timelines.list.assign(count, nullptr);
    g_timelines.names.assign(count, TimelineName());
    for (uint32_t i = 0; i < count; ++i) {
        // A zero offset leaves the slot null, so later timelines keep their index.
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4ull * i);
        if (offset && !LoadTimelineEntry(chunk, i, offset)) return false;
    }
    return true;
}

AssetTable Timeline_AssetTable()
{
    AssetTable t;
    t.count = Timeline_Count;
    t.name = [](int32_t index) -> const char* {
        return Timeline_Get(index) ? g_timelines.names[static_cast<size_t>(index)].text : nullptr;
    };
    t.exists = [](int32_t index) { return Timeline_Get(index) != nullptr; };
    return t;
}
