// Why a library file does not load: missing, a folder, unreadable, too
// small, not a library for this machine. Reads headers only.
#pragma once

#include <cstdint>
#include <string>

// The name of a COFF machine code ("Unknown" for codes outside the table).
const char* PE_MachineName(uint32_t code);
// The first fault found in the file at `path`; "" when none is found.
std::string DLL_Diagnose(const std::string& path);
// The same for a file already read whole: `size` bytes at `bytes`.
std::string DLL_DiagnoseBytes(const uint8_t* bytes, uint64_t size);
