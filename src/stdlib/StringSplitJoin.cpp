// Trimming, splitting, joining and concatenating strings, and walking a
// string's characters with a script function.
#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/UTF8.h"
#include "stdlib/ArrayBuiltins.h"
#include "stdlib/Results.h"
#include "stdlib/StringBuiltins.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Piece = std::string_view;

// --- Trimming -----------------------------------------------------------------------

const char* SkipSpace(const char* p)
{
    while (UTF8_IsSpaceAt(p)) p = Text_Next(p);
    return p;
}

// The end of the last character from p that is not white space (p when
// there is none).
const char* EndOfText(const char* p)
{
    // end moves only past a character that is not white space, so inner spaces survive: for "a b "
    // it stops after the b.
    const char* end = p;
    while (*p) {
        const char* next = Text_Next(p);
        if (!UTF8_IsSpaceAt(p)) end = next;
        p = next;
    }
    return end;
}

// Strips listed pieces from the front until none matches. After each removal the scan restarts at
// the first piece, so list order matters: "abc" with "a" before "ab" loses the "a" and leaves
// "bc", while "ab" first leaves "c".
const char* TrimListStart(const char* p, const char* end, const std::vector<Piece>& list)
{
    for (bool again = true; again;) {
        again = false;
        for (const Piece& piece : list) {
            // An empty piece would match forever without moving p, and the length check keeps
            // memcmp inside the text.
            if (piece.empty() || static_cast<size_t>(end - p) < piece.size()) continue;
            if (memcmp(p, piece.data(), piece.size()) != 0) continue;
            p += piece.size();
            again = true;
            break;
        }
    }
    return p;
}

// The mirror of TrimListStart, working backwards. begin is the already trimmed start, so the two
// ends can meet but not cross.
const char* TrimListEnd(const char* begin, const char* end, const std::vector<Piece>& list)
{
    for (bool again = true; again;) {
        again = false;
        for (const Piece& piece : list) {
            if (piece.empty() || static_cast<size_t>(end - begin) < piece.size()) continue;
            if (memcmp(end - piece.size(), piece.data(), piece.size()) != 0) continue;
            end -= piece.size();
            again = true;
            break;
        }
    }
    return end;
}

// The strings of the list argument; false (raised) when it is not an array
// of strings.
bool TrimList(const char* name, const char* spacedName, RValue* args, std::vector<Piece>* out)
{
    // The kind and the array pointer are both checked before any element is read.
    if (RValue_GetKind(&args[1]) != RV_ARRAY || !args[1].arr) {
        Error_Raise("%s :: argument %d is not an array", spacedName, 1);
        return false;
    }
    const ScriptArray* a = args[1].arr;
    for (int32_t i = 0; i < a->length; ++i) {
        const RValue* e = &a->items[i];
        if (e->kind != RV_STRING) {
            Error_Raise("%s :: argument1 should be an array of strings", name);
            return false;
        }
        // The pieces are views of the array's own strings, not copies, so the list may be used
        // only while those strings live. A null text becomes an empty piece, which trimming skips.
        out->emplace_back(e->str && e->str->text ? e->str->text : "");
    }
    return true;
}

// Bit flags: TRIM_BOTH is the two sides combined, and the values also index the name tables in
// F_StringTrim.
enum TrimSides { TRIM_START = 1, TRIM_END = 2, TRIM_BOTH = 3 };

// One body for the three trim built-ins, with the sides fixed at compile time. It only moves begin
// and end over the source text; the single copy is made by Result_Text at the end.
template <int Sides>
void F_StringTrim(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    static const char* const kNames[] = {"", "string_trim_start", "string_trim_end", "string_trim"};
    static const char* const kCountNames[] = {"", "string_trim_start::", "string_trim_end ::", "string_trim ::"};
    const char* name = kNames[Sides];
    if (argc != 1 && argc != 2) {
        Error_Raise("%s function expects either 1 or 2 arguments", kCountNames[Sides]);
        return;
    }
    const char* s = QZGS(args, 0);
    const char* begin = s;
    const char* end = s + strlen(s);
    if (argc == 1) {
        if (Sides & TRIM_START) begin = SkipSpace(begin);
        // The search starts at the trimmed begin. For a text of nothing but white space EndOfText
        // returns begin itself, so the length is zero and not negative.
        if (Sides & TRIM_END) end = EndOfText(begin);
    } else {
        std::vector<Piece> list;
        if (!TrimList(name, name, args, &list)) return;
        if (Sides & TRIM_START) begin = TrimListStart(begin, end, list);
        if (Sides & TRIM_END) end = TrimListEnd(begin, end, list);
    }
    Result_Text(result, begin, static_cast<size_t>(end - begin));
}

// --- Splitting -------------------------------------------------------------------------

struct SplitOptions {
    bool removeEmpty = false;
    // A double, compared with the number of cuts made so far: a limit of 1.5 allows two cuts,
    // since 0 and 1 are below it and 2 is not.
    double max = 2147483647.0;
    bool maxPassed = false;
};

// Both split built-ins take these options at the same positions, so they share this reader; an
// option not passed keeps its default.
SplitOptions SplitOptionsOf(int32_t argc, RValue* args)
{
    SplitOptions o;
    if (argc > 2) o.removeEmpty = QZGB(args, 2);
    if (argc > 3) {
        o.max = QZGR(args, 3);
        o.maxPassed = true;
    }
    return o;
}

// The segments as they are cut, into a new array at the end.
class Segments {
public:
    explicit Segments(bool removeEmpty) : m_removeEmpty(removeEmpty) {}
    void Add(const char* from, const char* to)
    {
        // Stores a view of the source text, so Result must run while that text is still alive.
        if (to > from || !m_removeEmpty) m_pieces.emplace_back(from, static_cast<size_t>(to - from));
    }
    void Result(RValue& result) const
    {
        // The array is made only now because its length is known only after the last cut. With
        // removeEmpty it may have no elements at all.
        ScriptArray* a = Result_NewArray(result, static_cast<int32_t>(m_pieces.size()));
        if (!a) return;
        for (int32_t i = 0; i < a->length; ++i) {
            const Piece& p = m_pieces[static_cast<size_t>(i)];
            Result_Text(a->items[i], p.data(), p.size());
        }
    }

private:
    bool m_removeEmpty;
    std::vector<Piece> m_pieces;
};

// A one-element array holding the first argument as passed.
void WholeArgument(RValue& result, const RValue* first)
{
    // The value is copied, not converted, so a number stays a number here, whereas Split yields
    // only strings.
    ScriptArray* a = Result_NewArray(result, 1);
    if (!a) return;
    // The array's holder is the current owner while the element is copied into it; the push and
    // the pop must stay paired.
    GC_PushOwner(a->holder);
    RValue_Copy(&a->items[0], first);
    GC_PopOwner();
}

// The delimiter that matches at p (the first in list order), or null.
const Piece* DelimiterAt(const char* p, const char* end, const std::vector<Piece>& delims, bool* anyFits)
{
    *anyFits = false;
    // List order beats length: with "a" before "ab", the text "abc" is cut after the "a".
    for (const Piece& d : delims) {
        // anyFits becomes true once some non-empty delimiter is no longer than the remaining text,
        // which tells Split whether searching on makes sense.
        if (d.empty() || static_cast<size_t>(end - p) < d.size()) continue;
        *anyFits = true;
        if (memcmp(p, d.data(), d.size()) == 0) return &d;
    }
    return nullptr;
}

// q marks the start of the current segment and p the scan position. "a,b,,c" cut at "," gives "a",
// "b", "" and "c"; with a limit of 1 it gives "a" and "b,,c".
void Split(RValue& result, const char* s, const std::vector<Piece>& delims, const SplitOptions& o)
{
    const char* end = s + strlen(s);
    Segments segments(o.removeEmpty);
    const char* q = s;
    double splits = 0;
    for (const char* p = s; *p && splits < o.max;) {
        bool anyFits;
        const Piece* d = DelimiterAt(p, end, delims, &anyFits);
        // The remaining text only gets shorter, so when no delimiter fits here none can match
        // further on.
        if (!anyFits) break;
        if (!d) {
            // Moves by whole characters, so no match is tried in the middle of one.
            p = Text_Next(p);
            continue;
        }
        segments.Add(q, p);
        p = q = p + d->size();
        // A cut counts even when its segment is dropped as empty: ",,a" with removeEmpty and a
        // limit of 1 yields the single element ",a".
        ++splits;
    }
    // The tail is added whatever ended the loop, so an empty source gives one empty string, or an
    // empty array with removeEmpty.
    segments.Add(q, end);
    segments.Result(result);
}

void F_StringSplit(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* s = argc > 0 ? QZGS(args, 0) : "";
    const char* delim = argc > 1 ? QZGS(args, 1) : "";
    const SplitOptions o = SplitOptionsOf(argc, args);
    // With a limit of zero or less, or an empty delimiter, nothing can be cut; removeEmpty plays
    // no part in this result.
    if ((o.maxPassed && o.max <= 0) || !*delim) return WholeArgument(result, &args[0]);
    Split(result, s, {Piece(delim)}, o);
}

void F_StringSplitExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* s = argc > 0 ? QZGS(args, 0) : "";
    if (argc < 2 || RValue_GetKind(&args[1]) != RV_ARRAY || !args[1].arr) {
        Error_Raise("string_split_ext :: argument 1 is not an array");
        return;
    }
    const ScriptArray* list = args[1].arr;
    std::vector<Piece> delims;
    // Elements are read through QZGS without a check of their kind, unlike the trim list, which
    // must hold strings. Empty delimiters are skipped in DelimiterAt, so a list without a usable
    // one leaves the text as one segment.
    for (int32_t i = 0; i < list->length; ++i) delims.emplace_back(QZGS(list->items, i));
    const SplitOptions o = SplitOptionsOf(argc, args);
    if (o.maxPassed && o.max <= 0) return WholeArgument(result, &args[0]);
    Split(result, s, delims, o);
}

// --- Joining -----------------------------------------------------------------------------

// The texts of the window's elements in visiting order, delim between them.
std::string JoinWindow(const ScriptArray* a, const ArrayWindow& w, const char* delim)
{
    std::string out;
    // k counts visits while w.At(k) gives the element's index, so the delimiter depends on
    // visiting order and not on where the window begins.
    for (int32_t k = 0; k < w.count; ++k) {
        if (k) out.append(delim);
        out.append(QZGS(a->items, w.At(k)));
    }
    return out;
}

void F_StringJoin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    std::string out;
    const char* delim = argc > 1 ? QZGS(args, 0) : "";
    // Argument 0 is the delimiter, so the values start at 1. With a delimiter alone the loop does
    // not run and the result is "".
    for (int32_t i = 1; i < argc; ++i) {
        if (i > 1) out.append(delim);
        out.append(QZGS(args, i));
    }
    Result_Text(result, out);
}

void F_StringJoinExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Too few arguments give an empty string here, while a second argument that is not an array
    // raises.
    if (argc < 2) return Result_Text(result, "", 0);
    const char* delim = QZGS(args, 0);
    if (RValue_GetKind(&args[1]) != RV_ARRAY || !args[1].arr) {
        Error_Raise("string_join_ext :: argument 1 is not an array");
        return;
    }
    const ScriptArray* a = args[1].arr;
    // The window's arguments begin at 2, after the delimiter and the array; string_concat_ext has
    // no delimiter, so there they begin at 1.
    Result_Text(result, JoinWindow(a, ArrayWindow_FromArgs(a->length, argc, args, 2), delim));
}

void F_StringConcat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1) {
        Error_Raise("string_concat :: needs at least 1 argument to operate on");
        return;
    }
    std::string out;
    for (int32_t i = 0; i < argc; ++i) out.append(QZGS(args, i));
    Result_Text(result, out);
}

void F_StringConcatExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || RValue_GetKind(&args[0]) != RV_ARRAY || !args[0].arr) {
        Error_Raise("string_concat_ext :: argument 0 is not an array");
        return;
    }
    const ScriptArray* a = args[0].arr;
    Result_Text(result, JoinWindow(a, ArrayWindow_FromArgs(a->length, argc, args, 1), ""));
}

// --- Walking ---------------------------------------------------------------------------------

void F_StringForeach(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    const std::string s = QZGS(args, 0);  // a copy: the calls may change the variable
    const ScriptCallback f(argc, args, 1, self, other);
    if (!f.Valid()) return;
    const int32_t count = UTF8_Length(s.c_str());
    const double pos = argc > 2 ? QZGR(args, 2) : 1.0;
    const double length = argc > 3 ? QZGR(args, 3) : static_cast<double>(count);
    // Turns a positive 1-based position into a 0-based one: 1 becomes 0. Zero and negative
    // positions go through unchanged.
    const ArrayWindow w = ArrayWindow_Make(count, pos > 0 ? pos - 1 : pos, length);
    // Byte offsets of the window's characters, found stepping forward once.
    std::vector<const char*> starts;
    const char* p = Text_Skip(s.c_str(), w.Low());
    // Stores one entry more than the window has characters, so that starts[at + 1] marks the end
    // of the last one too. At the terminator Text_Next stays put.
    for (int32_t k = 0; k <= w.count; ++k, p = Text_Next(p)) starts.push_back(p);
    for (int32_t k = 0; k < w.count; ++k) {
        // starts begins at the window's lowest index, whatever the visiting order: with a low
        // index of 2, character 4 is entry 2.
        const int32_t at = w.At(k) - w.Low();
        // Declared inside the loop so that each call gets fresh values, as Result_Text needs a
        // result with nothing to release.
        ScopedRValue character, position, ignored;
        Result_Text(character.v, starts[static_cast<size_t>(at)], static_cast<size_t>(starts[at + 1] - starts[at]));
        // Scripts count characters from 1, so the 0-based index is raised by one.
        Result_Real(position.v, w.At(k) + 1.0);
        const RValue* call[] = {&character.v, &position.v};
        f.Call(&ignored.v, 2, call);
    }
}

}  // namespace

void InitStringSplitJoinFunctions()
{
    struct Entry {
        const char* name;
        TRoutine handler;
        int32_t argc;
    };
    // The trim built-ins are registered with 1 although their handler also accepts a second
    // argument; those with -1 look at argc themselves.
    static const Entry kEntries[] = {
        {"string_trim_start", F_StringTrim<TRIM_START>, 1},
        {"string_trim_end", F_StringTrim<TRIM_END>, 1},
        {"string_trim", F_StringTrim<TRIM_BOTH>, 1},
        {"string_split", F_StringSplit, -1},
        {"string_split_ext", F_StringSplitExt, -1},
        {"string_join", F_StringJoin, -1},
        {"string_join_ext", F_StringJoinExt, -1},
        {"string_concat", F_StringConcat, -1},
        {"string_concat_ext", F_StringConcatExt, -1},
        {"string_foreach", F_StringForeach, -1},
    };
    for (const Entry& e : kEntries) Function_Add(e.name, e.handler, e.argc);
}
