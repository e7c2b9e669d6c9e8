// Runs hand-written bytecode: assembles listing text, wraps it in code
// objects with the string tables and script table they need, and runs it
// through Code_Run, catching the script error it raises.
//
// Scripts are named code blocks that call.i reaches by name (script index =
// the order they were added). One harness at a time: it installs itself as
// the game's code and script table for its lifetime.
#pragma once

#include "assembler/Assembler.h"
#include "core/RValue.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCodeObject;
class CInstance;
class CScriptEntry;

struct VMRun {
    bool ok = false;        // ran without an error
    RValue value = {{0.0}, 0, RV_UNDEFINED};  // the result cell after the run
    std::string error;      // the error's message, or the assembly error
};

class VMHarness {
public:
    VMHarness();
    ~VMHarness();
    VMHarness(const VMHarness&) = delete;
    VMHarness& operator=(const VMHarness&) = delete;

    // Adds a script with its declared argument count; its locals count is
    // the number of variables it names. False (error()) on bad text.
    bool AddScript(const std::string& name, std::string_view text, int32_t arguments = 0);
    // Assembles the text as code of its own and runs it with the arguments.
    // The result value is the harness's until the next run.
    VMRun Run(std::string_view text, const std::vector<RValue>& args = {}, CInstance* self = nullptr);
    // Runs a code object made by Compile.
    VMRun RunCode(CCodeObject* code, const std::vector<RValue>& args = {}, CInstance* self = nullptr);
    // Assembles the text into a code object the harness keeps; null on bad text.
    CCodeObject* Compile(const std::string& name, std::string_view text, int32_t arguments = 0);

    // A script over raw bytes.
    bool AddScriptBytes(const std::string& name, const std::vector<uint8_t>& bytes, int32_t arguments = 0);
    // Script i's code object, or null.
    CCodeObject* Script(int32_t index) const
    {
        return index >= 0 && index < static_cast<int32_t>(m_scripts.size()) ? m_scripts[static_cast<size_t>(index)] : nullptr;
    }
    // Forgets every script and code object.
    void Clear();
    // A code object over raw bytes (kept by the harness), for damaged code.
    CCodeObject* CompileBytes(const std::string& name, const std::vector<uint8_t>& bytes, int32_t entry = 0,
                              int32_t arguments = 0);
    // The bytes the text assembles to; empty (Error()) on bad text.
    std::vector<uint8_t> Assemble(std::string_view text);

    const std::string& Error() const { return m_error; }
    Assembler& Asm() { return m_assembler; }

private:
    struct Code;
    CCodeObject* Build(const std::string& name, std::string_view text, int32_t arguments);
    CCodeObject* Wrap(std::unique_ptr<Code> code, const std::string& name, int32_t entry, int32_t locals,
                      int32_t arguments);

    Assembler m_assembler;
    std::vector<std::unique_ptr<Code>> m_codes;
    std::vector<std::string> m_scriptNames;
    std::vector<CCodeObject*> m_scripts;
    std::vector<std::unique_ptr<CScriptEntry>> m_entries;  // the script table's records, for method values
    std::string m_error;
    RValue m_result = {{0.0}, 0, RV_UNDEFINED};
    struct GameCodeTable* m_game;
};
