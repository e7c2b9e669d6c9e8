/*
 * Turns bytecode into readable lines and maps code offsets back to the source text. Listing
 * decodes the word at an offset, formats its bytes, mnemonic and operand, and returns the next
 * offset, so a caller walks a code by feeding the result back in. Source lookup takes two steps: a
 * code offset finds a position entry, and that entry's character offset finds the line. Line
 * numbers come from a table built at a text's first lookup and cached until Code_ForgetLineTables
 * runs; the line's text is scanned from the source at each call.
 */
#include "vm/Listing.h"

#include "core/DebugConsole.h"
#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "core/UTF8.h"
#include "vm/FunctionTable.h"
#include "vm/Instruction.h"
#include "core/VariableNames.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace vm;

// ---------------------------------------------------------------------------
// Names

const char* Opcode_GetName(uint8_t opcode, uint32_t word)
{
    switch (opcode) {
    case kOpPopV: return "popv";
    case kOpConv: return "conv";
    case kOpMul: return "mul";
    case kOpDiv: return "div";
    case kOpRem: return "rem";
    case kOpMod: return "mod";
    case kOpAdd: return "add";
    case kOpSub: return "sub";
    case kOpAnd: return "and";
    case kOpOr: return "or";
    case kOpXor: return "xor";
    case kOpNeg: return "neg";
    case kOpNot: return "not";
    case kOpShl: return "shl";
    case kOpShr: return "shr";
    case kOpSet: return "set";
    case kOpPop: return "pop";
    case kOpPushV: return "pushv";
    case kOpPushI: return "push.i";
    case kOpDup: return "dup";
    case kOpCallV: return "call";
    case kOpRet: return "ret";
    case kOpExit: return "exit";
    case kOpPopZ: return "popz";
    case kOpB: return "b";
    case kOpBt: return "bt";
    case kOpBf: return "bf";
    case kOpPushEnv: return "pushenv";
    case kOpPopEnv: return "popenv";
    case kOpPush: return "push";
    case kOpPushLocal: return "push.l";
    case kOpPushGlobal: return "push.g";
    case kOpPushBuiltin: return "push.b";
    case kOpCall: return "call";
    case kOpExtended: break;
    default: return "unknown";
    }
    static const char* const kExtended[] = {
        "chkindex", "pushaf", "popaf", "pushac", "setowner", "isstaticok",
        "setstatic", "savearef", "restorearef", "isnullish", "pushref",
    };
    // Sub-operations count down from -1, so -sub - 1 indexes the table: -1 gives entry 0,
    // "chkindex", and -3 gives entry 2, "popaf". The names must stay in that order, one for each
    // value down to kExtLowest. Anything outside the range lists as "break".
    int32_t sub = Instr_Immediate(word);
    return sub >= kExtLowest && sub <= -1 ? kExtended[-sub - 1] : "break";
}

const char* Type_GetSuffix(int type)
{
    static const char* const kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    return type >= 0 && type < 16 ? kSuffix[type] : "";
}

// ---------------------------------------------------------------------------
// Listing

namespace {

// Appends one piece, formatted into a scratch text of 4,096 bytes.
void Append(std::string* line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* line, const char* format, ...)
{
    char piece[4096];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 4,095 bytes and still terminated, so a huge string operand shortens
    // the listing instead of overrunning the scratch.
    vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    *line += piece;
}

void Pad(std::string* line, int* column, int to)
{
    // A column already at or past the target adds no space, so a long field pushes the rest of the
    // line to the right.
    while (*column < to) {
        *line += ' ';
        ++*column;
    }
}

template <typename T>
T ReadOperand(const uint8_t* at)
{
    T value;
    // Copied bytewise because an operand follows a 4-byte word, so an 8-byte value need not lie on
    // its natural alignment.
    memcpy(&value, at, sizeof value);
    return value;
}

void AppendString(std::string* line, const char* text)
{
    Append(line, "\"%s\"", text ? text : "");
}

void AppendOperand(std::string* line, const ListingSource& src, uint32_t word, const uint8_t* operand)
{
    const uint8_t op = Instr_Opcode(word);
    switch (Instr_Type1(word)) {
    case kTypeReal: Append(line, "%f", ReadOperand<double>(operand)); break;
    case kTypeFloat: Append(line, "%f", static_cast<double>(ReadOperand<float>(operand))); break;
    case kTypeInt32: {
        // For a call the integer is a function index and lists as that function's name. An index
        // without an entry falls back to the plain number.
        int32_t v = ReadOperand<int32_t>(operand);
        const FunctionEntry* f = op == kOpCall ? Function_GetEntry(v) : nullptr;
        if (f)
            Append(line, "%s", f->name ? f->name : "(null)");
        else
            Append(line, "%d", v);
        break;
    }
    case kTypeInt64: Append(line, "%lld", static_cast<long long>(ReadOperand<int64_t>(operand))); break;
    case kTypeBool: Append(line, "%s", ReadOperand<int32_t>(operand) == 1 ? "true" : "false"); break;
    case kTypeVariable: {
        uint32_t ref = ReadOperand<uint32_t>(operand);
        // The name is looked up only when this flag is set in the reference; the id is then the
        // bits under kVarIdMask.
        if (ref & kVarScopeImmediate) {
            const char* name = Variable_GetName(static_cast<int32_t>(ref & kVarIdMask));
            Append(line, "$%s$", name ? name : "(null)");
        } else {
            Append(line, "$unknown$");
        }
        break;
    }
    case kTypeString:
        AppendString(line, src.strings ? src.strings->String(ReadOperand<int32_t>(operand)) : nullptr);
        break;
    case kTypeString2:
        AppendString(line, src.strings ? src.strings->SecondString(ReadOperand<int32_t>(operand)) : nullptr);
        break;
    case kTypeImmediate: Append(line, "%d", Instr_Immediate(word)); break;
    default: break;
    }
}

}  // namespace

int32_t Code_FormatInstruction(const ListingSource& src, int32_t offset, std::string* line)
{
    line->clear();
    // No whole word can be read here, so the line stays empty and the result is at or past the
    // end, which stops a walk. The sum is 64-bit because offset + 4 could overflow near INT32_MAX.
    if (!src.code || offset < 0 || int64_t(offset) + 4 > src.length) return std::max(offset, src.length);
    const uint8_t* at = src.code + offset;
    const uint32_t word = ReadOperand<uint32_t>(at);
    const uint8_t op = Instr_Opcode(word);
    const int64_t end = int64_t(offset) + Instr_Length(word);
    // A cut-off operand lists the bytes there are, and no operand.
    const bool whole = end <= src.length;
    const int32_t next = whole ? static_cast<int32_t>(end) : src.length;

    Append(line, "[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)), offset);
    for (int32_t i = offset; i < next; ++i) Append(line, "%02x", src.code[i]);
    // Columns are counted without the 11 characters of the bracketed address; the 11 here is the
    // offset and " : ". A 4-byte instruction stands at 19 and gets 17 spaces up to 36, a 12-byte
    // one at 35 and gets one.
    int column = 11 + 2 * (next - offset);
    Pad(line, &column, 36);

    const char* mnemonic = Opcode_GetName(op, word);
    Append(line, "%s", mnemonic);
    column += static_cast<int>(strlen(mnemonic));
    // Two opcode bits choose the suffixes: 0x80 without 0x20 shows the first type, neither bit
    // shows both types, and with 0x20 set there is none.
    if ((op & 0xA0) == 0x80) {
        Append(line, "%s", Type_GetSuffix(Instr_Type1(word)));
        column += 2;
    } else if ((op & 0xA0) == 0) {
        Append(line, "%s%s", Type_GetSuffix(Instr_Type1(word)), Type_GetSuffix(Instr_Type2(word)));
        column += 4;
    }
    Pad(line, &column, 46);

    // The value of push.i is in the word itself, so this test comes before the one for operand
    // bytes after the word.
    if (op == kOpPushI)
        Append(line, "%d", Instr_Immediate(word));
    else if (op & kOpHasOperand) {
        if (whole) AppendOperand(line, src, word, at + 4);
    } else if (op & kOpBranchForm)
        Append(line, "0x%08x", static_cast<uint32_t>(Instr_BranchTarget(word, offset)));
    *line += '\n';
    return next;
}

int32_t Code_DisassembleInstruction(const ListingSource& src, int32_t offset)
{
    std::string line;
    int32_t next = Code_FormatInstruction(src, offset, &line);
    // The line goes through "%s" because a listed string may itself contain percent signs.
    if (!line.empty()) g_DebugConsole.Output("%s", line.c_str());
    return next;
}

// ---------------------------------------------------------------------------
// Source lines

namespace {

// Offsets count decoded characters, not bytes, to match CodePosition::sourceOffset. The file is
// null until a directive names one, and neighbouring entries may share one copy.
struct LineEntry {
    int32_t offset;  // first character offset of the line's range
    int32_t line;
    const char* file;
};

struct LineTable {
    int32_t entryCount;  // newlines + 1; one more entry closes the last range
    int64_t textLength;
    LineEntry* entries;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads the directive after "#line " at p: the file name up to white space,
// then a decimal line number on the same line.
void ReadDirective(const char* p, const char* end, int32_t* line, const char** file)
{
    const char* name = p;
    while (p < end && !IsSpace(*p)) ++p;
    char* copy = static_cast<char*>(MemoryManager::AllocOrRaise(size_t(p - name) + 1, __FILE__, __LINE__, true));
    if (copy) memcpy(copy, name, size_t(p - name));
    while (p < end && IsBlank(*p)) ++p;
    // The number stops growing at INT32_MAX, and 64 bits hold the step before the clamp. One is
    // taken off because BuildLineTable adds one right after: "#line f 10" stores 9, and the
    // directive's own line becomes 10.
    int64_t n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) n = std::min<int64_t>(n * 10 + (*p - '0'), INT32_MAX);
    *line = static_cast<int32_t>(n) - 1;
    *file = copy;
}

// Does "#line " start one character after the newline at nl?
const char* DirectiveAfter(const char* nl, const char* end)
{
    const char* p = nl + 1;
    if (p >= end) return nullptr;
    UTF8_NextChar(&p);
    static const char kDirective[] = "#line ";
    // The difference is signed, so too little text left after the skipped character ends the check
    // before memcmp reads anything.
    if (end - p < 6 || memcmp(p, kDirective, 6) != 0) return nullptr;
    return p + 6;
}

LineTable* BuildLineTable(const char* text)
{
    const char* end = text + strlen(text);
    int32_t newlines = 0;
    for (const char* p = text; p < end;)
        if (UTF8_NextChar(&p) == '\n') ++newlines;

    auto* table = new LineTable{newlines + 1, end - text, new LineEntry[size_t(newlines) + 2]};
    table->entries[0] = {0, 1, nullptr};
    int32_t n = 1, line = 1, k = 0;
    const char* file = nullptr;
    for (const char* p = text; p < end; ++k) {
        const char* at = p;
        if (UTF8_NextChar(&p) != '\n') continue;
        // Only text after a newline is examined, so a directive on the very first line has no
        // effect. The file name then carries over to later entries until another directive
        // replaces it.
        if (const char* directive = DirectiveAfter(at, end)) ReadDirective(directive, end, &line, &file);
        if (line < INT32_MAX) ++line;  // a directive may name the largest line
        table->entries[n++] = {k, line, file};
    }
    table->entries[n] = {k, line, nullptr};
    return table;
}

// Source text -> its line table, keyed by the text's address.
struct LineTableOps {
    using Key = const void*;
    using Entry = PtrHashEntry<LineTable>;
    // Every bit of the address mixed in: short texts lie a few bytes apart
    // in the game's image, and a hash of the address's upper bits alone
    // gives whole runs of them one bucket.
    static int32_t Hash(const void* key)
    {
        uint64_t k = reinterpret_cast<uintptr_t>(key);
        k = (k ^ (k >> 33)) * 0xFF51AFD7ED558CCDull;
        return hashmap_detail::Finish(static_cast<uint32_t>(k ^ (k >> 33)));
    }
    static bool Same(const Entry& e, const void* key, int32_t) { return e.key == key; }
};
using LineTableCache = RobinHoodTable<LineTableOps, false>;

// Never destroyed: the tables live until the game's code changes.
LineTableCache& LineTables()
{
    static LineTableCache* cache = new LineTableCache(8);
    return *cache;
}

// A table with the file-name copies its "#line " directives made (each
// copy stands in every entry up to the next directive).
void FreeLineTable(LineTable* table)
{
    const char* last = nullptr;
    // The loop includes the closing entry, whose file is null. Comparing pointers is enough, since
    // each directive makes its own copy, even of a repeated name, and its entries are adjacent.
    for (int32_t i = 0; i <= table->entryCount; ++i) {
        const char* file = table->entries[i].file;
        if (file && file != last) MemoryManager::Free(const_cast<char*>(file));
        last = file;
    }
    delete[] table->entries;
    delete table;
}

// The cache keeps ownership of the returned table. The text must not change while it is cached,
// because a hit does not compare contents.
LineTable* LineTableFor(const char* source)
{
    LineTable* table = LineTables().Find(source);
    if (!table) {
        table = BuildLineTable(source);
        LineTables().Insert(source, table);
    }
    return table;
}

}  // namespace

const CodePosition* Code_FindPosition(const CodePosition* table, int32_t count, int32_t codeOffset)
{
    if (!table || count <= 0) return nullptr;
    // Finds the first entry past the offset and steps back one. With code offsets 0, 8 and 20,
    // offset 12 stops at 20 and yields 8; among equal offsets the last one wins.
    const CodePosition* after = std::upper_bound(
        table, table + count, codeOffset, [](int32_t o, const CodePosition& p) { return o < p.codeOffset; });
    return after == table ? nullptr : after - 1;
}

void Code_ForgetLineTables() { LineTables().Clear(FreeLineTable); }

int32_t Code_GetLineNumber(const CodePosition* position, const char* source, char** fileName)
{
    if (!position || !source) return -1;
    const LineTable* table = LineTableFor(source);
    const int32_t p = position->sourceOffset;
    const LineEntry* first = table->entries;
    const LineEntry* last = first + table->entryCount;  // the closing entry
    const LineEntry* after = std::upper_bound(first, last + 1, p, [](int32_t o, const LineEntry& e) { return o < e.offset; });
    if (after == first || after > last) return -1;
    const LineEntry& found = after[-1];
    // The caller gets its own copy because the table's name is freed with the table. Without a
    // file, *fileName is left untouched, so the caller should set it beforehand.
    if (found.file && fileName) *fileName = MemoryManager::StrDup(found.file);
    return found.line;
}

const char* Code_GetSourceLine(const CodePosition* position, const char* source)
{
    static char buffer[256];
    if (!position || !source) return "<unknown source line>";
    const char* end = source + strlen(source);
    // An offset past the end is held to the last character and shows the last line, where
    // Code_GetLineNumber gives -1. Empty text makes this -1, the walk does nothing and the result
    // is "".
    const int64_t walk = std::min<int64_t>(position->sourceOffset, UTF8_Length(source) - 1);
    const char* start = source;
    const char* p = source;
    for (int64_t i = 0; i < walk && p < end; ++i)  // malformed text may decode to fewer characters
        if (UTF8_NextChar(&p) == '\n') start = p;

    size_t n = 0;
    for (p = start; p < end;) {
        const int cp = UTF8_NextChar(&p);
        if (cp == '\n') break;
        char bytes[4];
        const int len = UTF8_EncodeChar(bytes, static_cast<uint32_t>(cp));
        // One byte is kept for the terminator, and a character that does not fit whole is dropped:
        // at n = 254 a 2-byte character ends the copy.
        if (n + size_t(len) > sizeof buffer - 1) break;
        memcpy(buffer + n, bytes, size_t(len));
        n += size_t(len);
    }
    buffer[n] = '\0';
    return buffer;
}
