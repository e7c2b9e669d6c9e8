// One hostile data file through the loader as a game start would take it:
// both passes and the scripts' preparation (global scripts are not run:
// their code is as hostile as the rest). Shared by the fuzz target and the
// test that runs its seed corpus. Returns whether the file loaded.
#pragma once

#include <cstddef>
#include <cstdint>

bool LoadCheck_Run(const uint8_t* data, size_t size);
// Frees what a load made: the loader's tables, the file image and every
// script object with the global object, so that loads in a row leave
// nothing behind.
void LoadCheck_Unload();
