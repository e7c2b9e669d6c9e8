#include "vm/Listing.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "vm/FunctionTable.h"
#include "vm/Instruction.h"
#include "vm/VariableNames.h"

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
    vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    *line += piece;
}

void Pad(std::string* line, int* column, int to)
{
    while (*column < to) {
        *line += ' ';
        ++*column;
    }
}

template <typename T>
T ReadOperand(const uint8_t* at)
{
    T value;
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
    int column = 11 + 2 * (next - offset);
    Pad(line, &column, 36);

    const char* mnemonic = Opcode_GetName(op, word);
    Append(line, "%s", mnemonic);
    column += static_cast<int>(strlen(mnemonic));
    if ((op & 0xA0) == 0x80) {
        Append(line, "%s", Type_GetSuffix(Instr_Type1(word)));
        column += 2;
    } else if ((op & 0xA0) == 0) {
        Append(line, "%s%s", Type_GetSuffix(Instr_Type1(word)), Type_GetSuffix(Instr_Type2(word)));
        column += 4;
    }
    Pad(line, &column, 46);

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
    if (!line.empty()) g_DebugConsole.Output("%s", line.c_str());
    return next;
}

// ---------------------------------------------------------------------------
// Source lines

namespace {

// UTF-8 decoding as the rest of the program does it (no validation: the
// lead byte picks the length), but never reading past `end`.
uint32_t DecodeChar(const uint8_t* p, const uint8_t* end, const uint8_t** next)
{
    uint8_t lead = *p;
    int n;
    uint32_t cp;
    if (lead < 0x80) {
        *next = p + 1;
        return lead;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4;
        cp = lead & 0x07;
    } else if (lead & 0x20) {
        n = 3;
        cp = lead & 0x0F;
    } else {
        n = 2;
        cp = lead & 0x1F;
    }
    int i = 1;
    for (; i < n && p + i < end; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    *next = p + i;
    return cp;
}

int EncodeChar(uint32_t cp, uint8_t* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | ((cp >> 18) & 0x07));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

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

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }
bool IsSpace(uint8_t c) { return IsBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads the directive after "#line " at p: the file name up to white space,
// then a decimal line number on the same line.
void ReadDirective(const uint8_t* p, const uint8_t* end, int32_t* line, const char** file)
{
    const uint8_t* name = p;
    while (p < end && !IsSpace(*p)) ++p;
    char* copy = static_cast<char*>(MemoryManager::AllocOrRaise(size_t(p - name) + 1, __FILE__, __LINE__, true));
    if (copy) memcpy(copy, name, size_t(p - name));
    while (p < end && IsBlank(*p)) ++p;
    int64_t n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) n = std::min<int64_t>(n * 10 + (*p - '0'), INT32_MAX);
    *line = static_cast<int32_t>(n) - 1;
    *file = copy;
}

// Does "#line " start one character after the newline at nl?
const uint8_t* DirectiveAfter(const uint8_t* nl, const uint8_t* end)
{
    const uint8_t* p = nl + 1;
    if (p >= end) return nullptr;
    DecodeChar(p, end, &p);
    static const char kDirective[] = "#line ";
    if (end - p < 6 || memcmp(p, kDirective, 6) != 0) return nullptr;
    return p + 6;
}

LineTable* BuildLineTable(const char* source)
{
    const auto* text = reinterpret_cast<const uint8_t*>(source);
    const uint8_t* end = text + strlen(source);
    int32_t newlines = 0;
    for (const uint8_t* p = text; p < end;)
        if (DecodeChar(p, end, &p) == '\n') ++newlines;

    auto* table = new LineTable{newlines + 1, end - text, new LineEntry[size_t(newlines) + 2]};
    table->entries[0] = {0, 1, nullptr};
    int32_t n = 1, line = 1, k = 0;
    const char* file = nullptr;
    for (const uint8_t* p = text; p < end; ++k) {
        const uint8_t* at = p;
        if (DecodeChar(p, end, &p) != '\n') continue;
        if (const uint8_t* directive = DirectiveAfter(at, end)) ReadDirective(directive, end, &line, &file);
        table->entries[n++] = {k, ++line, file};
    }
    table->entries[n] = {k, line, nullptr};
    return table;
}

// Source text -> its line table. Robin-Hood map keyed by the text's address.
class LineTableCache {
public:
    LineTable* Find(const char* key) const
    {
        if (!m_entries) return nullptr;
        const int32_t h = Hash(key);
        int32_t i = h & m_mask;
        for (int32_t d = 0; m_entries[i].hash != 0; ++d, i = (i + 1) & m_mask) {
            if (m_entries[i].key == key) return m_entries[i].value;
            if (d > Displacement(i, m_entries[i].hash)) break;
        }
        return nullptr;
    }

    void Insert(const char* key, LineTable* value)
    {
        if (!m_entries) Resize(8);
        else if (m_count > m_capacity * 6 / 10) Resize(m_capacity * 2);
        if (Place({value, key, Hash(key)})) ++m_count;
    }

private:
    struct Entry {
        LineTable* value;
        const char* key;
        int32_t hash;
    };

    static int32_t Hash(const char* key)
    {
        int32_t h = static_cast<int32_t>(((reinterpret_cast<uintptr_t>(key) >> 8) + 1) & 0x7FFFFFFF);
        return h ? h : 1;  // 0 marks an empty entry
    }
    int32_t Displacement(int32_t slot, int32_t hash) const { return (m_capacity + slot - (hash & m_mask)) & m_mask; }

    // True when the entry was added, false when it replaced an equal key.
    bool Place(Entry carried)
    {
        int32_t i = carried.hash & m_mask;
        for (int32_t d = 0;; ++d, i = (i + 1) & m_mask) {
            Entry& e = m_entries[i];
            if (e.hash == 0) {
                e = carried;
                return true;
            }
            if (e.key == carried.key) {
                e.value = carried.value;
                return false;
            }
            int32_t resident = Displacement(i, e.hash);
            if (resident < d) {
                std::swap(e, carried);
                d = resident;
            }
        }
    }

    void Resize(int32_t capacity)
    {
        Entry* old = m_entries;
        int32_t oldCapacity = m_capacity;
        m_entries = new Entry[size_t(capacity)]();
        m_capacity = capacity;
        m_mask = capacity - 1;
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i].hash != 0) Place(old[i]);
        delete[] old;
    }

    Entry* m_entries = nullptr;
    int32_t m_capacity = 0;
    int32_t m_mask = 0;
    int32_t m_count = 0;
};

LineTableCache g_lineTables;

LineTable* LineTableFor(const char* source)
{
    LineTable* table = g_lineTables.Find(source);
    if (!table) {
        table = BuildLineTable(source);
        g_lineTables.Insert(source, table);
    }
    return table;
}

}  // namespace

const CodePosition* Code_FindPosition(const CodePosition* table, int32_t count, int32_t codeOffset)
{
    if (!table || count <= 0) return nullptr;
    const CodePosition* after = std::upper_bound(
        table, table + count, codeOffset, [](int32_t o, const CodePosition& p) { return o < p.codeOffset; });
    return after == table ? nullptr : after - 1;
}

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
    if (found.file && fileName) *fileName = MemoryManager::StrDup(found.file);
    return found.line;
}

const char* Code_GetSourceLine(const CodePosition* position, const char* source)
{
    static char buffer[256];
    if (!position || !source) return "<unknown source line>";
    const auto* text = reinterpret_cast<const uint8_t*>(source);
    const uint8_t* end = text + strlen(source);
    int64_t chars = 0;
    for (const uint8_t* p = text; p < end; ++chars) DecodeChar(p, end, &p);

    const int64_t walk = std::min<int64_t>(position->sourceOffset, chars - 1);
    const uint8_t* start = text;
    const uint8_t* p = text;
    for (int64_t i = 0; i < walk; ++i)
        if (DecodeChar(p, end, &p) == '\n') start = p;

    size_t n = 0;
    for (p = start; p < end;) {
        uint32_t cp = DecodeChar(p, end, &p);
        if (cp == '\n') break;
        uint8_t bytes[4];
        int len = EncodeChar(cp, bytes);
        if (n + size_t(len) > sizeof buffer - 1) break;
        memcpy(buffer + n, bytes, size_t(len));
        n += size_t(len);
    }
    buffer[n] = '\0';
    return buffer;
}
