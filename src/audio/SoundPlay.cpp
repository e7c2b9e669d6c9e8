/*
 * Turns script play options into clamped parameters and forwards sound calls to the QZAL library.
 * A play struct goes through SoundPlayParams_FromStruct, then Audio_SoundPlay checks a streamed
 * sound's file before asking the library for an instance. The ids whose file was found are kept in
 * one shared set, so the disk is asked again only after an id is forgotten. The wrappers call the
 * library only when AudioGuard lets them, and otherwise return a neutral value.
 */
#include "audio/SoundPlay.h"

#include "audio/Audio.h"
#include "audio/EmitterWrappers.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/QZAL.h"
#include "core/ScriptObject.h"
#include "platform/Files.h"
#include "vm/Conversions.h"

#include <set>
#include <string>

namespace {

constexpr double kLeastPitch = 2.2250738585072014e-308;

// Ids whose streamed file was found once.
std::set<int32_t> g_streamedSounds;

const RValue* Member(CScriptObject* object, const char* name) { return object->FindVariableByName(name); }

// False means the member is absent and out is untouched, which lets callers keep their default
// instead of storing a zero.
bool ReadReal(CScriptObject* object, const char* name, double* out)
{
    const RValue* v = Member(object, name);
    if (!v) return false;
    *out = RValue_ToReal(v);
    return true;
}

void ReadPosition(SoundPlayParams* params, CScriptObject* position)
{
    // Set before any member is read, so even a struct without coordinates selects the positional
    // target. Members that are absent leave the matching float in params as it was.
    params->target = 1;
    float* fields[] = {&params->x, &params->y, &params->z,
                       &params->falloffReference, &params->falloffMaximum, &params->falloffFactor};
    // Must stay in the same order as fields, since one index walks both arrays.
    const char* names[] = {"x", "y", "z", "falloff_ref", "falloff_max", "falloff_fac"};
    for (int i = 0; i < 6; ++i) {
        double value = 0;
        if (ReadReal(position, names[i], &value)) *fields[i] = static_cast<float>(value);
    }
}

// The path is already the one to open (the sound chunk resolved it into the
// game's folder); resolving it again would refuse a game folder that lies
// outside the working directory.
bool StreamedFileFound(int32_t id, const char* path)
{
    if (g_streamedSounds.count(id)) return true;
    if (!File_ExistsAtPath(path)) {
        Audio_ReportError("Failed to find streamed sound with path '%s'\n", path);
        return false;
    }
    // Only a success is remembered. A missing file is looked for and reported again at each play,
    // so it can be found once it appears.
    g_streamedSounds.insert(id);
    return true;
}

}  // namespace

void Audio_StreamedSoundFound(int32_t id) { g_streamedSounds.insert(id); }
// After this the next play of the id tests its file again.
void Audio_StreamedSoundForget(int32_t id) { g_streamedSounds.erase(id); }

double SoundPlay_Gain(double gain) { return gain > 0 ? gain : 0.0; }
// Exactly -1 passes through as "none"; other negatives become 0. So -1 stays -1, -0.5 gives 0 and
// 2.5 stays 2.5. NaN fails both comparisons and also gives 0.
double SoundPlay_Offset(double offset) { return offset == -1.0 ? offset : offset > 0 ? offset : 0.0; }
// The comparison is written so that zero, negatives and NaN all fall to the least pitch, keeping
// the result positive.
double SoundPlay_Pitch(double pitch) { return pitch > kLeastPitch ? pitch : kLeastPitch; }

// Overwrites only what the struct names, so params must already hold the defaults.
void SoundPlayParams_FromStruct(SoundPlayParams* params, CScriptObject* object)
{
    double value = 0;
    if (const RValue* v = Member(object, "sound")) params->sound = RValue_ToInt32(v);
    if (ReadReal(object, "priority", &value)) params->priority = value;
    if (const RValue* v = Member(object, "loop")) params->loop = RValue_ToBool(v);
    if (ReadReal(object, "gain", &value)) params->gain = SoundPlay_Gain(value);
    if (ReadReal(object, "offset", &value)) params->offset = SoundPlay_Offset(value);
    if (ReadReal(object, "pitch", &value)) params->pitch = SoundPlay_Pitch(value);
    // An emitter wins over a position.
    const RValue* emitter = Member(object, "emitter");
    if (emitter) {
        params->target = 2;
        params->emitter = RValue_ToInt32(emitter);
        // The emitter's mask is taken here, before "listener_mask" is read below, so an explicit
        // mask in the struct replaces it.
        if (Audio_EmitterExists(params->emitter)) params->listenerMask = Audio_EmitterGetListenerMask(params->emitter);
    }
    // A "position" that is not a struct is ignored.
    const RValue* position = emitter ? nullptr : Member(object, "position");
    if (position && (position->kind & RV_KIND_MASK) == RV_OBJECT && position->obj) ReadPosition(params, position->obj);
    if (const RValue* v = Member(object, "listener_mask")) params->listenerMask = RValue_ToInt32(v);
}

int32_t Audio_SoundPlay(const SoundPlayParams& params)
{
    if (!AudioGuard("Audio_SoundPlay")) return -1;
    const char* path = nullptr;
    QZAL_AudioGetPath(params.sound, &path);
    // The file test applies only when the library gave a path; with a null path the sound goes
    // straight to playing.
    if (path && !StreamedFileFound(params.sound, path)) return -1;
    // Stays the answer unless the library writes an instance id.
    int32_t instance = -1;
    Audio_CheckResult(QZAL_AudioPlay(&params, &instance));
    return instance;
}

bool Audio_SoundExists(int32_t id)
{
    bool out = false;
    if (AudioGuard("Audio_SoundExists")) Audio_CheckResult(QZAL_AudioExists(id, &out));
    return out;
}

const char* Audio_SoundGetName(int32_t id)
{
    const char* name = nullptr;
    if (AudioGuard("Audio_SoundGetName")) Audio_CheckResult(QZAL_AudioGetName(id, &name));
    // Callers get a printable string even when the guard refuses or no name was written.
    return name ? name : "<undefined>";
}

void Audio_SoundStop(int32_t id)
{
    if (AudioGuard("Audio_SoundStop")) Audio_CheckResult(QZAL_AudioStop(id));
}

void Audio_SoundPause(int32_t id)
{
    if (AudioGuard("Audio_SoundPause")) Audio_CheckResult(QZAL_AudioPause(id));
}

void Audio_SoundResume(int32_t id)
{
    if (AudioGuard("Audio_SoundResume")) Audio_CheckResult(QZAL_AudioResume(id));
}

void Audio_SoundSetGain(int32_t id, float gain, int32_t millis)
{
    if (AudioGuard("Audio_SoundSetGain")) Audio_CheckResult(QZAL_AudioSetGain(id, gain, millis));
}

bool Audio_SoundIsPlaying(int32_t id)
{
    bool out = false;
    if (AudioGuard("Audio_SoundIsPlaying")) Audio_CheckResult(QZAL_AudioIsPlaying(id, &out));
    return out;
}

bool Audio_SoundIsPaused(int32_t id)
{
    bool out = false;
    if (AudioGuard("Audio_SoundIsPaused")) Audio_CheckResult(QZAL_AudioIsPaused(id, &out));
    return out;
}

bool Audio_EngineIsAvailable()
{
    bool out = false;
    if (AudioGuard("Audio_EngineIsAvailable")) Audio_CheckResult(QZAL_EngineIsAvailable(&out));
    return out;
}

double Audio_DbToLin(double decibels)
{
    double out = 0.0;
    if (AudioGuard("Audio_DbToLin")) Audio_CheckResult(QZAL_DbToLin(decibels, &out));
    return out;
}

void Audio_StopAllNow()
{
    if (AudioGuard("Audio_SoundStopAll")) Audio_CheckResult(QZAL_AudioStopAll(true));
}
