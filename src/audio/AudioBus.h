// The main audio bus as scripts see it. Main thread only.
#pragma once

class CScriptObject;

// The main bus struct; null until the audio engine makes it.
extern CScriptObject* g_AudioMainBus;

// The audio_bus_main variable: the bus struct, undefined while there is none.
void Audio_InstallVariables();
