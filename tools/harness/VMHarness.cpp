/*
 * Turns assembled text or raw bytes into code objects and runs them through Code_Run, with the
 * harness installed as the script table the VM asks. Text goes through Build and bytes through
 * CompileBytes; both end in Wrap, which gives ownership to m_codes and hands out bare pointers. A
 * script's index ties together m_scriptNames, m_scripts and m_entries, so the three must grow in
 * step. The file-level pointers let the hook functions reach the live harness's vectors; the
 * constructor sets them and the destructor clears them.
 */
#include "harness/VMHarness.h"

#include "core/Error.h"
#include "core/ScriptObject.h"
#include "vm/Calls.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/VMHooks.h"
#include "vm/ScriptEntry.h"
#include "vm/Exceptions.h"
#include "core/VariableNames.h"

#include <algorithm>

namespace {

std::vector<CCodeObject*>* g_scripts = nullptr;

// True only says that the index is in range: *code is null for a script whose text failed to
// assemble.
bool LookupScript(int32_t index, CCodeObject** code)
{
    if (!g_scripts || index < 0 || index >= static_cast<int32_t>(g_scripts->size())) return false;
    *code = (*g_scripts)[static_cast<size_t>(index)];
    return true;
}

// A script's record as the game's script table has it; the harness owns the code.
class HarnessEntry : public CScriptEntry {
public:
    HarnessEntry(CCodeObject* code, int32_t index, const std::string& name) : m_fullName("vxl_Script_" + name)
    {
        m_code = code;
        m_codeIndex = index;
        // The characters belong to m_fullName, which lives exactly as long as the entry.
        m_name = m_fullName.c_str();
    }
    // Drops the pointer before the base destructor runs, since m_codes owns the code object.
    ~HarnessEntry() override { m_code = nullptr; }

private:
    std::string m_fullName;
};

std::vector<std::unique_ptr<CScriptEntry>>* g_entries = nullptr;

// AddScript appends the entry after assembling, so a script still being assembled has no entry yet
// and gives null here.
CScriptEntry* EntryOfScript(int32_t index)
{
    if (!g_entries || index < 0 || index >= static_cast<int32_t>(g_entries->size())) return nullptr;
    return (*g_entries)[static_cast<size_t>(index)].get();
}

std::string MessageOf(const ZAVOZIrorezedu& raised)
{
    // A raised value that is not an object, or whose "message" is absent or not a string, ends as
    // "<error>" below.
    const RValue* text = raised.m_value.obj && RValue_GetKind(&raised.m_value) == RV_OBJECT
                             ? raised.m_value.obj->FindVariableByName("message")
                             : nullptr;
    return text && RValue_GetKind(text) == RV_STRING && text->str && text->str->text ? text->str->text : "<error>";
}

}  // namespace

// The words and the code object over them.
struct VMHarness::Code {
    // The code object is given this string's characters, so the string is kept beside it. Members
    // are destroyed in reverse order, so the object goes first, while its name and words still
    // exist.
    std::string name;
    AsmOutput output;
    std::unique_ptr<CCodeObject> object;
};

VMHarness::VMHarness()
    : m_assembler(AsmResolver{
          [](const std::string& name) { return Variable_GetOrCreateId(name.c_str()); },
          [this](const std::string& name) {
              // Harness scripts win over built-ins of the same name, and the first of two equal
              // names wins. The third script added resolves to kScriptIdBase + 2; an unknown name
              // gives -1.
              const auto it = std::find(m_scriptNames.begin(), m_scriptNames.end(), name);
              if (it != m_scriptNames.end()) return vm::kScriptIdBase + static_cast<int32_t>(it - m_scriptNames.begin());
              int32_t id;
              return Function_Find(name.c_str(), &id) ? id : -1;
          },
      }),
      m_game(new GameCodeTable())
{
    Thread_MarkMainThread();
    // Errors throw the script exception once the variable names exist.
    if (!Variable_UserTableExists()) VARI_InitTables(0, 64);
    m_game->strings = &m_assembler;
    Code_SetGameCode(m_game);
    g_scripts = &m_scripts;
    g_entries = &m_entries;
    VM_Hooks().scriptLookup = LookupScript;
    VM_Hooks().scriptEntry = EntryOfScript;
    VM_ScriptsChanged();
    VM_InstallObjectHooks();
}

VMHarness::~VMHarness()
{
    // Freed first, while the code and hooks that the value may depend on still exist.
    RValue_Free(&m_result);
    m_codes.clear();
    VM_Hooks().scriptLookup = nullptr;
    VM_Hooks().scriptEntry = nullptr;
    VM_ScriptsChanged();
    Code_SetGameCode(nullptr);
    g_scripts = nullptr;
    g_entries = nullptr;
    // Deleted only after Code_SetGameCode(nullptr) has withdrawn it.
    delete m_game;
}

CCodeObject* VMHarness::Wrap(std::unique_ptr<Code> code, const std::string& name, int32_t entry, int32_t locals,
                             int32_t arguments)
{
    const std::vector<uint8_t>& bytes = code->output.code;
    auto* bytecode = new CBytecode(static_cast<int32_t>(bytes.size()), locals, arguments, bytes.data());
    code->name = name;
    code->object = std::make_unique<CCodeObject>(code->name.c_str(), bytecode, entry, locals, arguments, 0u);
    // Taken before the move below empties code. The Code stays on the heap, so the pointer
    // survives growth of m_codes.
    CCodeObject* object = code->object.get();
    m_codes.push_back(std::move(code));
    return object;
}

CCodeObject* VMHarness::Build(const std::string& name, std::string_view text, int32_t arguments)
{
    auto code = std::make_unique<Code>();
    if (!m_assembler.Assemble(text, &code->output)) {
        m_error = m_assembler.Error();
        return nullptr;
    }
    // Every variable the code names may be a local of its own.
    const int32_t locals = static_cast<int32_t>(code->output.variables.size());
    return Wrap(std::move(code), name, 0, locals, arguments);
}

CCodeObject* VMHarness::CompileBytes(const std::string& name, const std::vector<uint8_t>& bytes, int32_t entry,
                                     int32_t arguments)
{
    auto code = std::make_unique<Code>();
    code->output.code = bytes;
    // Raw bytes come with no list of variables, so a fixed count of one local is declared.
    return Wrap(std::move(code), name, entry, 1, arguments);
}

std::vector<uint8_t> VMHarness::Assemble(std::string_view text)
{
    AsmOutput out;
    if (!m_assembler.Assemble(text, &out)) {
        m_error = m_assembler.Error();
        return {};
    }
    return out.code;
}

bool VMHarness::AddScript(const std::string& name, std::string_view text, int32_t arguments)
{
    // Named first so that the script can call itself.
    m_scriptNames.push_back(name);
    m_scripts.push_back(nullptr);
    CCodeObject* code = Build(name, text, arguments);
    // On bad text the null stays with its name, so a failed script still uses up its index and the
    // next one gets the following id.
    m_scripts.back() = code;
    m_entries.push_back(std::make_unique<HarnessEntry>(code, static_cast<int32_t>(m_scripts.size()) - 1, name));
    return code != nullptr;
}

bool VMHarness::AddScriptBytes(const std::string& name, const std::vector<uint8_t>& bytes, int32_t arguments)
{
    m_scriptNames.push_back(name);
    m_scripts.push_back(CompileBytes(name, bytes, 0, arguments));
    m_entries.push_back(std::make_unique<HarnessEntry>(m_scripts.back(), static_cast<int32_t>(m_scripts.size()) - 1, name));
    return true;
}

void VMHarness::Clear()
{
    RValue_Free(&m_result);
    m_result = {{0.0}, 0, RV_UNDEFINED};
    // The tables that point at code objects are emptied before m_codes destroys the objects.
    m_scripts.clear();
    m_entries.clear();
    m_scriptNames.clear();
    m_codes.clear();
    VM_ScriptsChanged();
}

CCodeObject* VMHarness::Compile(const std::string& name, std::string_view text, int32_t arguments)
{
    return Build(name, text, arguments);
}

VMRun VMHarness::Run(std::string_view text, const std::vector<RValue>& args, CInstance* self)
{
    // The object stays in m_codes until Clear, so repeated runs accumulate code. It declares no
    // arguments; those passed reach it through the globals set in RunCode.
    CCodeObject* code = Build("vxl_Test", text, 0);
    if (!code) {
        VMRun run;
        run.error = m_error;
        return run;
    }
    return RunCode(code, args, self);
}

VMRun VMHarness::RunCode(CCodeObject* code, const std::vector<RValue>& args, CInstance* self)
{
    VMRun run;
    RValue_Free(&m_result);
    m_result = {{0.0}, 0, RV_UNDEFINED};
    RValue* savedArgs = g_CurrentArgs;
    const int32_t savedCount = g_CurrentArgCount;
    // The caller's cells are lent, not copied. The previous pointer and count are put back after
    // the run, also when a script error was caught.
    g_CurrentArgs = const_cast<RValue*>(args.data());
    g_CurrentArgCount = static_cast<int32_t>(args.size());
    try {
        Code_Run(self, self, code, &m_result);
        // An error can also be flagged without a throw; then ok is false and the error text stays
        // empty.
        run.ok = !g_ErrorState.happened;
    } catch (const ZAVOZIrorezedu& raised) {
        run.error = MessageOf(raised);
    }
    g_CurrentArgs = savedArgs;
    g_CurrentArgCount = savedCount;
    run.value = m_result;
    return run;
}
