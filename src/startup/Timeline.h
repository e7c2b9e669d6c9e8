// Timelines: named lists of moments, each a step number with one action (a
// compiled event or a script), kept in ascending order of time; the
// timeline table and its TMLN chunk. Instances step through them in the
// world's frame. Main thread only.
#pragma once

#include "startup/AssetRegistry.h"

#include <cstdint>
#include <vector>

struct CEvent;
struct WadChunk;

// A moment's action: 0 none, a CEvent pointer, or a script entry
// (script index x 2 + 1, sign-extended).
using TimelineAction = intptr_t;
inline bool Timeline_IsScript(TimelineAction a) { return (a & 1) != 0; }
inline TimelineAction Timeline_ScriptEntry(int32_t script) { return static_cast<int32_t>(static_cast<uint32_t>(script) * 2u + 1u); }
inline int32_t Timeline_ScriptOf(TimelineAction a) { return static_cast<int32_t>(a) >> 1; }

// The events of moments belong to the world. Unfilled: loaded moments have
// no action, and nothing is deleted.
struct TimelineHooks {
    // A new event bound to the event record at a file offset; null with a
    // load failure when the record is damaged.
    CEvent* (*loadEvent)(uint32_t recordOffset, uint32_t timeline, uint32_t moment) = nullptr;
    void (*deleteEvent)(CEvent* event) = nullptr;
};
TimelineHooks& Timeline_Hooks();

class CTimeLine {
public:
    CTimeLine() = default;
    ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    void Clear();
    // Releases moment slot i (deleting an event) and empties it.
    void ReleaseSlot(size_t i);
    // Adds a script moment at a step no moment has; false when one has it.
    bool AddScript(int32_t step, int32_t script);
    // Removes the moment at exactly this step (the length stays).
    void ClearMoment(int32_t step);

    std::vector<TimelineAction> events;  // one slot per moment
    std::vector<int32_t> times;          // ascending
};

int32_t Timeline_Count();                 // the list's length
CTimeLine* Timeline_Get(int32_t index);  // null for an invalid index or an empty slot
const char* Timeline_GetName(int32_t index);  // "<undefined>" when there is none
int32_t Timeline_Add();
// Deletes the timeline; later ones move down a slot. False when it held none.
bool Timeline_Delete(int32_t index);
void Timeline_FreeAll();

bool TMLN_Load(const WadChunk& chunk);

AssetTable Timeline_AssetTable();
void Timeline_RegisterFunctions();
