// The script classes of keyframe data: one prototype per data class, with
// the fields of that class as properties, and their conversions, packing
// and messages.
#include "sequences/KeyframeData.h"

#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceProperties.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/ValueMakers.h"

#include <cmath>

namespace {

// Exposes keyframe data to scripts as native properties. Constructing a data object calls
// KeyframeData_InitClass, which finds the row of g_classes with the same dataClass and links the
// object to that row's prototype and property table. Script reads and writes then land in the
// getter and setter pairs named by the table, which turn self back into the concrete data type
// through DataSelf. The prototype pointers in g_classes are the state shared between objects.
// Value, colour and curve setters work on the same object: a plain value or colour detaches the
// curve, and a new curve replaces the old one.
template <class T>
T* DataSelf(CInstance* self)
{
    return static_cast<T*>(reinterpret_cast<SequenceKeyframeData*>(self));
}

// Gives the script an int32, which the alignment getters use; GetInt hands its fields out as reals
// instead.
void SetInt32Value(RValue* result, int32_t v)
{
    result->kind = RV_INT32;
    result->flags = 0;
    result->i32 = v;
}

// The field is a template argument, so each instantiation is an ordinary function whose address
// can sit in a property table, with no extra context to pass along.
template <class T, int32_t T::*Field>
void GetInt(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, DataSelf<T>(self)->*Field);
}

template <class T, int32_t T::*Field>
void SetInt(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    // A null from Property_SetterValue means there is nothing to store, and the field keeps its
    // old value. The other setters built on it follow the same rule.
    if (const RValue* v = Property_SetterValue(argc, args)) DataSelf<T>(self)->*Field = RValue_ToInt32(v);
}

template <class T, bool T::*Field>
void GetBool(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, DataSelf<T>(self)->*Field ? 1.0 : 0.0);
}

template <class T, bool T::*Field>
void SetBool(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (const RValue* v = Property_SetterValue(argc, args)) DataSelf<T>(self)->*Field = RValue_ToBool(v);
}

template <class T, std::optional<std::string> T::*Field>
void GetText(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // An unset optional reads as the fallback text and stays unset; reading never fills it in.
    if (Property_GetterUnindexed(argc, args))
        RValue_InitString(result, (DataSelf<T>(self)->*Field).value_or("").c_str());
}

template <class T, std::optional<std::string> T::*Field>
void SetText(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    // Storing a string always sets the optional, so a script cannot bring it back to the unset
    // state.
    if (const RValue* v = Property_SetterValue(argc, args)) DataSelf<T>(self)->*Field = std::string(QZGS(v, 0));
}

using Data = SequenceKeyframeData;
using Index = SequenceIndexKeyframeData;
using Audio = SequenceAudioKeyframeData;
using CurveData = SequenceCurveKeyframeData;
using Text = SequenceTextKeyframeData;
using Messages = SequenceMessageEventKeyframeData;

// Real values: setting one drops the curve that drove it.
void GetValue(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // Returns the stored number even while a curve is attached; the curve is not evaluated here.
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, DataSelf<CurveData>(self)->value);
}

void SetValue(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    CurveData* d = DataSelf<CurveData>(self);
    // Stored as a float, so a script's 0.1 reads back as roughly 0.1000000015.
    d->value = static_cast<float>(RValue_ToReal(v));
    d->RemoveCurve();
}

// Colours read as [alpha, red, green, blue], each 0..1.
double ColourComponent(uint32_t colour, int32_t entry)
{
    // Entry order is alpha, red, green, blue, while the packed word has red lowest and alpha
    // highest. For 0xFF0080FF the entries are 255/255 = 1, 255/255 = 1, 128/255 = about 0.502 and
    // 0.
    constexpr int32_t kShift[] = {24, 0, 8, 16};
    return static_cast<double>((colour >> kShift[entry]) & 0xFF) / 255.0;
}

void GetColour(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const uint32_t colour = DataSelf<CurveData>(self)->colour;
    // Unlike most getters here this one also serves indexed reads, so a script can fetch one
    // component without building the array. The index is argument 0 in a read; in a write it is
    // argument 1, after the value.
    const int64_t index = Property_Index(argc, args, 0);
    if (index != kNoIndex) {
        if (index < 0 || index > 3)
            return Error_Raise("trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
        return RValue_SetReal(result, ColourComponent(colour, static_cast<int32_t>(index)));
    }
    // A fresh array is built for each whole read. Changing its entries does not touch the stored
    // colour until the array is assigned back.
    ScriptArray* list = Array_Create();
    for (int32_t i = 0; i < 4; ++i) {
        RValue entry;
        RValue_SetReal(&entry, ColourComponent(colour, i));
        list->Push(&entry);
    }
    result->arr = list;
    result->flags = 0;
    result->kind = RV_ARRAY;
}

// Each component times 255, truncated; only its low byte is kept, so values
// outside 0..1 wrap.
bool PackColour(const RValue* value, uint32_t* colour)
{
    // The caller must already have checked that the value is an array, since arr is read without
    // looking at the kind.
    const ScriptArray* a = value->arr;
    if (!a || !a->items || a->length != 4) {
        Error_Raise("Invalid array passed to color property");
        return false;
    }
    constexpr int32_t kShift[] = {24, 0, 8, 16};
    uint32_t packed = 0;
    for (int32_t i = 0; i < 4; ++i) {
        // Going through int64 keeps negative products defined before the low byte is taken. 0.5
        // gives 127.5, stored as 127; 1.5 gives 382, whose low byte is 126; -1 gives -255, whose
        // low byte is 1.
        const auto byte = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(RValue_ToReal(&a->items[i]) * 255)));
        packed |= (byte & 0xFF) << kShift[i];
    }
    *colour = packed;
    return true;
}

// Accepts either a four-entry array or a packed number. A rejected array returns before anything
// is stored, so the old colour and its curve both stay.
void SetColour(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    CurveData* d = DataSelf<CurveData>(self);
    uint32_t colour = 0;
    if (RValue_GetKind(v) == RV_ARRAY) {
        if (!PackColour(v, &colour)) return;
    } else {
        // A number is taken as the packed word itself, not as components: 255 means full red with
        // alpha 0, and reads back as [0, 1, 0, 0].
        colour = static_cast<uint32_t>(RValue_ToInt32(v));
    }
    d->colour = colour;
    d->RemoveCurve();
}

void GetCurve(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (!Property_GetterUnindexed(argc, args)) return;
    // Embedded and listed curves both come back as objects, so a script cannot tell from the kind
    // of value which one is in use. With neither, it gets -1.
    AnimationCurve* curve = DataSelf<CurveData>(self)->Curve();
    if (curve) RValue_SetObject(result, curve);
    else RValue_SetReal(result, -1);
}

// A curve outside the list (index -1) is embedded; a listed one is kept by
// its index.
void SetCurve(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    auto* curve = static_cast<AnimationCurve*>(SequenceObject_FromValue(v, OBJECT_KIND_ANIMCURVE));
    if (!curve) {
        // A value that is not a curve object is tried as the index of a listed curve. Failing that
        // too, the error is raised before the data has been changed.
        curve = AnimCurve_Get(RValue_ToInt32(v));
        if (!curve) return Error_Raise("Invalid curve passed to curve property of keyframe channel");
    }
    CurveData* d = DataSelf<CurveData>(self);
    // Both forms are cleared first so that only one is ever set. Otherwise an old embedded curve
    // would still win in Curve() over a newly set index, and Mark would keep it alive.
    d->RemoveCurve();
    if (curve->index == -1) {
        // Curve() tests this flag together with the pointer, so both must be set for the embedded
        // curve to take effect.
        d->embeddedCurve = true;
        d->SetCurve(curve);
        return;
    }
    d->curveIndex = curve->index;
    // Only the index is stored, but Mark reaches the listed curve through it, so the collector is
    // told of this reference as if it were a pointer.
    GC_WriteBarrier(d, curve);
}

void GetSequence(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (!Property_GetterUnindexed(argc, args)) return;
    Sequence* s = Sequence_Get(DataSelf<Index>(self)->index);
    if (s) RValue_SetObject(result, s);
    else RValue_SetReal(result, -1);
}

void SetSequence(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    auto* s = static_cast<Sequence*>(SequenceObject_FromValue(v, OBJECT_KIND_SEQUENCE));
    if (!s) s = Sequence_Get(RValue_ToInt32(v));
    if (!s) return Error_Raise("Invalid sequence passed to sequence property of keyframe channel");
    // Sequences are kept by index alone, with no embedded form as curves have. A later read
    // returns whatever Sequence_Get finds at that index, or -1 if it finds none.
    DataSelf<Index>(self)->index = s->index;
    GC_WriteBarrier(DataSelf<Index>(self), s);
}

// The alignment word: horizontal in bits 0..7, vertical from bit 8.
void GetAlignmentV(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) SetInt32Value(result, DataSelf<Text>(self)->alignment >> 8);
}

void SetAlignmentV(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    int32_t& word = DataSelf<Text>(self)->alignment;
    // The low byte is kept and everything above it is rebuilt from the new value, so bits 16 and
    // up end as zero. With 0x0201, setting vertical to 1 gives 0x0101.
    word = (word & 0xFF) | ((RValue_ToInt32(v) & 0xFF) << 8);
}

void GetAlignmentH(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) SetInt32Value(result, DataSelf<Text>(self)->alignment & 0xFF);
}

void SetAlignmentH(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    int32_t& word = DataSelf<Text>(self)->alignment;
    // Only the low byte is replaced: 0x0102 with horizontal set to 0 becomes 0x0100.
    word = (word & ~0xFF) | (RValue_ToInt32(v) & 0xFF);
}

void GetEvents(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const auto& events = DataSelf<Messages>(self)->events;
    const auto count = static_cast<int32_t>(events.size());
    const int64_t index = Property_Index(argc, args, 0);
    if (index != kNoIndex) {
        if (index < 0 || index >= count)
            return Error_Raise("Trying to access entry %d in an array with %d elements", static_cast<int32_t>(index),
                               count);
        return RValue_InitString(result, events[static_cast<size_t>(index)].value_or("").c_str());
    }
    ScriptArray* list = Array_Create();
    for (const auto& text : events) {
        RValue entry{};
        RValue_InitString(&entry, text.value_or("").c_str());
        list->Push(&entry);
        // The entry holds a string, unlike the plain reals pushed in GetColour, so it is released
        // on each round.
        RValue_Free(&entry);
    }
    result->arr = list;
    result->flags = 0;
    result->kind = RV_ARRAY;
}

// Replaces the whole list. Single entries can be read by index but not written, and an indexed
// write is refused before the value is looked at.
void SetEvents(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (Property_Index(argc, args, 1) != kNoIndex)
        return Error_Raise("Can't currently set an individual element of the events property");
    const RValue* v = args[0];
    // A value that is not an array is ignored without an error and the old list stays; an array
    // holding a non-string entry does raise one.
    if (RValue_GetKind(v) != RV_ARRAY || !v->arr) return;
    const ScriptArray* a = v->arr;
    if (a->length > 0 && !a->items) return Error_Raise("Invalid array passed to events property");
    // Texts are collected aside and moved in only after every entry has passed. With ["a", 5] the
    // error names entry 1 and the stored events are unchanged, while an empty array passes and
    // clears them.
    std::vector<std::optional<std::string>> texts;
    for (int32_t i = 0; i < a->length; ++i) {
        if (RValue_GetKind(&a->items[i]) != RV_STRING)
            return Error_Raise("Entry %d in array passed to events property is not a string", i);
        texts.emplace_back(QZGS(&a->items[i], 0));
    }
    DataSelf<Messages>(self)->events = std::move(texts);
}

// The channel is a field of the base data type, so this one row can be reused in the table of
// every data class.
constexpr NativePropertyDef kChannel = {"channel", GetInt<Data, &Data::channel>, SetInt<Data, &Data::channel>};

// Several track types keep their asset in the same index field and differ only in the name scripts
// use for it. The number is stored as given, with no lookup of the asset.
template <int32_t Index::*Field = &Index::index>
constexpr NativePropertyDef IndexRow(const char* name)
{
    return {name, GetInt<Index, Field>, SetInt<Index, Field>};
}

// The event variable of moment data has no row here, because the constructor adds it to each
// object as an ordinary variable.
const NativePropertyDef kMoment[] = {kChannel};
const NativePropertyDef kGraphic[] = {kChannel, IndexRow("spriteIndex")};
const NativePropertyDef kAudio[] = {
    kChannel,
    {"soundIndex", GetInt<Audio, &Audio::soundIndex>, SetInt<Audio, &Audio::soundIndex>},
    {"emitterIndex", GetInt<Audio, &Audio::emitterIndex>, SetInt<Audio, &Audio::emitterIndex>},
    {"playbackMode", GetInt<Audio, &Audio::playbackMode>, SetInt<Audio, &Audio::playbackMode>},
};
const NativePropertyDef kReal[] = {kChannel, {"value", GetValue, SetValue}, {"curve", GetCurve, SetCurve}};
// Both spellings share one getter and setter, so they always show the same colour.
const NativePropertyDef kColour[] = {
    kChannel, {"color", GetColour, SetColour}, {"colour", GetColour, SetColour}, {"curve", GetCurve, SetCurve}};
const NativePropertyDef kBool[] = {
    kChannel,
    {"value", GetBool<SequenceBoolKeyframeData, &SequenceBoolKeyframeData::value>,
     SetBool<SequenceBoolKeyframeData, &SequenceBoolKeyframeData::value>},
};
const NativePropertyDef kString[] = {
    kChannel,
    {"value", GetText<SequenceStringKeyframeData, &SequenceStringKeyframeData::value>,
     SetText<SequenceStringKeyframeData, &SequenceStringKeyframeData::value>},
};
const NativePropertyDef kSequence[] = {kChannel, {"sequence", GetSequence, SetSequence}};
const NativePropertyDef kSpriteFrames[] = {kChannel, IndexRow("imageIndex")};
const NativePropertyDef kInstance[] = {kChannel, IndexRow("objectIndex")};
const NativePropertyDef kText[] = {
    kChannel,
    {"text", GetText<Text, &Text::text>, SetText<Text, &Text::text>},
    {"wrap", GetBool<Text, &Text::wrap>, SetBool<Text, &Text::wrap>},
    {"alignmentV", GetAlignmentV, SetAlignmentV},
    {"alignmentH", GetAlignmentH, SetAlignmentH},
    {"fontIndex", GetInt<Text, &Text::fontIndex>, SetInt<Text, &Text::fontIndex>},
};
const NativePropertyDef kParticle[] = {kChannel, IndexRow("particleSystemIndex")};
const NativePropertyDef kMessages[] = {kChannel, {"events", GetEvents, SetEvents}};

struct DataClass {
    int32_t dataClass;
    const char* typeName;
    const char* prototypeName;
    const NativePropertyDef* properties;
    size_t count;
    // Null until the class is first used. Its address is passed to InitNativeClass, which is why
    // g_classes cannot be const.
    CScriptObject* prototype;
};

// The row count is deduced from the array, so adding a property to a table needs no change here.
template <size_t N>
constexpr DataClass Class(int32_t dataClass, const char* typeName, const char* prototypeName,
                          const NativePropertyDef (&properties)[N])
{
    return {dataClass, typeName, prototypeName, properties, N, nullptr};
}

// Track types and the KEYFRAME_DATA values share one numbering, and the search stops at the first
// match, so each dataClass may appear only once. DataSelf does not check its cast: a row's table
// must fit the C++ type that objects of that class really have. Audio effects can use kReal
// because they share the real layout.
DataClass g_classes[] = {
    Class(KEYFRAME_DATA_MOMENT, "SequenceKeyframeData", "SequenceKeyframeDataPrototype", kMoment),
    Class(TRACK_GRAPHIC, "SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype", kGraphic),
    Class(TRACK_AUDIO, "SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype", kAudio),
    Class(TRACK_REAL, "SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype", kReal),
    Class(TRACK_COLOUR, "SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype", kColour),
    Class(TRACK_BOOL, "SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype", kBool),
    Class(TRACK_STRING, "SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype", kString),
    Class(TRACK_SEQUENCE, "SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype", kSequence),
    Class(TRACK_SPRITE_FRAMES, "SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype",
          kSpriteFrames),
    Class(TRACK_INSTANCE, "SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype", kInstance),
    Class(TRACK_TEXT, "SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype", kText),
    Class(TRACK_PARTICLE, "SequenceParticleKeyframeData", "SequenceParticleKeyframeDataPrototype", kParticle),
    Class(TRACK_AUDIO_EFFECT, "SequenceAudioEffectKeyframeData", "SequenceAudioEffectKeyframeDataPrototype", kReal),
    Class(KEYFRAME_DATA_MESSAGE, "SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype",
          kMessages),
};

}  // namespace

// Runs before the derived part of the object is built, so the class is chosen from dataClass
// alone, which the initialiser list has already set. Moment data then gets its own event variable,
// starting at -1.
SequenceKeyframeData::SequenceKeyframeData(int32_t dataClassOf)
    : SequenceObject(OBJECT_KIND_KEYFRAME_DATA), dataClass(dataClassOf)
{
    KeyframeData_InitClass(this);
    if (dataClass != KEYFRAME_DATA_MOMENT) return;
    Variable_GetOrCreateId("event");
    AddReal("event", -1);
}

// Links the object to the first row with its dataClass. With no matching row the loop just ends,
// and the object is left without a script class.
void KeyframeData_InitClass(SequenceKeyframeData* data)
{
    for (DataClass& c : g_classes) {
        if (c.dataClass != data->dataClass) continue;
        // Property names are registered before the class is set up, and skipped once the row has a
        // prototype. InitNativeClass still runs for every object, since each one needs its own
        // link.
        if (!c.prototype) Property_AddNames(c.properties, c.count);
        data->InitNativeClass(&c.prototype, c.typeName, c.prototypeName, c.properties,
                              static_cast<int32_t>(c.count));
        return;
    }
}
