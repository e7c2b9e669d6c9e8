/*
 * Reads JSON text by recursive descent into a tree of linked nodes and answers lookups by member
 * name. One cursor runs through the parse: each Parser reader takes the position of its value and
 * returns the position just after it, or null on failure. Value picks the reader by the first
 * byte, and Array and Object call back into Value for their contents. A node is hooked into the
 * tree before it is filled, so a failed parse can be released from the root. The caller of
 * Json_Create owns the tree and gives the root to Json_Dispose.
 */
#include "skeleton/runtime/Json.h"

#include "skeleton/runtime/SkeletonAlloc.h"

#include <cmath>

namespace {

// State of a single parse, local to Json_Create. A null result travels up without a second call to
// Fail, so error keeps the position where the parse first broke.
struct Parser {
    const char* error = nullptr;
    int depth = 0;

    const char* Fail(const char* at)
    {
        error = at;
        return nullptr;
    }
    const char* Value(Json* item, const char* p);
    const char* Number(Json* item, const char* p);
    const char* String(Json* item, const char* p);
    const char* Array(Json* item, const char* p);
    const char* Object(Json* item, const char* p);
    const char* Word(Json* item, const char* p, const char* word, int32_t type, int32_t valueInt);
};

// Passes a null cursor through, which lets Array and Object wrap a reader's result in Skip and
// test for failure once afterwards. Bytes compare as unsigned so that UTF-8 bytes from 0x80 up do
// not count as blanks.
const char* Skip(const char* p)
{
    while (p && *p && static_cast<unsigned char>(*p) <= 32) ++p;
    return p;
}

// The tree building needs a zeroed node here: nothing sets next on the last sibling, and size is
// counted up from its initial value.
Json* NewItem()
{
    return SK_NEW(Json);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Ten to a power in double precision, rounded to single as the readers of
// these files have always done.
double PowerOfTen(double exponent)
{
    return static_cast<float>(pow(10.0, exponent));
}

// Gathers whole part, fraction and exponent as doubles and narrows only at the end. For "-12.5e1"
// n goes 12, then 12 + 5/10 = 12.5, then -12.5, then -125, stored in both valueInt and valueFloat.
const char* Parser::Number(Json* item, const char* p)
{
    const char* start = p;
    double sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    }
    double n = 0;
    while (IsDigit(*p)) n = n * 10.0 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        double fraction = 0;
        int count = 0;
        for (; IsDigit(*p); ++count) fraction = fraction * 10.0 + (*p++ - '0');
        n += fraction / PowerOfTen(count);
    }
    n *= sign;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        double exponent = 0;
        while (IsDigit(*p)) exponent = exponent * 10.0 + (*p++ - '0');
        n = negative ? n / PowerOfTen(exponent) : n * PowerOfTen(exponent);
    }
    if (p == start) return Fail(start);
    item->type = JSON_NUMBER;
    item->valueInt = Skeleton_ToInt32(n);
    item->valueFloat = static_cast<float>(n);
    return p;
}

// Up to four hex digits, as a width-4 formatted scan reads them; none at
// all reads as code 0, which writes nothing.
unsigned ReadHex4(const char* p, int* used)
{
    unsigned code = 0;
    int i = 0;
    for (; i < 4; ++i) {
        const char c = p[i];
        int digit;
        if (IsDigit(c)) digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        code = code * 16 + static_cast<unsigned>(digit);
    }
    *used = i;
    return code;
}

// Writes one to four bytes by the size of the code and returns the new end. 0x20AC takes the
// three-byte branch and becomes E2 82 AC.
char* PutUtf8(char* out, unsigned code)
{
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// After "\u": decodes one escape (a surrogate pair counts as one), writes
// its UTF-8 bytes and returns the position after what it read. The output
// never outgrows the input it consumed, so the first pass's count holds.
const char* UnicodeEscape(const char* p, char** out)
{
    int used = 0;
    unsigned code = ReadHex4(p, &used);
    p += used;
    // Code 0 is dropped because a zero byte would end the C string early. A low surrogate with no
    // high one before it writes nothing either.
    if (code == 0 || (code >= 0xDC00 && code <= 0xDFFF)) return p;
    if (code >= 0xD800 && code <= 0xDBFF) {
        if (p[0] != '\\' || p[1] != 'u') return p;
        const unsigned low = ReadHex4(p + 2, &used);
        // p still stands on the second backslash here, so String goes on to decode that escape by
        // itself.
        if (low < 0xDC00 || low > 0xDFFF) return p;
        p += 2 + used;
        // Each half carries ten bits: D83D and DE00 give 0x3D << 10 | 0x200 = 0xF600, and adding
        // 0x10000 makes 0x1F600.
        code = 0x10000 + (((code & 0x3FF) << 10) | (low & 0x3FF));
    }
    *out = PutUtf8(*out, code);
    return p;
}

// Quote, backslash and slash come out as themselves through the default, as does an unknown escape
// letter.
char EscapedByte(char c)
{
    switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
    }
}

// The byte count of the string body up to the closing quote or the end; a
// backslash and its byte count once, a trailing backslash stops at the end.
size_t StringLength(const char* p)
{
    size_t length = 0;
    for (; *p && *p != '"'; ++length) {
        if (*p++ == '\\' && *p) ++p;
    }
    return length;
}

const char* Parser::String(Json* item, const char* p)
{
    if (*p != '"') return Fail(p);
    ++p;
    char* out = static_cast<char*>(Skeleton_Calloc(StringLength(p) + 1, __FILE__, __LINE__));
    item->valueString = out;
    while (*p && *p != '"') {
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        ++p;
        if (!*p) break;
        const char c = *p++;
        if (c == 'u') p = UnicodeEscape(p, &out);
        else *out++ = EscapedByte(c);
    }
    *out = 0;
    // Text that ends inside the string leaves the cursor on the terminator, not past it.
    if (*p == '"') ++p;
    item->type = JSON_STRING;
    return p;
}

// Text that ends early differs at its terminator, so the comparison stops there and reads no
// further.
bool Matches(const char* p, const char* word)
{
    for (; *word; ++p, ++word) {
        if (*p != *word) return false;
    }
    return true;
}

const char* Parser::Word(Json* item, const char* p, const char* word, int32_t type, int32_t valueInt)
{
    if (!Matches(p, word)) return Fail(p);
    item->type = type;
    item->valueInt = valueInt;
    return p + strlen(word);
}

const char* Parser::Value(Json* item, const char* p)
{
    switch (*p) {
    case '"': return String(item, p);
    case '[': return Array(item, p);
    case '{': return Object(item, p);
    case 'f': return Word(item, p, "false", JSON_FALSE, 0);
    case 'n': return Word(item, p, "null", JSON_NULL, 0);
    case 't': return Word(item, p, "true", JSON_TRUE, 1);
    default:
        if (*p == '-' || IsDigit(*p)) return Number(item, p);
        return Fail(p);
    }
}

const char* Parser::Array(Json* item, const char* p)
{
    item->type = JSON_ARRAY;
    // depth is lowered again only on success; a failure abandons the whole parse, so it needs no
    // restoring.
    if (++depth > JSON_MAX_DEPTH) return Fail(p);
    p = Skip(p + 1);
    if (*p == ']') {
        --depth;
        return p + 1;
    }
    // link points at the field that will hold the next node: first the child, then each element's
    // next. Elements are thus appended in text order without a special case for the first.
    Json** link = &item->child;
    for (;;) {
        Json* element = *link = NewItem();
        link = &element->next;
        ++item->size;
        p = Skip(Value(element, Skip(p)));
        if (!p) return nullptr;
        if (*p == ']') break;
        if (*p != ',') return Fail(p);
        // Another element has to follow a comma: in "[1,]" the next Value call meets the bracket
        // and fails.
        ++p;
    }
    --depth;
    return p + 1;
}

const char* Parser::Object(Json* item, const char* p)
{
    item->type = JSON_OBJECT;
    if (++depth > JSON_MAX_DEPTH) return Fail(p);
    p = Skip(p + 1);
    if (*p == '}') {
        --depth;
        return p + 1;
    }
    Json** link = &item->child;
    for (;;) {
        Json* member = *link = NewItem();
        link = &member->next;
        ++item->size;
        p = Skip(String(member, Skip(p)));
        if (!p) return nullptr;
        // String left the key in valueString. Moving it to name and clearing the field frees the
        // slot for a string value and keeps Json_Dispose from freeing the key twice.
        member->name = member->valueString;
        member->valueString = nullptr;
        if (*p != ':') return Fail(p);
        p = Skip(Value(member, Skip(p + 1)));
        if (!p) return nullptr;
        if (*p == '}') break;
        if (*p != ',') return Fail(p);
        ++p;
    }
    --depth;
    return p + 1;
}

// Folds only A to Z, so bytes outside that range must match exactly.
bool SameNameIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

}  // namespace

// Null text gives null with no error position. After a syntax error the partial tree is freed
// first; the position stays usable because it points into the caller's text, not into the tree.
Json* Json_Create(const char* text, const char** error)
{
    if (error) *error = nullptr;
    if (!text) return nullptr;
    Parser parser;
    Json* root = NewItem();
    if (!parser.Value(root, Skip(text))) {
        Json_Dispose(root);
        if (error) *error = parser.error;
        return nullptr;
    }
    return root;
}

// Recurses only into children and loops over siblings, so stack use grows with nesting and not
// with the length of an array. next is read before its node is freed.
void Json_Dispose(Json* node)
{
    while (node) {
        Json* next = node->next;
        Json_Dispose(node->child);
        Skeleton_Free(node->valueString);
        Skeleton_Free(node->name);
        Skeleton_Free(node);
        node = next;
    }
}

// Linear search in text order; with duplicate names the first one wins. Array elements have no
// name and are passed over.
Json* Json_GetItem(const Json* object, const char* name)
{
    if (!object || !name) return nullptr;
    for (Json* member = object->child; member; member = member->next) {
        if (member->name && SameNameIgnoringCase(member->name, name)) return member;
    }
    return nullptr;
}

// The default stands in only for a missing member. One of another type yields whatever its field
// holds, and the float and int getters below work the same way.
const char* Json_GetString(const Json* object, const char* name, const char* defaultValue)
{
    const Json* member = Json_GetItem(object, name);
    return member ? member->valueString : defaultValue;
}

float Json_GetFloat(const Json* object, const char* name, float defaultValue)
{
    const Json* member = Json_GetItem(object, name);
    return member ? member->valueFloat : defaultValue;
}

int32_t Json_GetInt(const Json* object, const char* name, int32_t defaultValue)
{
    const Json* member = Json_GetItem(object, name);
    return member ? member->valueInt : defaultValue;
}
