// The timeline built-ins: create, query and edit timelines by index.
#include "startup/Timeline.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "startup/Scripts.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

namespace {


// The count passed here includes slots emptied by a deletion, so an index within it can still have
// no timeline. Callers therefore test what Timeline_Get or Timeline_Delete returns.
int32_t CheckedTimelineIndex(RValue* args)
{
    return QZGRefChecked(args, 0, REFKIND_TIMELINE, Timeline_Count(), nullptr, false, false);
}

CTimeLine* StrictTimeline(RValue* args) { return Timeline_Get(CheckedTimelineIndex(args)); }

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetReal(&result, 0);
    // Undefined and objects are answered with 0 without reaching the number getter. A reference
    // must be of the timeline kind: one of another kind with index 2 gives 0 even when timeline 2
    // exists. Other values are read as a plain index.
    const uint32_t kind = RValue_GetKind(&args[0]);
    if (kind == RV_UNDEFINED || kind == RV_OBJECT) return;
    int32_t index;
    if (kind == RV_REF) {
        if (RefKind_CodeOf(args[0].i64) != REFKIND_TIMELINE) return;
        index = RefKind_IndexOf(args[0].i64);
    } else {
        index = QZGI32(args, 0);
    }
    RValue_SetReal(&result, Timeline_Get(index) ? 1 : 0);
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_InitString(&result, Timeline_GetName(QZGRef(args, 0, REFKIND_TIMELINE, true)));
}

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Asset_SetRef(&result, ASSET_TIMELINE, Timeline_Add());
}

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Set before the deletion, so the result already holds 0 when the error is raised.
    RValue_SetReal(&result, 0);
    if (!Timeline_Delete(CheckedTimelineIndex(args))) {
        Error_Raise("Trying to delete non-existing timeline.");
        return;
    }
    RValue_SetReal(&result, 1);
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CTimeLine* t = StrictTimeline(args)) t->ClearMoment(QZGI32(args, 1));
}

void F_TimelineClear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CTimeLine* t = StrictTimeline(args)) t->Clear();
}

void F_TimelineSize(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CTimeLine* t = StrictTimeline(args);
    // Counts slots, not actions: after timeline_moment_clear removes one of three moments the size
    // is still 3. -1 means there is no such timeline.
    RValue_SetReal(&result, t ? static_cast<double>(t->events.size()) : -1);
}

void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CTimeLine* t = StrictTimeline(args);
    RValue_SetReal(&result, -1);
    if (!t) return;
    const size_t n = t->events.size();
    // An existing timeline without moments gives 0, a missing one -1. Because clearing a moment
    // keeps the last time in place, clearing step 20 from 0, 10, 20 still reports 20.
    RValue_SetReal(&result, n > 0 && n <= t->times.size() ? t->times[n - 1] : 0);
}

// The script of a callable: 100000 + its script's index, or -1.
int32_t CallableScript(const RValue* value)
{
    // The cast is unchecked, so the caller must have tested the value with JS_IsCallable. The
    // script is then found by address: one in slot 5 gives 100005, and a method without a script
    // skips the loop and gives -1.
    const auto* method = static_cast<const CScriptMethod*>(value->obj);
    for (int32_t i = 0; method->m_script && i < Script_Count(); ++i)
        if (Script_Get(i) == method->m_script) return 100000 + i;
    return -1;
}

void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CTimeLine* t = StrictTimeline(args);
    if (!t) return;
    const int32_t step = QZGI32(args, 1);
    // A plain number is passed on as it is, without the 100000 a callable's script gets. A
    // callable that yields -1 still adds a moment, since its entry is odd and reads back as script
    // -1.
    const int32_t script = JS_IsCallable(&args[2]) ? CallableScript(&args[2]) : QZGI32(args, 2);
    // The return value is dropped: when the step already has a moment, that one keeps its action.
    t->AddScript(step, script);
}

}  // namespace

// The handlers index args without looking at argc, so each count here has to cover the highest
// position its handler reads.
void Timeline_RegisterFunctions()
{
    Function_Add("timeline_exists", F_TimelineExists, 1);
    Function_Add("timeline_get_name", F_TimelineGetName, 1);
    Function_Add("timeline_add", F_TimelineAdd, 0);
    Function_Add("timeline_delete", F_TimelineDelete, 1);
    Function_Add("timeline_moment_clear", F_TimelineMomentClear, 2);
    Function_Add("timeline_clear", F_TimelineClear, 1);
    Function_Add("timeline_size", F_TimelineSize, 1);
    Function_Add("timeline_max_moment", F_TimelineMaxMoment, 1);
    Function_Add("timeline_moment_add_script", F_TimelineMomentAddScript, 3);
}
