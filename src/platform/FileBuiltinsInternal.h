// Shared by the file built-ins of this folder: the handler form and the
// result setters (the result cell holds nothing to release at the start).
#pragma once

#include "core/RValue.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <string>

class CInstance;

#define FILE_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

inline void File_ResultReal(RValue& result, double value)
{
    result.kind = RV_NUMBER;
    result.flags = 0;
    result.real = value;
}

inline void File_ResultText(RValue& result, const std::string& text) { RValue_InitString(&result, text.c_str()); }

// The argument's text; empty for an undefined value.
inline std::string File_ArgText(const RValue* args, int32_t index)
{
    const char* text = QZGS(args, index);
    return text ? text : "";
}

struct FileFunctionEntry {
    const char* name;
    TRoutine handler;
    int32_t argc;
};

template <size_t N>
void File_AddFunctions(const FileFunctionEntry (&functions)[N])
{
    for (const FileFunctionEntry& f : functions) Function_Add(f.name, f.handler, f.argc);
}

// The registrars of the file built-ins, run by InitFileFunctions in order.
void File_RegisterSlotFunctions();  // file_text_*, file_bin_* (also clears the slots)
// Game end: binary files are written back, text files are not.
void File_CloseAllFiles();
void File_RegisterSystemFunctions();
void File_RegisterIniFunctions();
void File_RegisterZipFunctions();
void File_RegisterCsvFunctions();
void File_RegisterHighscoreFunctions();
