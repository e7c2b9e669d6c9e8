// Audio groups, engine side: group files read beside the game and handed
// to the library, the frame's group step (event 72, freeing the images the
// library gives back) and the group built-ins. Main thread only.
#pragma once

#include "core/ScriptObject.h"  // TRoutine

#include <cstdint>
#include <vector>

// Reads the group's file and hands it to the library; false for group 0,
// an unknown group, one not unloaded or a file that cannot be read.
bool Audio_GroupLoad(int32_t group);
// Queues a group file image (engine-allocated, taken over) for the next
// Audio_GroupFinishPendingLoads.
void Audio_GroupAddPendingFile(int32_t group, const char* fileName, uint8_t* image, int32_t size);
// Hands every file read to the library; damaged files are reported and
// freed, leaving their groups unloaded.
void Audio_GroupFinishPendingLoads();
std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group);
// Posts event 72 for every group that finished loading and frees the
// images of groups that finished unloading.
void Audio_TickGroups();
// Frees what the library gave back after it shut down.
void Audio_FreeReleasedGroupImages();

// The group built-ins, registered with the other sound built-ins.
#define AUDIO_GROUP_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
AUDIO_GROUP_BUILTIN(F_AudioGroupLoad);
AUDIO_GROUP_BUILTIN(F_AudioGroupUnload);
AUDIO_GROUP_BUILTIN(F_AudioGroupIsLoaded);
AUDIO_GROUP_BUILTIN(F_AudioGroupLoadProgress);
AUDIO_GROUP_BUILTIN(F_AudioGroupName);
AUDIO_GROUP_BUILTIN(F_AudioGroupStopAll);
AUDIO_GROUP_BUILTIN(F_AudioGroupSetGain);
AUDIO_GROUP_BUILTIN(F_AudioGroupGetGain);
AUDIO_GROUP_BUILTIN(F_AudioGroupGetAssets);
AUDIO_GROUP_BUILTIN(F_AudioSoundGetAudioGroup);
#undef AUDIO_GROUP_BUILTIN
