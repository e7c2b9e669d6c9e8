// Native extensions: the records the EXTN chunk declares, the binding of
// their library functions to ids (called from scripts as 500000 + id), and
// the initialisation and finalisation functions run at game start and end.
// Main thread only.
#pragma once

#include "platform/ExternalFunctions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
struct RValue;
struct WadChunk;

struct ExtensionFunction {
    std::string name;          // what scripts call
    std::string externalName;  // the export looked up in the library
    int32_t kind = 0;          // 12: native call kind 0, else 1
    int32_t id = 0;
    int32_t argCount = -1;     // as declared (may exceed the 16 types kept)
    int32_t argTypes[kExtensionMaxArgs] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};  // 1 text, else real
    int32_t returnType = 2;    // 1 text, else real
    int32_t externalIndex = -1;
};

struct ExtensionFile {
    std::string name;
    std::string initName;
    std::string finalName;
    bool hasFinalName = false;
    int32_t kind = 0;
    std::vector<ExtensionFunction> functions;
};

struct ExtensionOption {
    bool present = false;  // false: the chunk left this record empty
    std::string name;
    std::string value;     // base64
    int32_t kind = 0;      // 0 Boolean, 1 number, 2 text
};

struct Extension {
    std::string folder;
    std::string name;
    std::string version;
    std::string fourth;
    std::vector<ExtensionFile> files;
    std::vector<ExtensionOption> options;

    const ExtensionFunction* FindFunction(const char* wanted) const;
    // The maker's own extension: kept and readable, never loaded or bound.
    bool IsMakers() const { return folder == "QuzaGames"; }
};

// The table: one position per chunk entry, null where the chunk left none.
const std::vector<std::unique_ptr<Extension>>& Extension_Table();
int32_t Extension_FindIndex(const char* name);

// Builds the records from the chunk (replacing a previous table). False,
// with a "Damaged game file" failure, when an offset or a count leaves the
// data file.
bool EXTN_Load(const WadChunk& chunk);
// Loads every library, binds its functions and hands it the callback table.
void Extension_Prepare();
// The initialisation and finalisation functions; false after a failure
// (raised as a runtime error).
bool Extension_Initialize();
bool Extension_Finalize();
// The pre-graphics library call of the options file.
void Extension_PreGraphicsInit(const char* files, const char* argument);
// A script call of extension function `id`; false when the id is not bound.
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result);
// Forgets every record (a new game).
void Extension_Reset();

// The option's value (undefined when the extension or option is missing).
void Extension_GetOptionValue(int32_t index, const char* name, RValue* result);
void Extension_GetOptionValueByName(const char* extension, const char* name, RValue* result);

// Fills the loader's, the world's and the function table's hooks and adds
// the built-ins' registrar.
void Extension_Install();
