// The engine's side of the audio library: start-up with the host
// functions, the per-frame steps, shutdown, the guard every engine audio
// call passes, and how library result codes reach the console or scripts.
// Main thread only.
#pragma once

#include <cstdint>

enum AudioStateKind : int32_t {
    Uninitialised = 0,
    Initialised = 1,
    ShutDown = 2,
};

AudioStateKind Audio_State();

// Whether an engine audio call may go into the library. With -noaudio it
// says no silently; while the library is not running it prints
// "Warning: Prevented call into an uninitialised qzal from <name>".
bool AudioGuard(const char* name);

// Reports a library result code on the console (or as a script error with
// throw-on-error) and returns it unchanged.
int32_t Audio_CheckResult(int32_t code);
void Audio_ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Audio_SetThrowOnError(bool on);

void Audio_Init();
void Audio_Quit();
void Audio_Tick();
void Audio_SubTick();

// Registers the sound playback built-ins.
void Audio_InstallSoundFunctions();

// Fills the program's audio steps and the frame loop's decode step.
void Audio_Install();
