/*
 * Checks the skeleton runtime's JSON reader for values, error positions, nesting depth, lookups
 * and memory use, and compares its tree with the one json-c builds from the same text. All tests
 * but the last parse through Parsed, which keeps the text, the tree and the failing place together
 * and frees the tree at the end of its scope. A failed parse shows as a null root plus a pointer
 * into the text, which the tests turn into an offset. The last test calls the reader directly,
 * because it swaps the global memory hooks and measures bytes around each call; it has to put the
 * hooks back.
 */
#include "skeleton/runtime/Json.h"

#include "core/MemoryManager.h"
#include "skeleton/SkeletonMemoryHooks.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <string>
#include <thread>

namespace json_reader_test {

namespace {

// Owns a parse and its error position for one test case.
struct Parsed {
    // The parse runs in the body, after all members are initialised. In the initialiser list, the
    // later default of error would wipe out the position just stored. It reads the member copy,
    // since error points into that text.
    explicit Parsed(const std::string& source) : text(source) { root = Json_Create(text.c_str(), &error); }
    ~Parsed() { Json_Dispose(root); }
    // A copy would dispose the same tree twice, and its error would point into the other object's
    // text.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    // Where the parse failed, as an offset into the text; -1 when it did not.
    long ErrorOffset() const { return error ? error - text.c_str() : -1; }

    std::string text;
    Json* root = nullptr;
    const char* error = nullptr;
};

TEST(SkeletonJson, NumbersReadByHand)
{
    struct Case {
        const char* text;
        float valueFloat;
        int32_t valueInt;
    };
    // The integer drops the fraction toward zero, so 2.9 gives 2 and -0.5 gives 0, and a value
    // beyond the range, such as 3000000000, gives INT32_MIN. 2147483647 rounds up to 2147483648 as
    // a float, yet the integer must still be exact.
    const Case cases[] = {
        {"1e2", 100.0f, 100},
        {"-0.5", -0.5f, 0},
        {"2.9", 2.9f, 2},
        {"-", -0.0f, 0},
        {"7.", 7.0f, 7},
        {"007", 7.0f, 7},
        {"1.5E+1", 15.0f, 15},
        {"25e-2", 0.25f, 0},
        {"3000000000", 3e9f, INT32_MIN},
        {"-2147483648", -2147483648.0f, INT32_MIN},
        {"2147483647", 2147483647.0f, INT32_MAX},
    };
    for (const Case& c : cases) {
        Parsed p(c.text);
        ASSERT_NE(p.root, nullptr) << c.text;
        EXPECT_EQ(p.root->type, JSON_NUMBER) << c.text;
        EXPECT_FLOAT_EQ(p.root->valueFloat, c.valueFloat) << c.text;
        EXPECT_EQ(p.root->valueInt, c.valueInt) << c.text;
    }
    // Float comparison takes -0 and 0 as equal, so the sign of a lone minus needs a check of its
    // own.
    EXPECT_TRUE(std::signbit(Parsed("-").root->valueFloat));
}

TEST(SkeletonJson, StringEscapesBecomeUtf8)
{
    struct Case {
        const char* text;
        std::string bytes;
    };
    // A surrogate pair joins into one code point: d83d gives 0x3D << 10, de00 gives 0x200, and
    // with 0x10000 added that is 0x1F600, four bytes in UTF-8. Code 0 and unpaired halves write
    // nothing, so the result has no zero byte inside and can be read as a C string. An unknown
    // escape keeps its character.
    const Case cases[] = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("a\u0000b")", "ab"},
        {R"("a\udc00b")", "ab"},
        {R"("\ud83dx")", "x"},         // a high half without its low half
        {R"("\u20ac")", "\xE2\x82\xAC"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\\\"\/\q")", "\\\"/q"},
        {R"("\uzz")", "zz"},           // no hex digits: code 0, nothing written
        {"\"open", "open"},            // unterminated at the end is accepted
        {"\"end\\", "end"},            // a trailing backslash stops at the end
        {"\"\xC3\xA9\x01\"", "\xC3\xA9\x01"},
    };
    for (const Case& c : cases) {
        Parsed p(c.text);
        ASSERT_NE(p.root, nullptr) << c.text;
        ASSERT_EQ(p.root->type, JSON_STRING) << c.text;
        EXPECT_EQ(std::string(p.root->valueString), c.bytes) << c.text;
    }
}

TEST(SkeletonJson, GrammarAndErrorPositions)
{
    struct Case {
        const char* text;
        long errorAt;  // -1: parses
    };
    // The position is where reading could not go on: the closing bracket after a trailing comma,
    // the place where a comma or colon was due, or the first letter of a word that is no literal,
    // as in [1, nul] at 4.
    const Case cases[] = {
        {"[1,2,]", 5},
        {"{\"a\":1,}", 7},
        {"[]", -1},
        {"{}", -1},
        {" \t\r\n true", -1},
        {"truex", -1},          // at the root whatever follows is ignored
        {"[truex]", 5},
        {"[1 2]", 3},
        {"{\"a\" 1}", 5},
        {"{a:1}", 1},
        {"+1", 0},
        {".5", 0},
        {"fals", 0},
        {"", 0},
        {"[1, nul]", 4},
    };
    for (const Case& c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.ErrorOffset(), c.errorAt) << c.text;
        // A null root and a reported position must come together; neither may appear alone.
        EXPECT_EQ(p.root == nullptr, c.errorAt >= 0) << c.text;
    }
    Parsed empties("[[], {}]");
    ASSERT_NE(empties.root, nullptr);
    EXPECT_EQ(empties.root->size, 2);
    EXPECT_EQ(empties.root->child->type, JSON_ARRAY);
    EXPECT_EQ(empties.root->child->next->type, JSON_OBJECT);
    EXPECT_EQ(empties.root->child->size + empties.root->child->next->size, 0);
}

TEST(SkeletonJson, LookupsIgnoreCaseAndTakeTheFirst)
{
    Parsed p(R"({"scaleX": 2, "scalex": 3, "name": "hip", "on": true, "off": false, "list": [1]})");
    ASSERT_NE(p.root, nullptr);
    // The size counts both spellings of scaleX; only the lookup hides the second one.
    EXPECT_EQ(p.root->size, 6);
    EXPECT_EQ(Json_GetFloat(p.root, "scalex", 0), 2.0f);
    EXPECT_EQ(Json_GetFloat(p.root, "SCALEX", 0), 2.0f);
    EXPECT_EQ(Json_GetFloat(p.root, "missing", 9), 9.0f);
    // The default stands in for a missing member only. One that is present with another type gives
    // its own empty value: 0 here, and a null string for the list below.
    EXPECT_EQ(Json_GetFloat(p.root, "name", 9), 0.0f);  // not a number
    EXPECT_STREQ(Json_GetString(p.root, "NAME", nullptr), "hip");
    EXPECT_EQ(Json_GetString(p.root, "list", "d"), nullptr);
    EXPECT_STREQ(Json_GetString(p.root, "nope", "d"), "d");
    EXPECT_EQ(Json_GetInt(p.root, "on", 7), 1);
    EXPECT_EQ(Json_GetInt(p.root, "off", 7), 0);
    // The whole name has to match, not just its beginning.
    EXPECT_EQ(Json_GetItem(p.root, "scale"), nullptr);
    EXPECT_EQ(Json_GetItem(nullptr, "scalex"), nullptr);
}

// Hostile nesting is refused instead of exhausting the stack.
TEST(SkeletonJson, DeepNestingIsAnError)
{
    const std::string deep(JSON_MAX_DEPTH + 1, '[');
    Parsed p(deep);
    EXPECT_EQ(p.root, nullptr);
    // The brackets up to the limit are accepted, so the error sits on the first one beyond it,
    // whose offset equals JSON_MAX_DEPTH.
    EXPECT_EQ(p.ErrorOffset(), JSON_MAX_DEPTH);
    Parsed fine(std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']'));
    EXPECT_NE(fine.root, nullptr);
}

// Two failing reads at once each keep their own failing place.
TEST(SkeletonJson, ErrorPositionBelongsToTheRead)
{
    long offsets[2] = {};
    std::thread other([&] {
        // Each thread writes its own element, and both are read only after the join, so the array
        // needs no lock. The two texts fail at different offsets, so a position shared between
        // threads could show up as the other's number.
        for (int i = 0; i < 200; ++i) offsets[1] = Parsed("[1,2,3,]").ErrorOffset();
    });
    for (int i = 0; i < 200; ++i) offsets[0] = Parsed("{\"a\" x}").ErrorOffset();
    other.join();
    EXPECT_EQ(offsets[0], 5);
    EXPECT_EQ(offsets[1], 7);
}

// Our tree against json-c's parse of the same text.
void ExpectSameTree(const Json* ours, json_object* theirs, const std::string& where)
{
    switch (json_object_get_type(theirs)) {
    case json_type_null: EXPECT_EQ(ours->type, JSON_NULL) << where; break;
    case json_type_boolean: EXPECT_EQ(ours->type, json_object_get_boolean(theirs) ? JSON_TRUE : JSON_FALSE) << where; break;
    // json-c tells whole numbers from fractions; our tree has one number type, so both are
    // compared as floats.
    case json_type_int:
    case json_type_double:
        ASSERT_EQ(ours->type, JSON_NUMBER) << where;
        EXPECT_FLOAT_EQ(ours->valueFloat, static_cast<float>(json_object_get_double(theirs))) << where;
        break;
    case json_type_string:
        ASSERT_EQ(ours->type, JSON_STRING) << where;
        EXPECT_EQ(std::string(ours->valueString),
                  std::string(json_object_get_string(theirs), json_object_get_string_len(theirs)))
            << where;
        break;
    case json_type_array: {
        ASSERT_EQ(ours->type, JSON_ARRAY) << where;
        // Equal sizes are asserted first, so the index that runs along our linked list stays
        // within json-c's array.
        ASSERT_EQ(ours->size, static_cast<int32_t>(json_object_array_length(theirs))) << where;
        const Json* element = ours->child;
        for (size_t i = 0; element; element = element->next, ++i)
            ExpectSameTree(element, json_object_array_get_idx(theirs, i), where + "[" + std::to_string(i) + "]");
        break;
    }
    case json_type_object: {
        ASSERT_EQ(ours->type, JSON_OBJECT) << where;
        ASSERT_EQ(ours->size, json_object_object_length(theirs)) << where;
        // Members are matched by name, so their order does not matter. With equal counts and
        // unique names, finding each of ours in the other tree means that neither has extra ones.
        for (const Json* member = ours->child; member; member = member->next) {
            json_object* value = nullptr;
            ASSERT_TRUE(json_object_object_get_ex(theirs, member->name, &value)) << where << "." << member->name;
            ExpectSameTree(member, value, where + "." + member->name);
        }
        break;
    }
    }
}

TEST(SkeletonJson, TreeEqualsTheReferenceParse)
{
    const char* texts[] = {
        R"({"skeleton": {"hash": "x\u00e9\n", "spine": "3.8", "width": 12.5, "height": -3e1},
            "bones": [{"name": "root"}, {"name": "hip", "parent": "root", "length": 0.001, "rotation": -90}],
            "flags": [true, false, null, 1e-3, 123456789, "\ud83d\ude00"], "empty": {}, "none": []})",
        "[[[[1]]], {\"a\": {\"b\": {\"c\": [0.1, 0.2, 0.3]}}}]",
    };
    for (const char* text : texts) {
        Parsed ours(text);
        json_object* theirs = json_tokener_parse(text);
        ASSERT_NE(ours.root, nullptr) << text;
        ASSERT_NE(theirs, nullptr) << text;
        // The path starts at $ and grows with each level, such as $.bones[1].name, so a failure
        // names the node.
        ExpectSameTree(ours.root, theirs, "$");
        // The strings compared above belong to json-c's tree, so it is released only afterwards.
        json_object_put(theirs);
    }
}

// Every node and text goes through the hooks and is given back.
TEST(SkeletonJson, AllocatesThroughTheHooksAndFreesAll)
{
    // The hooks are global to the runtime; the old set is kept so that later tests get the
    // allocator they started with.
    const SkeletonMemoryHooks cHeap = SkeletonRuntime_MemoryHooks;
    SkeletonRuntime_InstallEngineHooks();
    // Measured after the hooks are installed and before the first parse, so the difference is the
    // tree alone.
    const int64_t baseline = MemoryManager::BytesInUse();
    Json* root = Json_Create(R"({"a": ["text", {"b": "more"}], "c": 1})");
    ASSERT_NE(root, nullptr);
    EXPECT_GT(MemoryManager::BytesInUse(), baseline);
    Json_Dispose(root);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
    // The trailing comma fails only after the nested members have been built, so the reader itself
    // has to free a partly finished tree; the caller gets null and has nothing to dispose.
    EXPECT_EQ(Json_Create(R"({"a": ["text", {"b": "more"}], "c": 1,])"), nullptr);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
    SkeletonRuntime_MemoryHooks = cHeap;
}

}  // namespace

}  // namespace json_reader_test
