#include "stdlib/JsonReader.h"

#include "core/NumberText.h"
#include "stdlib/Json.h"

#include <json-c/json.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The writers nest up to kJsonMaxDepth containers, the innermost holding
// the null that stands for deeper data; json-c counts that null as a level.
constexpr int kReadDepth = kJsonMaxDepth + 1;

struct TokenerFree {
    void operator()(json_tokener* t) const { json_tokener_free(t); }
};

bool IsNumberChar(char c) { return JS_IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; }
bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the digits (without sign) name a magnitude int64 cannot hold.
bool BeyondInt64(const char* digits, size_t n, bool negative)
{
    while (n > 1 && *digits == '0') ++digits, --n;
    if (n != 19) return n > 19;
    return std::memcmp(digits, negative ? "9223372036854775808" : "9223372036854775807", 19) > 0;
}

// Past a quoted string (json-c takes single quotes too) starting at i.
size_t SkipString(const char* text, size_t n, size_t i)
{
    const char quote = text[i++];
    while (i < n && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
    return i < n ? i + 1 : n;
}

// Past a comment ("//" to the line end, "/*" to "*/") starting at i.
size_t SkipComment(const char* text, size_t n, size_t i)
{
    const bool line = text[i + 1] == '/';
    for (i += 2; i < n; ++i) {
        if (line && text[i] == '\n') return i + 1;
        if (!line && text[i] == '*' && i + 1 < n && text[i + 1] == '/') return i + 2;
    }
    return n;
}

// Past the number starting at i; records where an integer too large for
// int64 ends.
size_t SkipNumber(const char* text, size_t n, size_t i, std::vector<size_t>* bigEnds)
{
    const bool negative = text[i] == '-';
    const size_t start = i + (negative ? 1 : 0);
    size_t end = start;
    while (end < n && JS_IsDigit(text[end])) ++end;
    const bool integer = end == n || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
    if (integer && end > start && BeyondInt64(text + start, end - start, negative)) bigEnds->push_back(end);
    while (end < n && IsNumberChar(text[end])) ++end;
    return end > i ? end : i + 1;
}

// Where the integer literals that do not fit int64 end, in text order.
std::vector<size_t> BigIntegerEnds(const char* text, size_t n)
{
    std::vector<size_t> ends;
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = SkipString(text, n, i);
        } else if (c == '/' && i + 1 < n && (text[i + 1] == '/' || text[i + 1] == '*')) {
            i = SkipComment(text, n, i);
        } else if (c == '-' || JS_IsDigit(c)) {
            i = SkipNumber(text, n, i, &ends);
        } else {
            ++i;
        }
    }
    return ends;
}

// The text with ".0" after each such integer, so that json-c reads it as
// the real it is.
std::string WidenIntegers(const char* text, size_t n, const std::vector<size_t>& ends)
{
    std::string widened;
    widened.reserve(n + 2 * ends.size());
    size_t from = 0;
    for (size_t end : ends) {
        widened.append(text + from, end - from).append(".0");
        from = end;
    }
    return widened.append(text + from, n - from);
}

JsonRead Parse(const char* text, size_t n)
{
    JsonRead read;
    if (n > size_t(INT32_MAX) - 1) {
        read.error = json_tokener_error_desc(json_tokener_error_size);
        return read;
    }
    std::unique_ptr<json_tokener, TokenerFree> tokener(json_tokener_new_ex(kReadDepth));
    json_tokener* t = tokener.get();
    json_object* tree = json_tokener_parse_ex(t, text, int(n));
    json_tokener_error code = json_tokener_get_error(t);
    size_t end = json_tokener_get_parse_end(t);
    if (code == json_tokener_continue) {
        // The text ended inside something: a line end closes a number or a
        // line comment as the end of a file would; whatever is still open
        // then ended too early.
        tree = json_tokener_parse_ex(t, "\n", 1);
        code = json_tokener_get_error(t);
        if (code == json_tokener_continue) code = json_tokener_error_parse_eof;
        end = n;
    }
    if (code != json_tokener_success) {
        read.error = json_tokener_error_desc(code);
        return read;
    }
    read.ok = true;
    read.tree = tree;
    while (end < n && IsWhiteSpace(text[end])) ++end;
    read.trailing = end < n;
    return read;
}

}  // namespace

JsonRead JSON_ReadText(const char* text, size_t length)
{
    const std::vector<size_t> ends = BigIntegerEnds(text, length);
    if (ends.empty()) return Parse(text, length);
    const std::string widened = WidenIntegers(text, length, ends);
    return Parse(widened.data(), widened.size());
}
