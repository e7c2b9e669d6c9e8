/*
 * Lets scripts record and brings them the captured audio. Starting an input yields a handle; each
 * frame Audio_TickInputs walks the live handles, copies waiting data into a fresh buffer and posts
 * it with that handle as channel_index, so a script can tell inputs apart. The recorder built-ins
 * test for a live wallpaper before they ask AudioGuard, and either refusal keeps the library from
 * being called.
 */
#include "audio/InputBuiltins.h"

#include "audio/Audio.h"
#include "audio/BuiltinResults.h"
#include "audio/lib/AudioDebug.h"
#include "audio/lib/AudioInput.h"
#include "audio/lib/QZAL.h"
#include "core/DebugConsole.h"
#include "core/DebugOverlayFlags.h"
#include "core/Error.h"
#include "ds/BufferTable.h"
#include "ds/DSMap.h"
#include "startup/Options.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"
#include "world/AsyncPost.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kEventRecording = 73;
constexpr uint32_t kAudioDebugWindows = DEBUG_OVERLAY_OPEN | 0x10u;

// A live wallpaper may not record: the built-in's script error.
bool RefusedInWallpaper(const char* name)
{
    if (!g_ProgramOptions.wallpaper) return false;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

// One input's waiting data as a new buffer and its event; false when the
// read failed (the buffer is gone again).
bool PostInputData(int32_t handle, int32_t size)
{
    const int32_t id = Buffer_Create(size, BUFFER_FAST, 0);
    IBuffer* buffer = Buffer_Get(id);
    // Without a buffer there is nothing to free or post, and true lets the caller go on to the
    // other inputs.
    if (!buffer) return true;
    if (QZAL_InputGetData(handle, buffer->m_raw, size) != QZAL_OK) {
        g_DebugConsole.Output("Error: Failed to fetch data for audio input handle %d\n", handle);
        // No event will carry this buffer, so it has to be freed here.
        Buffer_FreeSlot(id);
        return false;
    }
    // The library wrote through the raw pointer, so the used size is set by hand, capped at what
    // the buffer holds.
    buffer->m_usedSize = std::min(size, buffer->m_size);
    const DSMapPair pairs[] = {{"buffer_id", double(id), nullptr},
                               {"channel_index", double(handle), nullptr},
                               {"data_len", double(size), nullptr}};
    Async_PostEventWithBuffer(DSMap_CreateFromPairs(3, pairs), id, kEventRecording);
    return true;
}

}  // namespace

void Audio_TickInputs()
{
    if (!AudioGuard("Audio_TickInputs")) return;
    int32_t n = 0;
    QZAL_InputGetNumHandles(&n);
    if (n <= 0) return;
    // Stopped recorders leave gaps among the handles: walk the live ones.
    std::vector<int32_t> handles(static_cast<size_t>(n));
    QZAL_InputGetHandles(handles.data(), n);
    for (const int32_t handle : handles) {
        int32_t size = 0;
        if (QZAL_InputGetDataSize(handle, &size) != QZAL_OK || size <= 0) continue;
        // A failed read ends the walk, and the handles after it wait for the next frame.
        if (!PostInputData(handle, size)) return;
    }
}

namespace input_builtins {

INPUT_BUILTIN(F_StartRecording)
{
    (void)argc;
    if (RefusedInWallpaper("audio_start_recording")) return;
    const int32_t index = QZGI32(args, 0);
    // Scripts get -1 when the guard refuses, the same value that F_StopRecording returns for
    // failure.
    int32_t handle = -1;
    if (AudioGuard("Audio_InputStart")) Audio_CheckResult(QZAL_InputStart(index, &handle));
    Int32(result, handle);
}

INPUT_BUILTIN(F_StopRecording)
{
    (void)argc;
    if (RefusedInWallpaper("audio_stop_recording")) return;
    const int32_t handle = QZGI32(args, 0);
    int32_t code = -1;
    if (AudioGuard("Audio_InputStop")) code = Audio_CheckResult(QZAL_InputStop(handle));
    Int32(result, code == QZAL_OK ? 0 : -1);
}

INPUT_BUILTIN(F_GetRecorderCount)
{
    (void)argc;
    (void)args;
    // A live wallpaper gets 0 here instead of a script error, so a loop over the recorders simply
    // does nothing.
    int32_t count = 0;
    if (!g_ProgramOptions.wallpaper && AudioGuard("Audio_InputGetCount"))
        Audio_CheckResult(QZAL_InputGetCount(&count));
    Int32(result, count);
}

INPUT_BUILTIN(F_GetRecorderInfo)
{
    (void)argc;
    if (RefusedInWallpaper("audio_get_recorder_info")) return;
    const int32_t index = QZGI32(args, 0);
    int32_t map = -1;
    const char* name = nullptr;
    if (AudioGuard("Audio_InputGetInfo") && Audio_CheckResult(QZAL_InputGetInfo(index, &name)) == QZAL_OK) {
        const DSMapPair pairs[] = {{"name", 0, name},
                                   {"index", double(index), nullptr},
                                   {"data_format", 4, nullptr},
                                   {"sample_rate", 16000, nullptr},
                                   {"channels", 0, nullptr}};
        map = DSMap_CreateFromPairs(5, pairs);
    }
    // A failed lookup also returns a map reference, one made from -1, so a script has to check it
    // before reading.
    result.kind = RV_REF;
    result.flags = 0;
    result.i64 = RefKind_MakeHandle(REFKIND_DS_MAP, map);
}

INPUT_BUILTIN(F_AudioDebug)
{
    (void)argc;
    (void)result;
    const bool on = QZGB(args, 0);
    if (!AudioGuard("Audio_EngineSetDebugMode")) return;
    // The whole mask is assigned, so switching off clears every window flag. This happens after
    // the guard, which keeps the overlay unchanged on a refusal.
    DebugOverlay_Flags.windows = on ? kAudioDebugWindows : 0;
    Audio_CheckResult(QZAL_EngineSetDebugMode(on));
}

}  // namespace input_builtins
