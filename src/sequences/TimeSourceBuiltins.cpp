// The time_source_* built-ins, call_later and call_cancel. Refusals that
// begin "Error:" are console lines, not script errors; the getters give
// undefined for sources they do not describe.
#include "sequences/TimeSource.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "startup/BuiltinRegistry.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <limits>

namespace {

using Builtin = void(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args);

// Packs kind and index into one reference. An index of -1 is wrapped the same way, so a create or
// call_later that was refused further down gives a time source reference holding -1.
void SetHandle(RValue& result, int32_t index)
{
    result.i64 = RefKind_MakeHandle(REFKIND_TIME_SOURCE, index);
    result.flags = 0;
    result.kind = RV_REF;
}

void Say(const char* line) { g_DebugConsole.Output("%s", line); }

// The source an argument names; the missing-source line when none.
TimeSource* Named(const RValue* args, int32_t index)
{
    const int32_t n = QZGRef(args, index, REFKIND_TIME_SOURCE, false);
    TimeSource* source = TimeSource_Find(n);
    if (!source) g_DebugConsole.Output("Error: Index %d does not correspond to an existing time source\n", n);
    return source;
}

// The settings of create and reconfigure from argument 1 on.
TimeSourceSettings SettingsOf(int32_t argc, const RValue* args)
{
    TimeSourceSettings s;
    // Arguments 1 to 3 are read without a count test, so callers have to make sure of at least
    // four arguments first, as create and reconfigure do.
    s.period = QZGR(args, 1);
    s.units = QZGI32(args, 2);
    // The callback and arguments point into args and are not copied here, so the settings are good
    // only as long as the argument array is.
    s.callback = &args[3];
    s.arguments = argc > 4 ? &args[4] : nullptr;
    // With four or five arguments the source gets one repetition; six set the repetitions and
    // seven the expiry type too.
    s.repetitions = argc > 5 ? QZGI64(args, 5) : 1;
    s.expiryType = argc > 6 ? QZGI32(args, 6) : 1;
    return s;
}

void F_TimeSourceCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // This real -1 survives only when the argument count is refused; past that check SetHandle
    // overwrites it with a reference.
    RValue_SetReal(&result, -1);
    if (argc < 4 || argc > 7) return Error_Raise("time_source_create: 4-7 arguments are required");
    SetHandle(result, TimeSource_Create(QZGRef(args, 0, REFKIND_TIME_SOURCE, false), SettingsOf(argc, args)));
}

void F_TimeSourceReconfigure(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 4 || argc > 7) return Error_Raise("time_source_reconfigure: 4-7 arguments are required");
    TimeSource_Reconfigure(QZGRef(args, 0, REFKIND_TIME_SOURCE, false), SettingsOf(argc, args));
}

// Removes a source now, or marks it when a callback of its subtree runs.
void Destroy(TimeSource* source, bool wholeTree)
{
    // Has to come before the removal, because it looks the source up and walks its children. From
    // here on the index finds nothing, even when the source is only marked and still in the tree.
    TimeSource_Unregister(source->Index());
    if (source->FindFiring())
        source->MarkDestroyed(wholeTree);
    else
        source->GetParent()->RemoveChild(source);
}

void F_TimeSourceDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TimeSource* source = Named(args, 0);
    if (!source) return;
    // Destroy uses GetParent() without a null test and the roots have no parent, so built-in
    // sources must be turned away here.
    if (!source->IsUser()) return Say("Error: Cannot destroy a built-in time source\n");
    const bool wholeTree = argc > 1 && QZGB(args, 1);
    // If source 5 has child 6, destroying 5 alone prints the error and changes nothing; with a
    // true second argument both indices are unregistered and the whole tree goes.
    if (!wholeTree && !source->Children().empty()) {
        g_DebugConsole.Output(
            "Error: Cannot destroy the time source (index %d) until its children have been destroyed\n",
            source->Index());
        return;
    }
    Destroy(source, wholeTree);
}

// Start, pause and resume act on sources that keep a state.
template <void (TimeSource::*Change)()>
void F_StateChange(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    TimeSource* source = Named(args, 0);
    if (!source) return;
    // Tests for a state rather than for a user source, so a built-in source that keeps one may
    // pass. Stop and reset are stricter and take user sources alone.
    if (!source->HasState()) return Say("Error: Cannot change the state of a stateless built-in time source\n");
    (source->*Change)();
}

void F_TimeSourceStop(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    TimeSource* source = Named(args, 0);
    if (!source) return;
    if (!source->IsUser()) return Say("Error: Cannot stop a built-in time source\n");
    source->Stop();
}

void F_TimeSourceReset(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    TimeSource* source = Named(args, 0);
    if (!source) return;
    if (!source->IsUser()) return Say("Error: Cannot reset a built-in time source\n");
    source->Reset();
}

// A getter: the value for the sources it describes, else undefined.
template <bool (*Describes)(const TimeSource&), double (*Read)(const TimeSource&)>
void F_Getter(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Set first, so that a missing source and one that Describes rejects both leave undefined
    // behind.
    RValue_SetUndefined(&result);
    const TimeSource* source = Named(args, 0);
    if (source && Describes(*source)) RValue_SetReal(&result, Read(*source));
}

bool User(const TimeSource& s) { return s.IsUser(); }
bool Stateful(const TimeSource& s) { return s.HasState(); }
// A remaining of -1 is not a count, so the getter gives undefined for it instead of -1.
bool Finite(const TimeSource& s) { return s.IsUser() && s.remaining != -1; }

// The period or a span of it in the source's units.
double InUnits(const TimeSource& s, int64_t amount)
{
    // Amounts of a source in seconds are held in microseconds: 1500000 reads back as 1.5. For
    // other units the stored number is returned as it is.
    return s.units == TIMESOURCE_SECONDS ? static_cast<double>(amount) / 1000000.0 : static_cast<double>(amount);
}
double Period(const TimeSource& s) { return InUnits(s, s.period); }
double Completed(const TimeSource& s) { return static_cast<double>(s.completed); }
double Remaining(const TimeSource& s) { return static_cast<double>(s.remaining); }
double Units(const TimeSource& s) { return s.units; }
// Held at zero once elapsed reaches the period. With a period of 1000000 in seconds, an elapsed of
// 400000 gives 0.6 and one of 1250000 gives 0, not -0.25.
double TimeLeft(const TimeSource& s) { return InUnits(s, s.period > s.elapsed ? s.period - s.elapsed : 0); }
double State(const TimeSource& s) { return s.state; }
double Parent(const TimeSource& s) { return s.ParentIndex(); }

void F_TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const TimeSource* source = Named(args, 0);
    if (!source) return;
    // Lists direct children only, as plain real indices rather than the references create returns;
    // a grandchild takes another call on its parent.
    ScriptArray* list = Array_Create();
    for (const auto& child : source->Children()) {
        RValue index;
        RValue_SetReal(&index, child->Index());
        list->Push(&index);
    }
    result.arr = list;
    result.flags = 0;
    result.kind = RV_ARRAY;
}

void F_TimeSourceExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Stays -1 for undefined, objects and references of another kind, which skip the numeric
    // conversion and go straight to the lookup.
    int32_t index = -1;
    switch (RValue_GetKind(&args[0])) {
    case RV_UNDEFINED:
    case RV_OBJECT: break;
    case RV_REF:
        // The kind has to match as well: a reference to some other resource with index 4 must not
        // count as time source 4.
        if (RefKind_CodeOf(args[0].i64) == REFKIND_TIME_SOURCE) index = RefKind_IndexOf(args[0].i64);
        break;
    default: index = QZGI32(args, 0);
    }
    result.kind = RV_BOOL;
    result.flags = 0;
    result.real = TimeSource_Find(index) ? 1 : 0;
}

// 60 / x, the same both ways.
void F_Reciprocal60(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double x = QZGR(args, 0);
    // 120 beats per minute give 0.5 seconds, and 0.5 seconds give 120 back. Zero, negative numbers
    // and NaN all fail the test and give infinity.
    RValue_SetReal(&result, x > 0 ? 60.0 / x : std::numeric_limits<double>::infinity());
}

void F_CallLater(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const double period = QZGR(args, 0);
    const int32_t units = QZGI32(args, 1);
    // The fourth argument is optional; without it the callback is set up for a single run.
    const bool loop = argc > 3 && QZGB(args, 3);
    SetHandle(result, TimeSource_CallLater(period, units, &args[2], loop));
}

void F_CallCancel(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    TimeSource* parent = TimeSource_CallLaterParent();
    if (!parent) return Say("Error: Failed to find the self-destructing time source parent\n");
    const int32_t index = QZGRef(args, 0, REFKIND_TIME_SOURCE, false);
    // Searches below the parent instead of using Named, because TimeSource_CallLater never enters
    // its sources in the registry. For the same reason nothing is unregistered before the removal.
    TimeSource* source = parent->FindByIndex(index);
    if (!source) {
        g_DebugConsole.Output("Error: Index %d does not correspond to an existing time source\n", index);
        return;
    }
    if (!source->IsUser()) return Say("Error: Cannot destroy a built-in time source\n");
    if (source->firing)
        source->MarkDestroyed(false);
    else
        source->GetParent()->RemoveChild(source);
}

struct Entry {
    const char* name;
    Builtin* handler;
    // -1 marks a varying argument count; those handlers look at argc themselves.
    int32_t argc;
};

constexpr Entry kFunctions[] = {
    {"time_source_create", F_TimeSourceCreate, -1},
    {"time_source_destroy", F_TimeSourceDestroy, -1},
    {"time_source_start", F_StateChange<&TimeSource::Start>, 1},
    {"time_source_stop", F_TimeSourceStop, 1},
    {"time_source_pause", F_StateChange<&TimeSource::Pause>, 1},
    {"time_source_resume", F_StateChange<&TimeSource::Resume>, 1},
    {"time_source_reset", F_TimeSourceReset, 1},
    {"time_source_reconfigure", F_TimeSourceReconfigure, -1},
    {"time_source_get_period", F_Getter<User, Period>, 1},
    {"time_source_get_reps_completed", F_Getter<User, Completed>, 1},
    {"time_source_get_reps_remaining", F_Getter<Finite, Remaining>, 1},
    {"time_source_get_units", F_Getter<User, Units>, 1},
    {"time_source_get_time_remaining", F_Getter<User, TimeLeft>, 1},
    {"time_source_get_state", F_Getter<Stateful, State>, 1},
    {"time_source_get_parent", F_Getter<User, Parent>, 1},
    {"time_source_get_children", F_TimeSourceGetChildren, 1},
    {"time_source_exists", F_TimeSourceExists, 1},
    {"time_seconds_to_bpm", F_Reciprocal60, 1},
    {"time_bpm_to_seconds", F_Reciprocal60, 1},
    {"call_later", F_CallLater, -1},
    {"call_cancel", F_CallCancel, 1},
};

}  // namespace

void TimeSource_RegisterFunctions()
{
    for (const Entry& e : kFunctions) Function_Add(e.name, e.handler, e.argc);
}
