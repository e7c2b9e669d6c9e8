/*
 * Holds the game's scripts from loading to release and runs them by id. The chunk loaders fill the
 * script table and note the code lists in g_WadFile; Script_Prepare then makes a code object for
 * each script present and runs the global scripts, so it must follow the loaders. The lookups turn
 * ids, names and code indices into entries of the same table. Function_CallByIndex sends an id to
 * a script or a built-in, with the interpreter's argument list swapped for the length of the call.
 * Script_Free empties the table for the next game.
 */
#include "startup/Scripts.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptObject.h"
#include "vm/Calls.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "core/DebugConsole.h"
#include "core/ScriptMethod.h"
#include "vm/Instruction.h"
#include "vm/VMHooks.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using vm::kScriptIdBase;

namespace {

constexpr char kScriptPrefix[] = "vxl_Script_";
// sizeof counts the closing zero, hence the 1 taken off: 11 characters.
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;

// 64-bit FNV-1a over the name's bytes.
struct Fnv1a {
    size_t operator()(std::string_view s) const
    {
        uint64_t h = 14695981039346656037ull;
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended, which
        // would change the hash where char is signed.
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

// entries and names run in parallel: index i in one is index i in the other, absent scripts
// included. The table owns the script entries and the global code objects, and Script_Free deletes
// both.
struct ScriptTable {
    std::vector<CScriptEntry*> entries;
    std::vector<std::string> names;  // "Missing Func" for an absent entry
    std::unordered_map<std::string_view, int32_t, Fnv1a> byName;  // keys point into the image
    std::unordered_map<int32_t, CScriptEntry*> byCodeIndex;      // remembers misses as null
    std::vector<CCodeObject*> globals;
    CScriptObject* methodPrototype = nullptr;
};
ScriptTable g_scripts;
ScriptHooks g_scriptHooks;

bool LookupScript(int32_t index, CCodeObject** code)
{
    CScriptEntry* entry = Script_Get(index);
    if (!entry) return false;
    *code = entry->m_code;
    // True says that the script exists; the caller gets whatever code object the entry holds at
    // that moment.
    return true;
}

void InstallLookups()
{
    VM_Hooks().scriptLookup = LookupScript;
    VM_Hooks().scriptEntry = Script_Get;
    VM_ScriptsChanged();
    // The current lookup is read, changed in one field and written back, so its other fields keep
    // their values.
    CallableNameLookup lookup = Function_CallableLookup();
    lookup.scriptIndex = Script_FindIndexByName;
    Function_SetCallableLookup(lookup);
}

// Checks a list of code indices (GLOB, VXEN) against the code table.
bool CodeIndexList(const WadChunk& chunk, uint32_t* count, const uint8_t** list)
{
    if (!chunk.Need(0, 4, "the count")) return false;
    const uint32_t n = Wad_ReadU32(chunk.data);
    // The 64-bit product matters: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass the size check.
    if (!chunk.Need(4, 4ull * n, "the code index list")) return false;
    for (uint32_t i = 0; i < n; ++i) {
        // Checking the indices here lets later readers of the list use them without testing each
        // against the code table. The outputs are set only once the whole list has passed.
        if (Wad_ReadU32(chunk.data + 4 + 4 * i) >= g_WadFile.codeCount)
            return Wad_Fail("Damaged game file: entry %u of %s names code %u, past the code table\n", i,
                            chunk.Name().c_str(), Wad_ReadU32(chunk.data + 4 + 4 * i));
    }
    *count = n;
    *list = chunk.data + 4;
    return true;
}

CScriptEntry* ReadEntry(uint32_t index, uint32_t offset)
{
    const uint8_t* e = Wad_At(offset, 8);
    bool ok = e != nullptr;
    const char* name = e ? Wad_Text(Wad_ReadU32(e), &ok) : nullptr;
    if (!ok || !name) {
        Wad_Fail("Damaged game file: script %u or its name lies outside the file\n", index);
        return nullptr;
    }
    auto* script = new CScriptEntry();
    script->m_name = name;
    const uint32_t second = Wad_ReadU32(e + 4);
    if (g_WadFile.hasCode) {
        // The word is stored whole, but its top bit is left out of the range check: 0x80000005 is
        // tested as code 5.
        script->m_codeIndex = static_cast<int32_t>(second);
        if ((second & 0x7FFFFFFFu) >= g_WadFile.codeCount) {
            Wad_Fail("Damaged game file: script %s names code %u, past the code table\n", name, second & 0x7FFFFFFFu);
            delete script;
            return nullptr;
        }
    } else {
        script->m_sourceText = Wad_Text(second, &ok);
    }
    return script;
}

// Appends index i's record (null for none) and its name.
void AddScript(int32_t index, CScriptEntry* script)
{
    ScriptTable& t = g_scripts;
    // The caller must append in index order without gaps, or names and ids would drift apart.
    if (static_cast<int32_t>(t.names.size()) != index) Error_Raise("Script_Main_names mismatch");
    t.entries.push_back(script);
    t.names.emplace_back(script ? script->m_name : "Missing Func");
    // emplace keeps the first entry when two scripts share a name. The key views the script's own
    // name text, not the copy in names, whose strings may move as that vector grows.
    if (script) t.byName.emplace(std::string_view(script->m_name), index);
}

CScriptObject* MethodPrototype()
{
    ScriptTable& t = g_scripts;
    if (t.methodPrototype) return t.methodPrototype;
    CScriptObject* p = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_PROTOTYPE);
    p->m_flags |= OBJ_EXTENSIBLE;
    p->m_className = "[[Method]]";
    p->SetDefaultHooks();
    p->AddObject("toString", Function_MakeNative(Method_FunctionText, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    // Rooted because the table's plain pointer does not keep the object from the collector;
    // Script_Free removes the root.
    GC_AddRoot(p);
    t.methodPrototype = p;
    return p;
}

std::string ExceptionText(const ZAVOZIrorezedu& raised)
{
    CScriptObject* o = RValue_GetKind(&raised.m_value) == RV_OBJECT ? raised.m_value.obj : nullptr;
    const RValue* text = o ? o->FindVariableByName("longMessage") : nullptr;
    // The long message is preferred, then the short one. A raised value that is not an object, or
    // has neither as a string, gives empty text.
    if (!text || RValue_GetKind(text) != RV_STRING) text = o ? o->FindVariableByName("message") : nullptr;
    return text && RValue_GetKind(text) == RV_STRING && text->str && text->str->text ? text->str->text : "";
}

// Runs one global script; a failure is reported and the next one runs all the same.
void RunGlobal(CCodeObject* code)
{
    CInstance* global = ObjectAsInstance(Object_GetGlobal());
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    try {
        // Global scripts run with the global object as both self and other.
        Code_Run(global, global, code, &result);
    } catch (const ZAVOZIrorezedu& raised) {
        Error_Show(ExceptionText(raised).c_str(), false);
    }
    // Cleared on both ways out, so one script's error does not mark the next as failed.
    g_ErrorState.happened = false;
    RValue_Free(&result);
}

}  // namespace

ScriptHooks& Script_Hooks() { return g_scriptHooks; }

bool SCPT_Load(const WadChunk& chunk)
{
    // The VM gets its lookups before the list is read; they look in the table at call time, so
    // they see scripts added later.
    InstallLookups();
    // The table is filled once; a second list would number its scripts anew.
    if (!g_scripts.entries.empty()) return Wad_Fail("Damaged game file: chunk SCPT appears twice\n");
    if (!chunk.Need(0, 4, "the script count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    // The limit on the count keeps the script base plus an index within a signed 32-bit id.
    if (!chunk.Need(4, 4ull * count, "the script list") || count > INT32_MAX - kScriptIdBase) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4 * i);
        // A zero offset is an absent script: it still takes its index, so the scripts after it
        // keep their numbers.
        CScriptEntry* script = offset ? ReadEntry(i, offset) : nullptr;
        if (offset && !script) return false;
        AddScript(static_cast<int32_t>(i), script);
    }
    return true;
}

bool GLOB_Load(const WadChunk& chunk)
{
    return CodeIndexList(chunk, &g_WadFile.globalScriptCount, &g_WadFile.globalScripts);
}

bool VXEN_Load(const WadChunk& chunk)
{
    uint32_t count = 0;
    if (!CodeIndexList(chunk, &count, &g_WadFile.gameEndCode)) return false;
    // The shared count is signed, so the unsigned one read from the file is capped before the
    // cast.
    g_WadFile.gameEndCount = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
    return true;
}

bool Script_Prepare()
{
    ScriptTable& t = g_scripts;
    MethodPrototype();
    // Call sites forget the code objects replaced below.
    VM_ScriptsChanged();
    for (CScriptEntry* script : t.entries) {
        if (!script) continue;
        // Without code in the file the first script present ends the preparation, and the last
        // recorded error becomes part of the message.
        if (!g_WadFile.hasCode) {
            const char* last = RValue_GetKind(&g_ErrorState.lastError) == RV_STRING && g_ErrorState.lastError.str
                                   ? g_ErrorState.lastError.str->text
                                   : "";
            Wad_Fail("COMPILATION ERROR in Script: %s\n%s", script->m_name, last ? last : "");
            return false;
        }
        // The old code object goes first, so preparing again replaces the code instead of leaving
        // the earlier one behind.
        delete script->m_code;
        script->m_code = new CCodeObject(script->m_codeIndex);
    }
    // Cached answers, misses included, date from before the new code objects and would hide them.
    t.byCodeIndex.clear();
    if (g_scriptHooks.debuggerWaiting && g_scriptHooks.debuggerWaiting()) {
        g_OutputConsole.Output("Waiting for debugger to connect...\n");
        while (g_scriptHooks.debuggerWaiting()) {
        }
    }
    for (uint32_t i = 0; i < g_WadFile.globalScriptCount; ++i) {
        auto* code = new CCodeObject(static_cast<int32_t>(Wad_ReadU32(g_WadFile.globalScripts + 4 * i)));
        // Stored before it runs, so Script_Free can release it however the run ends.
        t.globals.push_back(code);
        RunGlobal(code);
        // A global script may end the game; the ones after it are then not run.
        if (g_scriptHooks.gameEndRequested && g_scriptHooks.gameEndRequested()) break;
    }
    return true;
}

void Script_Free()
{
    ScriptTable& t = g_scripts;
    for (CScriptEntry* script : t.entries) delete script;
    for (CCodeObject* code : t.globals) delete code;
    // Call sites drop what they remember of the code objects just deleted.
    VM_ScriptsChanged();
    // The method prototype is the game's: once the game ends the collector
    // takes it, and the next game's scripts get their own.
    GC_RemoveRoot(t.methodPrototype);
    t = ScriptTable();
}

int32_t Script_Count() { return static_cast<int32_t>(g_scripts.entries.size()); }

CScriptEntry* Script_Get(int32_t index)
{
    return index >= 0 && index < Script_Count() ? g_scripts.entries[static_cast<size_t>(index)] : nullptr;
}

bool Script_IndexValid(int32_t id)
{
    // Accepts a table index or a script id: 3 and 100003 both mean entry 3.
    if (id >= kScriptIdBase) id -= kScriptIdBase;
    return Script_Get(id) != nullptr;
}

const char* Script_NameOf(int32_t id)
{
    if (id >= kScriptIdBase) id -= kScriptIdBase;
    const CScriptEntry* script = Script_Get(id);
    if (!script) return "<undefined>";
    // For an entry named "vxl_Script_jump" the result points 11 characters in, at "jump". The text
    // belongs to the table and is gone after Script_Free.
    const char* name = g_scripts.names[static_cast<size_t>(id)].c_str();
    return strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0 ? name + kScriptPrefixLength : name;
}

int32_t Script_FindIndexByName(const char* name)
{
    if (!name) return -1;
    auto it = g_scripts.byName.find(std::string_view(name));
    // Gives the bare table index, without the script base that Script_FindByShortName adds.
    return it == g_scripts.byName.end() ? -1 : it->second;
}

int32_t Script_FindByShortName(const char* name)
{
    if (!name) return -1;
    // The search runs from the end, so the last of several matching scripts wins. "jump" matches
    // both "jump" and "vxl_Script_jump"; found at entry 3, it returns 100003.
    for (int32_t i = Script_Count() - 1; i >= 0; --i) {
        const CScriptEntry* script = g_scripts.entries[static_cast<size_t>(i)];
        if (!script) continue;
        const char* full = script->m_name;
        const bool prefixed = strncmp(full, kScriptPrefix, kScriptPrefixLength) == 0;
        if ((prefixed && strcmp(full + kScriptPrefixLength, name) == 0) || strcmp(full, name) == 0)
            return kScriptIdBase + i;
    }
    return -1;
}

CScriptEntry* Script_FindByCodeIndex(int32_t codeIndex)
{
    auto& cache = g_scripts.byCodeIndex;
    if (auto it = cache.find(codeIndex); it != cache.end()) return it->second;
    CScriptEntry* found = nullptr;
    for (CScriptEntry* script : g_scripts.entries) {
        if (script && script->m_code && script->m_code->m_codeIndex == codeIndex) {
            found = script;
            break;
        }
    }
    // A miss is stored as null, so asking again for a code index that belongs to no script does
    // not walk the table again.
    cache.emplace(codeIndex, found);
    return found;
}

CScriptEntry* Script_FindByNativeFunc(const void*) { return nullptr; }

int32_t Script_GlobalCount() { return static_cast<int32_t>(g_scripts.globals.size()); }

// --- Call by id ---------------------------------------------------------------------------

namespace {

// Puts the interpreter's argument list back whatever happens.
class ArgumentScope {
public:
    // The initialisers save the old list before the body replaces it. As a local object it also
    // restores the list when a script exception passes through, and nested calls unwind in order.
    ArgumentScope(int32_t argc, RValue* args) : m_args(g_CurrentArgs), m_count(g_CurrentArgCount)
    {
        g_CurrentArgs = args;
        g_CurrentArgCount = argc;
    }
    ~ArgumentScope()
    {
        g_CurrentArgs = m_args;
        g_CurrentArgCount = m_count;
    }
    ArgumentScope(const ArgumentScope&) = delete;
    ArgumentScope& operator=(const ArgumentScope&) = delete;

private:
    RValue* m_args;
    int32_t m_count;
};

void SetLastError(const std::string& text)
{
    RValue_Free(&g_ErrorState.lastError);
    // The error value takes over the new string, which the next call frees. The text must not
    // point into the old error, as that is released first.
    g_ErrorState.lastError.str = ScriptString_Create(text.c_str());
    g_ErrorState.lastError.flags = 0;
    g_ErrorState.lastError.kind = RV_STRING;
}

bool CallScript(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args)
{
    CScriptEntry* script = Script_Get(index);
    // False means that there is nothing to run; empty code counts as a successful call and leaves
    // the result as it was.
    if (!script) return false;
    CCodeObject* code = script->m_code;
    if (!code) return false;
    // Empty code has no bytecode block at all.
    if (!code->m_bytecode || code->m_bytecode->m_length == 0) return true;
    Code_Run(self, other, code, result, self != nullptr);
    const bool ok = !g_ErrorState.happened;
    if (!ok) {
        RValue_Free(result);
        result->str = ScriptString_Create("ERROR");
        result->flags = 0;
        result->kind = RV_STRING;
        const char* last = RValue_GetKind(&g_ErrorState.lastError) == RV_STRING && g_ErrorState.lastError.str
                               ? g_ErrorState.lastError.str->text
                               : "";
        // The message is put together before SetLastError frees the old text it quotes. The flag
        // stays set, so each enclosing script call adds its own "In script" line in front.
        SetLastError(std::string("In script ") + Script_NameOf(index) + ":\n" + (last ? last : ""));
    }
    // The callee consumes its arguments.
    for (int32_t i = 0; i < argc; ++i) {
        RValue_Free(&args[i]);
        // Set to undefined so that a caller freeing its arguments again finds nothing left to
        // release.
        args[i] = {{0.0}, 0, RV_UNDEFINED};
    }
    return ok;
}

}  // namespace

bool Function_CallByIndex(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args)
{
    ArgumentScope scope(argc, args);
    // Ids from 100000 up are scripts, so 100003 runs table entry 3; lower ones must lie within the
    // function table, and others return false without a call.
    if (id >= kScriptIdBase) return CallScript(id - kScriptIdBase, self, other, argc, result, args);
    if (id < 0 || id >= Function_Count()) return false;
    return Function_Call(id, *result, self, other, argc, args);
}
