/*
 * Turns two saved states into a list of differences on the debug console. Run compares the raw
 * bytes and the state headers, reads both states into detached instances, pairs these by position
 * and releases them at the end. CompareInstances checks the built-in fields, then
 * CompareVariables, CompareValues, CompareArrays and CompareObjects call each other to walk the
 * values, adding to the path on the way down. m_seen holds the arrays and objects met during one
 * run, which ends cycles and shows where sharing differs between the two states.
 */
#include "rollback/StateDiff.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "rollback/RollbackReader.h"
#include "sequences/AnimCurve.h"
#include "vm/RefKind.h"
#include "vm/VMHooks.h"
#include "world/Instance.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // vsnprintf cuts the result at 511 characters plus the NUL, so long strings handed over by
    // Text appear shortened.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

const char* ObjectName(const CInstance* i)
{
    return i && i->m_object && !i->m_object->m_name.empty() ? i->m_object->m_name.c_str() : "<undefined>";
}

// The occupied entries of a variable map in slot order.
std::vector<const VariableMapEntry*> Occupied(CScriptObject* object)
{
    std::vector<const VariableMapEntry*> entries;
    VariableMap* map = object->m_variables;
    const VariableMapEntry* all = map ? map->Entries() : nullptr;
    // A null map, or one without entries, gives an empty list. The pointers lead into the map's
    // own storage, so the map must not change while the list is in use.
    for (int32_t i = 0; all && i < map->Capacity(); ++i) {
        if (all[i].hash > 0) entries.push_back(&all[i]);
    }
    return entries;
}

// A method's self as a value: the instance as a reference, another object
// as an object, undefined when unbound.
RValue SelfValue(const CScriptMethod* method)
{
    RValue v;
    RValue_SetUndefined(&v);
    if (RValue_GetKind(&method->m_boundSelf) != RV_OBJECT || !method->m_boundSelf.obj) return v;
    CScriptObject* self = method->m_boundSelf.obj;
    // An instance becomes a handle built from its id, so CompareValues compares two numbers and
    // does not walk into the instance's variables. Another object is followed as a value.
    if (self->m_objectKind == OBJECT_KIND_INSTANCE) {
        v.i64 = RefKind_MakeHandle(REFKIND_INSTANCE, static_cast<CInstance*>(self)->m_id);
        v.kind = RV_REF;
    } else {
        v.obj = self;
        v.kind = RV_OBJECT;
    }
    return v;
}

// True when both sides hold something; when only one does, the line
// (position, name, path, then 1 or 0 for each side) says which.
bool BothThere(const char* line, int32_t position, const char* name, const std::string& path, const void* orig,
               const void* rollback)
{
    if (orig && rollback) return true;
    // With both sides null nothing is printed, but the result is still false, so the caller stops
    // in either case. The format in line must take its arguments in exactly this order: an int,
    // two strings, two ints.
    if (orig || rollback) g_DebugConsole.Output(line, position, name, path.c_str(), orig ? 1 : 0, rollback ? 1 : 0);
    return false;
}

void ReleaseInstances(std::vector<CInstance*>& instances)
{
    for (CInstance* i : instances) Instance_ReleaseDetached(i);
    instances.clear();
}

}  // namespace

void StateDiff::Line(int32_t position, const char* name, const std::string& label, const std::string& values)
{
    g_DebugConsole.Output("Instance %d (%s) diff in %s: %s\n", position, name, label.c_str(), values.c_str());
}

void StateDiff::Real(int32_t position, const char* name, const std::string& label, double orig, double rollback)
{
    // A NaN fails the equality, so it is reported even when both sides are NaN. Zero and minus
    // zero count as equal although their bytes differ.
    if (orig == rollback && !std::isnan(orig) && !std::isnan(rollback)) return;
    // %f shows six decimals, so a smaller difference prints as two equal numbers: 0.5 against
    // 0.50000006 gives "0.500000 0.500000".
    Line(position, name, label, Format("%f %f", orig, rollback));
}

void StateDiff::Int(int32_t position, const char* name, const std::string& label, int64_t orig, int64_t rollback)
{
    if (orig != rollback) Line(position, name, label, Format("%" PRId64 " %" PRId64, orig, rollback));
}

void StateDiff::Text(int32_t position, const char* name, const std::string& label, const char* orig,
                     const char* rollback)
{
    if (std::strcmp(orig, rollback) != 0) Line(position, name, label, Format("%s %s", orig, rollback));
}

void StateDiff::Run(const uint8_t* orig, int32_t origSize, const uint8_t* rollback, int32_t rollbackSize)
{
    g_DebugConsole.Output("============= Diff =============\n");
    const int32_t smaller = std::max(0, std::min(origSize, rollbackSize));
    // Ends on the offset of the first differing byte, or on the shorter length when one state
    // begins with all of the other: 100 and 120 bytes with the same first 100 give 100.
    int32_t same = 0;
    while (same < smaller && orig[same] == rollback[same]) ++same;
    g_DebugConsole.Output("Diff at byte position %d\n", same);

    StateReader a(orig, static_cast<size_t>(std::max(0, origSize)));
    StateReader b(rollback, static_cast<size_t>(std::max(0, rollbackSize)));
    // Each state opens with a 64-bit frame number and a 32-bit value that is not compared. Both
    // have to be read, as the instance reader goes on from the position after these 12 bytes.
    const uint64_t frameA = a.U64(), frameB = b.U64();
    a.S32();
    b.S32();
    if (frameA != frameB) {
        g_DebugConsole.Output("Diff in current frame: base: %llu rollback: %llu\n",
                              static_cast<unsigned long long>(frameA), static_cast<unsigned long long>(frameB));
    }
    if (origSize != rollbackSize) {
        g_DebugConsole.Output("Diff in state len: base: %d rollback: %d\n", origSize, rollbackSize);
    }
    std::vector<CInstance*> origInstances, rollbackInstances;
    try {
        if (a.failed() || !Rollback_ReadDetachedInstances(a, &origInstances))
            g_DebugConsole.Output("Couldn't deserialize orig instances\n");
        if (b.failed() || !Rollback_ReadDetachedInstances(b, &rollbackInstances))
            g_DebugConsole.Output("Couldn't deserialize rollback instances\n");
        if (origInstances.size() == rollbackInstances.size()) {
            // Instances are paired by their place in the states, not by id. With unequal counts
            // the pairs would not line up, so only the counts are printed.
            for (size_t n = 0; n < origInstances.size(); ++n) {
                CompareInstances(static_cast<int32_t>(n), origInstances[n], rollbackInstances[n]);
            }
        } else {
            g_DebugConsole.Output("Diff in number of instances: %d != %d\n", static_cast<int32_t>(origInstances.size()),
                                  static_cast<int32_t>(rollbackInstances.size()));
        }
    } catch (...) {
        // The detached instances belong to this run, so they are released before an exception
        // passes on.
        ReleaseInstances(origInstances);
        ReleaseInstances(rollbackInstances);
        m_seen.clear();
        throw;
    }
    ReleaseInstances(origInstances);
    ReleaseInstances(rollbackInstances);
    // m_seen holds bare addresses of objects from the released instances. A later run may get the
    // same addresses for new objects and would take them for already seen.
    m_seen.clear();
    g_DebugConsole.Output("=========== End Diff ===========\n");
}

void StateDiff::CompareInstances(int32_t position, CInstance* o, CInstance* r)
{
    const char* name = ObjectName(o);
    if (o->m_instanceFlags != r->m_instanceFlags)
        Line(position, name, "m_Instflags", Format("%u %u", o->m_instanceFlags, r->m_instanceFlags));
    Int(position, name, "i_objectindex", o->m_objectIndex, r->m_objectIndex);
    Int(position, name, "i_spriteindex", o->m_spriteIndex, r->m_spriteIndex);
    struct FloatField {
        const char* label;
        float CInstance::*field;
    };
    // Pointers to members let one loop compare the fields in table order, which is also the order
    // of the printed lines.
    static const FloatField kImage[] = {
        {"i_sequencePos", &CInstance::m_sequencePosition},
        {"i_lastSequencePos", &CInstance::m_lastSequencePosition},
        {"i_sequenceDir", &CInstance::m_sequenceSpeedScale},
        {"i_imageindex", &CInstance::m_imageIndex},
        {"i_imagespeed", &CInstance::m_imageSpeed},   {"i_imagescalex", &CInstance::m_xScale},
        {"i_imagescaley", &CInstance::m_yScale},      {"i_imageangle", &CInstance::m_angle},
        {"i_imagealpha", &CInstance::m_alpha},
    };
    for (const FloatField& f : kImage) Real(position, name, f.label, o->*f.field, r->*f.field);
    if (o->m_blend != r->m_blend) Line(position, name, "i_imageblend", Format("%u %u", o->m_blend, r->m_blend));
    Int(position, name, "i_maskindex", o->m_maskIndex, r->m_maskIndex);
    static const FloatField kMotion[] = {
        {"i_depth", &CInstance::m_depth},         {"i_x", &CInstance::m_x},
        {"i_y", &CInstance::m_y},                 {"i_xstart", &CInstance::m_xStart},
        {"i_ystart", &CInstance::m_yStart},       {"i_xprevious", &CInstance::m_xPrevious},
        {"i_yprevious", &CInstance::m_yPrevious}, {"i_direction", &CInstance::m_direction},
        {"i_speed", &CInstance::m_speed},         {"i_friction", &CInstance::m_friction},
        {"i_gravitydir", &CInstance::m_gravityDirection}, {"i_gravity", &CInstance::m_gravity},
        {"i_hspeed", &CInstance::m_hspeed},       {"i_vspeed", &CInstance::m_vspeed},
    };
    for (const FloatField& f : kMotion) Real(position, name, f.label, o->*f.field, r->*f.field);
    static const char* const kBox[] = {"i_bbox.left", "i_bbox.right", "i_bbox.top", "i_bbox.bottom"};
    // The labels go left, right, top, bottom while m_bbox is stored left, top, right, bottom: k =
    // 1 is the right edge and reads element 2.
    static const int kBoxIndex[] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) Real(position, name, kBox[k], o->m_bbox[kBoxIndex[k]], r->m_bbox[kBoxIndex[k]]);
    // The persistent bit is part of m_instanceFlags as well, so a change in it gives two lines,
    // this one and the m_Instflags one.
    Int(position, name, "persistent", (o->m_instanceFlags & INSTANCE_PERSISTENT) ? 1 : 0,
        (r->m_instanceFlags & INSTANCE_PERSISTENT) ? 1 : 0);
    // The alarms share one label, so a line shows the two values but not which alarm they belong
    // to.
    for (int32_t k = 0; k < kAlarmCount; ++k) Int(position, name, "timer[]", o->m_alarms[k], r->m_alarms[k]);
    ComparePaths(position, name, o, r);
    Int(position, name, "m_nMouseOver", o->m_mouseState, r->m_mouseState);
    Real(position, name, "i_lastImageNumber", o->m_imageCountCache, r->m_imageCountCache);
    if (o->m_variables && r->m_variables) {
        CompareVariables(position, name, "varMap", o, r);
    } else if (o->m_variables || r->m_variables) {
        g_DebugConsole.Output("Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", position,
                              o->m_variables ? 1u : 0u, r->m_variables ? 1u : 0u);
    }
}

void StateDiff::ComparePaths(int32_t position, const char* name, CInstance* o, CInstance* r)
{
    // Neither side having a path record is no difference. Past this block both are set, so they
    // can be dereferenced.
    if (!o->m_path || !r->m_path) {
        if (o->m_path || r->m_path) {
            g_DebugConsole.Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", position,
                                  o->m_path ? 1 : 0, r->m_path ? 1 : 0);
        }
        return;
    }
    const CInstancePathRecord& a = *o->m_path;
    const CInstancePathRecord& b = *r->m_path;
    Int(position, name, "pPath->i_pathindex", a.pathIndex, b.pathIndex);
    Real(position, name, "pPath->i_pathposition", a.position, b.position);
    Real(position, name, "pPath->i_pathpositionprevious", a.previousPosition, b.previousPosition);
    Real(position, name, "pPath->i_pathspeed", a.speed, b.speed);
    Real(position, name, "pPath->i_pathscale", a.scale, b.scale);
    Real(position, name, "pPath->i_pathorientation", a.orientation, b.orientation);
    Int(position, name, "pPath->i_pathend", a.endAction, b.endAction);
    Real(position, name, "pPath->i_pathxstart", a.xOrigin, b.xOrigin);
    Real(position, name, "pPath->i_pathystart", a.yOrigin, b.yOrigin);
    Int(position, name, "pPath->i_timelineindex", a.timelineIndex, b.timelineIndex);
    Real(position, name, "pPath->i_timelineprevposition", a.timelinePreviousPosition, b.timelinePreviousPosition);
    Real(position, name, "pPath->i_timelineposition", a.timelinePosition, b.timelinePosition);
    Real(position, name, "pPath->i_timelinespeed", a.timelineSpeed, b.timelineSpeed);
}

void StateDiff::CompareVariables(int32_t position, const char* name, const std::string& path, CScriptObject* orig,
                                 CScriptObject* rollback)
{
    const auto a = Occupied(orig);
    const auto b = Occupied(rollback);
    const size_t common = std::min(a.size(), b.size());
    // Pairs the nth occupied slot of one map with the nth of the other, without looking up keys.
    // Keys 5, 7, 9 against 5, 9 compare the values of 5, then report 7 and 9 as differing ids,
    // then print 1 and 0 for the entry left over on the orig side.
    for (size_t n = 0; n < common; ++n) {
        // The path takes the variable name from the orig side. Nested values extend it further, as
        // in varMap.list[2].varMap.hp.
        const std::string at = path + "." + Variable_GetName(a[n]->key);
        if (a[n]->key != b[n]->key) {
            g_DebugConsole.Output("Instance %d (%s) diff in variable ids %s: %d %d\n", position, name, at.c_str(),
                                  a[n]->key, b[n]->key);
            continue;
        }
        CompareValues(position, name, at, a[n]->value, b[n]->value);
    }
    if (a.size() != b.size()) {
        g_DebugConsole.Output("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n",
                              position, a.size() > common ? 1u : 0u, b.size() > common ? 1u : 0u);
    }
}

void StateDiff::CompareValues(int32_t position, const char* name, const std::string& path, const RValue* orig,
                              const RValue* rollback)
{
    // The raw kind words may differ while RValue_GetKind gives the same kind for both. The
    // difference is printed and the values are still compared, as they are read in the same way.
    // With different kinds no single member could be read on both sides, so the walk stops.
    if (orig->kind != rollback->kind) {
        g_DebugConsole.Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", position, name, path.c_str(),
                              static_cast<int32_t>(orig->kind), static_cast<int32_t>(rollback->kind));
        if (RValue_GetKind(orig) != RValue_GetKind(rollback)) return;
    }
    const uint32_t kind = RValue_GetKind(orig);
    if ((kind == RV_ARRAY || kind == RV_OBJECT) && orig->ptr && rollback->ptr) {
        const void* a = kind == RV_ARRAY ? static_cast<const void*>(orig->arr->holder) : orig->obj;
        const void* b = kind == RV_ARRAY ? static_cast<const void*>(rollback->arr->holder) : rollback->obj;
        // insert tells in its second result whether the address was new, so false there means it
        // was met before. Entering both sides before going deeper is what ends the walk on a
        // struct that contains itself.
        const bool seenA = !m_seen.insert(a).second;
        const bool seenB = !m_seen.insert(b).second;
        if (seenA && seenB) return;
        // Only one side was met before, so the two states share objects differently. If variables
        // x and y hold one struct in orig but two equal structs in rollback, x passes and y then
        // prints 1 and 0.
        if (seenA || seenB) {
            g_DebugConsole.Output("Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance "
                                  "seens: %u\n",
                                  position, name, seenA ? 1u : 0u, seenB ? 1u : 0u);
            return;
        }
    }
    switch (kind) {
    case RV_NUMBER: {
        // Numbers are compared at float precision, so doubles that round to the same float pass:
        // 0.1 against 0.1 + 1e-12 prints nothing.
        const float a = static_cast<float>(orig->real), b = static_cast<float>(rollback->real);
        if (a != b) Line(position, name, path, Format("%f %f", a, b));
        return;
    }
    case RV_BOOL:
        Int(position, name, path, static_cast<int32_t>(orig->real), static_cast<int32_t>(rollback->real));
        return;
    case RV_INT32:
        Int(position, name, path, orig->i32, rollback->i32);
        return;
    case RV_STRING:
        // A missing string counts as an empty one, so null against "" is no difference.
        Text(position, name, path, orig->str && orig->str->text ? orig->str->text : "",
             rollback->str && rollback->str->text ? rollback->str->text : "");
        return;
    case RV_PTR:
    case RV_INT64:
    case RV_REF:
        // The whole 64 bits are compared, which for a reference covers its kind as well as its
        // index. They print unsigned, so -1 appears as 18446744073709551615.
        if (orig->i64 != rollback->i64) {
            Line(position, name, path,
                 Format("%" PRIu64 " %" PRIu64, static_cast<uint64_t>(orig->i64), static_cast<uint64_t>(rollback->i64)));
        }
        return;
    case RV_ARRAY:
        CompareArrays(position, name, path, orig->arr, rollback->arr);
        return;
    case RV_OBJECT:
        CompareObjects(position, name, path, orig->obj, rollback->obj);
        return;
    case RV_UNDEFINED:
    case RV_NULL:
        return;
    default:
        // An unlisted kind raises an error, so that it does not pass for equal.
        Error_Raise("Type unknown\n");
        return;
    }
}

void StateDiff::CompareArrays(int32_t position, const char* name, const std::string& path, ScriptArray* orig,
                              ScriptArray* rollback)
{
    if (!BothThere("Instance %d (%s) diff in %s arrays: %d %d\n", position, name, path, orig, rollback)) return;
    // The loop below indexes both arrays up to the length of orig, so it needs equal lengths.
    if (orig->length != rollback->length) {
        g_DebugConsole.Output("Instance %d (%s) diff in %s array lengths: %d %d\n", position, name, path.c_str(),
                              orig->length, rollback->length);
        return;
    }
    for (int32_t n = 0; n < orig->length; ++n) {
        CompareValues(position, name, path + "[" + std::to_string(n) + "]", &orig->items[n], &rollback->items[n]);
    }
}

void StateDiff::CompareObjects(int32_t position, const char* name, const std::string& path, CScriptObject* orig,
                               CScriptObject* rollback)
{
    if (!BothThere("Instance %d (%s) diff in %s ojbs: %d %d\n", position, name, path, orig, rollback)) return;
    // The casts in the switch rely on both objects having the same kind.
    if (orig->m_objectKind != rollback->m_objectKind) {
        g_DebugConsole.Output("Instance %d (%s) diff in %s kind: %u %u\n", position, name, path.c_str(),
                              static_cast<uint32_t>(orig->m_objectKind), static_cast<uint32_t>(rollback->m_objectKind));
        return;
    }
    // The kinds listed here keep data outside the variable map, so that data is compared first and
    // the map after it. Other kinds are compared by their map alone.
    switch (orig->m_objectKind) {
    case OBJECT_KIND_METHOD: {
        // SelfValue wraps the bound self so that CompareValues can handle it: two instances
        // compare by handle, other objects are walked, and a method bound to nothing gives
        // undefined. The path is not extended, so a difference in self appears under the method's
        // own path.
        const RValue a = SelfValue(static_cast<CScriptMethod*>(orig));
        const RValue b = SelfValue(static_cast<CScriptMethod*>(rollback));
        CompareValues(position, name, path, &a, &b);
        break;
    }
    case OBJECT_KIND_ANIMCURVE:
        CompareCurves(position, name, path, static_cast<AnimationCurve*>(orig), static_cast<AnimationCurve*>(rollback));
        break;
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        CompareChannels(position, name, path, static_cast<AnimationCurveChannel*>(orig),
                        static_cast<AnimationCurveChannel*>(rollback));
        break;
    case OBJECT_KIND_ANIMCURVE_POINT:
        ComparePoints(position, name, path, static_cast<CurvePoint*>(orig), static_cast<CurvePoint*>(rollback));
        break;
    default:
        break;
    }
    if (orig->m_variables && rollback->m_variables) {
        CompareVariables(position, name, path + ".varMap", orig, rollback);
    } else if (orig->m_variables || rollback->m_variables) {
        g_DebugConsole.Output("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", position, name, path.c_str(),
                              orig->m_variables ? 1u : 0u, rollback->m_variables ? 1u : 0u);
    }
}

void StateDiff::CompareCurves(int32_t position, const char* name, const std::string& path, AnimationCurve* orig,
                              AnimationCurve* rollback)
{
    // Name, channel count and the named flag print under the curve's own path, so only the values
    // tell them apart.
    Text(position, name, path, orig->name.c_str(), rollback->name.c_str());
    Int(position, name, path, static_cast<int64_t>(orig->channels.size()), static_cast<int64_t>(rollback->channels.size()));
    Int(position, name, path, orig->named, rollback->named);
    // The loop indexes both lists up to the size of orig's, so it must not run with unequal
    // counts.
    if (orig->channels.size() != rollback->channels.size()) return;
    for (size_t n = 0; n < orig->channels.size(); ++n) {
        // Calls CompareChannels directly, so these channels do not enter m_seen, which only
        // CompareValues fills.
        CompareChannels(position, name, path + ".channels[" + std::to_string(n) + "]", orig->channels[n],
                        rollback->channels[n]);
    }
}

void StateDiff::CompareChannels(int32_t position, const char* name, const std::string& path,
                                AnimationCurveChannel* orig, AnimationCurveChannel* rollback)
{
    Text(position, name, path, orig->name.c_str(), rollback->name.c_str());
    Int(position, name, path, orig->type, rollback->type);
    Int(position, name, path, orig->iterations, rollback->iterations);
    Int(position, name, path, static_cast<int64_t>(orig->points.size()), static_cast<int64_t>(rollback->points.size()));
    if (orig->points.size() != rollback->points.size()) return;
    for (size_t n = 0; n < orig->points.size(); ++n) {
        ComparePoints(position, name, path + ".points[" + std::to_string(n) + "]", orig->points[n],
                      rollback->points[n]);
    }
}

void StateDiff::ComparePoints(int32_t position, const char* name, const std::string& path, CurvePoint* orig,
                              CurvePoint* rollback)
{
    // Both lists have to name the six members in the same order, as they are compared by index.
    // The six share one label, so a line does not tell which member differs.
    const float a[] = {orig->posx, orig->value, orig->inX, orig->inY, orig->outX, orig->outY};
    const float b[] = {rollback->posx, rollback->value, rollback->inX, rollback->inY, rollback->outX, rollback->outY};
    for (int k = 0; k < 6; ++k) Real(position, name, path, a[k], b[k]);
}
