// The script classes of tracks: the properties every track has, the clip
// mask's roles and the interpolated tracks' interpolation, with their
// conversions and messages; and the "tracks" list assignment that
// sequences share.
#include "sequences/KeyframeStore.h"
#include "sequences/SequenceProperties.h"
#include "sequences/SequenceTrack.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <array>
#include <strings.h>
#include <unordered_set>

namespace {

// The cast checks nothing, so the functions below may be called only with a track as self.
SequenceTrack* Self(CInstance* self) { return reinterpret_cast<SequenceTrack*>(self); }

// Gives scripts a plain number, such as -1, in place of a missing object.
void SetObjectOr(RValue* result, CScriptObject* object, double none)
{
    if (object) RValue_SetObject(result, object);
    else RValue_SetReal(result, none);
}

void GetType(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, Self(self)->type);
}

void GetTrackName(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // An unnamed track reads as "". The temporary string lives to the end of the statement, so the
    // pointer stays valid during the call.
    if (Property_GetterUnindexed(argc, args)) RValue_InitString(result, Self(self)->name.value_or("").c_str());
}

// Keeps the name and paramId in step, so "subType" changes with the name: "image_angle" gives 8,
// and a name outside kParamNames gives 0. Without a setter value neither field changes.
void SetTrackName(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    SequenceTrack* t = Self(self);
    t->name = std::string(QZGS(v, 0));
    t->paramId = Track_ParamIdFromName(t->name->c_str());
}

void GetSubType(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, Self(self)->paramId);
}

void GetTraits(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (!Property_GetterUnindexed(argc, args)) return;
    // The value is filled in by hand as an int32, where the other numeric getters return reals.
    result->kind = RV_INT32;
    result->flags = 0;
    result->i32 = Self(self)->traits;
}

void SetTraits(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (const RValue* v = Property_SetterValue(argc, args)) Self(self)->traits = RValue_ToInt32(v);
}

void GetSubTracks(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // The sibling chain is copied into a vector first, so that it can be indexed. A getter's index
    // is argument 0; in the setters argument 0 is the value and the index follows as argument 1.
    Property_GetObjects(result, Track_ListOf(Self(self)->firstSubTrack), Property_Index(argc, args, 0),
                        ListWording::INDEX);
}

void SetSubTracks(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    SequenceTrack* t = Self(self);
    // The track is passed twice: once as the parent of the new sub-tracks, once as the owner the
    // write barrier reports.
    Track_SetListFromValue(&t->firstSubTrack, t, t, args[0], Property_Index(argc, args, 1));
}

// "visible" and "enabled" read the absence of the hidden and disabled tags.
template <int32_t kTag>
void GetUntagged(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, Self(self)->HasTag(kTag) ? 0 : 1);
}

// The property is the inverse of the tag: setting "visible" to true clears TRACK_TAG_HIDDEN, and
// false sets it.
template <int32_t kTag>
void SetUntagged(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (const RValue* v = Property_SetterValue(argc, args)) Self(self)->SetTag(kTag, !RValue_ToBool(v));
}

void GetLinked(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, Self(self)->GetLinkedTrack() ? 1 : 0);
}

void GetLinkedTrack(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) SetObjectOr(result, Self(self)->GetLinkedTrack(), -1);
}

// Reads the store at the end of the track's links, so a linked track shows the keyframes of the
// track it links to. The result is -1 when there is no store.
void GetKeyframes(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const SequenceKeyframeStore* store = Self(self)->ResolveKeyframeStore();
    if (!store) return RValue_SetReal(result, -1);
    Property_GetObjects(result, store->Keyframes(), Property_Index(argc, args, 0), ListWording::INDEX);
}

// Replaces the keyframes as a whole; an index is refused before anything is touched. The store is
// resolved through links as in the getter, so assigning to a linked track changes the keyframes of
// the track it links to.
void SetKeyframes(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (Property_Index(argc, args, 1) != kNoIndex)
        return Error_Raise("Can't currently set an individual element of the keyframes property");
    SequenceKeyframeStore* store = Self(self)->ResolveKeyframeStore();
    if (!store) return Error_Raise("Track data is corrupted");
    KeyframeStore_SetFromValue(store, args[0]);
}

// A clip mask's "mask" (type 9) and "subject" (type 10).
template <int32_t kRole>
void GetRole(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) SetObjectOr(result, Self(self)->FindSubTrack(kRole), -1);
}

// Accepts only a track whose type equals kRole, so a subject track cannot be assigned as the mask.
// Anything else raises an error before SetRoleTrack, leaving the current role in place; kRole then
// only picks the message.
template <int32_t kRole>
void SetRole(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    auto* role = static_cast<SequenceTrack*>(SequenceObject_FromValue(v, OBJECT_KIND_SEQUENCE_TRACK));
    if (!role || role->type != kRole) {
        if (kRole == TRACK_CLIP_MASK_MASK) return Error_Raise("Attempting to set mask track to an invalid value");
        return Error_Raise("Attempting to set subject track to an invalid value");
    }
    Self(self)->SetRoleTrack(role);
}

void GetInterpolation(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, Self(self)->interpolation);
}

void SetInterpolation(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    const int32_t mode = RValue_ToInt32(v);
    // Only 0 and 1 are stored. Another value, such as 2, is logged and the old mode stays; the
    // message prints the value as a real, before its conversion to an integer.
    if (mode == 0 || mode == 1) {
        Self(self)->interpolation = mode;
        return;
    }
    g_DebugConsole.Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                          RValue_ToReal(v));
}

// Rows every track class shares; a null third column means the property has no setter. The row
// count 10 is repeated in Extended, so adding a row means changing it there too.
constexpr std::array<NativePropertyDef, 10> kCommon = {{
    {"type", GetType, nullptr},
    {"name", GetTrackName, SetTrackName},
    {"subType", GetSubType, nullptr},
    {"traits", GetTraits, SetTraits},
    {"tracks", GetSubTracks, SetSubTracks},
    {"visible", GetUntagged<TRACK_TAG_HIDDEN>, SetUntagged<TRACK_TAG_HIDDEN>},
    {"enabled", GetUntagged<TRACK_TAG_DISABLED>, SetUntagged<TRACK_TAG_DISABLED>},
    {"linked", GetLinked, nullptr},
    {"linkedTrack", GetLinkedTrack, nullptr},
    {"keyframes", GetKeyframes, SetKeyframes},
}};

// The common rows followed by the class's own.
template <size_t N>
constexpr std::array<NativePropertyDef, 10 + N> Extended(const NativePropertyDef (&own)[N])
{
    // The common rows fill slots 0 to 9 and the class's own start at 10, giving 12 rows for clip
    // masks and 11 for interpolated tracks.
    std::array<NativePropertyDef, 10 + N> rows{};
    std::copy(kCommon.begin(), kCommon.end(), rows.begin());
    std::copy(own, own + N, rows.begin() + 10);
    return rows;
}

constexpr NativePropertyDef kClipMaskOwn[] = {
    {"mask", GetRole<TRACK_CLIP_MASK_MASK>, SetRole<TRACK_CLIP_MASK_MASK>},
    {"subject", GetRole<TRACK_CLIP_MASK_SUBJECT>, SetRole<TRACK_CLIP_MASK_SUBJECT>},
};
constexpr NativePropertyDef kInterpolatedOwn[] = {{"interpolation", GetInterpolation, SetInterpolation}};

// These arrays need static storage, as g_classes keeps raw pointers into them.
constexpr auto kClipMask = Extended(kClipMaskOwn);
constexpr auto kInterpolated = Extended(kInterpolatedOwn);

// One row per script class. The prototype belongs to the row, not to a track: it starts null, and
// Track_InitClass passes its address on for each track of the class.
struct TrackClass {
    int32_t type;  // TRACK_NONE: every type without a class of its own
    const char* className;
    const char* prototypeName;
    const NativePropertyDef* properties;
    size_t count;
    CScriptObject* prototype;
};

// The TRACK_NONE row must stay last, because Track_InitClass falls back to the final element. The
// table is not const, since the prototype pointers are written at run time.
TrackClass g_classes[] = {
    {TRACK_REAL, "SequenceRealTrack", "SequenceRealTrackPrototype", kInterpolated.data(), kInterpolated.size(),
     nullptr},
    {TRACK_COLOUR, "SequenceColourTrack", "SequenceColourPrototype", kInterpolated.data(), kInterpolated.size(),
     nullptr},
    {TRACK_AUDIO_EFFECT, "SequenceAudioEffectTrack", "SequenceAudioEffectTrackPrototype", kInterpolated.data(),
     kInterpolated.size(), nullptr},
    {TRACK_CLIP_MASK, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", kClipMask.data(), kClipMask.size(),
     nullptr},
    {TRACK_NONE, "SequenceTrack", "SequenceTrackPrototype", kCommon.data(), kCommon.size(), nullptr},
};

struct ParamName {
    const char* name;
    int32_t id;
};

// Several names may share an id, as "rotation" and "image_angle" both give 8. Capitals do not
// matter to the lookup, so the mixed "texteffect" and "textEffect" spellings are equivalent there.
constexpr ParamName kParamNames[] = {
    {"gain", 5},
    {"pitch", 6},
    {"falloff", 7},
    {"rotation", 8},
    {"image_angle", 8},
    {"blend_add", 9},
    {"blend_multiply", 10},
    {"image_blend", 10},
    {"mask", 12},
    {"subject", 13},
    {"position", 14},
    {"scale", 15},
    {"origin", 16},
    {"image_speed", 17},
    {"image_index", 18},
    {"frameSize", 20},
    {"frame_size", 20},
    {"characterSpacing", 21},
    {"character_spacing", 21},
    {"lineSpacing", 22},
    {"line_spacing", 22},
    {"paragraphSpacing", 23},
    {"paragraph_spacing", 23},
    {"texteffect_thickness", 24},
    {"texteffect_coreColour", 25},
    {"texteffect_glowStart", 26},
    {"texteffect_glowEnd", 27},
    {"texteffect_glowColour", 28},
    {"texteffect_outlineDist", 29},
    {"texteffect_outlineColour", 30},
    {"textEffect_shadowSoftness", 31},
    {"textEffect_shadowOffset", 32},
    {"textEffect_shadowColour", 33},
    {"audioEffect_bus", 34},
    {"audioEffect_bitcrusher", 35},
    {"audioEffect_compressor", 36},
    {"audioEffect_delay", 37},
    {"audioEffect_gain", 38},
    {"audioEffect_hishelf", 39},
    {"audioEffect_hpf2", 40},
    {"audioEffect_loshelf", 41},
    {"audioEffect_lpf2", 42},
    {"audioEffect_peakeq", 43},
    {"audioEffect_reverb1", 44},
    {"audioEffect_tremolo", 45},
};

}  // namespace

void Track_InitClass(SequenceTrack* track)
{
    // The search stops before the last row, and find_if returns that end when nothing matches.
    // TRACK_REAL therefore finds the first row, while TRACK_BOOL lands on the TRACK_NONE row; c
    // always points at a real element.
    TrackClass* c = std::find_if(std::begin(g_classes), std::end(g_classes) - 1,
                                 [track](const TrackClass& k) { return k.type == track->type; });
    // Must come before InitNativeClass, which receives the prototype's address: a null prototype
    // is the sign that the names of this class have not been added yet.
    if (!c->prototype) Property_AddNames(c->properties, c->count);
    track->InitNativeClass(&c->prototype, c->className, c->prototypeName, c->properties,
                           static_cast<int32_t>(c->count));
}

// Returns the id of the row whose name matches regardless of case, or 0, which no row uses, for an
// unknown or null name.
int32_t Track_ParamIdFromName(const char* name)
{
    for (const ParamName& p : kParamNames)
        if (name && strcasecmp(name, p.name) == 0) return p.id;
    return 0;
}

// A snapshot in chain order, empty for a null first track; later changes to the chain do not show
// in it.
std::vector<SequenceTrack*> Track_ListOf(SequenceTrack* first)
{
    std::vector<SequenceTrack*> tracks;
    SequenceTrack_ForEach(first, [&tracks](SequenceTrack* t) { tracks.push_back(t); });
    return tracks;
}

// Replaces the chain at *first with the tracks in the value. Everything is converted and checked
// before *first is cleared, so a refused value leaves the old list intact. The old tracks are only
// unhooked from the head here, not freed.
void Track_SetListFromValue(SequenceTrack** first, SequenceTrack* parent, CScriptObject* owner, const RValue* value,
                            int64_t index)
{
    std::vector<CScriptObject*> objects;
    if (!Property_TakeObjects(value, index, OBJECT_KIND_SEQUENCE_TRACK, "tracks", "a track", &objects)) return;
    std::unordered_set<CScriptObject*> seen;
    // The list is linked through the tracks themselves, so a track can stand in it only once. The
    // first occurrence stays: a, b, a becomes a, b. The set is captured by reference because the
    // algorithm may copy the predicate.
    std::erase_if(objects, [&seen](CScriptObject* o) { return !seen.insert(o).second; });
    *first = nullptr;
    // Prepending reverses order, so the walk runs backwards: for a, b, c it links c, then b, then
    // a, and the chain reads a, b, c.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        auto* track = static_cast<SequenceTrack*>(*it);
        Track_PrependTo(first, track, parent);
        // Tells the collector that owner now refers to the track. The owner is a parameter apart
        // from parent because sequences assign their own track lists through this function too.
        GC_WriteBarrier(owner, track);
    }
}
