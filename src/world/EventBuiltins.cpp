// The event and alarm built-ins: the parent's version of the running event,
// an event of self, an event as another object type defines it, user events,
// and the alarms of self.
#include "world/EventBuiltins.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "world/Events.h"
#include "world/Instance.h"

namespace {

// postAsync is null until a higher layer fills it through World_EventBuiltinHooks.
EventBuiltinHooks g_eventBuiltinHooks;

// Self arrives typed as CInstance but may be a struct or the global scope, so its kind must be
// tested before any instance field is touched.
CScriptObject* AsScriptObject(CInstance* i) { return reinterpret_cast<CScriptObject*>(i); }

// Self as an instance, or null for a struct, the global scope or none.
CInstance* SelfInstance(CInstance* self)
{
    // The null test comes first because the kind is read through the pointer; only a matching kind
    // makes the downcast valid.
    CScriptObject* o = AsScriptObject(self);
    return o && o->m_objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(o) : nullptr;
}

void SetBool(RValue& result, bool value)
{
    // A bool keeps its value in the real field as 1.0 or 0.0, so kind alone tells it from a
    // number.
    result.flags = 0;
    result.kind = RV_BOOL;
    result.real = value ? 1.0 : 0.0;
}

void F_EventInherited(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    // Set before the lookup, so the early return on an error also leaves a defined result.
    result.kind = RV_UNDEFINED;
    // Starts from the type whose event is running, not from self's own type. Otherwise inherited
    // code that calls event_inherited again would be given the same parent and repeat without end.
    const CObjectType* current = Object_FindByIndex(g_EventState.object);
    if (!current) {
        Error_Raise("Attempt to dispatch event on non-instance object");
        return;
    }
    Instance_DispatchEvent(AsScriptObject(self), other, current->m_parentIndex, g_EventState.kind, g_EventState.number);
}

void F_EventPerform(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const int32_t kind = QZGI32(args, 0);
    const int32_t number = QZGI32(args, 1);
    SetBool(result, Event_Perform(AsScriptObject(self), other, kind, number));
}

// Self stays the instance that runs the code; only the type whose event is looked up comes from
// the script. That index takes argument 0, so kind and number sit one place later than in
// event_perform.
void F_EventPerformObject(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const int32_t object = QZGI32(args, 0);
    const int32_t kind = QZGI32(args, 1);
    const int32_t number = QZGI32(args, 2);
    SetBool(result, Instance_DispatchEvent(AsScriptObject(self), other, object, kind, number));
}

void F_EventPerformAsync(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const int32_t number = QZGI32(args, 0);
    const int32_t map = QZGI32(args, 1);
    // The script passes the event number first and the map second, while the hook takes the map
    // first. Both are int32_t, so the compiler would not notice a swap.
    if (g_eventBuiltinHooks.postAsync) g_eventBuiltinHooks.postAsync(map, number);
}

void F_EventUser(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const int32_t n = QZGI32(args, 0);
    // User events are part of the Other kind, offset by kEventUserBase: user event 0 becomes event
    // number kEventUserBase.
    Event_Perform(AsScriptObject(self), other, EVENT_OTHER, n + kEventUserBase);
}

// Alarms belong to instances: with any other self (room creation code, a
// global script) the built-ins change nothing and read -1.
void F_AlarmSet(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const int32_t index = QZGI32(args, 0);
    const int32_t value = QZGI32(args, 1);
    CInstance* instance = SelfInstance(self);
    // The range test guards the fixed m_alarms array; an index below 0 or from kAlarmCount up is
    // ignored without an error.
    if (instance && index >= 0 && index < kAlarmCount) instance->m_alarms[index] = value;
}

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    const int32_t index = QZGI32(args, 0);
    const CInstance* instance = SelfInstance(self);
    result.flags = 0;
    result.kind = RV_NUMBER;
    // A bad index reads -1 just as a wrong self does. The -1.0 makes the whole expression a
    // double, so the integer alarm value is converted here.
    result.real = instance && index >= 0 && index < kAlarmCount ? instance->m_alarms[index] : -1.0;
}

}  // namespace

EventBuiltinHooks& World_EventBuiltinHooks() { return g_eventBuiltinHooks; }

void World_RegisterEventFunctions()
{
    // The last value matches the arguments the handler reads: event_perform_object reads 0 to 2
    // and is added with 3. The handlers ignore the count they are passed, so keep the two in step.
    Function_Add("event_inherited", F_EventInherited, 0);
    Function_Add("event_perform", F_EventPerform, 2);
    Function_Add("event_perform_async", F_EventPerformAsync, 2);
    Function_Add("event_user", F_EventUser, 1);
    Function_Add("event_perform_object", F_EventPerformObject, 3);
    Function_Add("alarm_set", F_AlarmSet, 2);
    Function_Add("alarm_get", F_AlarmGet, 1);
}
