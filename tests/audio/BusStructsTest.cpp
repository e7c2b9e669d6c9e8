// The AudioBus and effect structs as scripts reach them (properties through
// the interpreter's variable access, the bus built-ins through their
// handlers) on a running library (SDL's dummy driver), and the library's
// bus and effect entry points they call.
#include "support/CaptureFd.h"

#include "../vm/RaiseCapture.h"
#include "../vm/Values.h"
#include "audio/Audio.h"
#include "audio/AudioBus.h"
#include "audio/AudioEffectStruct.h"
#include "audio/BusBuiltins.h"
#include "audio/EmitterBuiltins.h"
#include "audio/EmitterWrappers.h"
#include "audio/SoundPlay.h"
#include "audio/lib/AudioBusApi.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/DynamicsEffects.h"
#include "audio/lib/QZAL.h"
#include "core/GCInternal.h"
#include "core/GarbageCollector.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"
#include "startup/Options.h"
#include "vm/BuiltinVariables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bus_structs_test {

namespace {

using namespace bus_builtins;

// Drives the bus and effect structs the way a script does, by property name or through the
// built-ins' handlers, and then asks the library whether the change arrived. A struct is owned by
// the garbage collector, while the library knows its bus or effects by integer handles, so many
// checks look at both sides: what a slot holds, which handles exist, and what is left after a
// collection or a shutdown. The fixture starts and stops the library around each of its tests; the
// last test runs without the fixture, with audio switched off.
RValue Number(double v)
{
    RValue r{};
    RValue_SetReal(&r, v);
    return r;
}

// Builds the value by hand and roots nothing, so a collection may free the object while the value
// still points to it.
RValue Object(CScriptObject* object)
{
    RValue r{};
    r.kind = RV_OBJECT;
    r.obj = object;
    return r;
}

RValue Undefined()
{
    RValue r{};
    RValue_SetUndefined(&r);
    return r;
}

// Searches the collector's slots for the address and never dereferences it, so it may be asked
// about an object that has already been freed.
bool Alive(const CScriptObject* o)
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    return std::find(t.entries, t.entries + t.capacity, o) != t.entries + t.capacity;
}

class BusStructs : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before Audio_Init, since SDL picks its driver when its audio is
        // initialised.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Thread_MarkMainThread();
        // A root holder of the test's own: a prototype an earlier test made
        // without one was never rooted, and a collection here would free it.
        GC_ClearGlobalObjects();
        // The main bus struct is made by Audio_Init and has to survive collections, so the holder
        // for roots comes first.
        GC_CreateRootHolder();
        Audio_Init();
        ASSERT_EQ(Audio_State(), Initialised);
        ASSERT_NE(g_AudioMainBus, nullptr);
        ASSERT_EQ(QZAL_DeviceGetSampleRate(&rate), 0);
    }
    void TearDown() override
    {
        // Two of the tests have already quit the library when they get here, so a second
        // Audio_Quit must be harmless.
        Audio_Quit();
        GC_ClearGlobalObjects();
    }

    static RValue Call(TRoutine handler, std::vector<RValue> args)
    {
        RValue result{};
        handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    // Without an index the property is read as a whole, which for "effects" gives an array; with
    // one, a single slot is read.
    static RValue Get(CScriptObject* object, const char* name, int32_t index = kNoIndex)
    {
        RValue out{};
        Variable_GetValueBySlot(object, Variable_GetOrCreateId(name), index, &out, false, false);
        return out;
    }
    static void Set(CScriptObject* object, const char* name, RValue value, int32_t index = kNoIndex)
    {
        Variable_SetValueBySlot(object, Variable_GetOrCreateId(name), index, &value);
    }
    // Null when the handler makes no struct. Without params the argument is left out altogether
    // rather than passed as undefined, because the handler treats the two calls differently, as
    // the EQ test shows.
    static AudioEffectStruct* Effect(AudioEffectKind type, CScriptObject* params = nullptr)
    {
        std::vector<RValue> args = {Number(type)};
        if (params) args.push_back(Object(params));
        RValue made = Call(F_EffectCreate, args);
        return RValue_GetKind(&made) == RV_OBJECT ? static_cast<AudioEffectStruct*>(made.obj) : nullptr;
    }
    // Takes the result for an object unchecked, so it needs a running library: with audio off the
    // handler returns undefined.
    static AudioBus* Bus()
    {
        RValue made = Call(F_BusCreate, {});
        return static_cast<AudioBus*>(made.obj);
    }
    static int32_t EmitterBus(int32_t emitter)
    {
        int32_t bus = -1;
        QZAL_EmitterGetBus(emitter, &bus);
        return bus;
    }

    int32_t rate = 0;
};

TEST_F(BusStructs, ParametersAreClampedAndStored)
{
    struct Case {
        AudioEffectKind type;
        const char* name;
        double set;
        double stored;
    };
    // The upper limit for a cutoff follows the device: at 48000 Hz it is 21600, so 30000 is cut
    // down to that.
    const double ceiling = 0.45 * rate;
    // Whole-number parameters are cut, not rounded: 7.9 becomes 7 and 3.99 becomes 3. NAN ends up
    // at the lower limit. The delay's mix passes through a float, so 0.1 comes back as the
    // slightly larger 0.1f.
    const Case cases[] = {
        {AudioEffect_Bitcrusher, "factor", 7.9, 7},    {AudioEffect_Bitcrusher, "resolution", 40, 16},
        {AudioEffect_Tremolo, "shape", 3.99, 3},       {AudioEffect_Delay, "mix", 0.1, 0.1f},
        {AudioEffect_HPF2, "cutoff", 30000, ceiling},  {AudioEffect_LPF2, "cutoff", 5, 10},
        {AudioEffect_PeakEQ, "gain", -1, 0.000001},    {AudioEffect_Compressor, "threshold", NAN, 0.001},
        {AudioEffect_Reverb1, "size", 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioEffectStruct* effect = Effect(c.type);
        ASSERT_NE(effect, nullptr);
        Set(effect, c.name, Number(c.set));
        // 17 digits tell any two doubles apart; with fewer, 0.1 and 0.1f could print the same.
        EXPECT_EQ(ShowValue(Get(effect, c.name), "%.17g"), ShowValue(Number(c.stored), "%.17g"));
    }
    AudioEffectStruct* gain = Effect(AudioEffect_Gain);
    // First on, then off, so a set that did nothing would fail one of the two.
    for (const double bypass : {0.6, 0.1}) {
        Set(gain, "bypass", Number(bypass));
        EXPECT_EQ(gain->GetValue(0), bypass > 0.5 ? 1.0 : 0.0) << "through the bool conversion";
    }
    EXPECT_EQ(ShowValue(Get(gain, "type")), "kind " + std::to_string(RV_INT32)) << "read-only int32";
    RValue none = Call(F_EffectCreate, {Number(12)});
    EXPECT_EQ(RValue_GetKind(&none), RV_UNDEFINED) << "type 12 makes no struct";
}

TEST_F(BusStructs, TheHandlersRaiseTheScriptErrors)
{
    AudioBus* bus = Bus();
    AudioEffectStruct* gain = Effect(AudioEffect_Gain);
    struct Case {
        std::function<void()> access;
        const char* message;
    };
    // Slots run from 0 to 7, so 8 is the first index refused. A bus is an object too, yet it is
    // turned down as an element: the check is for an effect struct, not just for a struct.
    const Case cases[] = {
        {[&] { Get(bus, "effects", 8); }, "Invalid index 8 for array of size 8."},
        {[&] { Set(bus, "effects", Object(gain), 8); }, "Invalid index 8 for array of size 8."},
        {[&] { Set(bus, "effects", Number(1)); }, "Cannot overwrite Struct.AudioBus.effects - access elements by index."},
        {[&] { Set(bus, "effects", Number(5), 0); },
         "Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined."},
        {[&] { Set(bus, "effects", Object(bus), 0); },
         "Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined."},
        {[&] { Call(F_EffectCreate, {}); }, "audio_effect_create requires at least 1 argument"},
        {[&] { Call(F_EffectCreate, {Number(2), Number(3)}); }, "needs to be a struct"},
        {[&] { Call(F_BusGetEmitters, {Number(0)}); }, "needs to be a struct"},
        {[&] { Call(F_BusClearEmitters, {Object(gain)}); }, "needs to be an AudioBus"},
    };
    for (const Case& c : cases) EXPECT_NE(RaisedBy(c.access).find(c.message), std::string::npos) << c.message;
    // So -1 differs from kNoIndex, which means the whole property and raises the overwrite error
    // above.
    EXPECT_EQ(RaisedBy([&] { Set(bus, "effects", Number(5), -1); }), "") << "a negative index does nothing";
    EXPECT_EQ(ShowValue(Get(bus, "effects", -1)), "undefined");
}

TEST_F(BusStructs, AnEffectInTwoSlotsHasALibraryEffectEach)
{
    AudioBus* a = Bus();
    AudioBus* b = Bus();
    AudioEffectStruct* gain = Effect(AudioEffect_Gain);
    Set(a, "effects", Object(gain), 0);
    Set(b, "effects", Object(gain), 3);
    ASSERT_EQ(gain->LibraryEffects().size(), 2u);
    // A copy in the order of placement: handles[0] sits on bus a, handles[1] on bus b. It is taken
    // before slot 0 is emptied, because the struct's own list then loses the handle that has to be
    // looked up once more.
    const std::vector<int32_t> handles = gain->LibraryEffects();
    Set(gain, "gain", Number(0.25));
    AudioMixer* mixer = AudioMixer_Get();
    // One set on the struct reaches both library effects. The cast holds because both were made
    // from a gain struct.
    for (const int32_t h : handles) EXPECT_EQ(static_cast<GainEffect*>(mixer->FindEffect(h).get())->GetGain(), 0.25);
    int32_t inSlot = -1;
    QZAL_BusGetEffect(b->GetHandle(), 3, &inSlot);
    EXPECT_EQ(inSlot, handles[1]);

    // Emptying a slot ends only the library effect made for that slot; the struct and its effect
    // on bus b go on.
    Set(a, "effects", Undefined(), 0);
    EXPECT_EQ(gain->LibraryEffects(), std::vector<int32_t>{handles[1]});
    EXPECT_EQ(mixer->FindEffect(handles[0]), nullptr);
    QZAL_BusGetEffect(a->GetHandle(), 0, &inSlot);
    EXPECT_EQ(inSlot, -1);
    EXPECT_EQ(ShowValue(Get(a, "effects", 0)), "undefined");
    EXPECT_EQ(Get(b, "effects", 3).obj, gain);
}

TEST_F(BusStructs, TheEffectsArrayIsACopy)
{
    AudioBus* bus = Bus();
    AudioEffectStruct* reverb = Effect(AudioEffect_Reverb1);
    Set(bus, "effects", Object(reverb), 1);
    RValue slots = Get(bus, "effects");
    ASSERT_EQ(RValue_GetKind(&slots), RV_ARRAY);
    ASSERT_EQ(slots.arr->length, 8);
    EXPECT_EQ(slots.arr->items[1].obj, reverb);
    EXPECT_EQ(RValue_GetKind(&slots.arr->items[0]), RV_UNDEFINED);
    // Changes the array only. The bus still has the reverb in slot 1, so a script has to write
    // through an index to change a slot.
    RValue_SetUndefined(&slots.arr->items[1]);
    EXPECT_EQ(Get(bus, "effects", 1).obj, reverb);
}

TEST_F(BusStructs, TheEQStartsTiltedWithoutParamsAndFlatWithThem)
{
    AudioEffectStruct* tilted = Effect(AudioEffect_EQ);
    // A struct without any members: passing one at all is what makes the EQ flat, whatever it
    // contains.
    CScriptObject* empty = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(empty);
    AudioEffectStruct* flat = Effect(AudioEffect_EQ, empty);
    struct Band {
        const char* name;
        double frequency, tiltedDb;
    };
    const Band bands[] = {{"loshelf", 200, 12}, {"eq1", 500, -24}, {"eq2", 1000, 0},
                          {"eq3", 2000, 0},     {"eq4", 3000, 0},  {"hishelf", 5000, 18}};
    for (const Band& band : bands) {
        SCOPED_TRACE(band.name);
        auto* t = static_cast<AudioEffectStruct*>(Get(tilted, band.name).obj);
        auto* f = static_cast<AudioEffectStruct*>(Get(flat, band.name).obj);
        // Value 1 of a band is its frequency and value 3 its linear gain, so flat means 1.0 here
        // and not 0 dB.
        EXPECT_EQ(t->GetValue(1), band.frequency);
        EXPECT_DOUBLE_EQ(t->GetValue(3), Audio_DbToLin(band.tiltedDb));
        EXPECT_EQ(f->GetValue(3), 1.0);
    }
    // The two cut filters start at the ends of the allowed cutoff range, at 48000 Hz 21600 and 10,
    // where they take away the least.
    EXPECT_EQ(static_cast<AudioEffectStruct*>(Get(tilted, "hicut").obj)->GetValue(1), 0.45 * rate);
    EXPECT_EQ(static_cast<AudioEffectStruct*>(Get(tilted, "locut").obj)->GetValue(1), 10);
    // Placed on a bus, the EQ and its eight bands each get a library effect.
    AudioBus* bus = Bus();
    Set(bus, "effects", Object(tilted), 0);
    EXPECT_EQ(tilted->LibraryEffects().size(), 1u);
    // Band 7 is the last of the eight, reached by index instead of by name.
    EXPECT_EQ(tilted->Band(7)->LibraryEffects().size(), 1u);
}

TEST_F(BusStructs, LibraryTexts)
{
    int32_t bus = -1, emitter = -1, gain = -1, lpf = -1;
    ASSERT_EQ(QZAL_BusCreate(&bus), 0);
    ASSERT_EQ(QZAL_EmitterCreate(&emitter), 0);
    ASSERT_EQ(QZAL_EffectCreate(AudioEffect_Gain, nullptr, &gain), 0);
    ASSERT_EQ(QZAL_EffectCreate(AudioEffect_LPF2, nullptr, &lpf), 0);
    double out = 0;
    struct Case {
        std::function<int32_t()> call;
        int32_t code;
        const char* text;
    };
    // Code 3 stands for a null pointer, 5 for an unknown handle, 7 for a slot index out of range,
    // and 4 for a request that the bus or effect cannot meet. Slot 2 exists but is empty and gives
    // 4; slot 8 does not exist and gives 7.
    const Case cases[] = {
        {[&] { return QZAL_BusDestroy(0); }, 4, "Cannot free main audio bus\n"},
        {[&] { return QZAL_BusClearEffect(bus, 2); }, 4, "Attempted to clear an empty bus slot\n"},
        {[&] { return QZAL_BusClearEffect(bus, 8); }, 7, "Attempted to clear a non-existent effect slot\n"},
        {[&] { return QZAL_BusClearEmitters(0); }, 4, "Cannot clear emitters on the main audio bus\n"},
        {[&] { return QZAL_BusGetParameter(999, 0, &out); }, 5, "Handle did not map to an existing audio bus\n"},
        {[&] { return QZAL_BusGetParameter(bus, 2, &out); }, 4, "Attempted to get unknown bus parameter\n"},
        {[&] { return QZAL_BusSetParameter(bus, 2, 1); }, 4, "Attempted to set unknown bus parameter\n"},
        {[&] { return QZAL_BusSetEffect(bus, 0, 999); }, 5, "Handle did not map to an existing audio effect\n"},
        {[&] { return QZAL_EffectSetSubEffect(gain, 0, lpf); }, 4,
         "Attempted to set a sub-effect on an effect that is not an EQ\n"},
        {[&] { return QZAL_BusGetEmitterIds(bus, nullptr); }, 3, "A given parameter was nullptr\n"},
    };
    for (const Case& c : cases) {
        // The text belongs to the latest failure, so it is read before the next case makes its
        // call.
        EXPECT_EQ(c.call(), c.code) << c.text;
        EXPECT_STREQ(QZAL_GetLastError(), c.text);
    }
    // The struct's property goes through the script's bool conversion, where 0.1 means off; the
    // library itself only tells zero from non-zero.
    EXPECT_EQ(QZAL_BusSetParameter(bus, 0, 0.5), 0);
    EXPECT_EQ(QZAL_BusGetParameter(bus, 0, &out), 0);
    EXPECT_EQ(out, 1.0) << "any value but 0 turns bypass on";
}

TEST_F(BusStructs, EmittersAreRoutedToBusStructs)
{
    AudioBus* bus = Bus();
    const int32_t emitter = Audio_EmitterCreate();
    // The built-in hands back the bus struct itself, not a handle, and a new emitter starts on the
    // main bus.
    EXPECT_EQ(Call(emitter_builtins::F_EmitterGetBus, {Number(emitter)}).obj, g_AudioMainBus);
    Call(emitter_builtins::F_EmitterBus, {Number(emitter), Object(bus)});
    EXPECT_EQ(Call(emitter_builtins::F_EmitterGetBus, {Number(emitter)}).obj, bus);
    EXPECT_EQ(ShowValue(Call(F_BusGetEmitters, {Object(bus)})), "array [real " + std::to_string(emitter) + "]");
    {
        CaptureFd out;
        // Clearing the main bus is refused with a logged line and raises no script error.
        Call(F_BusClearEmitters, {Object(g_AudioMainBus)});
        EXPECT_NE(out.Finish().find("Cannot clear emitters on the main audio bus"), std::string::npos);
    }
    Call(F_BusClearEmitters, {Object(bus)});
    EXPECT_EQ(EmitterBus(emitter), 0);
    EXPECT_EQ(ShowValue(Call(F_BusGetEmitters, {Object(bus)})), "array");
    // A freed emitter still counts on its bus's list but is not listed.
    Audio_EmitterFree(emitter);
    int32_t counted = 0;
    ASSERT_EQ(QZAL_BusGetNumEmitters(0, &counted), 0);
    EXPECT_GT(counted, 0);
    // The id list filters what the count does not: the freed emitter is left out.
    const std::vector<int32_t> listed = Audio_BusGetEmitterIds(static_cast<AudioBus*>(g_AudioMainBus));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), emitter), 0);
}

TEST_F(BusStructs, ACollectedBusSendsItsEmittersToTheMainBus)
{
    AudioBus* bus = Bus();
    // Read now, because the struct is gone after the collection and must not be touched. Nothing
    // roots the bus; the local pointer does not count for the collector.
    const int32_t handle = bus->GetHandle();
    const int32_t emitter = Audio_EmitterCreate();
    Audio_EmitterSetBus(emitter, handle);
    ASSERT_EQ(EmitterBus(emitter), handle);
    GC_CollectAll();
    EXPECT_FALSE(Alive(bus));
    EXPECT_TRUE(Alive(g_AudioMainBus)) << "rooted";
    EXPECT_EQ(EmitterBus(emitter), 0);
    int32_t ignored = 0;
    EXPECT_EQ(QZAL_BusGetNumEmitters(handle, &ignored), 5) << "the library bus went with it";
    EXPECT_EQ(Audio_EmitterGetBus(emitter), g_AudioMainBus);
    Audio_EmitterFree(emitter);
}

TEST_F(BusStructs, TheMainBusGainIsTheLibrarysAndKeptOnTheStruct)
{
    Set(g_AudioMainBus, "gain", Number(0.5));
    EXPECT_EQ(ShowValue(Get(g_AudioMainBus, "gain")), "real 0.5");
    EXPECT_EQ(AudioMixer_Get()->GetMainBus()->GetGain(), 0.5);
    // Negative gains are clamped to 0.
    Set(g_AudioMainBus, "gain", Number(-3));
    EXPECT_EQ(ShowValue(Get(g_AudioMainBus, "gain")), "real 0");
    Set(g_AudioMainBus, "gain", Number(1));
    Set(g_AudioMainBus, "bypass", Number(1));
    // The number 1 was written, but the property reads back as a bool.
    EXPECT_EQ(ShowValue(Get(g_AudioMainBus, "bypass")), "bool 1");
    Set(g_AudioMainBus, "bypass", Number(0));
}

TEST_F(BusStructs, AfterShutdownSlotsAndCollectedEffectsStayQuiet)
{
    AudioBus* bus = Bus();
    // Keeps the bus, and through its slot the low-pass, for use after the shutdown. The root is
    // removed further down so that the collection can take both.
    GC_AddRoot(bus);
    AudioEffectStruct* lpf = Effect(AudioEffect_LPF2);
    AudioEffectStruct* gain = Effect(AudioEffect_Gain);
    Set(bus, "effects", Object(lpf), 0);
    Audio_Quit();
    EXPECT_EQ(g_AudioMainBus, nullptr);
    CaptureFd out;
    // Slot 0 still holds an effect whose library side went with the shutdown, and slot 1 was never
    // filled. Replacing the one and clearing the other must not print anything, nor may the
    // collection that follows.
    bus->SetEffect(0, gain);
    bus->SetEffect(1, nullptr);
    GC_RemoveRoot(bus);
    GC_CollectAll();
    EXPECT_EQ(out.Finish(), "");
    EXPECT_FALSE(Alive(lpf));
}

TEST_F(BusStructs, TheSequencePlayersWrappersAreGuardedUnderTheirNames)
{
    // With the library down the guard stops these calls, so the arguments only have to compile.
    Audio_Quit();
    const std::pair<const char*, std::function<void()>> wrappers[] = {
        {"Audio_SoundPause", [] { Audio_SoundPause(0); }},
        {"Audio_SoundResume", [] { Audio_SoundResume(0); }},
        {"Audio_EmitterFree", [] { Audio_EmitterFree(0); }},
        {"Audio_BusClearEmitters", [] { Audio_BusClearEmitters(1); }},
        {"Audio_EmitterSetBus", [] { Audio_EmitterSetBus(0, 1); }},
        {"Audio_EmitterSetPosition", [] { Audio_EmitterSetPosition(0, 1, 2, 3); }},
        {"Audio_EmitterSetGain", [] { Audio_EmitterSetGain(0, 1, 0); }},
        {"Audio_EmitterSetPitch", [] { Audio_EmitterSetPitch(0, 1); }},
        {"Audio_EmitterSetFalloff", [] { Audio_EmitterSetFalloff(0, 1, 2, 3); }},
    };
    for (const auto& [name, call] : wrappers) {
        // One capture for each wrapper: comparing the whole output also shows that the warning is
        // printed exactly once.
        CaptureFd out;
        call();
        EXPECT_EQ(out.Finish(), std::string("Warning: Prevented call into an uninitialised qzal from ") + name + "\n");
    }
}

TEST(BusStructsWithoutAudio, ThereIsNoMainBus)
{
    // Has to be set before Audio_Init. It is global to the process and is put back at the end,
    // which works because the checks between are EXPECTs and do not leave the test early.
    g_ProgramOptions.audioOff = true;
    Audio_Init();
    EXPECT_EQ(g_AudioMainBus, nullptr);
    CaptureFd out;
    RValue none = {};
    // With no arguments the handler gets a count of 0 and a null list. It answers undefined and,
    // as checked below, prints nothing.
    bus_builtins::F_BusCreate(none, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(RValue_GetKind(&none), RV_UNDEFINED);
    EXPECT_EQ(out.Finish(), "");
    g_ProgramOptions.audioOff = false;
}

}  // namespace

}  // namespace bus_structs_test
