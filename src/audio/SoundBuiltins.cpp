// Script built-ins that play and control sounds.
#include "audio/Audio.h"
#include "audio/BuiltinResults.h"
#include "audio/BusBuiltins.h"
#include "audio/EmitterBuiltins.h"
#include "audio/EmitterWrappers.h"
#include "audio/GroupBuiltins.h"
#include "audio/RuntimeSoundBuiltins.h"
#include "audio/InputBuiltins.h"
#include "audio/SoundPlay.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/QZAL.h"
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptObject.h"
#include "startup/BuiltinRegistry.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <cmath>
#include <cstring>

namespace {

// The two instances stay unnamed because these handlers act on ids, not on the calling instance.
// Handlers that ignore a named parameter cast it to void to avoid unused-parameter warnings.
#define AUDIO_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// Optional play arguments from index first on, read by argument count.
void ReadOptional(SoundPlayParams* p, int32_t argc, const RValue* args, int32_t first)
{
    const int32_t extra = argc - first;
    // Extras are read only when there are one to four of them; with any other count p keeps what
    // the caller put in it.
    if (extra < 1 || extra > 4) return;
    // An undefined argument leaves its field alone, so a script can skip gain and still set pitch.
    auto given = [&](int32_t i) { return (args[first + i].kind & RV_KIND_MASK) != RV_UNDEFINED; };
    // The order is gain, offset, pitch, mask. For audio_play_sound with 6 arguments, first is 3
    // and extra is 3: pitch comes from args[5], offset from args[4], gain from args[3], and the
    // mask keeps its earlier value. The mask is read as unsigned so that bit 31 survives the cast.
    if (extra >= 4 && given(3)) p->listenerMask = static_cast<int32_t>(QZGU32(args, first + 3));
    if (extra >= 3 && given(2)) p->pitch = SoundPlay_Pitch(QZGR(args, first + 2));
    if (extra >= 2 && given(1)) p->offset = SoundPlay_Offset(QZGR(args, first + 1));
    if (given(0)) p->gain = SoundPlay_Gain(QZGR(args, first));
}

// Leaves target at the struct's default, while the emitter and position variants set it. Priority
// comes before loop here.
AUDIO_BUILTIN(F_PlaySound)
{
    if (argc < 3) Error_Raise("audio_play_sound requires at least 3 arguments");
    SoundPlayParams p;
    p.sound = QZGRef(args, 0, REFKIND_SOUND, false);
    p.priority = QZGR(args, 1);
    p.loop = QZGB(args, 2);
    ReadOptional(&p, argc, args, 3);
    Real(result, Audio_SoundPlay(p));
}

AUDIO_BUILTIN(F_PlaySoundOn)
{
    if (argc < 4) Error_Raise("audio_play_sound_on requires at least 4 arguments");
    SoundPlayParams p;
    // Tells Audio_SoundPlay which fields count: 2 goes with the emitter, 1 in F_PlaySoundAt with a
    // position and falloff.
    p.target = 2;
    p.emitter = QZGI32(args, 0);
    p.sound = QZGRef(args, 1, REFKIND_SOUND, false);
    // Loop comes before priority, the reverse of audio_play_sound, so the argument code of the two
    // cannot be shared as it stands.
    p.loop = QZGB(args, 2);
    p.priority = QZGR(args, 3);
    // The emitter's mask goes in before ReadOptional runs, so a mask given as the eighth argument
    // replaces it. For an emitter that does not exist the default mask stays.
    if (Audio_EmitterExists(p.emitter)) p.listenerMask = Audio_EmitterGetListenerMask(p.emitter);
    ReadOptional(&p, argc, args, 4);
    Real(result, Audio_SoundPlay(p));
}

AUDIO_BUILTIN(F_PlaySoundAt)
{
    if (argc < 9) Error_Raise("audio_play_sound_at requires at least 9 arguments");
    SoundPlayParams p;
    p.target = 1;
    p.sound = QZGRef(args, 0, REFKIND_SOUND, false);
    // The order of this array is the order of the script arguments: i = 0 puts args[1] into x, and
    // i = 5 puts args[6] into falloffFactor. Reordering it would silently swap coordinates or
    // distances.
    float* fields[] = {&p.x, &p.y, &p.z, &p.falloffReference, &p.falloffMaximum, &p.falloffFactor};
    for (int32_t i = 0; i < 6; ++i) *fields[i] = static_cast<float>(QZGR(args, i + 1));
    p.loop = QZGB(args, 7);
    p.priority = QZGR(args, 8);
    ReadOptional(&p, argc, args, 9);
    Real(result, Audio_SoundPlay(p));
}

AUDIO_BUILTIN(F_PlaySoundExt)
{
    (void)argc;
    // The obj field is read only after the kind says object. Any other kind becomes null and takes
    // the same error as a null object.
    CScriptObject* object = (args[0].kind & RV_KIND_MASK) == RV_OBJECT ? args[0].obj : nullptr;
    if (!object) Error_Raise("Error: audio_play_sound_ext -> argument must be a struct");
    SoundPlayParams p;
    SoundPlayParams_FromStruct(&p, object);
    Real(result, Audio_SoundPlay(p));
}

// A library call with an id argument and nothing back.
template <int32_t (*Call)(int32_t), const char* const* Guard>
AUDIO_BUILTIN(F_IdAction)
{
    (void)argc;
    (void)result;
    // The argument is read before the guard is asked, so its conversion takes place even when the
    // library call is then skipped.
    const int32_t id = QZGI32(args, 0);
    if (AudioGuard(*Guard)) Audio_CheckResult(Call(id));
}

// The same shape as F_IdAction for library calls without arguments. Guard is a pointer to a named
// constant because a string literal cannot be a template argument.
template <int32_t (*Call)(), const char* const* Guard>
AUDIO_BUILTIN(F_Action)
{
    (void)argc;
    (void)result;
    (void)args;
    if (AudioGuard(*Guard)) Audio_CheckResult(Call());
}

// A library getter of an id: a real result, neutral when refused.
template <typename T, int32_t (*Call)(int32_t, T*), const char* const* Guard, int Neutral>
AUDIO_BUILTIN(F_IdGetReal)
{
    (void)argc;
    // Neutral is an int because floating-point template parameters are not allowed before C++20.
    // The cast makes it fit the getter, for example -1 becomes -1.0f for a float duration.
    GetByIndex<T>(result, QZGI32(args, 0), Call, *Guard, static_cast<T>(Neutral));
}

// These names are handed to AudioGuard through the templates, which take their addresses. They
// must therefore stay constants with static storage, and each has to be paired in kEntries with
// the library call it names.
constexpr const char* kStop = "Audio_SoundStop";
constexpr const char* kPause = "Audio_SoundPause";
constexpr const char* kResume = "Audio_SoundResume";
constexpr const char* kPauseAll = "Audio_SoundPauseAll";
constexpr const char* kResumeAll = "Audio_SoundResumeAll";
constexpr const char* kGetType = "Audio_SoundGetType";
constexpr const char* kDuration = "Audio_SoundGetDuration";
constexpr const char* kSoundGetGain = "Audio_SoundGetGain";
constexpr const char* kGetPitch = "Audio_SoundGetPitch";
constexpr const char* kGetPosition = "Audio_SoundGetPlaybackPosition";
constexpr const char* kGetLoopStart = "Audio_LoopGetStart";
constexpr const char* kGetLoopEnd = "Audio_LoopGetEnd";

// F_Action accepts only functions without parameters, so this fixes the library call's argument at
// false.
int32_t StopAllFading() { return QZAL_AudioStopAll(false); }
constexpr const char* kStopAll = "Audio_SoundStopAll";

// This and the next two queries return the engine helper's answer as a real, not as a bool, so
// scripts see a number.
AUDIO_BUILTIN(F_IsPlaying) { (void)argc; Real(result, Audio_SoundIsPlaying(QZGI32(args, 0))); }
AUDIO_BUILTIN(F_IsPaused) { (void)argc; Real(result, Audio_SoundIsPaused(QZGI32(args, 0))); }
AUDIO_BUILTIN(F_IsPlayable) { (void)argc; Real(result, Audio_SoundExists(QZGI32(args, 0))); }

// Accepts a reference or a plain number. A reference holds its kind in the upper 32 bits and its
// index in the lower 32, so a sound reference with index 5 gives id 5, while a reference of
// another kind gives -1. Undefined and objects also give -1 and are never passed to the number
// conversion.
AUDIO_BUILTIN(F_Exists)
{
    (void)argc;
    const RValue& v = args[0];
    const int32_t kind = v.kind & RV_KIND_MASK;
    int32_t id = -1;
    if (kind == RV_REF) id = static_cast<int32_t>(v.i64 >> 32) == REFKIND_SOUND ? static_cast<int32_t>(v.i64) : -1;
    else if (kind != RV_UNDEFINED && kind != RV_OBJECT) id = QZGI32(args, 0);
    Real(result, Audio_SoundExists(id));
}

// A constant 1 that says nothing about the engine's state; audio_system_is_available is the call
// that asks the engine.
AUDIO_BUILTIN(F_System) { (void)argc; (void)args; Real(result, 1); }
AUDIO_BUILTIN(F_SystemIsAvailable) { (void)argc; (void)args; Bool(result, Audio_EngineIsAvailable()); }
AUDIO_BUILTIN(F_SystemIsInitialised) { (void)argc; (void)args; Bool(result, true); }

AUDIO_BUILTIN(F_ChannelNum)
{
    (void)argc;
    (void)result;
    // The count is passed on as the script gave it, with no range check on this side.
    const int32_t n = QZGI32(args, 0);
    if (AudioGuard("Audio_EngineSetNumVoices")) Audio_CheckResult(QZAL_EngineSetNumVoices(n));
}

AUDIO_BUILTIN(F_FalloffSetModel)
{
    (void)argc;
    (void)result;
    const int32_t model = QZGI32(args, 0);
    if (AudioGuard("Audio_EngineSetFalloffModel")) Audio_CheckResult(QZAL_EngineSetFalloffModel(model));
}

AUDIO_BUILTIN(F_ThrowOnError) { (void)argc; (void)result; Audio_SetThrowOnError(QZGB(args, 0)); }

AUDIO_BUILTIN(F_LinToDb)
{
    (void)argc;
    const double x = QZGR(args, 0);
    // Minus infinity is the decibel value of linear 0, so a refused call reads as silence and not
    // as full volume, which would be 0 dB.
    double out = -INFINITY;
    if (AudioGuard("Audio_LinToDb")) Audio_CheckResult(QZAL_LinToDb(x, &out));
    Real(result, out);
}

AUDIO_BUILTIN(F_DbToLin) { (void)argc; Real(result, Audio_DbToLin(QZGR(args, 0))); }

// Keeps the name callable: it prints one line, reads no arguments and leaves the result as the
// caller set it.
template <const char* const* Name>
AUDIO_BUILTIN(F_Deprecated)
{
    (void)argc;
    (void)args;
    (void)result;
    g_DebugConsole.Output("%s :: deprecated function\n", *Name);
}

// Kept apart from F_Deprecated because a query has to answer something, and the answer is always
// false.
AUDIO_BUILTIN(F_MusicIsPlaying)
{
    (void)argc;
    (void)args;
    g_DebugConsole.Output("audio_music_is_playing :: deprecated function\n");
    Bool(result, false);
}

// These hold script names, not engine function names like the constants above, because
// F_Deprecated prints them to the console.
constexpr const char* kPlayMusic = "audio_play_music";
constexpr const char* kStopMusic = "audio_stop_music";
constexpr const char* kPauseMusic = "audio_pause_music";
constexpr const char* kResumeMusic = "audio_resume_music";
constexpr const char* kMusicGain = "audio_music_gain";

AUDIO_BUILTIN(F_GetName)
{
    (void)argc;
    RValue_SetString(&result, Audio_SoundGetName(QZGI32(args, 0)));
}

// Goes from a playing voice to the sound asset behind it. An asset still at -1, as after a refused
// guard, becomes undefined, so a script never receives a sound reference to index -1.
AUDIO_BUILTIN(F_GetAsset)
{
    (void)argc;
    const int32_t id = QZGI32(args, 0);
    int32_t asset = -1;
    if (AudioGuard("Audio_SoundGetIdFromVoice")) Audio_CheckResult(QZAL_AudioGetIdFromVoice(id, &asset));
    if (asset == -1) RValue_SetUndefined(&result);
    else SoundRef(result, asset);
}

AUDIO_BUILTIN(F_SoundGain)
{
    const int32_t id = QZGI32(args, 0);
    const float gain = QZGF(args, 1);
    // Without the third argument the change is given 0 milliseconds.
    const int32_t millis = argc > 2 ? QZGI32(args, 2) : 0;
    (void)result;
    Audio_SoundSetGain(id, gain, millis);
}

AUDIO_BUILTIN(F_SoundPitch)
{
    (void)argc;
    (void)result;
    const int32_t id = QZGI32(args, 0);
    // The value goes to the library as read; SoundPlay_Pitch, which ReadOptional applies to the
    // pitch of a play call, is not used here.
    const float pitch = QZGF(args, 1);
    if (AudioGuard("Audio_SoundSetPitch")) Audio_CheckResult(QZAL_AudioSetPitch(id, pitch));
}

AUDIO_BUILTIN(F_SetTrackPosition)
{
    (void)argc;
    (void)result;
    const int32_t id = QZGI32(args, 0);
    // The position is narrowed to float to match the library call, while the loop points in
    // F_SetLoopPoint stay double.
    const float seconds = QZGF(args, 1);
    if (AudioGuard("Audio_SoundSetPlaybackPosition")) Audio_CheckResult(QZAL_AudioSetPlaybackPosition(id, seconds));
}

AUDIO_BUILTIN(F_SoundLoop)
{
    (void)argc;
    (void)result;
    const int32_t id = QZGI32(args, 0);
    const bool on = QZGB(args, 1);
    if (AudioGuard("Audio_LoopSetState")) Audio_CheckResult(QZAL_LoopSetState(id, on));
}

AUDIO_BUILTIN(F_SoundGetLoop)
{
    (void)argc;
    const int32_t id = QZGI32(args, 0);
    // A refused guard leaves this false, so the sound reads as not looping.
    bool on = false;
    if (AudioGuard("Audio_LoopGetState")) Audio_CheckResult(QZAL_LoopGetState(id, &on));
    Bool(result, on);
}

// One body serves both ends of the loop, since the two library calls share a signature. Start and
// end are set by separate calls, and this code does not compare them with each other.
template <int32_t (*Call)(int32_t, double), const char* const* Guard>
AUDIO_BUILTIN(F_SetLoopPoint)
{
    (void)argc;
    (void)result;
    const int32_t id = QZGI32(args, 0);
    const double seconds = QZGR(args, 1);
    if (AudioGuard(*Guard)) Audio_CheckResult(Call(id, seconds));
}

constexpr const char* kSetLoopStart = "Audio_LoopSetStart";
constexpr const char* kSetLoopEnd = "Audio_LoopSetEnd";

AUDIO_BUILTIN(F_GetListenerMask)
{
    (void)argc;
    const int32_t id = QZGI32(args, 0);
    // With the guard refusing, the script sees mask 0, which has no listener bit set.
    int32_t mask = 0;
    if (AudioGuard("Audio_SoundGetListenerMask")) Audio_CheckResult(QZAL_AudioGetListenerMask(id, &mask));
    Int32(result, mask);
}

AUDIO_BUILTIN(F_SetListenerMask)
{
    (void)argc;
    (void)result;
    const int32_t id = QZGI32(args, 0);
    // Read as unsigned so that a mask using bit 31, such as 0x80000000, is not treated as too
    // large for a signed value.
    const uint32_t mask = QZGU32(args, 1);
    if (AudioGuard("Audio_SoundSetListenerMask")) Audio_CheckResult(QZAL_AudioSetListenerMask(id, mask));
}

#undef AUDIO_BUILTIN

// One script name with its handler and argument count, passed unchanged to Function_Add.
struct Entry {
    const char* name;
    TRoutine handler;
    // The play built-ins with optional arguments use -1 and check their minimum themselves;
    // F_PlaySound, for example, raises an error below 3.
    int32_t argc;
};

// In the order of the whole family; the listener, emitter, group, buffer,
// queue, recording, sync-group, stream, bus and debug built-ins join it
// where their names stand.
using namespace emitter_builtins;

// Binds the script names to handlers, and each count must agree with the args indexes its handler
// reads without checking argc. The last template argument of F_IdGetReal is the value given on
// refusal: -1 for type and length, 1 for pitch, 0 for gain, track position and loop points. A new
// built-in stays unknown to scripts until it has a row here.
const Entry kEntries[] = {
    {"audio_listener_position", F_ListenerPosition, 3},
    {"audio_listener_velocity", F_ListenerVelocity, 3},
    {"audio_listener_orientation", F_ListenerOrientation, 6},
    {"audio_emitter_create", F_EmitterCreate, 0},
    {"audio_emitter_free", F_EmitterFree, 1},
    {"audio_emitter_exists", F_EmitterExists, 1},
    {"audio_emitter_get_x", F_EmitterGetX, 1},
    {"audio_emitter_get_y", F_EmitterGetY, 1},
    {"audio_emitter_get_z", F_EmitterGetZ, 1},
    {"audio_emitter_position", F_EmitterPosition, 4},
    {"audio_emitter_get_vx", F_EmitterGetVx, 1},
    {"audio_emitter_get_vy", F_EmitterGetVy, 1},
    {"audio_emitter_get_vz", F_EmitterGetVz, 1},
    {"audio_emitter_velocity", F_EmitterVelocity, 4},
    {"audio_emitter_falloff", F_EmitterFalloff, 4},
    {"audio_emitter_get_gain", F_EmitterGetGain, 1},
    {"audio_emitter_gain", F_EmitterGain, 2},
    {"audio_emitter_get_pitch", F_EmitterGetPitch, 1},
    {"audio_emitter_pitch", F_EmitterPitch, 2},
    {"audio_emitter_get_listener_mask", F_EmitterGetListenerMask, 1},
    {"audio_emitter_set_listener_mask", F_EmitterSetListenerMask, 2},
    {"audio_emitter_get_bus", F_EmitterGetBus, 1},
    {"audio_emitter_bus", F_EmitterBus, 2},
    {"audio_system", F_System, 0},
    {"audio_play_sound", F_PlaySound, -1},
    {"audio_play_sound_on", F_PlaySoundOn, -1},
    {"audio_play_sound_at", F_PlaySoundAt, -1},
    {"audio_play_sound_ext", F_PlaySoundExt, 1},
    {"audio_falloff_set_model", F_FalloffSetModel, 1},
    {"audio_stop_sound", F_IdAction<QZAL_AudioStop, &kStop>, 1},
    {"audio_pause_sound", F_IdAction<QZAL_AudioPause, &kPause>, 1},
    {"audio_resume_sound", F_IdAction<QZAL_AudioResume, &kResume>, 1},
    {"audio_pause_all", F_Action<QZAL_AudioPauseAll, &kPauseAll>, 0},
    {"audio_resume_all", F_Action<QZAL_AudioResumeAll, &kResumeAll>, 0},
    {"audio_is_playing", F_IsPlaying, 1},
    {"audio_is_paused", F_IsPaused, 1},
    {"audio_exists", F_Exists, 1},
    {"audio_system_is_available", F_SystemIsAvailable, 0},
    {"audio_system_is_initialised", F_SystemIsInitialised, 0},
    {"audio_sound_is_playable", F_IsPlayable, 1},
    {"audio_master_gain", F_MasterGain, 1},
    {"audio_get_type", F_IdGetReal<int32_t, QZAL_AudioGetType, &kGetType, -1>, 1},
    {"audio_channel_num", F_ChannelNum, 1},
    {"audio_play_music", F_Deprecated<&kPlayMusic>, 2},
    {"audio_stop_music", F_Deprecated<&kStopMusic>, 0},
    {"audio_pause_music", F_Deprecated<&kPauseMusic>, 0},
    {"audio_resume_music", F_Deprecated<&kResumeMusic>, 0},
    {"audio_music_is_playing", F_MusicIsPlaying, 0},
    {"audio_music_gain", F_Deprecated<&kMusicGain>, 2},
    {"audio_sound_gain", F_SoundGain, 2},
    {"audio_sound_pitch", F_SoundPitch, 2},
    {"audio_stop_all", F_Action<StopAllFading, &kStopAll>, 0},
    {"audio_sound_length", F_IdGetReal<float, QZAL_AudioGetDuration, &kDuration, -1>, 1},
    {"audio_listener_set_position", F_ListenerSetPosition, 4},
    {"audio_listener_set_velocity", F_ListenerSetVelocity, 4},
    {"audio_listener_set_orientation", F_ListenerSetOrientation, 7},
    {"audio_listener_get_data", F_ListenerGetData, 1},
    {"audio_set_master_gain", F_SetMasterGain, 2},
    {"audio_get_master_gain", F_GetMasterGain, 1},
    {"audio_sound_get_gain", F_IdGetReal<float, QZAL_AudioGetGain, &kSoundGetGain, 0>, 1},
    {"audio_sound_get_pitch", F_IdGetReal<float, QZAL_AudioGetPitch, &kGetPitch, 1>, 1},
    {"audio_get_name", F_GetName, 1},
    {"audio_sound_get_asset", F_GetAsset, 1},
    {"audio_sound_set_track_position", F_SetTrackPosition, 2},
    {"audio_sound_get_track_position", F_IdGetReal<float, QZAL_AudioGetPlaybackPosition, &kGetPosition, 0>, 1},
    {"audio_sound_loop", F_SoundLoop, 2},
    {"audio_sound_get_loop", F_SoundGetLoop, 1},
    {"audio_sound_loop_start", F_SetLoopPoint<QZAL_LoopSetStart, &kSetLoopStart>, 2},
    {"audio_sound_get_loop_start", F_IdGetReal<double, QZAL_LoopGetStart, &kGetLoopStart, 0>, 1},
    {"audio_sound_loop_end", F_SetLoopPoint<QZAL_LoopSetEnd, &kSetLoopEnd>, 2},
    {"audio_sound_get_loop_end", F_IdGetReal<double, QZAL_LoopGetEnd, &kGetLoopEnd, 0>, 1},
    {"audio_group_load", F_AudioGroupLoad, 1},
    {"audio_group_unload", F_AudioGroupUnload, 1},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1},
    {"audio_group_name", F_AudioGroupName, 1},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1},
    {"audio_group_set_gain", F_AudioGroupSetGain, 2},
    {"audio_group_get_gain", F_AudioGroupGetGain, 1},
    {"audio_group_get_assets", F_AudioGroupGetAssets, 1},
    {"audio_sound_get_audio_group", F_AudioSoundGetAudioGroup, 1},
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6},
    {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3},
    {"audio_free_play_queue", F_AudioFreePlayQueue, 1},
    {"audio_queue_sound", F_AudioQueueSound, 4},
    {"audio_start_recording", input_builtins::F_StartRecording, 1},
    {"audio_stop_recording", input_builtins::F_StopRecording, 1},
    {"audio_get_recorder_count", input_builtins::F_GetRecorderCount, 0},
    {"audio_get_recorder_info", input_builtins::F_GetRecorderInfo, 1},
    {"audio_sound_get_listener_mask", F_GetListenerMask, 1},
    {"audio_sound_set_listener_mask", F_SetListenerMask, 2},
    {"audio_get_listener_mask", F_GetGlobalListenerMask, 0},
    {"audio_set_listener_mask", F_SetGlobalListenerMask, 1},
    {"audio_get_listener_info", F_GetListenerInfo, 1},
    {"audio_get_listener_count", F_GetListenerCount, 0},
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1},
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4},
    {"audio_start_sync_group", F_AudioStartSyncGroup, 1},
    {"audio_pause_sync_group", F_AudioPauseSyncGroup, 1},
    {"audio_resume_sync_group", F_AudioResumeSyncGroup, 1},
    {"audio_stop_sync_group", F_AudioStopSyncGroup, 1},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1},
    {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1},
    {"audio_sync_group_is_paused", F_AudioSyncGroupIsPaused, 1},
    {"audio_create_stream", F_AudioCreateStream, 1},
    {"audio_destroy_stream", F_AudioDestroyStream, 1},
    {"audio_bus_create", bus_builtins::F_BusCreate, 0},
    {"audio_effect_create", bus_builtins::F_EffectCreate, -1},
    {"audio_bus_get_emitters", bus_builtins::F_BusGetEmitters, 1},
    {"audio_bus_clear_emitters", bus_builtins::F_BusClearEmitters, 1},
    {"audio_debug", input_builtins::F_AudioDebug, 1},
    {"audio_throw_on_error", F_ThrowOnError, 1},
    {"lin_to_db", F_LinToDb, 1},
    {"db_to_lin", F_DbToLin, 1},
};

// The handlers defined above have internal linkage, so this loop is what makes them reachable from
// outside.
void InitSoundFunctions()
{
    for (const Entry& e : kEntries) Function_Add(e.name, e.handler, e.argc);
}

}  // namespace

// Hands over the function without running it; the names are added when InitSoundFunctions is
// called through the registrar.
void Audio_InstallSoundFunctions() { Builtins_AddRegistrar(BUILTINS_SOUND, InitSoundFunctions); }
