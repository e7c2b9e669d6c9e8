// A script of the game's script table as calls see it: its name and code.
// The script table (filled by the loader) owns the records; method values
// point at them.
#pragma once

class CCodeObject;
class CScriptObject;

struct CScriptEntry {
    const char* name = nullptr;
    CCodeObject* code = nullptr;
    CScriptObject* statics = nullptr;  // made on first use
};
