// Built-ins of sounds made at run time (buffer sounds, play queues,
// streams) and of sync groups, registered with the other sound built-ins.
#pragma once

#include "core/ScriptObject.h"  // TRoutine

#define RUNTIME_SOUND_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
RUNTIME_SOUND_BUILTIN(F_AudioCreateBufferSound);
RUNTIME_SOUND_BUILTIN(F_AudioFreeBufferSound);
RUNTIME_SOUND_BUILTIN(F_AudioCreatePlayQueue);
RUNTIME_SOUND_BUILTIN(F_AudioFreePlayQueue);
RUNTIME_SOUND_BUILTIN(F_AudioQueueSound);
RUNTIME_SOUND_BUILTIN(F_AudioCreateStream);
RUNTIME_SOUND_BUILTIN(F_AudioDestroyStream);
RUNTIME_SOUND_BUILTIN(F_AudioCreateSyncGroup);
RUNTIME_SOUND_BUILTIN(F_AudioDestroySyncGroup);
RUNTIME_SOUND_BUILTIN(F_AudioPlayInSyncGroup);
RUNTIME_SOUND_BUILTIN(F_AudioStartSyncGroup);
RUNTIME_SOUND_BUILTIN(F_AudioPauseSyncGroup);
RUNTIME_SOUND_BUILTIN(F_AudioResumeSyncGroup);
RUNTIME_SOUND_BUILTIN(F_AudioStopSyncGroup);
RUNTIME_SOUND_BUILTIN(F_AudioSyncGroupGetTrackPos);
RUNTIME_SOUND_BUILTIN(F_AudioSyncGroupDebug);
RUNTIME_SOUND_BUILTIN(F_AudioSyncGroupIsPlaying);
RUNTIME_SOUND_BUILTIN(F_AudioSyncGroupIsPaused);
#undef RUNTIME_SOUND_BUILTIN
