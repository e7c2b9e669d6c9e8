/*
 * Turns a text listing of VM instructions into code bytes, along with lists of the variables and
 * functions it mentions and the offsets where it does. A run makes two passes: parsing settles the
 * size and offset of each instruction and collects the labels, then encoding emits the bytes, so a
 * branch may name a label defined further down. Operand and item syntax is checked while parsing,
 * but whether they suit the instruction is mostly decided while encoding. The first error ends the
 * run with a message that carries its line number. Strings are interned in the Assembler itself,
 * so their indices carry over from one text to the next.
 */
#include "assembler/Assembler.h"

#include "vm/Instruction.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace vm;

namespace {

// The form settles two things: how many type suffixes the mnemonic must carry and which encoder
// handles the instruction.
enum class Form { Branch, OneType, TwoType, Extended };

Form FormOf(uint8_t opcode)
{
    // Compared as a whole value before the bit tests, so the extended opcode is not sorted by
    // whatever flag bits it contains.
    if (opcode == kOpExtended) return Form::Extended;
    if (opcode & kOpBranchForm) return Form::Branch;
    return (opcode & kOpOneType) ? Form::OneType : Form::TwoType;
}

int SuffixCount(Form form) { return form == Form::OneType ? 1 : form == Form::TwoType ? 2 : 0; }

struct OpName {
    std::string name;
    uint8_t opcode;
    int16_t sub;  // extended instructions only
};

// Taken from the listing's own names, so both always agree.
const std::vector<OpName>& OpNames()
{
    // Built once, on first use, and constant afterwards, so ResolveMnemonic can keep pointers to
    // its entries.
    static const std::vector<OpName> names = [] {
        std::vector<OpName> v;
        // Bytes the listing calls "unknown" get no entry and so cannot be written by name.
        for (int b = 0; b < 0xFF; ++b) {
            const char* n = Opcode_GetName(static_cast<uint8_t>(b), 0);
            if (strcmp(n, "unknown") != 0) v.push_back({n, static_cast<uint8_t>(b), 0});
        }
        // Sub-operations are zero or negative and travel as 16 bits: -1 is passed to the name
        // lookup as 0xFFFF and kept in the entry as -1.
        for (int sub = kExtLowest; sub <= 0; ++sub)
            v.push_back({Opcode_GetName(kOpExtended, static_cast<uint16_t>(sub)), kOpExtended, static_cast<int16_t>(sub)});
        return v;
    }();
    return names;
}

// Returns the type number, 0 to 15, or -1 if no type has this suffix.
int TypeOfSuffix(std::string_view suffix)
{
    for (int t = 0; t < 16; ++t) {
        const char* s = Type_GetSuffix(t);
        // The table's suffixes begin with a separator that the caller has already split off, hence
        // s + 1. Testing *s first skips types without a suffix and keeps s + 1 inside the string.
        if (*s && suffix == s + 1) return t;
    }
    return -1;
}

bool IsIdentStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
// Tells a label from an address in a branch operand. A digit cannot start an identifier, so "0x10"
// is read as an address.
bool IsIdentifier(std::string_view s)
{
    if (s.empty() || !IsIdentStart(s[0])) return false;
    for (char c : s)
        if (!IsIdentChar(c)) return false;
    return true;
}
// Function operands are names unless they read as numbers; built-in names
// are not all identifiers ("@@new@@").
bool IsFunctionName(std::string_view s)
{
    // Just the first character decides: "3abc" counts as a number here and is then refused by
    // ParseInt.
    return !s.empty() && !(s[0] >= '0' && s[0] <= '9') && s[0] != '-' && s[0] != '+';
}
// The dot belongs to the mnemonic, so the type suffixes are read along with it and split off later
// by ResolveMnemonic.
bool IsMnemonicChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '~'; }
// Counting '\r' as space lets lines that end in CR LF read the same as lines that end in LF.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return s;
}
std::string_view Trim(std::string_view s)
{
    s = TrimLeft(s);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Decimal with an optional sign, or 0x hexadecimal, within [lo, hi].
bool ParseInt(std::string_view text, int64_t lo, int64_t hi, int64_t* out)
{
    // The strto functions need a terminated string, which a view does not promise.
    std::string s(text);
    if (s.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    // A bare "0x" is not taken as hexadecimal; the decimal parse stops at the 'x' and the text is
    // refused.
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // Hexadecimal goes through the unsigned parse so that all 64 bits can be written:
    // 0xFFFFFFFFFFFFFFFF becomes -1.
    long long v = hex ? static_cast<long long>(strtoull(s.c_str() + 2, &end, 16)) : strtoll(s.c_str(), &end, 10);
    if (errno || *end || (hex && s.size() > 18)) return false;
    // Shorter hexadecimal values are not sign-extended: 0xFFFF is 65535, not -1, and fails a range
    // that ends at 32767.
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool ParseReal(std::string_view text, double* out)
{
    std::string s(text);
    if (s.empty()) return false;
    char* end = nullptr;
    *out = strtod(s.c_str(), &end);
    // The whole text must be consumed, so "1.5x" fails, while forms strtod knows, such as "1e3" or
    // "inf", pass.
    return !*end;
}

enum class OperandKind { None, Word, Variable, Quoted };

// What the braces after an instruction said. The optionals keep "not given" apart from zero, which
// matters for {argc=0}; for the comparison, 0 itself means that none was given.
struct Items {
    std::optional<int64_t> scope, argc, imm;
    int comparison = 0;
    bool stack = false, indexed = false, instance = false, modifier = false;
    bool structForm = false, exitForm = false;
    bool variableItems = false;  // any of the variable reference items
};

struct Instruction {
    int line = 0;
    std::string mnemonic;  // as written
    uint8_t opcode = 0;
    int16_t sub = 0;
    uint8_t t1 = 0, t2 = 0;
    OperandKind operandKind = OperandKind::None;
    std::string operand;
    Items items;
    int32_t offset = 0;
    // The instruction word alone; SetTypes adds the operand bytes. It has to be final before the
    // next line is parsed, because later labels take their offsets from it.
    int size = 4;
};

struct ScopeName {
    const char* name;
    int scope;
};
// Names for values that {scope=N} can also give as numbers; both end up in the same field.
constexpr ScopeName kScopes[] = {
    {"self", kScopeSelf},         {"other", kScopeOther},   {"all", kScopeAll},
    {"noone", kScopeNoone},       {"global", kScopeGlobal}, {"builtin", kScopeBuiltin},
    {"local", kScopeLocal},       {"stacktop", kScopeStackTarget}, {"keyed", kScopeKeyedTarget},
    {"argument", kScopeArgument}, {"static", kScopeStatic},
};
// The order matters: ParseItem adds the position to kCmpLess, so "eq" at position 2 gives kCmpLess
// + 2.
constexpr const char* kComparisons[] = {"lt", "le", "eq", "ne", "ge", "gt"};

// Writes the lowest byte first whatever the host's byte order: 0x01020304 in 4 bytes becomes 04 03
// 02 01.
void Put(std::vector<uint8_t>* code, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) code->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One assembly run over a text.
class Run {
public:
    // Keeps references and a pointer to what the caller owns, so a run must not outlive the
    // Assemble call that made it.
    Run(Assembler& owner, const AsmResolver& resolver, std::string* error)
        : m_owner(owner), m_resolver(resolver), m_error(error)
    {
    }

    bool Parse(std::string_view text)
    {
        int32_t offset = 0;
        for (int number = 1;; ++number) {
            const size_t nl = text.find('\n');
            Instruction ins;
            ins.line = number;
            // Stays false for blank, comment and label-only lines, which count as lines but add no
            // code.
            bool has = false;
            if (!ParseLine(text.substr(0, nl), offset, &ins, &has)) return false;
            if (has) {
                // Summed in 64 bits, so the check itself cannot overflow; the limit keeps every
                // offset well inside an int32_t.
                if (int64_t(offset) + ins.size > INT32_MAX / 2) return Fail(number, "code too long");
                ins.offset = offset;
                offset += ins.size;
                m_code.push_back(std::move(ins));
            }
            // Without a further newline, substr has already handed over the rest of the text, so a
            // last line without one is still assembled.
            if (nl == std::string_view::npos) return true;
            text.remove_prefix(nl + 1);
        }
    }

    // Needs a successful Parse, since branches look up labels from the whole text. A failure
    // leaves the output partly filled; Assemble then resets it.
    bool Encode(AsmOutput* out)
    {
        out->code.clear();
        out->variables.clear();
        out->functions.clear();
        for (const Instruction& ins : m_code)
            if (!EncodeOne(ins, out)) return false;
        return true;
    }

private:
    bool Fail(int line, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        // Longer messages are cut to fit, not overrun. The result is false throughout, so that
        // callers can report and leave in one statement.
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        char prefix[32];
        snprintf(prefix, sizeof prefix, "line %d: ", line);
        *m_error = std::string(prefix) + text;
        return false;
    }

    // ---- parsing ----

    bool ParseLine(std::string_view s, int32_t offset, Instruction* ins, bool* has)
    {
        s = TrimLeft(s);
        size_t n = 0;
        while (n < s.size() && IsIdentChar(s[n])) ++n;
        // The colon must follow the name directly, and one label is taken per line. Labels on
        // consecutive lines of their own share the offset of the next instruction.
        if (n > 0 && IsIdentStart(s[0]) && n < s.size() && s[n] == ':') {
            std::string label(s.substr(0, n));
            // emplace leaves an existing entry alone and reports false, which is how a duplicate
            // is noticed.
            if (!m_labels.emplace(label, offset).second) return Fail(ins->line, "label '%s' defined twice", label.c_str());
            s = TrimLeft(s.substr(n + 1));
        }
        // A label alone on its line is complete here; at the end of the text it marks the offset
        // just past the last instruction.
        if (s.empty() || s[0] == ';') return true;
        *has = true;

        n = 0;
        while (n < s.size() && IsMnemonicChar(s[n])) ++n;
        if (n == 0) return Fail(ins->line, "expected an instruction, found '%.*s'", int(Trim(s).size()), Trim(s).data());
        ins->mnemonic = std::string(s.substr(0, n));
        s = TrimLeft(s.substr(n));
        // The operand must come before the items: ParseOperand stops at '{' and leaves the braces
        // for ParseItems.
        if (!ParseOperand(&s, ins) || !ParseItems(&s, ins)) return false;
        s = Trim(s);
        if (!s.empty() && s[0] != ';') return Fail(ins->line, "unexpected text '%.*s'", int(s.size()), s.data());
        // Comes last because the choice between the two call forms depends on whether an operand
        // was found.
        return ResolveMnemonic(ins);
    }

    // The first character decides the kind of operand. Having none is accepted here, since only
    // the encoders know which instructions need one.
    bool ParseOperand(std::string_view* s, Instruction* ins)
    {
        std::string_view t = *s;
        if (t.empty() || t[0] == '{' || t[0] == ';') return true;
        if (t[0] == '"') {
            // The string runs to the last quote on the line, so inner quotes need no escape: "a"b"
            // yields a"b. Backslashes are kept as they are.
            size_t last = t.rfind('"');
            if (last == 0) return Fail(ins->line, "string without its closing '\"'");
            ins->operandKind = OperandKind::Quoted;
            ins->operand = std::string(t.substr(1, last - 1));
            *s = t.substr(last + 1);
            return true;
        }
        if (t[0] == '$') {
            size_t close = t.find('$', 1);
            if (close == std::string_view::npos) return Fail(ins->line, "variable name without its closing '$'");
            ins->operandKind = OperandKind::Variable;
            ins->operand = std::string(t.substr(1, close - 1));
            if (ins->operand.empty()) return Fail(ins->line, "empty variable name");
            *s = t.substr(close + 1);
            return true;
        }
        // A word also ends at '{' or ';', so items or a comment may follow it without a space.
        size_t n = 0;
        while (n < t.size() && !IsSpace(t[n]) && t[n] != '{' && t[n] != ';') ++n;
        ins->operandKind = OperandKind::Word;
        ins->operand = std::string(t.substr(0, n));
        *s = t.substr(n);
        return true;
    }

    bool ParseItems(std::string_view* s, Instruction* ins)
    {
        std::string_view t = TrimLeft(*s);
        if (t.empty() || t[0] != '{') return true;
        size_t close = t.find('}');
        if (close == std::string_view::npos) return Fail(ins->line, "'{' without its closing '}'");
        std::string_view list = t.substr(1, close - 1);
        *s = t.substr(close + 1);
        while (!list.empty()) {
            // Separators in a row give empty items, which are skipped: "self, indexed" splits into
            // "self", "" and "indexed".
            size_t end = list.find_first_of(", \t");
            std::string_view item = list.substr(0, end);
            // The last item needs its own case: npos + 1 wraps to 0, so substr would return the
            // same list again and the loop would not end.
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
            if (!item.empty() && !ParseItem(item, ins)) return false;
        }
        return true;
    }

    bool ParseNumberItem(std::string_view item, size_t eq, int64_t lo, int64_t hi, std::optional<int64_t>* out, int line)
    {
        int64_t v;
        if (eq == std::string_view::npos || !ParseInt(item.substr(eq + 1), lo, hi, &v))
            return Fail(line, "'%.*s' needs a number from %lld to %lld", int(item.size()), item.data(),
                        static_cast<long long>(lo), static_cast<long long>(hi));
        *out = v;
        return true;
    }

    bool ParseItem(std::string_view item, Instruction* ins)
    {
        Items& it = ins->items;
        const size_t eq = item.find('=');
        // Without '=', eq is npos and the key is the whole item.
        const std::string_view key = item.substr(0, eq);
        if (key == "scope") {
            it.variableItems = true;
            return ParseNumberItem(item, eq, INT16_MIN, INT16_MAX, &it.scope, ins->line);
        }
        if (key == "argc") return ParseNumberItem(item, eq, 0, UINT16_MAX, &it.argc, ins->line);
        // The range covers signed and unsigned 16-bit spellings; -1 and 65535 both encode as
        // 0xFFFF.
        if (key == "imm") return ParseNumberItem(item, eq, INT16_MIN, UINT16_MAX, &it.imm, ins->line);
        // The three keys that take a number are handled above, so any other item with '=' is
        // refused, even "self=1".
        if (eq != std::string_view::npos) return Fail(ins->line, "unknown item '%.*s'", int(item.size()), item.data());
        for (const ScopeName& sc : kScopes) {
            if (key == sc.name) {
                // A later scope replaces an earlier one: {self, scope=5} keeps 5.
                it.scope = sc.scope;
                it.variableItems = true;
                return true;
            }
        }
        for (int i = 0; i < 6; ++i) {
            if (key == kComparisons[i]) {
                it.comparison = kCmpLess + i;
                return true;
            }
        }
        bool* flag = key == "stack" ? &it.stack
                   : key == "indexed" ? &it.indexed
                   : key == "instance" ? &it.instance
                   : key == "modifier" ? &it.modifier
                   : key == "struct" ? &it.structForm
                   : key == "exit" ? &it.exitForm
                   : nullptr;
        if (!flag) return Fail(ins->line, "unknown item '%.*s'", int(item.size()), item.data());
        *flag = true;
        // "struct" and "exit" are left out because they belong to the environment instructions,
        // where CheckItems tests each by itself.
        if (key == "stack" || key == "indexed" || key == "instance" || key == "modifier") it.variableItems = true;
        return true;
    }

    // Splits "push.l.v" into a known mnemonic and type suffixes that fit its form.
    bool ResolveMnemonic(Instruction* ins)
    {
        std::vector<std::string_view> parts;
        std::string_view m = ins->mnemonic;
        // "push.l.v" splits into "push", "l" and "v"; the part after the last dot is added below.
        for (size_t dot; (dot = m.find('.')) != std::string_view::npos; m = m.substr(dot + 1)) parts.push_back(m.substr(0, dot));
        parts.push_back(m);

        const OpName* known = nullptr;
        // Tries names of one part, then two and so on, since an instruction name may itself
        // contain dots. What remains must be exactly the type suffixes its form takes.
        for (size_t k = 1; k <= parts.size(); ++k) {
            std::string name(parts[0]);
            for (size_t i = 1; i < k; ++i) name += "." + std::string(parts[i]);
            for (const OpName& op : OpNames()) {
                if (op.name != name) continue;
                known = &op;
                // A name with the wrong number of suffixes does not end the search, as another
                // entry or a longer name may fit. It is remembered so that the error can state the
                // right count.
                if (SuffixCount(FormOf(op.opcode)) != int(parts.size() - k)) continue;
                return SetTypes(op, parts, k, ins);
            }
        }
        if (known) {
            int count = SuffixCount(FormOf(known->opcode));
            return Fail(ins->line, "'%s' takes %d type suffix%s", known->name.c_str(), count, count == 1 ? "" : "es");
        }
        return Fail(ins->line, "unknown instruction '%s'", ins->mnemonic.c_str());
    }

    bool SetTypes(const OpName& op, const std::vector<std::string_view>& parts, size_t k, Instruction* ins)
    {
        // Two slots are enough, because the caller has matched the number of remaining parts to
        // the form. A suffix that is not written leaves type 0.
        int types[2] = {0, 0};
        for (size_t i = k; i < parts.size(); ++i) {
            types[i - k] = TypeOfSuffix(parts[i]);
            if (types[i - k] < 0)
                return Fail(ins->line, "unknown type suffix '.%.*s'", int(parts[i].size()), parts[i].data());
        }
        ins->opcode = op.opcode;
        ins->sub = op.sub;
        ins->t1 = static_cast<uint8_t>(types[0]);
        ins->t2 = static_cast<uint8_t>(types[1]);
        // The two call forms differ by their operand: a function id, or a callable on the stack.
        if (op.opcode == kOpCallV || op.opcode == kOpCall)
            ins->opcode = ins->operandKind == OperandKind::None ? kOpCallV : kOpCall;
        // Extended mnemonics carry no suffixes, so their types are fixed here, before the size is
        // worked out from t1.
        if (op.opcode == kOpExtended) {
            ins->t1 = op.sub == kExtPushRef ? kTypeInt32 : kTypeImmediate;
            ins->t2 = kTypeImmediate;
        }
        // Reads ins->opcode, not op.opcode: the call form may just have changed, and with it
        // whether operand bytes follow.
        if (ins->opcode & kOpHasOperand) ins->size += kOperandSize[ins->t1];
        return true;
    }

    // ---- encoding ----

    bool EncodeOne(const Instruction& ins, AsmOutput* out)
    {
        // The encoders fill in the rest of this word and set the operand if bytes are to follow
        // it.
        uint32_t word = Instr_Make(ins.opcode, ins.t1, ins.t2);
        std::optional<uint64_t> operand;
        switch (FormOf(ins.opcode)) {
        case Form::Branch:
            if (!EncodeBranch(ins, &word)) return false;
            break;
        case Form::Extended:
            if (!EncodeExtended(ins, &word, &operand, out)) return false;
            break;
        default:
            if (!EncodeTyped(ins, &word, &operand, out)) return false;
            break;
        }
        Put(&out->code, word, 4);
        // The length comes from the size fixed while parsing, which keeps the bytes in step with
        // the offsets that labels were given.
        if (operand) Put(&out->code, *operand, ins.size - 4);
        return true;
    }

    // Refuses items that would have no meaning for the instruction instead of dropping them
    // silently. `variable` says whether its operand is a variable reference; just the first misfit
    // is reported.
    bool CheckItems(const Instruction& ins, bool variable)
    {
        const Items& it = ins.items;
        const bool call = ins.opcode == kOpCall || ins.opcode == kOpCallV;
        const bool branch = FormOf(ins.opcode) == Form::Branch;
        const char* wrong = it.variableItems && !variable ? "variable reference items"
                          : it.argc && !call ? "argc"
                          : it.comparison && ins.opcode != kOpSet ? "a comparison"
                          : it.structForm && ins.opcode != kOpPushEnv ? "struct"
                          : it.exitForm && ins.opcode != kOpPopEnv ? "exit"
                          : it.imm && (branch || FormOf(ins.opcode) == Form::Extended) ? "imm"
                          : nullptr;
        if (wrong) return Fail(ins.line, "%s do not apply to '%s'", wrong, ins.mnemonic.c_str());
        // There is no default count, so a call without arguments must still say {argc=0}.
        if (call && !it.argc) return Fail(ins.line, "'%s' needs its argument count: {argc=N}", ins.mnemonic.c_str());
        if (ins.opcode == kOpSet && !it.comparison)
            return Fail(ins.line, "'%s' needs a comparison: {lt}, {le}, {eq}, {ne}, {ge} or {gt}", ins.mnemonic.c_str());
        return true;
    }

    bool NoOperand(const Instruction& ins)
    {
        if (ins.operandKind == OperandKind::None) return true;
        return Fail(ins.line, "'%s' takes no operand", ins.mnemonic.c_str());
    }

    bool EncodeBranch(const Instruction& ins, uint32_t* word)
    {
        if (!CheckItems(ins, false)) return false;
        int64_t target;
        if (ins.operandKind == OperandKind::None) {
            // Only the exit form may go without a target.
            if (!ins.items.exitForm) return Fail(ins.line, "'%s' needs a branch target", ins.mnemonic.c_str());
            *word |= kPopEnvExitBits;  // the early-exit form has a fixed target field
            return true;
        }
        if (ins.operandKind != OperandKind::Word) return Fail(ins.line, "bad branch target");
        if (IsIdentifier(ins.operand)) {
            auto found = m_labels.find(ins.operand);
            if (found == m_labels.end()) return Fail(ins.line, "undefined label '%s'", ins.operand.c_str());
            target = found->second;
        } else if (ParseInt(ins.operand, 0, UINT32_MAX, &target)) {
            // 0xFFFFFFFC turns into -4, an address before the start of the code.
            target = static_cast<int32_t>(static_cast<uint32_t>(target));  // addresses list as 32-bit values
        } else {
            return Fail(ins.line, "bad branch target '%s'", ins.operand.c_str());
        }
        // Measured from the start of the branch itself: at offset 8, a target of 20 gives 12
        // bytes, stored as 3 words.
        const int64_t distance = target - ins.offset;
        // The remainder of a negative distance is negative in C++, so testing for non-zero covers
        // both directions.
        if (distance % 4) return Fail(ins.line, "branch target 0x%08x is not on a word boundary", uint32_t(target));
        const int64_t words = distance / 4;
        // The field is a signed 23-bit number of words. A backward branch of one word, -1, is
        // stored as 0x7FFFFF.
        if (words < -0x400000 || words > 0x3FFFFF) return Fail(ins.line, "branch target 0x%08x out of range", uint32_t(target));
        *word |= static_cast<uint32_t>(words) & 0x7FFFFFu;
        // Just the low seven of those eight bits are tested, as the flag is added below. A
        // distance of -0x100000 words gives 0x700000 and fits.
        if (ins.items.exitForm && (*word & 0x7F0000u) != 0x700000u)
            return Fail(ins.line, "the exit form of popenv has bits 16-23 0xF0; this target does not fit it");
        if (ins.items.structForm || ins.items.exitForm) *word |= kPushEnvStructBit;
        return true;
    }

    bool EncodeExtended(const Instruction& ins, uint32_t* word, std::optional<uint64_t>* operand, AsmOutput* out)
    {
        if (!CheckItems(ins, false)) return false;
        int64_t sub = ins.sub;
        if (ins.sub == kExtPushRef) {
            *word |= uint16_t(sub);
            if (ins.operandKind != OperandKind::Word) return Fail(ins.line, "'pushref' needs a reference number or a function name");
            if (IsFunctionName(ins.operand)) {
                int32_t id = Resolve(m_resolver.function, ins.operand);
                // Recorded whether or not the name was resolved; an unresolved one leaves 0 as the
                // operand.
                out->functions.push_back({ins.operand, ins.offset});
                // The loader marks a function reference as a script reference.
                *operand = id >= 0 ? static_cast<uint32_t>(id) | 0x05000000u : 0;
                return true;
            }
            int64_t v;
            // Signed and unsigned spellings are both accepted: -1 and 0xFFFFFFFF give the same
            // bits.
            if (!ParseInt(ins.operand, INT32_MIN, UINT32_MAX, &v)) return Fail(ins.line, "bad reference '%s'", ins.operand.c_str());
            *operand = static_cast<uint32_t>(v);
            return true;
        }
        // Apart from pushref, an operand is optional. For a break it selects the sub-operation;
        // for the others it may only repeat the number that the name already implies.
        if (ins.operandKind != OperandKind::None) {
            int64_t v;
            if (ins.operandKind != OperandKind::Word || !ParseInt(ins.operand, INT16_MIN, INT16_MAX, &v))
                return Fail(ins.line, "bad operand '%s' of '%s'", ins.operand.c_str(), ins.mnemonic.c_str());
            if (ins.sub != kExtBreak && v != ins.sub)
                return Fail(ins.line, "'%s' is sub-operation %d, not %lld", ins.mnemonic.c_str(), ins.sub, static_cast<long long>(v));
            // Numbers with a name of their own must be written by that name, not as a break.
            if (ins.sub == kExtBreak && v >= kExtLowest && v <= -1)
                return Fail(ins.line, "sub-operation %lld is '%s', not a break", static_cast<long long>(v),
                            Opcode_GetName(kOpExtended, static_cast<uint16_t>(v)));
            sub = v;
        }
        *word |= static_cast<uint16_t>(sub);
        return true;
    }

    bool EncodeTyped(const Instruction& ins, uint32_t* word, std::optional<uint64_t>* operand, AsmOutput* out)
    {
        const bool hasOperand = ins.opcode & kOpHasOperand;
        // A name in dollars counts as a variable reference only with these types; with others it
        // reaches EncodeValue, which refuses it.
        const bool variable = hasOperand && ins.operandKind == OperandKind::Variable &&
                              (ins.t1 == kTypeVariable || (ins.opcode == kOpPop && ins.t1 == kTypeInt32));
        if (hasOperand && ins.t1 == kTypeVariable && !variable)
            return Fail(ins.line, "'%s' needs a variable operand: $name$", ins.mnemonic.c_str());
        if (!CheckItems(ins, variable)) return false;
        const Items& it = ins.items;
        uint16_t low = 0;
        if (it.argc) low = static_cast<uint16_t>(*it.argc);
        if (ins.opcode == kOpSet) low = static_cast<uint16_t>(it.comparison << 8);
        // Placed after argc and the comparison so that an explicit imm wins: {argc=2, imm=5}
        // stores 5. A scope or an immediate value encoded below still replaces it.
        if (it.imm) low = static_cast<uint16_t>(*it.imm);

        // The value sits in the word itself, so this opcode is handled before the question of
        // operand bytes: -1 is stored as 0xFFFF.
        if (ins.opcode == kOpPushI) {
            int64_t v;
            if (ins.operandKind != OperandKind::Word || !ParseInt(ins.operand, INT16_MIN, INT16_MAX, &v))
                return Fail(ins.line, "'%s' needs a number from -32768 to 32767", ins.mnemonic.c_str());
            low = static_cast<uint16_t>(v);
        } else if (!hasOperand) {
            if (!NoOperand(ins)) return false;
        } else if (variable) {
            uint32_t ref = 0;
            if (!EncodeVariable(ins, &low, &ref, out)) return false;
            *operand = ref;
        } else if (!EncodeValue(ins, &low, operand, out)) {
            return false;
        }
        *word |= low;
        return true;
    }

    // Whether an access in `scope` may reach a local of the code: the local
    // scopes, a target's (which may say local), or one the stack gives.
    static bool MayNameLocal(std::optional<int64_t> scope, bool stack)
    {
        if (stack || !scope) return true;
        switch (*scope) {
        case kScopeLocal:
        case kScopeLocalOrSelf:
        case kScopeStackTarget:
        case kScopeKeyedTarget: return true;
        default: return false;
        }
    }

    bool EncodeVariable(const Instruction& ins, uint16_t* low, uint32_t* ref, AsmOutput* out)
    {
        const Items& it = ins.items;
        std::optional<int64_t> scope = it.scope;
        // The specialised push instructions imply their scope, so it may be left out; a written
        // one takes precedence.
        if (!scope) {
            switch (ins.opcode) {
            case kOpPushLocal: scope = kScopeLocal; break;
            case kOpPushGlobal: scope = kScopeGlobal; break;
            case kOpPushBuiltin: scope = kScopeBuiltin; break;
            default: break;
            }
        }
        if (!scope && !it.stack)
            return Fail(ins.line, "'%s' needs a scope for $%s$: {self}, {other}, {global}, {local}, ..., {scope=N} or {stack}",
                        ins.mnemonic.c_str(), ins.operand.c_str());
        // With {stack} alone the low half keeps its earlier value, such as an imm. Two of the
        // flags below mark an absence: they are set when the access is not indexed and when the
        // scope is not on the stack.
        if (scope) *low = static_cast<uint16_t>(*scope);
        *ref = (it.indexed ? 0 : kVarNoIndex) | (it.stack ? 0 : kVarScopeImmediate) |
               (it.instance ? kVarScopeInstance : 0) | (it.modifier ? kVarModifier : 0);
        int32_t id = Resolve(m_resolver.variable, ins.operand);
        // An unresolved name leaves the id bits at 0, but the reference is still listed with its
        // offset.
        if (id >= 0) *ref |= static_cast<uint32_t>(id) & kVarIdMask;
        out->variables.push_back({ins.operand, ins.offset, MayNameLocal(scope, it.stack)});
        return true;
    }

    bool EncodeValue(const Instruction& ins, uint16_t* low, std::optional<uint64_t>* operand, AsmOutput* out)
    {
        const char* name = ins.mnemonic.c_str();
        const std::string& text = ins.operand;
        const OperandKind kind = ins.operandKind;
        const uint8_t t1 = ins.t1;
        // Types without operand bytes accept no operand, except the immediate type, whose value
        // goes into the low half of the word.
        if (kOperandSize[t1] == 0 && t1 != kTypeImmediate) return NoOperand(ins);
        if (kind == OperandKind::None) return Fail(ins.line, "'%s' needs an operand", name);
        // Checked both ways: a string type needs quotes, and any other type refuses them.
        if ((t1 == kTypeString || t1 == kTypeString2) != (kind == OperandKind::Quoted))
            return Fail(ins.line, "'%s' takes %s operand", name, kind == OperandKind::Quoted ? "no string" : "a string");
        if (kind == OperandKind::Variable) return Fail(ins.line, "'%s' takes no variable operand", name);

        int64_t i = 0;
        double d = 0;
        switch (t1) {
        case kTypeReal:
            if (!ParseReal(text, &d)) return Fail(ins.line, "bad number '%s'", text.c_str());
            uint64_t bits;
            // Copies the bit pattern; a cast would convert the number to an integer instead.
            memcpy(&bits, &d, 8);
            *operand = bits;
            return true;
        case kTypeFloat: {
            if (!ParseReal(text, &d)) return Fail(ins.line, "bad number '%s'", text.c_str());
            float f = static_cast<float>(d);
            uint32_t fbits;
            memcpy(&fbits, &f, 4);
            *operand = fbits;
            return true;
        }
        case kTypeInt32:
            if (ins.opcode == kOpCall && IsFunctionName(text)) {
                int32_t id = Resolve(m_resolver.function, text);
                out->functions.push_back({text, ins.offset});
                *operand = static_cast<uint32_t>(id >= 0 ? id : 0);
                return true;
            }
            // Labels cannot start with a digit or a sign, so a label does not hide a number. Those
            // defined later in the text are found too, as parsing is complete.
            if (ins.opcode != kOpCall && m_labels.count(text)) {
                // A label's byte offset (catch and finally targets).
                *operand = static_cast<uint32_t>(m_labels.at(text));
                return true;
            }
            if (!ParseInt(text, INT32_MIN, UINT32_MAX, &i)) return Fail(ins.line, "bad 32-bit integer '%s'", text.c_str());
            *operand = static_cast<uint32_t>(i);
            return true;
        case kTypeInt64:
            if (!ParseInt(text, INT64_MIN, INT64_MAX, &i)) return Fail(ins.line, "bad 64-bit integer '%s'", text.c_str());
            *operand = static_cast<uint64_t>(i);
            return true;
        case kTypeBool:
            if (text != "true" && text != "false") return Fail(ins.line, "'%s' needs true or false", name);
            *operand = text == "true" ? 1 : 0;
            return true;
        // The two string types have separate tables, so the same text can have a different index
        // in each.
        case kTypeString:
        case kTypeString2:
            *operand = static_cast<uint32_t>(m_owner.Intern(t1 == kTypeString ? 0 : 1, text));
            return true;
        case kTypeImmediate:
            if (!ParseInt(text, INT16_MIN, INT16_MAX, &i)) return Fail(ins.line, "'%s' needs a number from -32768 to 32767", name);
            *low = static_cast<uint16_t>(i);
            return true;
        default:
            return NoOperand(ins);
        }
    }

    static int32_t Resolve(const std::function<int32_t(const std::string&)>& lookup, const std::string& name)
    {
        // An empty std::function would throw when called, so a resolver that was not supplied
        // counts as "not found".
        return lookup ? lookup(name) : -1;
    }

    Assembler& m_owner;
    const AsmResolver& m_resolver;
    std::string* m_error;
    std::vector<Instruction> m_code;
    // Byte offsets by name, filled while parsing and read while encoding.
    std::map<std::string, int32_t> m_labels;
};

}  // namespace

Assembler::Assembler(AsmResolver resolver) : m_resolver(std::move(resolver)) {}

bool Assembler::Assemble(std::string_view text, AsmOutput* out)
{
    m_error.clear();
    Run run(*this, m_resolver, &m_error);
    // Encoding starts only if the whole text has parsed.
    if (run.Parse(text) && run.Encode(out)) return true;
    *out = AsmOutput{};
    // The caller gets an empty output, not a partial one. Strings interned before the failure stay
    // in their tables.
    return false;
}

int32_t Assembler::Intern(int table, const std::string& text)
{
    // The size before insertion is the index the new string will get. Interning "a", "b" and "a"
    // again returns 0, 1 and 0.
    auto [it, added] = m_index[table].emplace(text, static_cast<int32_t>(m_strings[table].size()));
    if (added) m_strings[table].push_back(text);
    return it->second;
}

const char* Assembler::Lookup(int table, int32_t index) const
{
    const auto& strings = m_strings[table];
    // The sign is tested before the cast, since a negative index would become a huge size_t.
    // Indices outside the table give null.
    return index >= 0 && size_t(index) < strings.size() ? strings[size_t(index)].c_str() : nullptr;
}
