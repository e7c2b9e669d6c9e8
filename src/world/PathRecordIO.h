// The instance's path and timeline record as thirteen four-byte fields, in
// its own order, for every format that carries it (game saves, rollback
// states). Writer and reader are any streams with S32 and F32.
#pragma once

#include "world/Instance.h"

template <class Writer>
void PathRecord_Write(Writer& w, const CInstancePathRecord& p)
{
    w.S32(p.pathIndex);
    for (float v : {p.position, p.previousPosition, p.speed, p.scale, p.orientation}) w.F32(v);
    w.S32(p.endAction);
    w.F32(p.xOrigin);
    w.F32(p.yOrigin);
    w.S32(p.timelineIndex);
    for (float v : {p.timelinePreviousPosition, p.timelinePosition, p.timelineSpeed}) w.F32(v);
}

// Through the instance's setters, which make the record when it has none
// and clamp the two path positions.
template <class Reader>
void PathRecord_Read(Reader& r, CInstance* i)
{
    i->SetPathIndex(r.S32());
    i->SetPathPosition(r.F32());
    i->SetPathPrevPosition(r.F32());
    i->SetPathSpeed(r.F32());
    i->SetPathScale(r.F32());
    i->SetPathOrientation(r.F32());
    i->SetPathEndAction(r.S32());
    i->SetPathOriginX(r.F32());
    i->SetPathOriginY(r.F32());
    i->SetTimelineIndex(r.S32());
    i->SetTimelinePrevPosition(r.F32());
    i->SetTimelinePosition(r.F32());
    i->SetTimelineSpeed(r.F32());
}
