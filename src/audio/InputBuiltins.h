// Recording and the audio debug switch on the engine's side: the built-ins
// that list, start and stop recorders, the frame step that turns what they
// captured into buffers and event 73, and audio_debug.
#pragma once

#include "core/ScriptObject.h"

// Each input with data waiting gets a new buffer_fast buffer holding it,
// posted with event 73, which frees the buffer after its dispatch.
void Audio_TickInputs();

namespace input_builtins {

#define INPUT_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

INPUT_BUILTIN(F_StartRecording);
INPUT_BUILTIN(F_StopRecording);
INPUT_BUILTIN(F_GetRecorderCount);
INPUT_BUILTIN(F_GetRecorderInfo);
INPUT_BUILTIN(F_AudioDebug);

}  // namespace input_builtins
