/*
 * Ties script bus structs to library buses by handle. The property handlers turn script reads and
 * writes into Audio_BusGetParameter, Audio_BusSetParameter and SetEffect; parameter reads ask the
 * library, while effect slots are read from the struct. g_busStructs leads from a handle back to
 * its struct, and the main bus is kept apart in g_AudioMainBus under handle 0. Creation makes the
 * library bus first and the struct second; collection runs the other way, from FreeContents
 * through the destructor to Audio_BusDestroy.
 */
#include "audio/AudioBus.h"

#include "audio/Audio.h"
#include "audio/AudioEffectStruct.h"
#include "audio/lib/AudioBusApi.h"
#include "audio/lib/AudioEmitter.h"
#include "core/Error.h"
#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"
#include "core/GarbageCollector.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"

#include <cfloat>
#include <iterator>
#include <unordered_map>

namespace {

CScriptObject* g_prototype = nullptr;
// The live bus structs other than the main one, by library handle.
std::unordered_map<int32_t, AudioBus*> g_busStructs;

// A row's position is the parameter index used in the library calls. Swapping the rows would clamp
// gain to 0..1 and floor it, so a gain of 0.5 would become 0.
const AudioParamRow kBusParams[] = {{"bypass", 0, 1, 0, true}, {"gain", 0, DBL_MAX, 1, false}};

// No kind check is made: the handlers rely on kProperties being installed on the AudioBus
// prototype alone.
AudioBus* Self(CInstance* self) { return reinterpret_cast<AudioBus*>(self); }

// The accessor's element index; kNoIndex when the whole member is meant.
int64_t IndexOf(int32_t argc, RValue** args, int32_t at)
{
    // Only a value of kind RV_INT64 counts as an index; a real number in that place is treated
    // like a missing one.
    return argc > at && RValue_GetKind(args[at]) == RV_INT64 ? args[at]->i64 : kNoIndex;
}

void SetStruct(RValue* out, CScriptObject* object)
{
    if (!object) return RValue_SetUndefined(out);
    out->obj = object;
    out->flags = 0;
    out->kind = RV_OBJECT;
}

bool SlotInRange(int64_t index)
{
    // Tests the upper end only, so callers must deal with negative indexes first. Index 7 passes;
    // 8 raises the error.
    if (index < AudioBus::kSlots) return true;
    Error_Raise("Invalid index %d for array of size %d.", static_cast<int32_t>(index), AudioBus::kSlots);
    return false;
}

void GetBypass(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    result->kind = RV_BOOL;
    result->flags = 0;
    // A script boolean carries its value in the real field, as 0.0 or 1.0.
    result->real = Audio_BusGetParameter(Self(self), 0) != 0.0 ? 1.0 : 0.0;
}

void SetBypass(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    Audio_BusSetParameter(Self(self), 0, RValue_ToBool(args[0]) ? 1.0 : 0.0);
}

void GetGain(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    RValue_SetReal(result, Audio_BusGetParameter(Self(self), 1));
}

void SetGain(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    const RValue* v = args[0];
    Audio_BusSetParameter(Self(self), 1, RValue_GetKind(v) == RV_NUMBER ? v->real : RValue_ToReal(v));
}

// Without an index a copy of the slots: writing into it changes nothing.
void GetEffects(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const AudioBus* bus = Self(self);
    const int64_t index = IndexOf(argc, args, 0);
    if (index != kNoIndex) {
        // A negative index reads as undefined without an error, whereas one past the end raises.
        if (index < 0) return RValue_SetUndefined(result);
        if (SlotInRange(index)) SetStruct(result, bus->GetEffect(static_cast<int32_t>(index)));
        return;
    }
    ScriptArray* array = Array_Create();
    result->arr = array;
    result->flags = 0;
    result->kind = RV_ARRAY;
    for (int32_t slot = 0; slot < AudioBus::kSlots; ++slot) {
        RValue v;
        SetStruct(&v, bus->GetEffect(slot));
        array->Push(&v);
    }
}

void SetEffects(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    // A setter receives the new value in args[0], which moves the index to args[1]; the getter
    // finds it in args[0].
    const int64_t index = IndexOf(argc, args, 1);
    if (index == kNoIndex) return Error_Raise("Cannot overwrite Struct.AudioBus.effects - access elements by index.");
    if (index < 0 || !SlotInRange(index)) return;
    const RValue* v = args[0];
    const uint32_t kind = RValue_GetKind(v);
    // The kind test is what makes the downcast to AudioEffectStruct valid; other structs fall
    // through to the type error.
    if (kind == RV_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_AUDIO_EFFECT)
        return Self(self)->SetEffect(static_cast<int32_t>(index), static_cast<AudioEffectStruct*>(v->obj));
    if (kind == RV_UNDEFINED) return Self(self)->SetEffect(static_cast<int32_t>(index), nullptr);
    Error_Raise("Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined.");
}

const NativePropertyDef kProperties[] = {
    {"bypass", GetBypass, SetBypass},
    {"gain", GetGain, SetGain},
    {"effects", GetEffects, SetEffects},
};

bool LibraryRunning() { return Audio_State() == Initialised; }

}  // namespace

AudioBus::AudioBus(int32_t handle)
    : CScriptObject(0, RV_UNSET, OBJECT_KIND_AUDIO_BUS), m_handle(handle), m_values{0.0, 1.0}
{
    // Runs only while there is no prototype, and before InitNativeClass, because the prototype
    // stores its properties under the ids made here.
    if (!g_prototype)
        for (const NativePropertyDef& p : kProperties) Variable_GetOrCreateId(p.name);
    InitNativeClass(&g_prototype, "AudioBus", "AudioBusPrototype", kProperties,
                    static_cast<int32_t>(std::size(kProperties)));
}

AudioBus::~AudioBus() { Audio_BusDestroy(this); }

bool AudioBus::Mark(uint32_t* bitmap, int32_t bitCount)
{
    // If the base class answers false, the slots are not visited. Otherwise each held effect is
    // queued for the collector, which cannot see plain pointers in m_slots by itself; an effect
    // held only by a bus would be lost without this.
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    for (AudioEffectStruct* effect : m_slots)
        if (effect) GC_AddToGrayList(effect, false);
    return true;
}

void AudioBus::FreeContents(bool keepSmallMap)
{
    // The script values go first, while the object is still whole; delete then runs the
    // destructor, which gives up the library bus.
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

void AudioBus::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

void AudioBus::SetEffect(int32_t slot, AudioEffectStruct* effect)
{
    // The cast turns a negative slot into a huge unsigned number, so one comparison refuses both
    // ends: -1 becomes 4294967295.
    if (static_cast<uint32_t>(slot) >= kSlots) return;
    // Without a running library (after shutdown, or with audio off) the
    // slot is only remembered.
    const bool library = LibraryRunning();
    int32_t old = -1;
    // The library is asked which effect sits in the slot, since the struct there may own several
    // library effects and only this one may be released.
    if (library) Audio_CheckResult(QZAL_BusGetEffect(m_handle, slot, &old));
    if (old != -1) {
        // The slot is emptied before the effect is released, so the bus never refers to a released
        // handle. Both steps need the old struct and therefore come before m_slots is overwritten.
        Audio_CheckResult(QZAL_BusClearEffect(m_handle, slot));
        if (m_slots[slot]) m_slots[slot]->ReleaseLibraryEffect(old);
    }
    m_slots[slot] = effect;
    if (!effect) return;
    // Tells the collector about the new reference; a bus it had already scanned in this pass would
    // otherwise hide the effect from it.
    GC_WriteBarrier(this, effect);
    // Each assignment makes a fresh library effect, even when the same struct is put back, so one
    // struct can sit in several slots with a separate handle for each.
    if (library) QZAL_BusSetEffect(m_handle, slot, effect->CreateLibraryEffect());
}

CScriptObject* g_AudioMainBus = nullptr;

void Audio_CreateMainBus()
{
    // A second call keeps the existing struct, so references to it stay valid.
    if (g_AudioMainBus) return;
    g_AudioMainBus = new AudioBus(0);
    GC_AddRoot(g_AudioMainBus);
}

void Audio_ForgetMainBus()
{
    if (!g_AudioMainBus) return;
    // The root is removed while the pointer is still known; from then on the struct lives only as
    // long as something else refers to it.
    GC_RemoveRoot(g_AudioMainBus);
    g_AudioMainBus = nullptr;
}

AudioBus* Audio_BusCreate()
{
    if (!AudioGuard("Audio_BusCreate")) return nullptr;
    int32_t handle = -1;
    if (Audio_CheckResult(QZAL_BusCreate(&handle)) != 0) return nullptr;
    auto* bus = new AudioBus(handle);
    // This entry is a bare pointer for lookups and does not keep the struct alive;
    // Audio_BusDestroy takes it out again.
    g_busStructs[handle] = bus;
    return bus;
}

void Audio_BusDestroy(AudioBus* bus)
{
    const AudioStateKind state = Audio_State();
    // A struct collected after shutdown leaves here without reaching AudioGuard, as there is no
    // library bus left to destroy.
    if (state == ShutDown || (state != Initialised && !AudioGuard("Audio_BusDestroy"))) return;
    if (bus != g_AudioMainBus) Audio_CheckResult(QZAL_BusDestroy(bus->GetHandle()));
    const auto it = g_busStructs.find(bus->GetHandle());
    // The entry goes only if it still names this struct, so one made for another bus under the
    // same handle stays.
    if (it != g_busStructs.end() && it->second == bus) g_busStructs.erase(it);
}

std::vector<int32_t> Audio_BusGetEmitterIds(const AudioBus* bus)
{
    if (!AudioGuard("Audio_BusGetEmitterIds")) return {};
    int32_t count = 0;
    if (Audio_CheckResult(QZAL_BusGetNumEmitters(bus->GetHandle(), &count)) != 0 || count <= 0) return {};
    // Prefilled with -1 so that places the library leaves unwritten can be told from ids. With a
    // count of 3 and two active emitters, {4, 7, -1} is trimmed to {4, 7}.
    std::vector<int32_t> ids(count, -1);
    if (Audio_CheckResult(QZAL_BusGetEmitterIds(bus->GetHandle(), ids.data())) != 0) return {};
    // Inactive emitters are counted but not listed.
    while (!ids.empty() && ids.back() == -1) ids.pop_back();
    return ids;
}

AudioBus* Audio_EmitterGetBus(int32_t emitter)
{
    if (!AudioGuard("Audio_EmitterGetBus")) return nullptr;
    int32_t handle = -1;
    Audio_CheckResult(QZAL_EmitterGetBus(emitter, &handle));
    auto* main = static_cast<AudioBus*>(g_AudioMainBus);
    // The main bus is compared on its own because it is not entered in g_busStructs.
    if (main && main->GetHandle() == handle) return main;
    const auto it = g_busStructs.find(handle);
    return it == g_busStructs.end() ? nullptr : it->second;
}

double Audio_BusGetParameter(const AudioBus* bus, int32_t index)
{
    double out = 0.0;
    if (AudioGuard("Audio_BusGetParameter")) Audio_CheckResult(QZAL_BusGetParameter(bus->GetHandle(), index, &out));
    return out;
}

const AudioParamRow* AudioBus_Params(int32_t* count)
{
    *count = static_cast<int32_t>(std::size(kBusParams));
    return kBusParams;
}

void Audio_BusSetParameter(AudioBus* bus, int32_t index, double value)
{
    if (index < 0 || index > 1) return;
    // Clamping comes first, so struct and library get the same number: a gain of -2 becomes 0, and
    // a bypass of 0.7 is floored to 0.
    const double v = AudioParam_Clamp(kBusParams[index], value);
    bus->StoreParameter(index, v);
    if (AudioGuard("Audio_BusSetParameter")) Audio_CheckResult(QZAL_BusSetParameter(bus->GetHandle(), index, v));
}

void Audio_BusClearEmitters(int32_t handle)
{
    if (AudioGuard("Audio_BusClearEmitters")) Audio_CheckResult(QZAL_BusClearEmitters(handle));
}

AudioBus* Audio_BusArgument(const RValue* args, int32_t index)
{
    CScriptObject* object = QZGStruct(args, index);
    if (!object) return nullptr;
    // The kind decides whether the cast is valid. The message counts arguments from 1, so index 0
    // is reported as argument 1.
    if (object->m_objectKind == OBJECT_KIND_AUDIO_BUS) return static_cast<AudioBus*>(object);
    Error_Raise("%s argument %d incorrect type (struct) needs to be an AudioBus", QZG_CurrentName(), index + 1);
    return nullptr;
}
