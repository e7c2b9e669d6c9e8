// The built-in variables the world holds: an instance's identity, alarms,
// visible and persistent flags, its path and timeline record, and the
// event being performed.
#include "world/EventBuiltins.h"

#include "core/RValue.h"
#include "vm/BuiltinVariables.h"
#include "vm/Conversions.h"
#include "vm/RefKind.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/InstanceVariables.h"

#include <cmath>

using namespace world_vars;

namespace {

// An index outside the range falls back to alarm 0, so both -1 and kAlarmCount address the first
// alarm.
int32_t AlarmIndex(int32_t arrayIndex) { return arrayIndex >= 0 && arrayIndex < kAlarmCount ? arrayIndex : 0; }

// Identity is given out as a typed reference, not as a plain number, and has no setter.
bool GV_Id(CInstance* self, int32_t, RValue* out) { return SetRef(out, REFKIND_INSTANCE, self->m_id); }
bool GV_ObjectIndex(CInstance* self, int32_t, RValue* out) { return SetRef(out, REFKIND_OBJECT, self->m_objectIndex); }
bool GV_Alarm(CInstance* self, int32_t i, RValue* out) { return SetNumber(out, self->m_alarms[AlarmIndex(i)]); }
bool SV_Alarm(CInstance* self, int32_t i, RValue* value)
{
    // Truncation goes toward zero: 2.9 becomes 2 and -0.5 becomes 0. It comes before the range
    // test, so 2147483647.5 still fits.
    const double d = std::trunc(NumberOf(value));
    // Casting a double outside the int32 range is undefined, so such values become INT32_MIN. So
    // does NaN, which fails both comparisons.
    self->m_alarms[AlarmIndex(i)] = d >= INT32_MIN && d <= INT32_MAX ? static_cast<int32_t>(d) : INT32_MIN;
    return true;
}

// Tests the bit and gives 1 or 0, so that scripts do not see the mask's own value.
bool GV_Visible(CInstance* self, int32_t, RValue* out) { return SetNumber(out, (self->m_instanceFlags & INSTANCE_VISIBLE) ? 1 : 0); }
bool SV_Visible(CInstance* self, int32_t, RValue* value)
{
    SetBit(self, INSTANCE_VISIBLE, InstanceFlagOf(value));
    return true;
}
bool GV_Persistent(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, (self->m_instanceFlags & INSTANCE_PERSISTENT) ? 1 : 0);
}
bool SV_Persistent(CInstance* self, int32_t, RValue* value)
{
    SetBit(self, INSTANCE_PERSISTENT, InstanceFlagOf(value));
    return true;
}

// --- Position and motion ----------------------------------------------------------

bool GV_X(CInstance* self, int32_t, RValue* out) { return SetNumber(out, self->m_x); }
// Moves through SetPosition with the other coordinate unchanged, instead of writing m_x directly.
// SV_Y does the same for m_y.
bool SV_X(CInstance* self, int32_t, RValue* value)
{
    self->SetPosition(FloatOf(value), self->m_y);
    return true;
}
bool GV_Y(CInstance* self, int32_t, RValue* out) { return SetNumber(out, self->m_y); }
bool SV_Y(CInstance* self, int32_t, RValue* value)
{
    self->SetPosition(self->m_x, FloatOf(value));
    return true;
}

// The plain float fields: previous position, friction and gravity.
template <float CInstance::*Field>
bool GV_Field(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, self->*Field);
}
// Writes the field and nothing else, so it fits only fields from which no other is worked out.
// Those tied together, such as speed and hspeed, have setters of their own.
template <float CInstance::*Field>
bool SV_Field(CInstance* self, int32_t, RValue* value)
{
    self->*Field = FloatOf(value);
    return true;
}

// hspeed and vspeed: a change turns into direction and speed.
template <float CInstance::*Field>
bool SV_Velocity(CInstance* self, int32_t, RValue* value)
{
    const float v = FloatOf(value);
    // Writing the value already held changes nothing: setting hspeed to 0 when it is 0 leaves
    // direction and speed as they were, without a new calculation.
    if (self->*Field == v) return true;
    // Stored first, because the update takes no arguments and works from the instance's fields.
    self->*Field = v;
    self->UpdateDirectionFromVelocity();
    return true;
}
// The reverse of SV_Velocity: a new speed is turned into hspeed and vspeed. Writing the speed
// already held leaves both components alone.
bool SV_Speed(CInstance* self, int32_t, RValue* value)
{
    const float v = FloatOf(value);
    if (self->m_speed == v) return true;
    self->m_speed = v;
    self->UpdateVelocityFromDirection();
    return true;
}
// SetDirection takes the value whole; unlike speed, there is no test here for an unchanged one.
bool SV_Direction(CInstance* self, int32_t, RValue* value)
{
    self->SetDirection(FloatOf(value));
    return true;
}

// --- Path and timeline: without a record the getters read its absence ----------

const CInstancePathRecord* Path(const CInstance* self) { return self->m_path; }

// Without a record the reference carries index -1, so the kind stays that of a path even when none
// is followed.
bool GV_PathIndex(CInstance* self, int32_t, RValue* out) { return SetRef(out, REFKIND_PATH, Path(self) ? Path(self)->pathIndex : -1); }
bool GV_PathPosition(CInstance* self, int32_t, RValue* out) { return SetNumber(out, Path(self) ? Path(self)->position : 0); }
// The path setters do not look at the record: the value goes to the instance's method whether or
// not there is one.
bool SV_PathPosition(CInstance* self, int32_t, RValue* value)
{
    self->SetPathPosition(FloatOf(value));
    return true;
}
bool GV_PathPositionprevious(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, Path(self) ? Path(self)->previousPosition : 0);
}
bool SV_PathPositionprevious(CInstance* self, int32_t, RValue* value)
{
    self->SetPathPrevPosition(FloatOf(value));
    return true;
}
bool GV_PathSpeed(CInstance* self, int32_t, RValue* out) { return SetNumber(out, Path(self) ? Path(self)->speed : 0); }
bool SV_PathSpeed(CInstance* self, int32_t, RValue* value)
{
    self->SetPathSpeed(FloatOf(value));
    return true;
}
// Without a record the scale reads 1, the factor that changes nothing, where position, speed and
// orientation read 0.
bool GV_PathScale(CInstance* self, int32_t, RValue* out) { return SetNumber(out, Path(self) ? Path(self)->scale : 1); }
bool SV_PathScale(CInstance* self, int32_t, RValue* value)
{
    self->SetPathScale(FloatOf(value));
    return true;
}
bool GV_PathOrientation(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, Path(self) ? Path(self)->orientation : 0);
}
bool SV_PathOrientation(CInstance* self, int32_t, RValue* value)
{
    self->SetPathOrientation(FloatOf(value));
    return true;
}
bool GV_PathEndaction(CInstance* self, int32_t, RValue* out) { return SetNumber(out, Path(self) ? Path(self)->endAction : 0); }
// Rounded to a whole number first, as the end action is a code and not a measure; the timeline
// index is treated the same way.
bool SV_PathEndaction(CInstance* self, int32_t, RValue* value)
{
    self->SetPathEndAction(RoundedFloat(value));
    return true;
}
// Timeline fields sit in the same record as the path's, so an instance following no path may still
// have one. The index is given as a plain number, unlike path_index.
bool GV_TimelineIndex(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, Path(self) ? Path(self)->timelineIndex : -1);
}
bool SV_TimelineIndex(CInstance* self, int32_t, RValue* value)
{
    self->SetTimelineIndex(RoundedFloat(value));
    return true;
}
// Without a record this reads -1, not the 0 of path_position.
bool GV_TimelinePosition(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, Path(self) ? Path(self)->timelinePosition : -1);
}
bool SV_TimelinePosition(CInstance* self, int32_t, RValue* value)
{
    self->SetTimelinePosition(FloatOf(value));
    return true;
}
// A missing record reads as -1 here too, so a script cannot tell it from a speed that was set to
// -1.
bool GV_TimelineSpeed(CInstance* self, int32_t, RValue* out) { return SetNumber(out, Path(self) ? Path(self)->timelineSpeed : -1); }
bool SV_TimelineSpeed(CInstance* self, int32_t, RValue* value)
{
    self->SetTimelineSpeed(FloatOf(value));
    return true;
}
// Running and looping are bits of the instance flags, not fields of the record, so they can be
// read and set without one.
bool GV_TimelineRunning(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, (self->m_instanceFlags & INSTANCE_TIMELINE_RUNNING) ? 1 : 0);
}
// Converts with FlagOf, where visible and persistent use InstanceFlagOf; the two are not to be
// swapped without comparing them.
bool SV_TimelineRunning(CInstance* self, int32_t, RValue* value)
{
    SetBit(self, INSTANCE_TIMELINE_RUNNING, FlagOf(value));
    return true;
}
bool GV_TimelineLoop(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, (self->m_instanceFlags & INSTANCE_TIMELINE_LOOP) ? 1 : 0);
}
bool SV_TimelineLoop(CInstance* self, int32_t, RValue* value)
{
    SetBit(self, INSTANCE_TIMELINE_LOOP, FlagOf(value));
    return true;
}

// --- The event being performed --------------------------------------------------------

bool GV_EventType(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_EventState.kind); }
// The event getters ignore self: they read the global event state at the moment of the call, so
// each instance asking gets the same answer.
bool GV_EventNumber(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_EventState.number); }
bool GV_EventObject(CInstance*, int32_t, RValue* out) { return SetRef(out, REFKIND_OBJECT, g_EventState.object); }
// Held in a global of its own, apart from g_EventState.
bool GV_ArgumentRelative(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_ArgumentRelative ? 1 : 0); }

}  // namespace

// Installs this table and then calls the installers for the image and game variables, so one call
// brings in all three groups.
void World_InstallVariables()
{
    // Each row is a script name, a getter and a setter; a null setter marks a variable with no way
    // to write it, such as id or path_index. The field templates give one function per field, so a
    // new plain float needs only a row. hspeed and vspeed pair the plain getter with SV_Velocity,
    // since reading needs no recalculation but writing does. Being static, the table outlives the
    // call.
    static const BuiltInAccessors kOwn[] = {
        {"id", GV_Id, nullptr},
        {"object_index", GV_ObjectIndex, nullptr},
        {"alarm", GV_Alarm, SV_Alarm},
        {"x", GV_X, SV_X},
        {"y", GV_Y, SV_Y},
        {"xprevious", GV_Field<&CInstance::m_xPrevious>, SV_Field<&CInstance::m_xPrevious>},
        {"yprevious", GV_Field<&CInstance::m_yPrevious>, SV_Field<&CInstance::m_yPrevious>},
        {"xstart", GV_Field<&CInstance::m_xStart>, SV_Field<&CInstance::m_xStart>},
        {"ystart", GV_Field<&CInstance::m_yStart>, SV_Field<&CInstance::m_yStart>},
        {"hspeed", GV_Field<&CInstance::m_hspeed>, SV_Velocity<&CInstance::m_hspeed>},
        {"vspeed", GV_Field<&CInstance::m_vspeed>, SV_Velocity<&CInstance::m_vspeed>},
        {"speed", GV_Field<&CInstance::m_speed>, SV_Speed},
        {"direction", GV_Field<&CInstance::m_direction>, SV_Direction},
        {"friction", GV_Field<&CInstance::m_friction>, SV_Field<&CInstance::m_friction>},
        {"gravity", GV_Field<&CInstance::m_gravity>, SV_Field<&CInstance::m_gravity>},
        {"gravity_direction", GV_Field<&CInstance::m_gravityDirection>, SV_Field<&CInstance::m_gravityDirection>},
        {"visible", GV_Visible, SV_Visible},
        {"persistent", GV_Persistent, SV_Persistent},
        {"path_index", GV_PathIndex, nullptr},
        {"path_position", GV_PathPosition, SV_PathPosition},
        {"path_positionprevious", GV_PathPositionprevious, SV_PathPositionprevious},
        {"path_speed", GV_PathSpeed, SV_PathSpeed},
        {"path_scale", GV_PathScale, SV_PathScale},
        {"path_orientation", GV_PathOrientation, SV_PathOrientation},
        {"path_endaction", GV_PathEndaction, SV_PathEndaction},
        {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
        {"timeline_position", GV_TimelinePosition, SV_TimelinePosition},
        {"timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed},
        {"timeline_running", GV_TimelineRunning, SV_TimelineRunning},
        {"timeline_loop", GV_TimelineLoop, SV_TimelineLoop},
        {"event_type", GV_EventType, nullptr},
        {"event_number", GV_EventNumber, nullptr},
        {"event_object", GV_EventObject, nullptr},
        {"argument_relative", GV_ArgumentRelative, nullptr},
    };
    Variable_BuiltIn_InstallAll(kOwn);
    World_InstallImageVariables();
    World_InstallGameVariables();
}
