// The engine's guarded wrappers around playing sounds.
#pragma once

#include "audio/lib/AudioVoices.h"

class CScriptObject;

// Fills params from a struct's "sound", "priority", "loop", "gain",
// "offset", "pitch", "emitter" (or else "position") and "listener_mask"
// members.
void SoundPlayParams_FromStruct(SoundPlayParams* params, CScriptObject* object);
// Bounds of the play options: gain never below 0, offset -1 (none) or never
// below 0, pitch never below the smallest positive normal double.
double SoundPlay_Gain(double gain);
double SoundPlay_Offset(double offset);
double SoundPlay_Pitch(double pitch);

// The new instance id, or -1 (also for a streamed sound whose file is not there).
int32_t Audio_SoundPlay(const SoundPlayParams& params);
bool Audio_SoundExists(int32_t id);
const char* Audio_SoundGetName(int32_t id);
void Audio_SoundStop(int32_t id);
void Audio_SoundPause(int32_t id);
void Audio_SoundResume(int32_t id);
void Audio_SoundSetGain(int32_t id, float gain, int32_t millis);
bool Audio_SoundIsPlaying(int32_t id);
bool Audio_SoundIsPaused(int32_t id);
bool Audio_EngineIsAvailable();
// Streams whose file was found: their plays test it no more.
void Audio_StreamedSoundFound(int32_t id);
void Audio_StreamedSoundForget(int32_t id);
double Audio_DbToLin(double decibels);
// Cuts every sound at once (the game's end).
void Audio_StopAllNow();
