// Code objects: one runnable piece of compiled script (a script, an event,
// creation code, a function) with its bytecode, names and line table, and
// Code_Run, the one way the engine runs one for a self/other pair.
// Main thread only.
#pragma once

#include "core/RValue.h"
#include "vm/Interpreter.h"

#include <cstdint>

class CInstance;
class CScriptObject;
struct VMPrepared;
struct CodePosition;
struct ListingSource;
class IStringTables;

// A block of instruction words (not owned: they lie in the loaded game
// file), and the tables preparation adds. A position table is a block of the
// same class whose length is its size in bytes and whose words are the
// {code offset, source offset} pairs.
class CBytecode {
public:
    CBytecode(int32_t length, int32_t locals, int32_t arguments, const uint8_t* words);
    virtual ~CBytecode();
    CBytecode(const CBytecode&) = delete;
    CBytecode& operator=(const CBytecode&) = delete;

    // Builds, or shares with every bytecode over the same words, the
    // handler array and word index map, and checks the code's structure.
    // False when the code is malformed (Error() says why).
    bool Prepare();
    // Checks that code entered at the byte offset with an empty stack keeps
    // to its declared types on every path. Cached per entry.
    bool VerifyEntry(int32_t entry);
    // Why Prepare or VerifyEntry failed; "" otherwise.
    const char* Error() const;

    // Position tables: the pairs and their number.
    const CodePosition* Positions() const { return reinterpret_cast<const CodePosition*>(m_words); }
    int32_t PositionCount() const { return m_length / 8; }

    int32_t m_length;
    int32_t m_locals;
    int32_t m_arguments;  // the whole argument word, flag bits included
    const uint8_t* m_words;
    // Filled by Prepare.
    const VMHandler* m_handlers = nullptr;
    const int32_t* m_wordIndex = nullptr;
    VMPrepared* m_prepared = nullptr;
    int32_t m_checkedEntry = -1;  // the last entry VerifyEntry accepted: calls re-enter it
};

// The code-object kinds.
enum : int32_t {
    CODE_KIND_RUNNABLE = 1,
    CODE_KIND_RUNNABLE2 = 2,
    CODE_KIND_CONSTANT = 3,  // running it copies the constant value
};

// Code flags (the argument word's top three bits, and the constructor bit).
enum : uint32_t {
    CODE_FLAG_ARGUMENTS_OBJECT = 1,
    CODE_FLAG_KEEP_LOCALS = 2,  // method-call locals stay borrowed (not freed on return)
    CODE_FLAG_NO_LOCALS = 4,    // runs without a locals object of its own
    CODE_FLAG_CONSTRUCTOR = 0x80000000u,
};

// Functions of a game compiled to native code: event form and script form.
using NativeEventFn = void (*)(CInstance* self, CInstance* other);
using NativeScriptFn = RValue* (*)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
struct NativeCodeEntry {
    const char* name;
    void* function;  // NativeEventFn or NativeScriptFn, by the code object's call form
};

// The game's code as the loader hands it over. Entry words:
// {name offset, length} and, in the newer format, {u16 locals, u16 argument
// word, int32 offset of the code from this field, u32 entry offset}.
struct GameCodeTable {
    const uint8_t* file = nullptr;  // the loaded game file: name offsets count from here
    uint64_t fileSize = 0;
    int32_t count = 0;
    const uint8_t* const* entries = nullptr;  // each entry's first word
    bool newerFormat = true;
    // Debug information, per code index (either may be null, or hold nulls).
    const char* const* sources = nullptr;
    const int32_t* const* positionBlocks = nullptr;  // {count, then count words of pairs}
    // A native-code game's function table (count entries), else null.
    const NativeCodeEntry* natives = nullptr;
    // The string tables string operands index.
    const IStringTables* strings = nullptr;
};

class CCodeObject {
public:
    // Code object for entry `codeIndex` of the game's code table; bit 31 of
    // the argument is the constructor flag.
    explicit CCodeObject(int32_t codeIndex);
    // A code object over bytecode made elsewhere (tools and tests): not
    // listed, takes the bytecode over.
    CCodeObject(const char* name, CBytecode* bytecode, int32_t entry, int32_t locals, int32_t arguments,
                uint32_t flags);
    virtual ~CCodeObject();
    CCodeObject(const CCodeObject&) = delete;
    CCodeObject& operator=(const CCodeObject&) = delete;

    // Runs the code for the self/other pair; result (may be null) receives
    // the final value; locals is an optional caller-supplied locals object.
    void Execute(CInstance* self, CInstance* other, RValue* result, CScriptObject* locals, int32_t argc,
                 RValue* args, int32_t flag = 0);
    // The offset code starts at inside its bytecode.
    int32_t EntryOffset() const { return m_native ? 0 : m_entryWord; }

    CCodeObject* m_next = nullptr;
    int32_t m_kind = CODE_KIND_RUNNABLE;
    uint8_t m_flagByte = 1;
    const char* m_source = nullptr;
    uint64_t m_reserved[7] = {};
    RValue m_constant = {{0.0}, 0, RV_UNSET};
    CBytecode* m_bytecode = nullptr;
    CBytecode* m_positions = nullptr;
    const char* m_sourceCopy = nullptr;
    const char* m_name = nullptr;
    int32_t m_codeIndex = -1;
    const NativeCodeEntry* m_native = nullptr;
    uint8_t m_listFlag = 0;
    int32_t m_entryWord = 0;  // native games: the call form; bytecode: the entry offset
    int32_t m_locals = 0;
    int32_t m_arguments = 0;
    uint32_t m_codeFlags = 0;
    CScriptObject* m_statics = nullptr;

private:
    void Link();
    bool m_ownsPositions = false;
};

// Points the context at the code: its words, handlers and the texts its
// messages name. The position and the frame are the caller's to set.
inline void VM_EnterCode(CExecContext* context, CCodeObject* code)
{
    CBytecode* bytecode = code->m_bytecode;
    context->code = code;
    context->bytecode = bytecode;
    context->words = bytecode->m_words;
    context->codeLength = bytecode->m_length;
    context->handlers = bytecode->m_handlers;
    context->wordIndex = bytecode->m_wordIndex;
    context->name = code->m_name;
    context->positions = code->m_positions;
    context->sourceKey = code->m_source;
}

// The loader installs the game's code (null: none).
void Code_SetGameCode(const GameCodeTable* table);
const GameCodeTable* Code_GetGameCode();

// Every listed code object (code index 0 or more), newest first.
CCodeObject* Code_ListHead();
int32_t Code_ListCount();

// Appends a code object for the code index (-1: a null slot) to the
// run-time code table; returns its slot.
int32_t Code_Register(int32_t codeIndex);
CCodeObject* Code_GetRegistered(int32_t slot);
// Empties the run-time code table (shutdown); the code objects are deleted.
void Code_ClearRegistered();

// Runs the code object for the pair: native function, bytecode through
// CCodeObject::Execute with the current arguments, or the constant copied
// into result. Always true. A null result drops whatever the code gives.
bool Code_Run(CInstance* self, CInstance* other, CCodeObject* code, RValue* result, int32_t flag = 0);

// The execution switch (-oldexec turns it off: nothing runs).
extern bool g_CodeExecutionEnabled;

// A new static struct of a function: "[[Method]]", rooted for the program's life.
CScriptObject* Statics_Create();
// The static struct of the code the innermost context runs (made on first
// use), or null when nothing runs.
CScriptObject* Code_CurrentStatics();
// The function text of method values: "function" or "function <script name>".
void Method_FunctionText(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The listing's view of a code object's words and the game's strings.
ListingSource Code_ListingSource(const CCodeObject* code);
