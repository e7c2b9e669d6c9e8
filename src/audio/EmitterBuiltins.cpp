// The listener and emitter built-ins: each reads its arguments, passes the
// audio guard and makes one library or wrapper call.
#include "audio/EmitterBuiltins.h"

#include "audio/Audio.h"
#include "audio/AudioBus.h"
#include "audio/BuiltinResults.h"
#include "audio/EmitterWrappers.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/AudioListener.h"
#include "audio/lib/QZAL.h"
#include "ds/DSMap.h"
#include "vm/ArgGetters.h"

namespace emitter_builtins {
namespace {

// The listener index for built-ins that name it first; 0 for those that
// address the one listener without one.
template <int First>
int32_t Index(const RValue* args)
{
    // First is both the switch and the count of leading arguments: with 1 the index is args[0] and
    // the values start at args[1]; with 0 the values start at args[0] and listener 0 is used.
    return First ? QZGI32(args, 0) : 0;
}

// Three reals after the optional index, handed on with it.
template <int First, int32_t (*Call)(int32_t, double, double, double), const char* Guard>
void Set3(RValue& result, int32_t argc, RValue* args)
{
    (void)result;
    (void)argc;
    // For First = 1 and arguments 2, 10, 20, 30 this leads to Call(2, 10, 20, 30); for First = 0
    // and arguments 10, 20, 30 it leads to Call(0, 10, 20, 30).
    const int32_t index = Index<First>(args);
    const double x = QZGR(args, First), y = QZGR(args, First + 1), z = QZGR(args, First + 2);
    if (AudioGuard(Guard)) Audio_CheckResult(Call(index, x, y, z));
}

// Takes no Guard parameter because Audio_ListenerSetOrientation passes the audio guard itself. The
// six reals are the look-at vector followed by the up vector.
template <int First>
void Orientation(RValue* args)
{
    const int32_t index = Index<First>(args);
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = QZGR(args, First + i);
    Audio_ListenerSetOrientation(index, v[0], v[1], v[2], v[3], v[4], v[5]);
}

// One component of an emitter's position or velocity; 0 when refused.
template <int32_t (*Call)(int32_t, float*, float*, float*), const char* Guard, int Component>
void Component3(RValue& result, RValue* args)
{
    // The library gives all three components in one call, so each single-component built-in asks
    // for the set and keeps one; the zeros remain when the guard refuses.
    const int32_t index = QZGI32(args, 0);
    float v[3] = {0, 0, 0};
    if (AudioGuard(Guard)) Audio_CheckResult(Call(index, &v[0], &v[1], &v[2]));
    Real(result, v[Component]);
}

// A float getter of an index: a real, the neutral value when refused.
template <int32_t (*Call)(int32_t, float*), const char* Guard, int Neutral>
void GetReal(RValue& result, RValue* args)
{
    // Neutral is an int, which every C++ standard allows as a template argument, and it is
    // converted to float in this call.
    GetByIndex<float>(result, QZGI32(args, 0), Call, Guard, Neutral);
}

// Named arrays, because a string literal cannot be a template argument; these have static storage
// and can be passed as Guard.
constexpr char kSetPosition[] = "Audio_ListenerSetPosition";
constexpr char kSetVelocity[] = "Audio_ListenerSetVelocity";
constexpr char kSetGain[] = "Audio_ListenerSetGain";
constexpr char kGetGain[] = "Audio_ListenerGetGain";
constexpr char kEmitterPosition[] = "Audio_EmitterSetPosition";
constexpr char kEmitterVelocity[] = "Audio_EmitterSetVelocity";
constexpr char kEmitterFalloff[] = "Audio_EmitterSetFalloff";
constexpr char kEmitterGetPosition[] = "Audio_EmitterGetPosition";
constexpr char kEmitterGetVelocity[] = "Audio_EmitterGetVelocity";
constexpr char kEmitterGetGain[] = "Audio_EmitterGetGain";
constexpr char kEmitterGetPitch[] = "Audio_EmitterGetPitch";

void SetListenerGain(int32_t listener, double gain)
{
    if (AudioGuard(kSetGain)) Audio_CheckResult(QZAL_ListenerSetGain(listener, static_cast<float>(gain)));
}

}  // namespace

// Gives each definition the parameter list that EmitterBuiltins.h declares. Bodies use result,
// argc and args by these names; the two CInstance pointers stay unnamed.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// Template argument 0 fixes listener 0; the Set forms below pass 1 and read the listener from the
// first argument.
BUILTIN(F_ListenerPosition) { Set3<0, QZAL_ListenerSetPosition, kSetPosition>(result, argc, args); }
BUILTIN(F_ListenerVelocity) { Set3<0, QZAL_ListenerSetVelocity, kSetVelocity>(result, argc, args); }
BUILTIN(F_ListenerSetPosition) { Set3<1, QZAL_ListenerSetPosition, kSetPosition>(result, argc, args); }
BUILTIN(F_ListenerSetVelocity) { Set3<1, QZAL_ListenerSetVelocity, kSetVelocity>(result, argc, args); }
BUILTIN(F_ListenerOrientation) { (void)result, (void)argc, Orientation<0>(args); }
BUILTIN(F_ListenerSetOrientation) { (void)result, (void)argc, Orientation<1>(args); }

BUILTIN(F_ListenerGetData)
{
    (void)argc;
    const int32_t index = QZGI32(args, 0);
    int32_t map = -1;
    // Left unset, as it is read only after the library reports QZAL_OK.
    float v[12];
    if (AudioGuard("Audio_ListenerGetData") && Audio_CheckResult(QZAL_ListenerGetData(index, v)) == QZAL_OK) {
        const char* keys[12] = {"x", "y", "z", "vx", "vy", "vz", "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
        DSMapPair pairs[12];
        // Keys and floats are matched by position: v[0] to v[2] are the position, v[3] to v[5] the
        // velocity, v[6] to v[8] the look-at vector and v[9] to v[11] the up vector.
        for (int i = 0; i < 12; ++i) pairs[i] = {keys[i], v[i], nullptr};
        map = DSMap_CreateFromPairs(12, pairs);
    }
    // Still -1 when no map was made; a created map is not freed here, so it passes to the script.
    Int32(result, map);
}

// Takes the gain alone and applies it to listener 0.
BUILTIN(F_MasterGain) { (void)argc, SetListenerGain(0, QZGR(args, 0)), (void)result; }

BUILTIN(F_SetMasterGain)
{
    (void)argc;
    (void)result;
    const int32_t listener = QZGI32(args, 0);
    SetListenerGain(listener, QZGR(args, 1));
}

BUILTIN(F_GetMasterGain) { (void)argc, GetReal<QZAL_ListenerGetGain, kGetGain, 0>(result, args); }

BUILTIN(F_GetGlobalListenerMask)
{
    (void)argc;
    (void)args;
    int32_t mask = 0;
    if (AudioGuard("Audio_ListenerGetGlobalMask")) Audio_CheckResult(QZAL_ListenerGetGlobalMask(&mask));
    Int32(result, mask);
}

BUILTIN(F_SetGlobalListenerMask)
{
    (void)argc;
    (void)result;
    // Held as unsigned, so a mask with bit 31 set, 2147483648 or more, still fits the type.
    const uint32_t mask = QZGU32(args, 0);
    if (AudioGuard("Audio_ListenerSetGlobalMask")) Audio_CheckResult(QZAL_ListenerSetGlobalMask(mask));
}

BUILTIN(F_GetListenerInfo)
{
    (void)argc;
    const int32_t index = QZGI32(args, 0);
    int32_t map = -1;
    QZAL_ListenerInfo info{};
    if (AudioGuard("Audio_ListenerGetInfo") && Audio_CheckResult(QZAL_ListenerGetInfo(index, &info)) == QZAL_OK) {
        // The name pair carries its text in the third member and leaves the number 0; the other
        // two carry a number and a null text.
        const DSMapPair pairs[] = {{"name", 0, info.name},
                                   {"mask", static_cast<double>(info.mask), nullptr},
                                   {"index", static_cast<double>(info.index), nullptr}};
        map = DSMap_CreateFromPairs(3, pairs);
    }
    Real(result, map);
}

BUILTIN(F_GetListenerCount)
{
    (void)argc;
    (void)args;
    int32_t count = 0;
    if (AudioGuard("Audio_ListenerGetCount")) Audio_CheckResult(QZAL_ListenerGetCount(&count));
    Real(result, count);
}

BUILTIN(F_EmitterCreate) { (void)argc, (void)args, Int32(result, Audio_EmitterCreate()); }

BUILTIN(F_EmitterFree) { (void)argc, (void)result, Audio_EmitterFree(QZGI32(args, 0)); }

BUILTIN(F_EmitterExists)
{
    (void)argc;
    const bool exists = Audio_EmitterExists(QZGI32(args, 0));
    result.kind = RV_BOOL;
    result.flags = 0;
    result.i64 = exists ? 1 : 0;
}

// The last template argument picks the component: 0 is x, 1 is y, 2 is z.
BUILTIN(F_EmitterGetX) { (void)argc, Component3<QZAL_EmitterGetPosition, kEmitterGetPosition, 0>(result, args); }
BUILTIN(F_EmitterGetY) { (void)argc, Component3<QZAL_EmitterGetPosition, kEmitterGetPosition, 1>(result, args); }
BUILTIN(F_EmitterGetZ) { (void)argc, Component3<QZAL_EmitterGetPosition, kEmitterGetPosition, 2>(result, args); }
BUILTIN(F_EmitterGetVx) { (void)argc, Component3<QZAL_EmitterGetVelocity, kEmitterGetVelocity, 0>(result, args); }
BUILTIN(F_EmitterGetVy) { (void)argc, Component3<QZAL_EmitterGetVelocity, kEmitterGetVelocity, 1>(result, args); }
BUILTIN(F_EmitterGetVz) { (void)argc, Component3<QZAL_EmitterGetVelocity, kEmitterGetVelocity, 2>(result, args); }
BUILTIN(F_EmitterPosition) { Set3<1, QZAL_EmitterSetPosition, kEmitterPosition>(result, argc, args); }
BUILTIN(F_EmitterVelocity) { Set3<1, QZAL_EmitterSetVelocity, kEmitterVelocity>(result, argc, args); }
// Set3 is not tied to coordinates: here the three reals are the reference, the maximum and the
// factor.
BUILTIN(F_EmitterFalloff) { Set3<1, QZAL_EmitterSetFalloff, kEmitterFalloff>(result, argc, args); }
BUILTIN(F_EmitterGetGain) { (void)argc, GetReal<QZAL_EmitterGetGain, kEmitterGetGain, 0>(result, args); }
// Pitch falls back to 1, while gain falls back to 0.
BUILTIN(F_EmitterGetPitch) { (void)argc, GetReal<QZAL_EmitterGetPitch, kEmitterGetPitch, 1>(result, args); }

BUILTIN(F_EmitterGain)
{
    (void)result;
    const int32_t index = QZGI32(args, 0);
    const double gain = QZGR(args, 1);
    // The third argument is optional: argc is tested before args[2] is touched, and a missing or
    // undefined one gives 0 milliseconds.
    const int32_t millis = argc > 2 && RValue_GetKind(&args[2]) != RV_UNDEFINED ? QZGI32(args, 2) : 0;
    Audio_EmitterSetGain(index, gain, millis);
}

BUILTIN(F_EmitterPitch)
{
    (void)argc;
    (void)result;
    const int32_t index = QZGI32(args, 0);
    Audio_EmitterSetPitch(index, QZGR(args, 1));
}

BUILTIN(F_EmitterGetListenerMask) { (void)argc, Int32(result, Audio_EmitterGetListenerMask(QZGI32(args, 0))); }

BUILTIN(F_EmitterSetListenerMask)
{
    (void)argc;
    (void)result;
    const int32_t index = QZGI32(args, 0);
    const uint32_t mask = QZGU32(args, 1);
    if (AudioGuard("Audio_EmitterSetListenerMask")) Audio_CheckResult(QZAL_EmitterSetListenerMask(index, mask));
}

BUILTIN(F_EmitterGetBus)
{
    (void)argc;
    AudioBus* bus = Audio_EmitterGetBus(QZGI32(args, 0));
    if (!bus) return RValue_SetUndefined(&result);
    // The script receives the bus object itself rather than its handle.
    result.obj = bus;
    result.flags = 0;
    result.kind = RV_OBJECT;
}

BUILTIN(F_EmitterBus)
{
    (void)argc;
    const int32_t index = QZGI32(args, 0);
    const AudioBus* bus = Audio_BusArgument(args, 1);
    // The bus goes to the wrapper by its handle. Without a bus argument the emitter keeps its
    // routing, and the result is undefined either way.
    if (bus) Audio_EmitterSetBus(index, bus->GetHandle());
    RValue_SetUndefined(&result);
}

#undef BUILTIN

}  // namespace emitter_builtins
