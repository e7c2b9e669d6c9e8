// The script class of evaluation nodes and its 53 properties. Setters mark
// the parameter they set, so the walk treats the value as supplied in this
// pass; transform setters also recompose the node's matrix.
#include "sequences/SequenceEvalNode.h"

#include "core/Error.h"
#include "core/ScriptArray.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceProperties.h"
#include "sequences/SequenceTrack.h"
#include "vm/Conversions.h"
#include "vm/RefKind.h"

#include <iterator>
#include <vector>

namespace {

// Connects script reads and writes of an evaluation node to the fields of its EvalValues. The
// table at the end pairs each property name with a getter and, where writing is offered, a setter;
// most are templates instantiated on a member pointer, so one body serves many fields. Arguments
// are decoded by the shared Property helpers first, then the node's values are read or changed.
// Properties that belong to one kind of track first compare the type of the node's track and fall
// back to a fixed result when it differs. All nodes share this prototype slot and the table.
CScriptObject* g_prototype = nullptr;

// The cast checks nothing, so these functions may only be reached with a self that really is a
// SequenceEvalNode.
SequenceEvalNode* EvalNodeSelf(CInstance* self) { return reinterpret_cast<SequenceEvalNode*>(self); }
EvalValues& Values(CInstance* self) { return EvalNodeSelf(self)->values; }
// A node without a track reports TRACK_NONE, so the type-bound properties treat it like a node of
// the wrong type.
int32_t TypeOf(CInstance* self) { return EvalNodeSelf(self)->track ? EvalNodeSelf(self)->track->type : TRACK_NONE; }

float RealOf(const RValue* v) { return static_cast<float>(RValue_ToReal(v)); }

// Tells a packed colour number from an array in the colour setters. Kinds not listed here, strings
// for instance, go on to TakeNumbers and end in its error message.
bool IsNumber(const RValue* v)
{
    const int32_t kind = RValue_GetKind(v);
    return kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL;
}

void SetArray(RValue* result, const float* values, int32_t count)
{
    // The script gets a fresh array of copies, so changing an element of it later does not write
    // back to the node.
    ScriptArray* list = Array_Create();
    for (int32_t i = 0; i < count; ++i) {
        RValue entry{};
        RValue_SetReal(&entry, values[i]);
        list->Push(&entry);
    }
    result->arr = list;
    result->flags = 0;
    result->kind = RV_ARRAY;
}

// One entry of a fixed-size array property; raised beyond it with the
// getters' (lower-case) or setters' (capitalised) wording.
bool InRange(int64_t index, int32_t count, bool writing)
{
    // The comparison is made on the 64-bit index, before it is narrowed for the message. Callers
    // must stop on false, since the index is then used directly on a C array.
    if (index >= 0 && index < count) return true;
    Error_Raise(writing ? "Trying to access index %d from an array with %d elements"
                        : "trying to access index %d from an array with %d elements",
                static_cast<int32_t>(index), count);
    return false;
}

// A whole array write of exactly count numbers; false (after the message)
// for anything else.
bool TakeNumbers(const RValue* v, int32_t count, const char* message, float* out)
{
    // Kind, pointer and length are checked before the first element is stored, so an array of the
    // wrong size leaves out as it was. SetMatrix relies on this, because it passes the node's own
    // matrix as out.
    if (RValue_GetKind(v) != RV_ARRAY || !v->arr || v->arr->length != count) {
        Error_Raise("%s", message);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) out[i] = RealOf(&v->arr->items[i]);
    return true;
}

// 0xAARRGGBB as [a, r, g, b] in 0..1.
void ArgbOfNumber(const RValue* v, float argb[4])
{
    // Going through a 64-bit integer keeps values above 0x7FFFFFFF intact; the cast then keeps the
    // low 32 bits.
    const auto n = static_cast<uint32_t>(RValue_ToInt64(v));
    // The shift runs 24, 16, 8, 0. For example 0x80FF0000 gives 128 / 255, about 0.502, for alpha,
    // then 1, 0, 0.
    for (int i = 0; i < 4; ++i) argb[i] = static_cast<float>((n >> (24 - 8 * i)) & 0xFFu) / 255.0f;
}

// Not related to the collector's Mark: this records that a script supplied a parameter. Bits are
// only added here, so repeated writes in one pass are harmless and nothing set earlier is lost.
void Mark(CInstance* self, int32_t id, uint8_t explicitBits = 0)
{
    // The bit must be formed in 64 bits, since ids run up to 45.
    Values(self).flags |= EvalParamBit(id);
    Values(self).explicitBits |= explicitBits;
}

// Transform, audio and image values: plain reals that mark their parameter.
template <float EvalValues::*Field, int32_t kId, uint8_t kExplicit, bool kTransform>
void GetNodeValue(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // When the helper returns false, result is left untouched.
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, Values(self).*Field);
}

template <float EvalValues::*Field, int32_t kId, uint8_t kExplicit, bool kTransform>
void SetNodeValue(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    // A null value means there is nothing usable to store, so neither the field nor the flags
    // change.
    const RValue* v = Property_SetterValue(argc, args);
    if (!v) return;
    Values(self).*Field = RealOf(v);
    // This must follow the store, because the rebuild reads the field back from the values. It
    // replaces all sixteen elements, so a matrix set earlier through the matrix property is lost
    // when, say, posx is written afterwards.
    if (kTransform) SequenceEvalNode_RebuildMatrix(Values(self));
    Mark(self, kId, kExplicit);
}

// Expands to one table row. The getter and setter receive the same argument list, so a row cannot
// read one field and write another.
#define EVAL_VALUE(name, field, id, explicitBits, transform)                                          \
    {                                                                                                  \
        name, GetNodeValue<&EvalValues::field, id, explicitBits, transform>,                           \
            SetNodeValue<&EvalValues::field, id, explicitBits, transform>                              \
    }

void GetMatrix(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // Without an index the whole matrix is returned as a 16-element array; with one, just that
    // element, counted row by row. Index 12 is thus the x translation and 13 the y translation.
    const int64_t index = Property_Index(argc, args, 0);
    if (index == kNoIndex) return SetArray(result, Values(self).matrix, 16);
    if (InRange(index, 16, false)) RValue_SetReal(result, Values(self).matrix[index]);
}

void SetMatrix(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    // In setters args[0] is the value being written, so the index is looked up with 1 where the
    // getters use 0.
    const int64_t index = Property_Index(argc, args, 1);
    if (index != kNoIndex) {
        if (!InRange(index, 16, true)) return;
        Values(self).matrix[index] = RealOf(args[0]);
    } else if (!TakeNumbers(args[0], 16, "Invalid array passed to matrix property", Values(self).matrix)) {
        return;
    }
    // One matrix stands for rotation, position and scale together, so all three are marked. The
    // failure paths above return before this point and mark nothing.
    Mark(self, EVAL_PARAM_ROTATION);
    Mark(self, EVAL_PARAM_POSITION);
    Mark(self, EVAL_PARAM_SCALE);
}

// Colour multiply and add: stored r, g, b, a; seen as [a, r, g, b].
template <bool kMultiply>
float* ColourOf(CInstance* self)
{
    return kMultiply ? Values(self).colourMultiply : Values(self).colourAdd;
}

// Maps a script index to a storage slot: alpha, script index 0, lives in slot 3, and red, script
// index 1, in slot 0.
constexpr int32_t kArgbToRgba[4] = {3, 0, 1, 2};

template <bool kMultiply>
void GetNodeColour(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const float* rgba = ColourOf<kMultiply>(self);
    // The inverse of kArgbToRgba, written out. A stored {1, 0, 0, 0.5} reads as [0.5, 1, 0, 0].
    const float argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
    const int64_t index = Property_Index(argc, args, 0);
    if (index == kNoIndex) return SetArray(result, argb, 4);
    if (InRange(index, 4, false)) RValue_SetReal(result, argb[index]);
}

template <bool kMultiply>
void SetNodeColour(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    float* rgba = ColourOf<kMultiply>(self);
    const int64_t index = Property_Index(argc, args, 1);
    if (index != kNoIndex) {
        if (InRange(index, 4, true)) rgba[kArgbToRgba[index]] = RealOf(args[0]);
        return;
    }
    // A whole colour is gathered here first, so a rejected array leaves the stored colour
    // unchanged and both input forms share the reordering below.
    float argb[4];
    if (IsNumber(args[0]))
        ArgbOfNumber(args[0], argb);
    else if (!TakeNumbers(args[0], 4,
                          kMultiply ? "Invalid array passed to colorMultiply property"
                                    : "Invalid array passed to colorAdd property",
                          argb))
        return;
    // The number 0xFFFF0000 arrives as {1, 1, 0, 0} and is stored as {1, 0, 0, 1}, opaque red.
    for (int i = 0; i < 4; ++i) rgba[kArgbToRgba[i]] = argb[i];
    Mark(self, kMultiply ? EVAL_PARAM_BLEND_MULTIPLY : EVAL_PARAM_BLEND_ADD);
}

// Per-type ids: the value for a node of the track type, -1 otherwise.
template <int32_t EvalValues::*Field, int32_t kType>
void GetTypeId(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // The type decides, not the stored id: a node of another type reads as -1 whatever the field
    // holds.
    if (Property_GetterUnindexed(argc, args)) RValue_SetReal(result, TypeOf(self) == kType ? Values(self).*Field : -1);
}

void GetInstanceId(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (!Property_GetterUnindexed(argc, args)) return;
    // Unlike the other ids this one is returned as an instance reference, so the wrong type yields
    // a reference made from -4 rather than the plain number -1.
    const int32_t id = TypeOf(self) == TRACK_INSTANCE ? Values(self).instanceId : -4;
    result->i64 = RefKind_MakeHandle(REFKIND_INSTANCE, id);
    result->flags = 0;
    result->kind = RV_REF;
}

// Gives scripts the number -1 in place of a null object, for a node without a parent or track and
// for a sequence read on the wrong type.
void SetObjectOr(RValue* result, CScriptObject* object)
{
    if (object) return RValue_SetObject(result, object);
    RValue_SetReal(result, -1);
}

void GetNodeSequence(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // The pointer is handed out only for nested-sequence tracks; other types take the null branch
    // and read -1.
    if (Property_GetterUnindexed(argc, args))
        SetObjectOr(result, TypeOf(self) == TRACK_SEQUENCE ? Values(self).sequence : nullptr);
}

// Text layout values: text-track nodes only (-1 elsewhere; writes there
// are ignored).
template <float EvalValues::*Field, int32_t kId>
void GetTextValue(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    // The fallback of -1 differs from the text effects below, which read 0 on other track types.
    if (Property_GetterUnindexed(argc, args))
        RValue_SetReal(result, TypeOf(self) == TRACK_TEXT ? Values(self).*Field : -1);
}

template <float EvalValues::*Field, int32_t kId>
void SetTextValue(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    // Both tests come before the store, so writing lineSpacing on a graphic node changes neither
    // the value nor the flags. No matrix rebuild is needed, as the local transform does not use
    // the layout values.
    if (!v || TypeOf(self) != TRACK_TEXT) return;
    Values(self).*Field = RealOf(v);
    Mark(self, kId);
}

// Text effects: text-track nodes only; reads elsewhere (or without an
// effect record) give 0, writes elsewhere are ignored, writes make the
// record when it is missing.
const TextEffectParams* ReadableEffects(CInstance* self)
{
    // Null covers two cases, a node that is not text and a text node with no record; getters treat
    // them alike.
    return TypeOf(self) == TRACK_TEXT ? Values(self).textEffect.get() : nullptr;
}

TextEffectParams* WritableEffects(CInstance* self)
{
    if (TypeOf(self) != TRACK_TEXT) return nullptr;
    // Taken by reference so that a new record is stored in the node, which keeps ownership;
    // callers get a borrowed pointer.
    std::unique_ptr<TextEffectParams>& effects = Values(self).textEffect;
    // A new record starts from the defaults of TextEffectParams, so setting just the thickness on
    // a node without one also brings in, for example, a glowEnd of 32.
    if (!effects) effects = std::make_unique<TextEffectParams>();
    return effects.get();
}

template <float TextEffectParams::*Field, int32_t kId>
void GetEffectValue(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (!Property_GetterUnindexed(argc, args)) return;
    const TextEffectParams* e = ReadableEffects(self);
    // Without a record this is 0, not the default of the field: outlineDist reads 0 here although
    // a new record holds 1.
    RValue_SetReal(result, e ? e->*Field : 0);
}

template <float TextEffectParams::*Field, int32_t kId>
void SetEffectValue(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    // The value is checked first, so a write without a usable value does not create a record.
    TextEffectParams* e = v ? WritableEffects(self) : nullptr;
    if (!e) return;
    e->*Field = RealOf(v);
    Mark(self, kId);
}

template <bool TextEffectParams::*Field>
void GetEffectSwitch(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (!Property_GetterUnindexed(argc, args)) return;
    const TextEffectParams* e = ReadableEffects(self);
    // Switches are reported as the numbers 1 and 0; a missing record reads as off.
    RValue_SetReal(result, e && e->*Field ? 1 : 0);
}

template <bool TextEffectParams::*Field>
void SetEffectSwitch(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    const RValue* v = Property_SetterValue(argc, args);
    TextEffectParams* e = v ? WritableEffects(self) : nullptr;
    // The switches have no parameter id of their own, so there is no flag to set.
    if (e) e->*Field = RValue_ToBool(v);
}

// A text colour (low 24 bits, red in the low byte) with its alpha, seen as
// [alpha, r, g, b].
void EffectArgb(uint32_t colour, float alpha, float argb[4])
{
    argb[0] = alpha;
    // Red comes from the lowest byte, the reverse of the order in ArgbOfNumber. Colour 0xFF8000
    // therefore reads as red 0, green about 0.502 and blue 1.
    for (int i = 0; i < 3; ++i) argb[1 + i] = static_cast<float>((colour >> (8 * i)) & 0xFFu) / 255.0f;
}

// Truncates rather than rounds: 0.5 gives 127.5 and is stored as 127. Only the low eight bits are
// kept, so a component outside 0..1 wraps instead of clamping; 1.5 gives 382, stored as 126.
uint32_t ByteOf(float component) { return static_cast<uint32_t>(static_cast<int64_t>(component * 255.0f)) & 0xFFu; }

template <uint32_t TextEffectParams::*Colour, float TextEffectParams::*Alpha, int32_t kId>
void GetEffectColour(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const TextEffectParams* e = ReadableEffects(self);
    // These zeros are what a node without effects returns, whole or by element.
    float argb[4] = {0, 0, 0, 0};
    if (e) EffectArgb(e->*Colour, e->*Alpha, argb);
    const int64_t index = Property_Index(argc, args, 0);
    if (index == kNoIndex) return SetArray(result, argb, 4);
    if (InRange(index, 4, false)) RValue_SetReal(result, argb[index]);
}

template <uint32_t TextEffectParams::*Colour, float TextEffectParams::*Alpha, int32_t kId>
void SetEffectColour(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    TextEffectParams* e = WritableEffects(self);
    if (!e) return;
    float argb[4];
    // Starting from the current colour lets a write to one element go through the same repacking
    // as a whole colour, with the other three taken from what is stored.
    EffectArgb(e->*Colour, e->*Alpha, argb);
    const int64_t index = Property_Index(argc, args, 1);
    if (index != kNoIndex) {
        if (!InRange(index, 4, true)) return;
        argb[index] = RealOf(args[0]);
    } else if (IsNumber(args[0])) {
        // A number is read as 0xAARRGGBB even though the record keeps red in the low byte; the
        // repacking below turns the order round.
        ArgbOfNumber(args[0], argb);
    } else if (!TakeNumbers(args[0], 4, "Invalid array passed to colorMultiply property", argb)) {
        return;
    }
    // Alpha stays a float exactly as given, while the other components are reduced to bytes.
    // Writing 0x80FF0000 stores an alpha of about 0.502 and the colour 0x0000FF.
    e->*Alpha = argb[0];
    e->*Colour = ByteOf(argb[1]) | ByteOf(argb[2]) << 8 | ByteOf(argb[3]) << 16;
    Mark(self, kId);
}

// Expands to one table row that ties a colour field to the alpha stored beside it; both must
// belong to the same effect, as the getter and setter treat them as one value.
#define EFFECT_COLOUR(name, colour, alpha, id)                                                          \
    {                                                                                                    \
        name, GetEffectColour<&TextEffectParams::colour, &TextEffectParams::alpha, id>,                  \
            SetEffectColour<&TextEffectParams::colour, &TextEffectParams::alpha, id>                     \
    }

void GetTrack(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) SetObjectOr(result, EvalNodeSelf(self)->track);
}

void GetParent(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_GetterUnindexed(argc, args)) SetObjectOr(result, EvalNodeSelf(self)->parent);
}

// Lists the direct children only, in the order of their next links. The list is built anew on each
// read, and a node without children passes on an empty one.
void GetActiveTracks(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    std::vector<SequenceEvalNode*> children;
    for (SequenceEvalNode* n = EvalNodeSelf(self)->firstChild; n; n = n->next) children.push_back(n);
    Property_GetObjects(result, children, Property_Index(argc, args, 0), ListWording::INDEX);
}

// Short names for the two origin rows. Setting one axis must leave the other free to come from the
// sprite or nested sequence, so each has its own bit although both rows share EVAL_PARAM_ORIGIN.
constexpr uint8_t kX = EVAL_EXPLICIT_XORIGIN, kY = EVAL_EXPLICIT_YORIGIN;

// Rows that share an id are marked together: writing posx also marks posy as supplied, and any
// falloff value marks all three. The color and colour spellings lead to the same functions and
// storage. A nullptr in the last place means the property has no setter.
const NativePropertyDef kProperties[] = {
    EVAL_VALUE("posx", posx, EVAL_PARAM_POSITION, 0, true),
    EVAL_VALUE("posy", posy, EVAL_PARAM_POSITION, 0, true),
    EVAL_VALUE("rotation", rotation, EVAL_PARAM_ROTATION, 0, true),
    EVAL_VALUE("scalex", scalex, EVAL_PARAM_SCALE, 0, true),
    EVAL_VALUE("scaley", scaley, EVAL_PARAM_SCALE, 0, true),
    EVAL_VALUE("xorigin", xorigin, EVAL_PARAM_ORIGIN, kX, true),
    EVAL_VALUE("yorigin", yorigin, EVAL_PARAM_ORIGIN, kY, true),
    EVAL_VALUE("gain", gain, EVAL_PARAM_GAIN, 0, false),
    EVAL_VALUE("pitch", pitch, EVAL_PARAM_PITCH, 0, false),
    EVAL_VALUE("falloffRef", falloffRef, EVAL_PARAM_FALLOFF, 0, false),
    EVAL_VALUE("falloffMax", falloffMax, EVAL_PARAM_FALLOFF, 0, false),
    EVAL_VALUE("falloffFactor", falloffFactor, EVAL_PARAM_FALLOFF, 0, false),
    EVAL_VALUE("imageindex", imageIndex, EVAL_PARAM_IMAGE_INDEX, EVAL_EXPLICIT_IMAGE_INDEX, false),
    EVAL_VALUE("imagespeed", imageSpeed, EVAL_PARAM_IMAGE_SPEED, EVAL_EXPLICIT_IMAGE_SPEED, false),
    {"matrix", GetMatrix, SetMatrix},
    {"colormultiply", GetNodeColour<true>, SetNodeColour<true>},
    {"colourmultiply", GetNodeColour<true>, SetNodeColour<true>},
    {"coloradd", GetNodeColour<false>, SetNodeColour<false>},
    {"colouradd", GetNodeColour<false>, SetNodeColour<false>},
    {"spriteIndex", GetTypeId<&EvalValues::spriteIndex, TRACK_GRAPHIC>, nullptr},
    {"emitterIndex", GetTypeId<&EvalValues::emitterIndex, TRACK_AUDIO>, nullptr},
    {"soundIndex", GetTypeId<&EvalValues::soundIndex, TRACK_AUDIO>, nullptr},
    {"instanceID", GetInstanceId, nullptr},
    {"particleSystemID", GetTypeId<&EvalValues::particleSystemId, TRACK_PARTICLE>, nullptr},
    {"sequenceID", GetTypeId<&EvalValues::sequenceId, TRACK_SEQUENCE>, nullptr},
    {"sequence", GetNodeSequence, nullptr},
    {"frameSizeX", GetTextValue<&EvalValues::frameSizeX, EVAL_PARAM_FRAME_SIZE>,
     SetTextValue<&EvalValues::frameSizeX, EVAL_PARAM_FRAME_SIZE>},
    {"frameSizeY", GetTextValue<&EvalValues::frameSizeY, EVAL_PARAM_FRAME_SIZE>,
     SetTextValue<&EvalValues::frameSizeY, EVAL_PARAM_FRAME_SIZE>},
    {"characterSpacing", GetTextValue<&EvalValues::characterSpacing, EVAL_PARAM_CHARACTER_SPACING>,
     SetTextValue<&EvalValues::characterSpacing, EVAL_PARAM_CHARACTER_SPACING>},
    {"lineSpacing", GetTextValue<&EvalValues::lineSpacing, EVAL_PARAM_LINE_SPACING>,
     SetTextValue<&EvalValues::lineSpacing, EVAL_PARAM_LINE_SPACING>},
    {"paragraphSpacing", GetTextValue<&EvalValues::paragraphSpacing, EVAL_PARAM_PARAGRAPH_SPACING>,
     SetTextValue<&EvalValues::paragraphSpacing, EVAL_PARAM_PARAGRAPH_SPACING>},
    {"thickness", GetEffectValue<&TextEffectParams::thickness, EVAL_PARAM_TEXT_THICKNESS>,
     SetEffectValue<&TextEffectParams::thickness, EVAL_PARAM_TEXT_THICKNESS>},
    EFFECT_COLOUR("coreColor", coreColour, coreAlpha, EVAL_PARAM_TEXT_CORE_COLOUR),
    EFFECT_COLOUR("coreColour", coreColour, coreAlpha, EVAL_PARAM_TEXT_CORE_COLOUR),
    {"glowStart", GetEffectValue<&TextEffectParams::glowStart, EVAL_PARAM_TEXT_GLOW_START>,
     SetEffectValue<&TextEffectParams::glowStart, EVAL_PARAM_TEXT_GLOW_START>},
    {"glowEnd", GetEffectValue<&TextEffectParams::glowEnd, EVAL_PARAM_TEXT_GLOW_END>,
     SetEffectValue<&TextEffectParams::glowEnd, EVAL_PARAM_TEXT_GLOW_END>},
    EFFECT_COLOUR("glowColor", glowColour, glowAlpha, EVAL_PARAM_TEXT_GLOW_COLOUR),
    EFFECT_COLOUR("glowColour", glowColour, glowAlpha, EVAL_PARAM_TEXT_GLOW_COLOUR),
    {"outlineDist", GetEffectValue<&TextEffectParams::outlineDist, EVAL_PARAM_TEXT_OUTLINE_DIST>,
     SetEffectValue<&TextEffectParams::outlineDist, EVAL_PARAM_TEXT_OUTLINE_DIST>},
    EFFECT_COLOUR("outlineColor", outlineColour, outlineAlpha, EVAL_PARAM_TEXT_OUTLINE_COLOUR),
    EFFECT_COLOUR("outlineColour", outlineColour, outlineAlpha, EVAL_PARAM_TEXT_OUTLINE_COLOUR),
    {"shadowSoftness", GetEffectValue<&TextEffectParams::shadowSoftness, EVAL_PARAM_TEXT_SHADOW_SOFTNESS>,
     SetEffectValue<&TextEffectParams::shadowSoftness, EVAL_PARAM_TEXT_SHADOW_SOFTNESS>},
    {"shadowOffsetX", GetEffectValue<&TextEffectParams::shadowOffsetX, EVAL_PARAM_TEXT_SHADOW_OFFSET>,
     SetEffectValue<&TextEffectParams::shadowOffsetX, EVAL_PARAM_TEXT_SHADOW_OFFSET>},
    {"shadowOffsetY", GetEffectValue<&TextEffectParams::shadowOffsetY, EVAL_PARAM_TEXT_SHADOW_OFFSET>,
     SetEffectValue<&TextEffectParams::shadowOffsetY, EVAL_PARAM_TEXT_SHADOW_OFFSET>},
    EFFECT_COLOUR("shadowColor", shadowColour, shadowAlpha, EVAL_PARAM_TEXT_SHADOW_COLOUR),
    EFFECT_COLOUR("shadowColour", shadowColour, shadowAlpha, EVAL_PARAM_TEXT_SHADOW_COLOUR),
    {"effectsEnabled", GetEffectSwitch<&TextEffectParams::effectsEnabled>,
     SetEffectSwitch<&TextEffectParams::effectsEnabled>},
    {"glowEnabled", GetEffectSwitch<&TextEffectParams::glowEnabled>, SetEffectSwitch<&TextEffectParams::glowEnabled>},
    {"outlineEnabled", GetEffectSwitch<&TextEffectParams::outlineEnabled>,
     SetEffectSwitch<&TextEffectParams::outlineEnabled>},
    {"dropShadowEnabled", GetEffectSwitch<&TextEffectParams::dropShadowEnabled>,
     SetEffectSwitch<&TextEffectParams::dropShadowEnabled>},
    {"track", GetTrack, nullptr},
    {"parent", GetParent, nullptr},
    {"activeTracks", GetActiveTracks, nullptr},
};

#undef EVAL_VALUE
#undef EFFECT_COLOUR

// Adding or removing a row stops the build until this count is changed too.
static_assert(std::size(kProperties) == 53);

}  // namespace

void SequenceEvalNode_InitClass(SequenceEvalNode* node)
{
    // The node constructor calls this for each node. Passing the address of g_prototype lets the
    // helper work on the one slot they all share.
    Property_InitClass(node, &g_prototype, "SequenceEvalNode", "SequenceEvalNodePrototype", kProperties);
}
