// JSON through the registered built-ins: tagged forms, cycles and depth,
// errors, the ds_map forms, and python's json module on both sides.
#include "LibraryFixture.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "ds/DSCore.h"
#include "ds/SecureMap.h"
#include "startup/GameHeader.h"
#include "stdlib/Json.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <iterator>

namespace json_test {

namespace {

// The value owns its string. The fixture's Call, Raised and RaisesHere free their arguments, so a
// string made here is normally used for one call.
RValue Str(const char* text)
{
    RValue v = Undefined();
    RValue_InitString(&v, text);
    return v;
}

// A callable whose every call is counted and raises.
int g_raisingCalls = 0;
// Counts before it raises, because Error_Raise does not come back here.
void RaisingHandler(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    ++g_raisingCalls;
    Error_Raise("callback failed");
}
RValue RaisingFunction()
{
    RValue m = Undefined();
    RValue_NewMethod(&m);
    static_cast<CScriptMethod*>(m.obj)->m_builtin = RaisingHandler;
    return m;
}

// Call and Raised hide the base versions and also free the arguments, so that tests can build
// values inside the call.
class JsonTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        InitDSFunctions();
        DS_InstallJsonHooks();
        DS_InstallResourceTables();
        // A global option that one test switches on; setting it here keeps that from reaching the
        // next test.
        g_GameOptions.jsonAllowTrailing = false;
    }
    void TearDown() override
    {
        // The tests leave the maps they create in place, and all of them are released here.
        DS_FreeAll();
        LibraryTest::TearDown();
    }
    // Calls the built-in and releases the arguments; the caller frees the result.
    static RValue Call(const char* name, std::vector<RValue> args = {})
    {
        RValue r = LibraryTest::Call(name, args);
        for (RValue& a : args) RValue_Free(&a);
        return r;
    }
    static std::string Raised(const char* name, std::vector<RValue> args = {})
    {
        std::string message = LibraryTest::Raised(name, args);
        for (RValue& a : args) RValue_Free(&a);
        return message;
    }
    // Takes over the value and frees it, so the caller must not use it afterwards. A result
    // without text becomes an empty string.
    static std::string Stringify(RValue v)
    {
        RValue r = Call("json_stringify", {v});
        std::string s = r.str && r.str->text ? r.str->text : "";
        RValue_Free(&r);
        return s;
    }
    // The parsed value goes straight into Stringify, which frees it.
    static std::string RoundTrip(const char* text) { return Stringify(Call("json_parse", {Str(text)})); }
    // The ds_map text json_decode makes of a text.
    static std::string Decoded(const char* text)
    {
        // The result is a map reference whose i64 holds kind and index together; the encoder wants
        // the index alone.
        RValue map = Call("json_decode", {Str(text)});
        return JSON_EncodeDSMap(RefKind_IndexOf(map.i64), false);
    }
    // Whether the call raises, run in this process so that what it leaves
    // behind can be seen.
    static bool RaisesHere(const char* name, std::vector<RValue> args)
    {
        bool raised = false;
        try {
            // Uses the base Call, as the fixture's own would be left by the exception before it
            // freed the arguments. Here they are freed after the catch, on both ways out.
            RValue r = LibraryTest::Call(name, args);
            RValue_Free(&r);
        } catch (const ZAVOZIrorezedu&) {
            raised = true;
        }
        for (RValue& a : args) RValue_Free(&a);
        return raised;
    }
    // The text a json_parse of text raises ("" when none).
    static std::string ParseError(const std::string& text) { return Raised("json_parse", {Str(text.c_str())}); }
    // Script and input go through files, so neither needs quoting for the shell. The output is
    // read in counted blocks, not lines, and may be of any length.
    static std::string Python(const std::string& script, const std::string& input)
    {
        // Per process: parallel test runs must not share the files.
        const std::string tag = std::to_string(getpid());
        const std::string in = "/tmp/ravlin-json-in-" + tag, py = "/tmp/ravlin-json-" + tag + ".py";
        std::ofstream(in, std::ios::binary) << input;
        std::ofstream(py) << script;
        std::string out;
        FILE* p = popen(("python3 " + py + " < " + in).c_str(), "r");
        char chunk[4096];
        for (size_t n; p && (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
        if (p) pclose(p);
        std::remove(in.c_str());
        std::remove(py.c_str());
        return out;
    }
};

TEST_F(JsonTest, TaggedFormsRoundTrip)
{
    EXPECT_EQ("\"@@nan$$\"", Stringify(Real(std::nan(""))));
    EXPECT_EQ("\"@@-infinity$$\"", Stringify(Real(-INFINITY)));
    // 2^53 + 1 is the first whole number a double cannot hold, so it is written as a hex marker.
    // 2147483647 below fits in a double and is written as a plain number.
    EXPECT_EQ("\"@i64@20000000000001$i64$\"", Stringify(Int64((1ll << 53) + 1)));
    RValue back = Call("json_parse", {Str("\"@i64@20000000000001$i64$\"")});
    EXPECT_EQ(RV_INT64, RValue_GetKind(&back));
    EXPECT_EQ((1ll << 53) + 1, back.i64);
    RValue nan = Call("json_parse", {Str("\"@@nan$$\"")});
    EXPECT_TRUE(std::isnan(nan.real));
    // A true third argument switches off the conversion of markers, and the text stays a string.
    RValue kept = Call("json_parse", {Str("\"@@nan$$\""), Undefined(), Bool(1)});
    EXPECT_EQ(RV_STRING, RValue_GetKind(&kept));
    RValue_Free(&kept);
    EXPECT_EQ("2147483647.0", Stringify(Int64(2147483647)));
    // Creates maps 0 to 3, so that the reference to index 3 names a map that exists.
    for (int i = 0; i < 4; ++i) Call("ds_map_create", {});
    EXPECT_EQ("\"@ref ds_map(3)\"", Stringify(Ref(REFKIND_DS_MAP, 3)));
    RValue ref = Call("json_parse", {Str("\"@ref ds_map(3)\"")});
    EXPECT_EQ(RV_REF, RValue_GetKind(&ref));
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_DS_MAP, 3), ref.i64);
    // There is no map 40, so the reference keeps its kind but gets index -1.
    ref = Call("json_parse", {Str("\"@ref ds_map(40)\"")});
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_DS_MAP, -1), ref.i64);
    EXPECT_EQ("null", Stringify(Undefined()));
    RValue truth = Call("json_parse", {Str("true")});
    EXPECT_EQ(RV_BOOL, RValue_GetKind(&truth));
}

TEST_F(JsonTest, CyclesAndDepthEndInNull)
{
    RValue object = Call("json_parse", {Str("{\"a\":1}")});
    // The struct now holds itself. Writing it ends at the inner occurrence with null instead of
    // going round.
    Object_SetProperty(object.obj, &object, "me");
    EXPECT_EQ("{\"a\":1.0,\"me\":null}", Stringify(object));
    // 100,000 nested arrays: bounded depth, no native stack exhaustion.
    RValue deep = Call("json_parse", {Str("[]")});
    RValue top = deep;
    // Each turn wraps the array so far in a new one, so top is the outermost.
    for (int i = 0; i < 100000; ++i) {
        RValue outer = Call("json_parse", {Str("[]")});
        outer.arr->Push(&top);
        top = outer;
    }
    const std::string text = Stringify(top);
    // The writer opens kJsonMaxDepth - 1 arrays and puts null where the next level would begin.
    EXPECT_EQ(std::string(kJsonMaxDepth - 1, '['), text.substr(0, kJsonMaxDepth - 1));
    EXPECT_NE(std::string::npos, text.find("null"));
}

TEST_F(JsonTest, ErrorsAndTrailingText)
{
    EXPECT_NE(std::string::npos,
              Raised("json_parse", {Str("[1] x")}).find("JSON parse error : extra characters at the end of JSON"));
    EXPECT_NE(std::string::npos, Raised("json_stringify", {}).find("json_stringify expects a parameter"));
    EXPECT_NE(std::string::npos, Raised("json_parse", {Real(1)}).find("json_parse : expects a string argument"));
    EXPECT_NE(std::string::npos, Raised("json_parse", {Str("[1,")}).find("JSON parse error : "));
    // The same kind of text that raised above is now accepted, and what follows the first value is
    // ignored.
    g_GameOptions.jsonAllowTrailing = true;
    EXPECT_EQ("[1.0]", RoundTrip("[1] x"));
}

TEST_F(JsonTest, DecodeWrapsWhatIsNotAnObject)
{
    // A text that is not a JSON object is stored under "default": an array as a list, plain words
    // as a string, and a number argument as a number. An object becomes the map itself, with true
    // turned into 1.0.
    const std::pair<RValue, std::string> rows[] = {
        {Str("[1,2]"), "{\"default\":[1.0,2.0]}"},
        {Str("hello"), "{\"default\":\"hello\"}"},
        {Real(5), "{\"default\":5.0}"},
        {Str("{\"t\":true,\"m\":{\"k\":\"v\"}}"), "{\"t\":1.0,\"m\":{\"k\":\"v\"}}"},
    };
    for (const auto& [arg, json] : rows) {
        RValue map = Call("json_decode", {arg});
        EXPECT_EQ(json, JSON_EncodeDSMap(RefKind_IndexOf(map.i64), false));
    }
}

TEST_F(JsonTest, PythonReadsOursAndWeKeepPythons)
{
    // The fixed seed makes the same 200 documents in every run. Below depth 4 a value may be a
    // list or an object; from there on only numbers, strings and constants are drawn, which ends
    // the nesting.
    const std::string docs = Python(
        "import json, random\nrandom.seed(5)\n"
        "def v(d):\n"
        "    k = random.randrange(6 if d < 4 else 3)\n"
        "    if k == 0: return random.randrange(-10**6, 10**6)\n"
        "    if k == 1: return ''.join(random.choice('ab\"\\\\\\u00e9 ') for _ in range(random.randrange(6)))\n"
        "    if k == 2: return random.choice([True, False, None, 0.5, -2.25])\n"
        "    if k == 3: return [v(d + 1) for _ in range(random.randrange(4))]\n"
        "    return {'k%d' % i: v(d + 1) for i in range(random.randrange(4))}\n"
        "for _ in range(200): print(json.dumps(v(0)))\n",
        "");
    std::string ours;
    // Each document is one line, and its result is one line too, so both sides keep the same line
    // numbers.
    for (size_t at = 0, end; (end = docs.find('\n', at)) != std::string::npos; at = end + 1)
        ours += RoundTrip(docs.substr(at, end - at).c_str()) + "\n";
    EXPECT_EQ("200\n", Python("import json, sys\nlines = sys.stdin.read().split('\\n')\n"
                              "a, b = lines[:200], lines[200:400]\n"
                              "print(sum(json.loads(x) == json.loads(y) for x, y in zip(a, b)))\n",
                              docs + ours));
}

TEST_F(JsonTest, FilterAndReviverEndWithTheirCall)
{
    // With a game's variable table a raise throws the script exception.
    VARI_InitTables(0, 0);
    // Frees the tables however the test body ends, also when an exception leaves it.
    struct Tables {
        ~Tables() { VARI_FreeTables(); }
    } tables;
    RValue map = Call("ds_map_create", {});
    RValue key = Str("k");
    RValue value = Real(1);
    Call("ds_map_add", {map, key, value});
    // Call has freed the values passed to it, but the map lives on and is reached by its index
    // from here.
    const int32_t index = RefKind_IndexOf(map.i64);

    // An array is no callable: asking raises, and the next calls run without it.
    RValue array = Call("json_parse", {Str("[1]")});
    // The next line then shows that the rejected filter was not left behind: 2 is written
    // normally.
    EXPECT_TRUE(RaisesHere("json_stringify", {Real(1), Bool(0), array}));
    EXPECT_EQ("2.0", Stringify(Real(2)));

    g_raisingCalls = 0;
    EXPECT_TRUE(RaisesHere("json_stringify", {Call("json_parse", {Str("{\"a\":1}")}), Bool(0), RaisingFunction()}));
    // The array holds several values, but the count below is 2, one call from json_stringify and
    // one from here: the first raise ends the walk.
    EXPECT_TRUE(RaisesHere("json_parse", {Str("[1,\"x\",{\"b\":2}]"), RaisingFunction()}));
    EXPECT_EQ(2, g_raisingCalls);
    // Goes past the built-ins to the functions beneath them. If the filter or reviver were still
    // set, they would be called, and the count at the end would rise above 2.
    EXPECT_EQ("{\"k\":1.0}", JSON_EncodeDSMap(index, false));
    std::string error;
    RValue parsed = Undefined();
    EXPECT_TRUE(JSON_Parse(&parsed, "[3]", &error));
    EXPECT_EQ("[3.0]", Stringify(parsed));
    EXPECT_EQ(2, g_raisingCalls);
}

TEST_F(JsonTest, TextIsReadToItsEndAndNoFurther)
{
    // A null expectation means that the parse must fail. A // comment runs to the end of the line,
    // so in "[1//]" it swallows the closing bracket, while in "[1]//c" the value is already
    // complete. A single slash after the value is an error.
    const std::pair<const char*, const char*> rows[] = {
        {"[1//]", nullptr},          {"{\"a\":1//}", nullptr}, {"[1/*", nullptr}, {"[1]/", nullptr},
        {"[1]//c", "[1.0]"},         {"1//", "1.0"},             {"1", "1.0"},       {"[1]/*c*/ ", "[1.0]"},
        {"[1,//c\n2]", "[1.0,2.0]"},
    };
    for (const auto& [text, json] : rows) {
        if (json) {
            EXPECT_EQ(json, RoundTrip(text)) << text;
        } else {
            EXPECT_NE(std::string::npos, ParseError(text).find("JSON parse error : ")) << text;
        }
    }
    EXPECT_NE(std::string::npos, ParseError("{\"a\":1//}").find("JSON parse error : unexpected end of data"));
    // json_decode does not raise on the broken text but stores all of it as a string under
    // "default"; the writer escapes each slash. JSON_ParseToDSMap reports the same text with -1.
    EXPECT_EQ("{\"default\":\"{\\\"a\\\":1\\/\\/}\"}", Decoded("{\"a\":1//}"));
    EXPECT_EQ(-1, JSON_ParseToDSMap("{\"a\":1//}"));
}

TEST_F(JsonTest, IntegersBeyondInt64AreReals)
{
    // 9223372036854775808 is one more than an int64 holds, so it becomes a real. The number of
    // digits does not decide: 28 digits that are mostly leading zeros are still 1. In the last row
    // the long digits inside the comment are skipped, and the apostrophe in "it's" does not open a
    // string.
    const std::pair<const char*, const char*> rows[] = {
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        {"-123456789012345678901234567890", "-1.2345678901234568e+29"},
        {"18446744073709551615", "1.8446744073709552e+19"},
        {"9223372036854775808", "9.2233720368547758e+18"},
        {"[0000000000000000000000000001]", "[1.0]"},
        {"{\"a\":\"99999999999999999999\", \"b\":-99999999999999999999}", "{\"a\":\"99999999999999999999\",\"b\":-1e+20}"},
        {"[1 /* it's 99999999999999999999 */, '7', 99999999999999999999e0]", "[1.0,\"7\",1e+20]"},
    };
    for (const auto& [text, json] : rows) EXPECT_EQ(json, RoundTrip(text)) << text;
    // Both ends of the int64 range stay exact integers. The negative end needs care, as its digits
    // without the sign are already too large.
    RValue max = Call("json_parse", {Str("[9223372036854775807,-9223372036854775808]")});
    ASSERT_EQ(RV_ARRAY, RValue_GetKind(&max));
    EXPECT_EQ(RV_INT64, RValue_GetKind(&max.arr->items[0]));
    EXPECT_EQ(INT64_MAX, max.arr->items[0].i64);
    EXPECT_EQ(INT64_MIN, max.arr->items[1].i64);
    RValue_Free(&max);
    EXPECT_EQ("{\"a\":1.2345678901234568e+29}", Decoded("{\"a\":123456789012345678901234567890}"));
}

TEST_F(JsonTest, StringsKeepZeroBytesAndOnlyTrueMarkersConvert)
{
    RValue zero = Call("json_parse", {Str("\"a\\u0000b\"")});
    ASSERT_EQ(RV_STRING, RValue_GetKind(&zero));
    // Compared by length, since a comparison of C strings would stop at the zero byte and miss the
    // b.
    EXPECT_EQ(std::string("a\0b", 3), std::string(zero.str->text, size_t(zero.str->length)));
    EXPECT_EQ("\"a\\u0000b\"", Stringify(zero));
    // Near misses that must stay strings: no hex digits, a minus sign, a space, 17 digits where 16
    // fill an int64, and a character or zero byte after the closing mark.
    for (const char* text : {"@i64@zz$i64$", "@i64@-1$i64$", "@i64@ 1f$i64$", "@i64@10000000000000000$i64$",
                             "@i64@1f$i64$x", "@@nan$$\\u0000"}) {
        const std::string json = "\"" + std::string(text) + "\"";
        RValue v = Call("json_parse", {Str(json.c_str())});
        EXPECT_EQ(RV_STRING, RValue_GetKind(&v)) << text;
        RValue_Free(&v);
    }
    // Sixteen f digits set all 64 bits, which is -1 as a signed number; negative values need no
    // minus sign in a marker.
    RValue marker = Call("json_parse", {Str("\"@i64@ffffffffffffffff$i64$\"")});
    EXPECT_EQ(RV_INT64, RValue_GetKind(&marker));
    EXPECT_EQ(-1, marker.i64);
}

TEST_F(JsonTest, ReadsAsDeepAsItWrites)
{
    // Structs 40 deep, and the deepest data the writer writes at all.
    RValue inner = Call("json_parse", {Str("{\"leaf\":1}")});
    // The first struct ends up innermost, under 40 levels of "next".
    for (int i = 0; i < 40; ++i) {
        RValue outer = Call("json_parse", {Str("{}")});
        Object_SetProperty(outer.obj, &inner, "next");
        inner = outer;
    }
    const std::string forty = Stringify(inner);
    EXPECT_EQ(forty, RoundTrip(forty.c_str()));
    EXPECT_EQ(RV_REF, Call("json_decode", {Str(forty.c_str())}).kind);
    // The word "default" would appear if the text had been found too deep and stored as a plain
    // string.
    EXPECT_EQ(std::string::npos, Decoded(forty.c_str()).find("default"));

    RValue top = Call("json_parse", {Str("[]")});
    // Ten levels more than the limit, so the writer is sure to cut the data and its output is the
    // deepest it can produce.
    for (int i = 0; i < kJsonMaxDepth + 10; ++i) {
        RValue outer = Call("json_parse", {Str("[]")});
        outer.arr->Push(&top);
        top = outer;
    }
    const std::string deepest = Stringify(top);
    EXPECT_EQ(deepest, RoundTrip(deepest.c_str()));
    // The reader accepts that depth, and a single bracket more is an error: both sides share the
    // same limit.
    EXPECT_NE(std::string::npos, ParseError("[" + deepest + "]").find("JSON parse error : nesting too deep"));
}

}  // namespace

}  // namespace json_test
