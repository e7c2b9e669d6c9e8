/*
 * Implements the script string functions on zero-terminated UTF-8 text. Handlers take their
 * arguments as a Text or a raw pointer, walk them by character with Text_Next and Text_Skip, and
 * pass the answer to Result_Text, which copies it into a new script string. Script positions
 * mostly count characters from 1, while pointers and memcmp work in bytes, so the searches move a
 * position and a pointer together. InitStringFunctions registers the handlers, then the split and
 * join functions.
 */
#include "stdlib/StringBuiltins.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/UTF8.h"
#include "stdlib/ArrayBuiltins.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <cwctype>

namespace {

// The text of a string argument and its byte length.
struct Text {
    // p must stay declared before n: members are initialised in declaration order, and n is
    // measured from p.
    const char* p;
    size_t n;
    Text(RValue* args, int32_t index) : p(QZGS(args, index)), n(strlen(p)) {}
};

// The length test comes first, so memcmp does not read beyond end. An empty sub matches at any p.
bool MatchesAt(const char* p, const char* end, const Text& sub)
{
    return static_cast<size_t>(end - p) >= sub.n && memcmp(p, sub.p, sub.n) == 0;
}

// The previous character start (the previous byte that is not a
// continuation byte), not before begin.
const char* Previous(const char* begin, const char* p)
{
    while (p > begin) {
        --p;
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) break;
    }
    return p;
}

// Encodes a code point's low 21 bits in 1 to 4 bytes.
void AppendCodePoint(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | ((c >> 6) & 0x1F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // For U+20AC the three bytes are 0xE0 | 0x02, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82
        // AC.
        out.push_back(static_cast<char>(0xE0 | ((c >> 12) & 0x0F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// --- Characters and measures ------------------------------------------------------

void F_Chr(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    std::string out;
    const uint32_t c = static_cast<uint32_t>(QZGI32(args, 0));
    // Code 0 gives an empty string, since a zero byte would end the text anyway.
    if (c != 0) AppendCodePoint(out, c);
    Result_Text(result, out);
}

void F_AnsiChar(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Emits the raw byte without UTF-8 encoding: 233 gives the single byte E9, where chr gives C3
    // A9.
    const char byte = static_cast<char>(QZGI32(args, 0) & 0xFF);
    Result_Text(result, &byte, byte ? 1 : 0);
}

void F_Ord(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, UTF8_DecodeChar(QZGS(args, 0)));
}

void F_StringLength(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, UTF8_Length(QZGS(args, 0)));
}

void F_StringByteLength(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, static_cast<double>(strlen(QZGS(args, 0))));
}

// --- Searching -----------------------------------------------------------------------

// The position of the first match of sub at or after p (whose position is
// pos), or 0.
int64_t SearchForward(const char* p, const char* end, int64_t pos, const Text& sub)
{
    // The guard counts bytes while pos counts characters: "l" in "héllo" is found at 3, although é
    // takes two bytes. An empty sub matches at once and returns the starting position.
    for (; static_cast<size_t>(end - p) >= sub.n; p = Text_Next(p), ++pos) {
        if (memcmp(p, sub.p, sub.n) == 0) return pos;
        if (!*p) break;
    }
    return 0;
}

// From p (at position pos) backward to begin, the position of the first
// match, or 0.
int64_t SearchBackward(const char* begin, const char* p, const char* end, int64_t pos, const Text& sub)
{
    // Tests before stepping, so begin itself is tried too. Each step back lowers pos by one
    // character, and near the end MatchesAt refuses until enough bytes remain.
    for (;; --pos) {
        if (MatchesAt(p, end, sub)) return pos;
        if (p == begin) return 0;
        p = Previous(begin, p);
    }
}

void F_StringPos(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text sub(args, 0), s(args, 1);
    Result_Real(result, static_cast<double>(SearchForward(s.p, s.p + s.n, 1, sub)));
}

// Skips to position start (clamped into 1 to count + 1): the character
// there and its position.
const char* SkipToPosition(const char* s, int32_t start, int64_t* pos)
{
    // The subtraction is done in 64 bits, so INT32_MIN does not overflow. In "abc", start 0 gives
    // position 1, and start 10 stops at the terminator with 3 taken, position 4.
    int64_t taken = 0;
    const char* p = Text_Skip(s, std::max(int64_t{start} - 1, int64_t{0}), &taken);
    *pos = taken + 1;
    return p;
}

void F_StringPosExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text sub(args, 0), s(args, 1);
    const int32_t start = QZGI32(args, 2);
    Result_Real(result, 0);
    // Only a negative start is refused; 0 searches from the first character.
    if (start < 0 || sub.n > s.n) return;
    int64_t pos;
    const char* p = SkipToPosition(s.p, start, &pos);
    result.real = static_cast<double>(SearchForward(p, s.p + s.n, pos, sub));
}

void F_StringLastPos(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text sub(args, 0), s(args, 1);
    Result_Real(result, 0);
    // An empty s leaves here even for an empty sub, as it has no last character to begin from.
    if (sub.n > s.n || s.n == 0) return;
    const char* end = s.p + s.n;
    // Begins at the last character, whose position equals the character count. For "ab" in
    // "abcab", position 5 fails and 4 matches.
    result.real = static_cast<double>(SearchBackward(s.p, Previous(s.p, end), end, UTF8_Length(s.p), sub));
}

void F_StringLastPosExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text sub(args, 0), s(args, 1);
    const int32_t start = QZGI32(args, 2);
    Result_Real(result, 0);
    if (start < 0 || sub.n > s.n) return;
    int64_t pos;
    const char* p = SkipToPosition(s.p, start, &pos);
    // start limits where a match may begin, not where it ends: "ab" in "abcab" gives 4 from start
    // 4, but 1 from start 3.
    result.real = static_cast<double>(SearchBackward(s.p, p, s.p + s.n, pos, sub));
}

// --- Cutting and editing ----------------------------------------------------------------

void F_StringCopy(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* s = QZGS(args, 0);
    const int32_t index = QZGI32(args, 1), count = QZGI32(args, 2);
    // An index below 1 means the first character and does not shorten count. string_copy("héllo",
    // 2, 3) gives "éll"; a count that is too large stops at the terminator.
    const char* from = Text_Skip(s, std::max(int64_t{index} - 1, int64_t{0}));
    const char* to = Text_Skip(from, std::max(count, 0));
    Result_Text(result, from, static_cast<size_t>(to - from));
}

void F_StringCharAt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* s = QZGS(args, 0);
    const char* p = Text_Skip(s, std::max(int64_t{QZGI32(args, 1)} - 1, int64_t{0}));
    Result_Text(result, p, static_cast<size_t>(Text_Next(p) - p));
}

void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* s = QZGS(args, 0);
    const int32_t index = QZGI32(args, 1);
    int64_t pos;
    const char* p = SkipToPosition(s, index, &pos);
    // At the terminator two cases differ: for "abc", index 4 is just past the end and gives 0,
    // while index 5 stops at position 4 and gives -1.
    if (*p) Result_Real(result, UTF8_DecodeChar(p));
    else Result_Real(result, std::max(index, 1) == pos ? 0 : -1);
}

void F_StringByteAt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text s(args, 0);
    const int64_t index = QZGI32(args, 1);
    Result_Real(result, 0);
    if (s.n == 0) return;
    // Counts bytes, not characters, and clamps to the first or last one. The empty string has
    // already returned, because std::clamp needs a low bound no greater than the high one.
    const int64_t at = std::clamp<int64_t>(index - 1, 0, static_cast<int64_t>(s.n) - 1);
    result.real = static_cast<unsigned char>(s.p[at]);
}

void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text s(args, 0);
    const int64_t index = QZGI32(args, 1);
    const int32_t byte = QZGI32(args, 2);
    // Unlike string_byte_at, an index out of range is not clamped but raises an error.
    if (index < 1 || index > static_cast<int64_t>(s.n)) {
        Error_Raise("string_set_byte_at : index beyond end of string");
        return;
    }
    std::string copy(s.p, s.n);
    copy[static_cast<size_t>(index - 1)] = static_cast<char>(byte & 0xFF);
    // The length is measured again because writing byte 0 shortens the text: setting byte 2 of
    // "abc" to 0 leaves "a".
    Result_Text(result, copy.c_str(), strlen(copy.c_str()));
}

void F_StringDelete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text s(args, 0);
    const int32_t index = QZGI32(args, 1), count = QZGI32(args, 2);
    // A positive index becomes zero-based; zero and negative ones reach ArrayWindow_Make
    // unchanged. The window is in characters: Low() 1 and count 3 on "hello" cut out "ell" and
    // leave "ho".
    const ArrayWindow w = ArrayWindow_Make(UTF8_Length(s.p), index > 0 ? index - 1.0 : index, count);
    const char* from = Text_Skip(s.p, w.Low());
    const char* to = Text_Skip(from, w.count);
    std::string out(s.p, from);
    out.append(to, s.p + s.n);
    Result_Text(result, out);
}

void F_StringInsert(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text sub(args, 0), s(args, 1);
    // An index below 1 inserts at the front and one past the end appends. "XY" at 2 in "abc" gives
    // "aXYbc".
    const char* at = Text_Skip(s.p, std::max(int64_t{QZGI32(args, 2)} - 1, int64_t{0}));
    std::string out;
    out.reserve(s.n + sub.n);
    out.append(s.p, at).append(sub.p, sub.n).append(at, s.p + s.n);
    Result_Text(result, out);
}

// --- Case and character classes ---------------------------------------------------------

template <bool Upper>
void F_StringCase(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text s(args, 0);
    std::string out;
    out.reserve(s.n);
    for (const char* p = s.p; *p;) {
        const char* next = Text_Next(p);
        const int c = UTF8_DecodeChar(p);
        // wint_t has only 16 bits on Windows, so larger code points are left unmapped rather than
        // cut down to another character. The class tests and mappings follow the C locale.
        const bool maps = c <= 0xFFFF && (Upper ? iswlower(static_cast<wint_t>(c)) : iswupper(static_cast<wint_t>(c)));
        const wint_t mapped = maps ? (Upper ? towupper(static_cast<wint_t>(c)) : towlower(static_cast<wint_t>(c))) : 0;
        // Unchanged characters keep their bytes, malformed ones included.
        if (maps && static_cast<int>(mapped) != c) AppendCodePoint(out, static_cast<uint32_t>(mapped));
        else out.append(p, next);
        p = next;
    }
    Result_Text(result, out);
}

// Judges a character by its first byte alone, then keeps or drops it whole. For a multi-byte
// character the verdict on that lead byte depends on the C locale.
template <int (*Passes)(int)>
void F_StringClass(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text s(args, 0);
    std::string out;
    out.reserve(s.n);
    for (const char* p = s.p; *p;) {
        const char* next = Text_Next(p);
        // The cast matters: the class functions are undefined for negative values, which a plain
        // char of 0x80 and above can be.
        if (Passes(static_cast<unsigned char>(*p))) out.append(p, next);
        p = next;
    }
    Result_Text(result, out);
}

// These wrappers give the template parameter one definite address to name, as the standard headers
// may overload the originals.
int IsAlpha(int c) { return isalpha(c); }
int IsDigitChar(int c) { return isdigit(c); }
int IsAlnum(int c) { return isalnum(c); }

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text s(args, 0);
    const int32_t n = QZGI32(args, 1);
    // Computed in 64 bits so that the size can be checked before anything is allocated: 100000
    // bytes times 30000 is 3000000000, above INT32_MAX. A count of 0 or less gives an empty
    // string.
    const int64_t total = n > 0 ? static_cast<int64_t>(s.n) * n : 0;
    if (total >= INT32_MAX) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(total) + 1);
        return;
    }
    std::string out;
    out.reserve(static_cast<size_t>(total));
    for (int32_t i = 0; i < n; ++i) out.append(s.p, s.n);
    Result_Text(result, out);
}

// --- Replacing and counting ----------------------------------------------------------------

// The next character start at or after p whose byte is c (or the end).
const char* NextStartingWith(const char* p, char c)
{
    while (*p && *p != c) p = Text_Next(p);
    return p;
}

// q marks the start of the text not yet copied and p scans ahead; a match appends the gap between
// them and then the replacement. Replacements go only to out, so they are not searched again.
// Matches do not overlap: replacing all "aa" in "aaa" with "b" matches at 0, resumes at byte 2 and
// gives "ba".
template <bool All>
void F_StringReplace(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text s(args, 0), sub(args, 1), with(args, 2);
    // An empty sub has no first byte to look for, so the text comes back unchanged.
    if (sub.n == 0) return Result_Text(result, s.p, s.n);
    const char* end = s.p + s.n;
    std::string out;
    out.reserve(std::max<size_t>(s.n, 256));
    const char* q = s.p;
    for (const char* p = NextStartingWith(s.p, sub.p[0]); static_cast<size_t>(end - p) >= sub.n;) {
        if (memcmp(p, sub.p, sub.n) == 0) {
            out.append(q, p).append(with.p, with.n);
            p = q = p + sub.n;
            if (!All) break;
        } else {
            p = Text_Next(p);
        }
        p = NextStartingWith(p, sub.p[0]);
    }
    // Copies the rest after the last match, or the whole text if there was none.
    out.append(q, end);
    Result_Text(result, out);
}

// Moves on by one character after a match, so overlapping matches count: "aa" is counted twice in
// "aaa", though string_replace_all replaces it once. An empty sub counts the characters of s.
void F_StringCount(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text sub(args, 0), s(args, 1);
    const char* end = s.p + s.n;
    int64_t n = 0;
    if (sub.n == 0) {
        n = UTF8_Length(s.p);
    } else {
        for (const char* p = NextStartingWith(s.p, sub.p[0]); *p; p = NextStartingWith(Text_Next(p), sub.p[0]))
            n += MatchesAt(p, end, sub);
    }
    Result_Real(result, static_cast<double>(n));
}

void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text s(args, 0);
    std::string out;
    out.reserve(s.n);
    bool escaped = false;
    for (const char* p = s.p; *p;) {
        const char* next = Text_Next(p);
        if (*p == '#' && escaped) {
            // The previous round appended the backslash, so out is not empty and its last byte is
            // the one to overwrite. In "a#b\#c" the first # becomes CR LF and the second stays a
            // plain #, without its backslash.
            out.back() = '#';
        } else if (*p == '#') {
            out.append("\r\n");
        } else {
            out.append(p, next);
        }
        // Has to be read before p moves on, as it describes the character just handled.
        escaped = *p == '\\';
        p = next;
    }
    Result_Text(result, out);
}

template <bool AtStart>
void F_StringStartsEnds(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Text s(args, 0), part(args, 1);
    // The length test guards both the subtraction and memcmp. An empty part matches any text.
    Result_Bool(result, part.n <= s.n && memcmp(AtStart ? s.p : s.p + s.n - part.n, part.p, part.n) == 0);
}

}  // namespace

// The shared character walk: it stops after n characters or at the terminator, whichever comes
// first, and taken reports how many were really passed. An n of 0 or less returns p itself.
const char* Text_Skip(const char* p, int64_t n, int64_t* taken)
{
    int64_t k = 0;
    for (; k < n && *p; ++k) p = Text_Next(p);
    if (taken) *taken = k;
    return p;
}

// Copies the text before the cell is written, so callers may pass a local buffer or a temporary
// string. After a size or allocation failure that returns, the result cell is left as it was.
void Result_Text(RValue& result, const char* text, size_t n)
{
    // The length is handed on as an int32_t, so larger sizes must stop before the cast.
    if (n >= INT32_MAX) {
        MemoryManager::RaiseAllocFailure(n + 1);
        return;
    }
    auto* record = static_cast<ScriptString*>(
        MemoryManager::AllocOrRaise(sizeof(ScriptString), __FILE__, __LINE__, true));
    if (!record) return;
    ScriptString_InitWithLength(record, static_cast<int32_t>(n));
    if (record->text && n) memcpy(record->text, text, n);
    result.str = record;
    result.flags = 0;
    result.kind = RV_STRING;
}

void InitStringFunctions()
{
    struct Entry {
        const char* name;
        TRoutine handler;
        int32_t argc;
    };
    // The handlers index args without looking at argc, so each count must cover the highest index
    // read: string_pos_ext reads index 2 and needs 3.
    static const Entry kEntries[] = {
        {"chr", F_Chr, 1},
        {"ansi_char", F_AnsiChar, 1},
        {"ord", F_Ord, 1},
        {"string_length", F_StringLength, 1},
        {"string_byte_length", F_StringByteLength, 1},
        {"string_pos", F_StringPos, 2},
        {"string_pos_ext", F_StringPosExt, 3},
        {"string_last_pos", F_StringLastPos, 2},
        {"string_last_pos_ext", F_StringLastPosExt, 3},
        {"string_copy", F_StringCopy, 3},
        {"string_char_at", F_StringCharAt, 2},
        {"string_ord_at", F_StringOrdAt, 2},
        {"string_byte_at", F_StringByteAt, 2},
        {"string_set_byte_at", F_StringSetByteAt, 3},
        {"string_delete", F_StringDelete, 3},
        {"string_insert", F_StringInsert, 3},
        {"string_lower", F_StringCase<false>, 1},
        {"string_upper", F_StringCase<true>, 1},
        {"string_repeat", F_StringRepeat, 2},
        {"string_letters", F_StringClass<IsAlpha>, 1},
        {"string_digits", F_StringClass<IsDigitChar>, 1},
        {"string_lettersdigits", F_StringClass<IsAlnum>, 1},
        {"string_replace", F_StringReplace<false>, 3},
        {"string_replace_all", F_StringReplace<true>, 3},
        {"string_count", F_StringCount, 2},
        {"string_hash_to_newline", F_StringHashToNewline, 1},
        {"string_starts_with", F_StringStartsEnds<true>, 2},
        {"string_ends_with", F_StringStartsEnds<false>, 2},
    };
    for (const Entry& e : kEntries) Function_Add(e.name, e.handler, e.argc);
    InitStringSplitJoinFunctions();
}
