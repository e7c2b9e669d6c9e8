/*
 * Turns script values into text and reads reference text back into a handle. String_FromValues
 * serves both string built-ins: it either fills a format from the remaining arguments or sends one
 * value through the value printer. handle_parse goes the other way, resolving a kind name and then
 * an index or asset name. Asset names are found through a lookup that other code fills in.
 */
#include "stdlib/ValueToText.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "stdlib/ResourceTables.h"
#include "stdlib/StringBuiltins.h"
#include "stdlib/StringFormat.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kValueTextInitialBytes = 256;

// Frees the printer's buffer wherever it has moved, also when it raises.
struct OwnedText {
    // A reference to the caller's pointer, not a copy: when the printer moves the buffer, the
    // destructor frees the new one.
    char*& start;
    ~OwnedText() { MemoryManager::Free(start); }
};

// The value printer's text of one value; the buffer is freed even when the
// printer raises.
void SetValueText(RValue& result, const RValue* value)
{
    int32_t capacity = kValueTextInitialBytes;
    char* start = static_cast<char*>(MemoryManager::AllocOrRaise(static_cast<size_t>(capacity), __FILE__, __LINE__, false));
    if (!start) return;
    // Terminated up front, so strlen finds an empty string if nothing is printed.
    start[0] = '\0';
    char* end = start;
    OwnedText owned{start};
    RValue_ToText(end, start, capacity, value);
    Result_Text(result, start, strlen(start));
}

std::vector<std::string> TextsOf(RValue* values, int32_t first, int32_t end)
{
    std::vector<std::string> texts;
    // An empty or reversed range reserves nothing; a negative difference cast to size_t would ask
    // for a huge amount.
    texts.reserve(static_cast<size_t>(end > first ? end - first : 0));
    for (int32_t i = first; i < end; ++i) texts.emplace_back(QZGS(values, i));
    return texts;
}

void F_String(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    String_FromValues(result, argc, args, true);
}

void F_StringNoEscapes(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    String_FromValues(result, argc, args, false);
}

void F_StringExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || RValue_GetKind(&args[0]) != RV_STRING) {
        Error_Raise("string_ext :: argument 0 is not a string");
        return;
    }
    if (argc < 2 || RValue_GetKind(&args[1]) != RV_ARRAY || !args[1].arr) {
        Error_Raise("string_ext :: argument 1 is not an array");
        return;
    }
    const ScriptArray* values = args[1].arr;
    Result_Text(result, String_FormatPlaceholders(QZGS(args, 0), TextsOf(values->items, 0, values->length), true));
}

void F_StringFormat(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // A string is returned as it is, and the width and decimals are ignored.
    if (args[0].kind == RV_STRING) {
        const char* text = QZGS(args, 0);
        return Result_Text(result, text, strlen(text));
    }
    const double x = QZGR(args, 0);
    // Negative counts become 0. The 64-bit type keeps the sum below from overflowing when both are
    // near the int32 limit.
    const int64_t total = std::max(QZGI32(args, 1), 0), decimals = std::max(QZGI32(args, 2), 0);
    // total counts the places before the point: 5 and 2 give 5 + 2 + 1 = 8, so 3.14159 prints as
    // "3.14" behind four spaces.
    const int64_t width = total + decimals + (decimals > 0 ? 1 : 0);
    // Sized to fit: a long number or a wide field is never cut.
    const int needed = width < INT32_MAX - 512
                           ? snprintf(nullptr, 0, "%*.*f", static_cast<int>(width), static_cast<int>(decimals), x)
                           : -1;
    // A field too wide for the bound above and a failed measurement both end here, reported as an
    // allocation failure.
    if (needed < 0) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(width) + 1);
        return;
    }
    // The extra byte takes the terminator snprintf writes; it is left out of the result.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    snprintf(text.data(), text.size(), "%*.*f", static_cast<int>(width), static_cast<int>(decimals), x);
    Result_Text(result, text.data(), static_cast<size_t>(needed));
}

void SetReference(RValue& result, int32_t code, int32_t index)
{
    result.i64 = RefKind_MakeHandle(code, index);
    result.flags = 0;
    result.kind = RV_REF;
}

// The index named by the index text: a decimal integer, or, for asset
// kinds, an asset name.
int32_t IndexOf(const std::string& text, int32_t code)
{
    // strtol returns 0 both for "0" and for text without a number, so the first character decides
    // which it was. Only the latter is looked up as an asset name.
    const int32_t index = static_cast<int32_t>(strtol(text.c_str(), nullptr, 10));
    const char first = text.empty() ? '\0' : text[0];
    const bool numeric = isdigit(static_cast<unsigned char>(first)) || first == '+' || first == '-';
    if (index == 0 && !numeric && RefKind_Family(code) == REFFAMILY_ASSET) return Asset_FindByName(text.c_str());
    return index;
}

void F_HandleParse(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const std::string text = QZGS(args, 0);
    // Text without this prefix, without a second space or with an unknown kind name leaves result
    // untouched.
    if (text.compare(0, 4, "ref ") != 0) return;
    const size_t space = text.find(' ', 4);
    if (space == std::string::npos) return;
    const int32_t code = RefKind_FromName(text.substr(4, space - 4).c_str());
    if (code == -1) return;
    // The index text ends at the next space, and what follows is ignored; without one it runs to
    // the end.
    const size_t end = text.find(' ', space + 1);
    const int32_t index = IndexOf(text.substr(space + 1, end == std::string::npos ? end : end - space - 1), code);
    // An index that is not valid still yields a reference of the named kind, holding -4 for
    // instances and -1 for other kinds.
    if (Reference_IsValid(code, index)) SetReference(result, code, index);
    else SetReference(result, code, code == REFKIND_INSTANCE ? -4 : -1);
}

}  // namespace

void String_FromValues(RValue& result, int32_t argc, RValue* args, bool escapes)
{
    if (argc < 1) return Result_Text(result, "", 0);
    // A lone string is not treated as a format, so its braces are left alone.
    if (argc > 1 && args[0].kind == RV_STRING) {
        return Result_Text(result, String_FormatPlaceholders(QZGS(args, 0), TextsOf(args, 1, argc), escapes));
    }
    SetValueText(result, &args[0]);
}

AssetNameLookup& Asset_NameLookup()
{
    // One shared object, built on first use, so filling it through the returned reference takes
    // effect for later lookups.
    static AssetNameLookup lookup;
    return lookup;
}

int32_t Asset_FindByName(const char* name)
{
    const AssetNameLookup& lookup = Asset_NameLookup();
    return lookup.findByName ? lookup.findByName(name) : -1;
}

void InitValueToTextFunctions()
{
    Function_Add("string", F_String, -1);
    Function_Add("@@string@@", F_StringNoEscapes, -1);
    Function_Add("string_ext", F_StringExt, 2);
    Function_Add("string_format", F_StringFormat, 3);
    Function_Add("handle_parse", F_HandleParse, 1);
}
