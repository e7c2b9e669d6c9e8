/*
 * Ties the audio library to the engine's program steps and frame loop. Audio_Install stores the
 * entry points; Audio_Init then hands the library its host tables and starts it, the tick
 * functions drive it and turn what it reports into async events, and Audio_Quit stops it. One
 * state variable, read by AudioGuard, decides whether calls may go in. Library result codes pass
 * through Audio_CheckResult, which sorts them into silent, logged and possibly raised.
 */
#include "audio/Audio.h"

#include "audio/AudioBus.h"
#include "audio/AudioChunks.h"
#include "audio/AudioHost.h"
#include "audio/AudioQueue.h"
#include "audio/EmitterWrappers.h"
#include "audio/GroupBuiltins.h"
#include "audio/InputBuiltins.h"
#include "audio/SoundPlay.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/QZAL.h"
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "ds/DSMap.h"
#include "os/AudioDevice.h"
#include "world/AsyncPost.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "world/FrameLoop.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Stays Uninitialised for the whole run with -noaudio, because Audio_Init and Audio_Quit both
// return before changing it.
AudioStateKind g_audioState = Uninitialised;
bool g_throwOnError = false;

constexpr int32_t kEventSystem = 75;
constexpr int32_t kEventPlaybackEnded = 80;

bool NoAudio() { return g_ProgramOptions.audioOff; }

// Every instance that ended since the last frame becomes one event 80, in
// the order the library recorded them.
void GenerateEndOfPlaybackEvents()
{
    if (!AudioGuard("Audio_GenerateEndOfPlaybackEvents")) return;
    EndOfPlaybackRecord record;
    // QZAL_NOTHING_PENDING is the normal way out and prints nothing; an error code also ends the
    // loop, after being reported.
    while (Audio_CheckResult(QZAL_PopEndOfPlaybackEvent(&record)) == QZAL_OK) {
        const DSMapPair pairs[] = {{"sound_id", double(record.instanceId), nullptr},
                                   {"asset_id", double(record.assetId), nullptr},
                                   {"was_stopped", double(record.wasStopped), nullptr}};
        Async_PostEvent(DSMap_CreateFromPairs(3, pairs), kEventPlaybackEnded);
    }
}

// Once, as the game enters its main loop; also with -noaudio.
void PostSystemStatus()
{
    const DSMapPair pairs[] = {{"event_type", 0, "audio_system_status"},
                               {"status", 0, Audio_EngineIsAvailable() ? "available" : "unavailable"}};
    Async_PostEvent(DSMap_CreateFromPairs(2, pairs), kEventSystem);
}

}  // namespace

AudioStateKind Audio_State() { return g_audioState; }

bool AudioGuard(const char* name)
{
    // Tested before the state: with -noaudio the state is never Initialised, so the other order
    // would print the warning on every tick.
    if (NoAudio()) return false;
    if (g_audioState != Initialised) {
        g_DebugConsole.Output("Warning: Prevented call into an uninitialised qzal from %s\n", name);
        return false;
    }
    return true;
}

// Only the second error group can become a script error: QZAL_UNKNOWN_HANDLE raises when
// throw-on-error is set, while QZAL_UNKNOWN_INSTANCE goes to the console either way.
int32_t Audio_CheckResult(int32_t code)
{
    switch (code) {
    case QZAL_OK:
    case QZAL_NOTHING_PENDING: break;
    case QZAL_FAILED:
    case QZAL_NOT_INITIALISED:
    case QZAL_NULL_ARGUMENT:
    case QZAL_UNKNOWN_INSTANCE: g_DebugConsole.Output("Error: %s", QZAL_GetLastError()); break;
    case QZAL_INVALID_OPERATION:
    case QZAL_UNKNOWN_HANDLE:
    case QZAL_OUT_OF_RANGE: Audio_ReportError("%s", QZAL_GetLastError()); break;
    default: Audio_ReportError("%s", "Unknown qzal error - please report this as a bug!\n"); break;
    }
    return code;
}

void Audio_ReportError(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters plus the terminator.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text is passed as an argument to "%s", so a percent sign in it is not read as a
    // format again.
    if (g_throwOnError) Error_Raise("%s", text);
    else g_DebugConsole.Output("Error: %s", text);
}

void Audio_SetThrowOnError(bool on) { g_throwOnError = on; }

void Audio_Init()
{
    if (NoAudio()) return;
    // Replaces whatever Audio_SetThrowOnError set before start-up.
    g_throwOnError = !g_GameOptions.audioErrorsLogged;
    // The sound libraries' own complaints reach only the -debugoutput log.
    os::AudioDevice_SetLibraryLog(Console_WriteDebugOutputLog);
    // The host tables go in before QZAL_Init, so that the library already has them when it starts.
    Audio_CheckResult(QZAL_SetAllocatorFunctions(&AudioHost_AllocatorTable));
    Audio_CheckResult(QZAL_SetFilesystemFunctions(&AudioHost_FilesystemTable));
    Audio_CheckResult(QZAL_SetLoggingFunction(&AudioHost_LoggingTable));
    Audio_CheckResult(QZAL_SetMutexFunctions(&AudioHost_MutexTable));
    Audio_CheckResult(QZAL_SetThreadFunctions(&AudioHost_ThreadTable));
    Audio_CheckResult(QZAL_Init());
    // Set before the main bus is made, so that guarded calls on that path are let through.
    g_audioState = Initialised;
    Audio_CreateMainBus();
}

void Audio_Quit()
{
    // Audio_Quit is installed both as a program step and as the error hook; the ShutDown test
    // makes a second call after a full stop do nothing.
    if (g_audioState == ShutDown || NoAudio()) return;
    if (g_audioState != Initialised) {
        // A start that failed before the audio started: nothing to stop. A load that failed in the data file's chunks still registered
        // sounds and groups.
        QZAL_FreeRegistered();
        return;
    }
    Audio_CheckResult(QZAL_Quit());
    Audio_ForgetMainBus();
    Audio_FreeReleasedGroupImages();
    g_audioState = ShutDown;
}

void Audio_Tick()
{
    if (!AudioGuard("Audio_Tick")) return;
    // Runs first, so that endings it records are posted as events in this same frame.
    Audio_CheckResult(QZAL_Tick());
    GenerateEndOfPlaybackEvents();
    Audio_GenerateQueueEvents();
    Audio_TickGroups();
    Audio_TickInputs();
}

void Audio_SubTick()
{
    if (!AudioGuard("Audio_SubTick")) return;
    Audio_CheckResult(QZAL_SubTick());
}

void Audio_Install()
{
    ProgramSteps& steps = Program_Steps();
    steps.audioInit = Audio_Init;
    steps.audioStep = Audio_Tick;
    steps.audioQuit = Audio_Quit;
    steps.enteringMainLoop = PostSystemStatus;
    FrameLoop_Hooks().audioSubTick = Audio_SubTick;
    FrameLoop_Hooks().stopAllSounds = Audio_StopAllNow;
    Error_Hooks().shutdownAudio = Audio_Quit;
    Audio_InstallChunks();
    Audio_InstallEmitterTable();
    Audio_InstallSoundFunctions();
}
