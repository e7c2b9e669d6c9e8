// A script of the game's script table as calls see it. The script table
// (filled by the loader) owns the records; method values point at them.
#pragma once

#include <cstdint>
#include <cstring>

class CCodeObject;
class CScriptObject;

class CScriptEntry {
public:
    virtual ~CScriptEntry();

    CCodeObject* m_code = nullptr;  // owned; made when the scripts are prepared
    void* m_native = nullptr;       // always null: every script runs as bytecode
    int32_t m_codeIndex = -1;
    const char* m_name = nullptr;   // the full name, inside the game file
    CScriptObject* m_statics = nullptr;
    const char* m_sourceText = nullptr;  // a file without code: the text named by the entry
};

// The name scripts see a script by: its full name without "vxl_Script_".
inline const char* ScriptEntry_BareName(const char* fullName)
{
    constexpr char kPrefix[] = "vxl_Script_";
    constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
    return fullName && strncmp(fullName, kPrefix, kPrefixLength) == 0 ? fullName + kPrefixLength : fullName;
}
