// JSON through the registered built-ins: tagged forms, cycles and depth,
// errors, the ds_map forms, and python's json module on both sides.
#include "LibraryFixture.h"

#include "core/ObjectOps.h"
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

namespace {

RValue Str(const char* text)
{
    RValue v = Undefined();
    RValue_InitString(&v, text);
    return v;
}

class JsonTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        InitDSFunctions();
        DS_InstallJsonHooks();
        DS_InstallResourceTables();
        g_GameHeader.optionFlags &= ~(1ull << OPTION_JSON_ALLOW_TRAILING);
    }
    void TearDown() override
    {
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
    static std::string Stringify(RValue v)
    {
        RValue r = Call("json_stringify", {v});
        std::string s = r.str && r.str->text ? r.str->text : "";
        RValue_Free(&r);
        return s;
    }
    static std::string RoundTrip(const char* text) { return Stringify(Call("json_parse", {Str(text)})); }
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
    EXPECT_EQ("\"@i64@20000000000001$i64$\"", Stringify(Int64((1ll << 53) + 1)));
    RValue back = Call("json_parse", {Str("\"@i64@20000000000001$i64$\"")});
    EXPECT_EQ(RV_INT64, RValue_GetKind(&back));
    EXPECT_EQ((1ll << 53) + 1, back.i64);
    RValue nan = Call("json_parse", {Str("\"@@nan$$\"")});
    EXPECT_TRUE(std::isnan(nan.real));
    RValue kept = Call("json_parse", {Str("\"@@nan$$\""), Undefined(), Bool(1)});
    EXPECT_EQ(RV_STRING, RValue_GetKind(&kept));
    RValue_Free(&kept);
    EXPECT_EQ("2147483647.0", Stringify(Int64(2147483647)));
    for (int i = 0; i < 4; ++i) Call("ds_map_create", {});
    EXPECT_EQ("\"@ref ds_map(3)\"", Stringify(Ref(REFKIND_DS_MAP, 3)));
    RValue ref = Call("json_parse", {Str("\"@ref ds_map(3)\"")});
    EXPECT_EQ(RV_REF, RValue_GetKind(&ref));
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_DS_MAP, 3), ref.i64);
    ref = Call("json_parse", {Str("\"@ref ds_map(40)\"")});
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_DS_MAP, -1), ref.i64);
    EXPECT_EQ("null", Stringify(Undefined()));
    RValue truth = Call("json_parse", {Str("true")});
    EXPECT_EQ(RV_BOOL, RValue_GetKind(&truth));
}

TEST_F(JsonTest, CyclesAndDepthEndInNull)
{
    RValue object = Call("json_parse", {Str("{\"a\":1}")});
    Object_SetProperty(object.obj, &object, "me");
    EXPECT_EQ("{\"a\":1.0,\"me\":null}", Stringify(object));
    // 100,000 nested arrays: bounded depth, no native stack exhaustion.
    RValue deep = Call("json_parse", {Str("[]")});
    RValue top = deep;
    for (int i = 0; i < 100000; ++i) {
        RValue outer = Call("json_parse", {Str("[]")});
        outer.arr->Push(&top);
        top = outer;
    }
    const std::string text = Stringify(top);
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
    g_GameHeader.optionFlags |= 1ull << OPTION_JSON_ALLOW_TRAILING;
    EXPECT_EQ("[1.0]", RoundTrip("[1] x"));
}

TEST_F(JsonTest, DecodeWrapsWhatIsNotAnObject)
{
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
    for (size_t at = 0, end; (end = docs.find('\n', at)) != std::string::npos; at = end + 1)
        ours += RoundTrip(docs.substr(at, end - at).c_str()) + "\n";
    EXPECT_EQ("200\n", Python("import json, sys\nlines = sys.stdin.read().split('\\n')\n"
                              "a, b = lines[:200], lines[200:400]\n"
                              "print(sum(json.loads(x) == json.loads(y) for x, y in zip(a, b)))\n",
                              docs + ours));
}

}  // namespace
