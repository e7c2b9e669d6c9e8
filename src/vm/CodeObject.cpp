/*
 * Builds code objects from the game's code table, keeps them in a global list and a slot table,
 * and runs them. Code_SetGameCode must come before the objects are built, since the index
 * constructor reads the current table to choose between a native function and a bytecode entry.
 * Code_Register makes objects through that constructor, which also links them into the list; the
 * destructor unlinks them. Code_Run then picks native call, bytecode or constant from what
 * construction stored. The rest creates per-function statics and supplies text and listing data
 * for existing code.
 */
#include "vm/CodeObject.h"
#include "vm/ScriptEntry.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "vm/Listing.h"
#include "vm/ValueMakers.h"

#include <cstring>
#include <string>

// While false, Code_Run returns true at once and leaves the result and the error state untouched.
bool g_CodeExecutionEnabled = true;

namespace {

// Borrowed, not copied: the table must stay valid for as long as it is set here.
const GameCodeTable* g_game = nullptr;
CCodeObject* g_listHead = nullptr;
int32_t g_listCount = 0;

// Owns its code objects. A slot may hold null, so a count of slots is not a count of objects.
struct RegisteredCode {
    CCodeObject** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
RegisteredCode g_registered;

const char* const kEmptyText = "";

// Copies the bytes because an entry need not be 4-byte aligned; the value is read in the machine's
// own byte order.
uint32_t ReadU32(const uint8_t* at)
{
    uint32_t v;
    memcpy(&v, at, 4);
    return v;
}

// A NUL-terminated text at the offset inside the file, or null.
const char* FileText(const GameCodeTable& game, uint32_t offset)
{
    if (!game.file || offset >= game.fileSize) return nullptr;
    const auto* text = reinterpret_cast<const char*>(game.file + offset);
    // The search stops at the end of the file, so a text cut off there gives null instead of a
    // read past the end.
    return memchr(text, 0, static_cast<size_t>(game.fileSize - offset)) ? text : nullptr;
}

bool InFile(const GameCodeTable& game, const uint8_t* at, int64_t bytes)
{
    if (!game.file) return true;  // the loader gave no bounds
    return at >= game.file && bytes >= 0 && at + bytes <= game.file + game.fileSize;
}

}  // namespace

void Code_SetGameCode(const GameCodeTable* table)
{
    Code_ForgetLineTables();  // the earlier game's source texts go with it
    g_game = table;
}
const GameCodeTable* Code_GetGameCode() { return g_game; }
CCodeObject* Code_ListHead() { return g_listHead; }
int32_t Code_ListCount() { return g_listCount; }

// --- Construction -----------------------------------------------------------------

CCodeObject::CCodeObject(int32_t codeIndex)
{
    // Bit 31 marks a constructor of the index in the other bits; any other
    // negative argument is no code at all and stays out of the list.
    const GameCodeTable* game = g_game;
    const uint32_t raw = static_cast<uint32_t>(codeIndex);
    const int32_t masked = static_cast<int32_t>(raw & 0x7FFFFFFFu);
    // With a table of 10 entries, 0x80000005 gives masked 5 and is listed as a constructor of
    // entry 5. For -1, masked is 2147483647, beyond the count, so the index stays -1 and no table
    // lookup below matches it.
    const bool listed = codeIndex >= 0 || (game && masked < game->count);
    m_codeIndex = listed ? masked : codeIndex;
    if (listed) m_codeFlags = raw & CODE_FLAG_CONSTRUCTOR;
    const int32_t c = m_codeIndex;
    if (game && game->natives && c >= 0 && c < game->count) {
        m_native = &game->natives[c];
        m_name = m_native->name;
        m_source = kEmptyText;
        // Set to 1 for script names and 0 for others; Code_Run reads it to choose the signature
        // the native function is called with.
        m_entryWord = m_name && (strncmp(m_name, "vxl_Script", 10) == 0 || strncmp(m_name, "vxl_GlobalScript", 16) == 0);
    } else if (game && c >= 0 && c < game->count && game->entries && game->entries[c] &&
               InFile(*game, game->entries[c], game->newerFormat ? 20 : 8)) {
        // The older format has an 8-byte header with the code right behind it; the newer one has
        // 20 bytes and says where its code lies.
        const uint8_t* e = game->entries[c];
        const int32_t length = static_cast<int32_t>(ReadU32(e + 4));
        const uint8_t* words = e + 8;
        int32_t locals = 0, arguments = 0;
        if (game->newerFormat) {
            locals = static_cast<int32_t>(ReadU32(e + 8) & 0xFFFF);
            arguments = static_cast<int32_t>(ReadU32(e + 8) >> 16);
            // The offset is signed and counts from its own field at e + 12, not from the start of
            // the entry.
            words = e + 12 + static_cast<int32_t>(ReadU32(e + 12));
            m_entryWord = static_cast<int32_t>(ReadU32(e + 16));
            m_locals = locals;
            m_arguments = arguments & 0x1FFF;
            // The upper half of the packed word holds 13 bits of argument count and 3 bits of
            // flags. For 0x20020003: 3 locals, 2 arguments, flag value 1. The flags are or-ed in
            // so that the constructor bit set above survives.
            m_codeFlags |= static_cast<uint32_t>(arguments) >> 13;
        }
        // A code block outside the file is damaged data: the entry runs nothing.
        if (length > 0 && InFile(*game, words, length)) m_bytecode = new CBytecode(length, locals, arguments, words);
        m_name = FileText(*game, ReadU32(e));
        m_source = game->sources ? game->sources[c] : nullptr;
        if (const int32_t* block = game->positionBlocks ? game->positionBlocks[c] : nullptr) {
            // The block starts with its entry count, then 4 bytes per entry; a negative count is
            // taken as none.
            const int32_t count = block[0] > 0 ? block[0] : 0;
            m_positions = new CBytecode(count * 4, 0, 0, reinterpret_cast<const uint8_t*>(block + 1));
            m_ownsPositions = true;
        }
    } else {
        m_source = kEmptyText;
    }
    m_sourceCopy = m_source;
    if (listed) Link();
}

// Wraps bytecode that is already made. The object takes ownership of it, as the destructor deletes
// it, but keeps the name pointer as given. It is not linked into the list.
CCodeObject::CCodeObject(const char* name, CBytecode* bytecode, int32_t entry, int32_t locals, int32_t arguments,
                         uint32_t flags)
{
    m_name = name;
    m_bytecode = bytecode;
    m_entryWord = entry;
    m_locals = locals;
    m_arguments = arguments;
    m_codeFlags = flags;
}

void CCodeObject::Link()
{
    m_next = g_listHead;
    g_listHead = this;
    ++g_listCount;
}

CCodeObject::~CCodeObject()
{
    if (m_listFlag == 0) {
        // Walks the links themselves, so removing the head needs no special case. An object that
        // was never linked is not found, and the count stays right.
        for (CCodeObject** p = &g_listHead; *p; p = &(*p)->m_next) {
            if (*p != this) continue;
            *p = m_next;
            --g_listCount;
            break;
        }
    }
    delete m_bytecode;
    // Position tables made here are ours; the ones a caller set stay theirs.
    if (m_ownsPositions) delete m_positions;
    RValue_Free(&m_constant);
}

// --- The run-time code table ------------------------------------------------------

int32_t Code_Register(int32_t codeIndex)
{
    RegisteredCode& t = g_registered;
    if (t.count == t.capacity) {
        // The first allocation fits the whole game; later ones grow by half, rounded up: 5 becomes
        // 8. The next line covers a missing or empty game, where this gives 0.
        int32_t capacity = t.capacity == 0 ? (g_game ? g_game->count : 0) : (t.capacity * 3 + 1) / 2;
        if (capacity <= t.count) capacity = t.count + 1;
        auto* items = static_cast<CCodeObject**>(
            MemoryManager::ReAlloc(t.items, static_cast<size_t>(capacity) * sizeof(CCodeObject*)));
        // The old array is still in t.items here, so a failed growth loses no registered code.
        if (!items) {
            MemoryManager::RaiseAllocFailure(static_cast<size_t>(capacity) * sizeof(CCodeObject*));
            return -1;
        }
        t.items = items;
        t.capacity = capacity;
    }
    const bool hasCode = g_game && (g_game->natives || g_game->entries);
    // An index of -1, or a game without code, still uses up a slot, so later slot numbers don't
    // shift.
    t.items[t.count] = codeIndex != -1 && hasCode ? new CCodeObject(codeIndex) : nullptr;
    return t.count++;
}

CCodeObject* Code_GetRegistered(int32_t slot)
{
    return slot >= 0 && slot < g_registered.count ? g_registered.items[slot] : nullptr;
}

void Code_ClearRegistered()
{
    // Each delete also takes the object out of the global list, so pointers from
    // Code_GetRegistered or the list are dead afterwards.
    for (int32_t i = 0; i < g_registered.count; ++i) delete g_registered.items[i];
    MemoryManager::Free(g_registered.items);
    g_registered = RegisteredCode();
}

// --- Running --------------------------------------------------------------------------

namespace {

// Out of line: the run of bytecode, which every event takes, then saves no
// registers for it.
__attribute__((noinline)) void CopyConstant(const CCodeObject* code, RValue* result)
{
    GC_PushOwner(nullptr);
    RValue_Copy(result, &code->m_constant);
    GC_PopOwner();
}

// A native script's result, which the caller drops.
__attribute__((noinline)) void RunNativeDropped(NativeScriptFn function, CInstance* self, CInstance* other)
{
    // The function is handed a real value to write to even when the caller wants none; whatever it
    // stored is released on both the normal and the throwing path.
    RValue dropped = {{0.0}, 0, RV_UNDEFINED};
    try {
        function(self, other, &dropped, 0, nullptr);
    } catch (...) {
        RValue_Free(&dropped);
        throw;
    }
    RValue_Free(&dropped);
}

}  // namespace

// Returns true on every path, so the return value doesn't tell whether anything ran. A native
// event, empty bytecode or an unknown kind leaves the result as it was; the caller must initialise
// it.
bool Code_Run(CInstance* self, CInstance* other, CCodeObject* code, RValue* result, int32_t flag)
{
    if (!g_CodeExecutionEnabled || !code) return true;
    g_ErrorState.happened = false;
    switch (code->m_kind) {
    case CODE_KIND_RUNNABLE:
    case CODE_KIND_RUNNABLE2:
        if (code->m_native) {
            if (code->m_entryWord == 1) {
                const auto function = reinterpret_cast<NativeScriptFn>(code->m_native->function);
                if (result) {
                    function(self, other, result, 0, nullptr);
                } else {
                    RunNativeDropped(function, self, other);
                }
            } else {
                reinterpret_cast<NativeEventFn>(code->m_native->function)(self, other);
            }
        } else if (code->m_bytecode && code->m_bytecode->m_length > 0) {
            // Bytecode receives the current arguments from the globals, while native scripts above
            // are called with none.
            code->Execute(self, other, result, nullptr, g_CurrentArgCount, g_CurrentArgs, flag);
        }
        break;
    case CODE_KIND_CONSTANT:
        if (result) CopyConstant(code, result);
        break;
    default:
        break;
    }
    return true;
}

// --- Statics and function text ------------------------------------------------------------

CScriptObject* Statics_Create()
{
    CScriptObject* root = Object_CreatePrototype();
    CScriptObject* statics = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    statics->SetPrototype(root);
    statics->m_flags |= OBJ_EXTENSIBLE;
    statics->m_className = "[[Method]]";
    statics->m_getOwnProperty = Object_DefaultGetOwnProperty;
    // A function's statics live as long as the program.
    GC_AddRoot(statics);
    return statics;
}

// The statics of the innermost running code, made on first use.
CScriptObject* Code_CurrentStatics()
{
    CCodeObject* code = g_pCurrentExec ? g_pCurrentExec->code : nullptr;
    if (!code) return nullptr;
    // Kept on the code object, so later calls of the same code find the same statics.
    if (!code->m_statics) code->m_statics = Statics_Create();
    return code->m_statics;
}

void Method_FunctionText(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    const CScriptObject* object = InstanceAsObject(self);
    // The kind is tested before the cast, because self may be any object; without a method name
    // the text is just "function", otherwise for example "function foo".
    const char* name = object && object->m_objectKind == OBJECT_KIND_METHOD
                           ? static_cast<const CScriptMethod*>(object)->m_scriptName
                           : nullptr;
    const std::string text = name ? std::string("function ") + name : std::string("function");
    RValue_SetString(&result, text.c_str());
}

// The result points into the code's bytecode and the game's table and owns neither. Without
// bytecode, the code fields keep their defaults and just the strings are set.
ListingSource Code_ListingSource(const CCodeObject* code)
{
    ListingSource source;
    if (code && code->m_bytecode) {
        source.code = code->m_bytecode->m_words;
        source.length = code->m_bytecode->m_length;
    }
    source.strings = g_game ? g_game->strings : nullptr;
    return source;
}

CScriptEntry::~CScriptEntry()
{
    // The entry owns its code, and deleting it unlinks it from the global list; the name is not
    // freed here.
    delete m_code;
    m_code = nullptr;
    m_name = nullptr;
}
