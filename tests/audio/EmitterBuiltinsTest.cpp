// The listener and emitter built-ins on a running library (SDL's dummy
// driver): what scripts read, and the messages of refused calls.
#include "support/CaptureFd.h"

#include "audio/Audio.h"
#include "audio/EmitterBuiltins.h"
#include "audio/GroupBuiltins.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/QZAL.h"
#include "audio/SoundPlay.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "core/Error.h"
#include "core/ScriptString.h"
#include "ds/DSMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace emitter_builtins_test {

namespace {

using namespace emitter_builtins;

// Each test gets a freshly started library and shuts it down again. Handlers are called directly
// as C++ functions, with arguments packed into RValues the way a script call would pass them, so a
// test sees both the returned value and the text printed on a refusal.
class EmitterBuiltins : public testing::Test {
protected:
    void SetUp() override
    {
        // Must come before Audio_Init, because SDL reads the variable when its audio starts. The 1
        // replaces a value already set in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Audio_Init();
        // A fatal failure here skips the test body, while TearDown still runs.
        ASSERT_EQ(Audio_State(), Initialised);
    }
    void TearDown() override { Audio_Quit(); }

    // Calls a handler with number arguments and gives its result.
    static RValue Call(TRoutine handler, std::vector<double> numbers = {})
    {
        // Every argument goes in as a real, indices and masks included, so a handler has to
        // convert them itself.
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) RValue_SetReal(&args[i], numbers[i]);
        RValue result{};
        handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    static std::string Printed(TRoutine handler, std::vector<double> numbers)
    {
        // Capturing starts before the call and ends after it, so the text holds only what this one
        // call printed. The call's result is dropped.
        CaptureFd out;
        Call(handler, std::move(numbers));
        return out.Finish();
    }
    // A map's entries as text or number, by key; the map is destroyed.
    static std::map<std::string, std::string> Entries(int32_t index)
    {
        std::map<std::string, std::string> out;
        const CDSMap* map = DSMap_Get(index);
        // An index without a map gives an empty result, which then fails the caller's comparison
        // instead of crashing.
        if (!map) return out;
        map->ForEach([&](const DSMapEntry* e) {
            // Keys are read as strings without looking at their kind, so this suits only maps with
            // text keys.
            const std::string key = ScriptString_GetText(e->key.str);
            // std::to_string writes six decimals, so a mask of 1 becomes "1.000000"; expected
            // texts have to be written the same way.
            out[key] = (e->value.kind & RV_KIND_MASK) == RV_STRING ? ScriptString_GetText(e->value.str)
                                                                     : std::to_string(e->value.real);
        });
        // The texts were copied out above, so the map can go. A second call with the same index
        // would not see these entries.
        DSMap_Destroy(index);
        return out;
    }
};

TEST_F(EmitterBuiltins, RefusedCallsPrintTheLibrarysMessage)
{
    EXPECT_EQ(0, Call(F_EmitterCreate).i64);
    // Index 0 has now been handed out and freed, so the refusals below concern a slot that was
    // once in use.
    Call(F_EmitterFree, {0});
    struct Case {
        TRoutine handler;
        std::vector<double> args;
        const char* printed;
    };
    // The last row is the counterpart: a valid call, which must print nothing.
    const Case cases[] = {
        {F_EmitterGetX, {0}, "Error: Index did not map to an existing audio emitter\n"},
        {F_EmitterGain, {0, 1}, "Error: Index did not map to an existing audio emitter\n"},
        {F_ListenerSetPosition, {1, 0, 0, 0}, "Error: Index did not map to an existing audio listener\n"},
        {F_GetMasterGain, {2}, "Error: Index did not map to an existing audio listener\n"},
        {F_ListenerPosition, {5, 5, 5}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.printed, Printed(c.handler, c.args));
    // A refused getter still returns a value: 0 for the position, but 1 for the pitch.
    EXPECT_EQ(0.0, Call(F_EmitterGetX, {0}).real);
    EXPECT_EQ(1.0, Call(F_EmitterGetPitch, {0}).real);
    EXPECT_FALSE(Call(F_EmitterExists, {0}).i64);

    // With throw-on-error the code 5 becomes a script error.
    Audio_SetThrowOnError(true);
    g_ErrorState.suppressed = true;
    // Cleared first, so that only the call below can set it.
    g_ErrorState.happened = false;
    Call(F_EmitterGetY, {0});
    EXPECT_TRUE(g_ErrorState.happened);
    // Both settings are global and would otherwise carry over into later tests.
    g_ErrorState.suppressed = false;
    Audio_SetThrowOnError(false);
}

TEST_F(EmitterBuiltins, ListenerInfoAndDataAsMaps)
{
    Call(F_ListenerPosition, {1, 2, 3});
    Call(F_ListenerOrientation, {0, 0, -1, 0, 1, 0});
    const RValue info = Call(F_GetListenerInfo, {0});
    EXPECT_EQ((std::map<std::string, std::string>{{"name", "default"}, {"mask", "1.000000"}, {"index", "0.000000"}}),
              Entries(static_cast<int32_t>(info.real)));
    const RValue data = Call(F_ListenerGetData, {0});
    // The two built-ins return their map index differently: the info map's is read as a real, this
    // one as an integer. The kind is checked before i64 is read.
    ASSERT_EQ(RV_INT32, data.kind & RV_KIND_MASK);
    const std::map<std::string, std::string> entries = Entries(static_cast<int32_t>(data.i64));
    const std::map<std::string, double> expected = {
        {"x", 1}, {"y", 2}, {"z", 3}, {"vx", 0}, {"vy", 0}, {"vz", 0},
        {"lookat_x", 0}, {"lookat_y", 0}, {"lookat_z", -1}, {"up_x", 0}, {"up_y", 1}, {"up_z", 0}};
    // The size check catches surplus keys, which the loop over the expected ones would miss.
    // Twelve is four vectors of three numbers.
    ASSERT_EQ(12u, entries.size());
    for (const auto& [key, value] : expected) EXPECT_EQ(std::to_string(value), entries.at(key)) << key;
    // An index without a listener gives -1 in place of a map.
    EXPECT_EQ(-1.0, Call(F_GetListenerInfo, {1}).real);
    EXPECT_EQ(1.0, Call(F_GetListenerCount).real);
}

TEST_F(EmitterBuiltins, TheGlobalMaskAndTheMasterGain)
{
    const int64_t older = Call(F_EmitterCreate).i64;
    Call(F_SetGlobalListenerMask, {4});
    EXPECT_EQ(4, Call(F_GetGlobalListenerMask).i64);
    const int64_t newer = Call(F_EmitterCreate).i64;
    // The mask is taken when an emitter is created: the older one keeps 1 although the global mask
    // is 4 by now.
    EXPECT_EQ(1, Call(F_EmitterGetListenerMask, {double(older)}).i64);
    EXPECT_EQ(4, Call(F_EmitterGetListenerMask, {double(newer)}).i64);
    Call(F_SetGlobalListenerMask, {1});

    Call(F_MasterGain, {0.5});
    EXPECT_EQ(0.5, Call(F_GetMasterGain, {0}).real);
    // This variant takes the listener index before the gain, the one above only the gain; both are
    // read back through listener 0.
    Call(F_SetMasterGain, {0, 0.25});
    EXPECT_EQ(0.25, Call(F_GetMasterGain, {0}).real);
}

// audio_play_sound_ext's options: an emitter wins over a position and gives
// its mask unless "listener_mask" is there; out-of-range numbers are bounded.
class PlayOptions : public EmitterBuiltins {
protected:
    RValue holder{};
    // Returns the new struct for filling while `out` holds it. Whatever `out` held is overwritten
    // without being freed, so free it before reusing the variable.
    CScriptObject* Struct(RValue* out)
    {
        CScriptObject* s = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Struct_Init(s);
        *out = RValue{};
        RValue_SetObject(out, s);
        return s;
    }
    static void Set(CScriptObject* s, const char* name, double value)
    {
        s->AddRealAt(Variable_GetOrCreateId(name), value);
    }
    void TearDown() override
    {
        // The struct is released while the library is still up.
        RValue_Free(&holder);
        EmitterBuiltins::TearDown();
    }
};

TEST_F(PlayOptions, EmitterPositionMaskAndBounds)
{
    const int32_t emitter = static_cast<int32_t>(Call(F_EmitterCreate).i64);
    // 6 differs from the default mask 1, so finding it in the parameters proves that it came from
    // the emitter.
    Call(F_EmitterSetListenerMask, {double(emitter), 6});
    CScriptObject* options = Struct(&holder);
    Set(options, "sound", 3);
    Set(options, "emitter", emitter);
    RValue position{};
    CScriptObject* at = Struct(&position);
    Set(at, "x", 5);
    options->AddRValueAt(Variable_GetOrCreateId("position"), &position);
    RValue_Free(&position);

    SoundPlayParams onEmitter;
    SoundPlayParams_FromStruct(&onEmitter, options);
    EXPECT_EQ(2, onEmitter.target);
    EXPECT_EQ(emitter, onEmitter.emitter);
    EXPECT_EQ(6, onEmitter.listenerMask);
    // The position's x of 5 was ignored, since the emitter won.
    EXPECT_EQ(0.0f, onEmitter.x);

    Set(options, "listener_mask", 9);
    Set(options, "gain", -2);
    Set(options, "offset", -1);
    Set(options, "pitch", 0);
    SoundPlayParams bounded;
    SoundPlayParams_FromStruct(&bounded, options);
    EXPECT_EQ(9, bounded.listenerMask);
    EXPECT_EQ(0.0, bounded.gain);
    // -1 passes through unchanged, whereas the -5 of the placed play below comes out as 0.
    EXPECT_EQ(-1.0, bounded.offset);
    // The smallest normal positive double: a pitch of 0 is raised to just above zero.
    EXPECT_EQ(2.2250738585072014e-308, bounded.pitch);

    CScriptObject* placed = Struct(&position);
    Set(placed, "sound", 3);
    Set(placed, "offset", -5);
    RValue point{};
    Set(Struct(&point), "falloff_ref", 50);
    placed->AddRValueAt(Variable_GetOrCreateId("position"), &point);
    RValue_Free(&point);
    SoundPlayParams atPoint;
    SoundPlayParams_FromStruct(&atPoint, placed);
    // Target 1 is a play at a position, chosen because this struct has no emitter; target 2 above
    // is a play on an emitter.
    EXPECT_EQ(1, atPoint.target);
    EXPECT_EQ(50.0f, atPoint.falloffReference);
    EXPECT_EQ(0.0, atPoint.offset);
    RValue_Free(&position);
}

}  // namespace

namespace {

// Bools reach scripts as the reals 1 and 0, like every other built-in's.
TEST_F(EmitterBuiltins, GroupQueriesAnswerBoolsAsReals)
{
    int32_t id = -1;
    ASSERT_EQ(QZAL_OK, QZAL_GroupCreate("audiogroup_default", "audiogroup_default.dat", &id));
    // The state is set by hand, so no group file has to be loaded.
    AudioGroupManager::Find(id)->SetState(AudioGroupLoaded);
    RValue loaded = Call(F_AudioGroupIsLoaded, {double(id)});
    EXPECT_EQ(RV_BOOL, loaded.kind & RV_KIND_MASK);
    EXPECT_EQ(1.0, loaded.real);
    // An unknown group answers 0, just as one that is not loaded would.
    RValue unknown = Call(F_AudioGroupIsLoaded, {7});
    EXPECT_EQ(0.0, unknown.real);
    AudioGroupManager::DestroyAll();
}

}  // namespace

}  // namespace emitter_builtins_test
