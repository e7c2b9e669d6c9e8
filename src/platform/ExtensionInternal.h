// What the extension files of this folder share. For this folder only.
#pragma once

// Calls a "RegisterCallbacks" export with the four engine functions it takes.
void Extension_RegisterCallbacks(void* entry);
// Builds the callback table and calls a library's initialisation export with it.
void Extension_HandOverTable(void* entry);
// Registers the extension_* built-ins.
void Extension_RegisterBuiltins();
