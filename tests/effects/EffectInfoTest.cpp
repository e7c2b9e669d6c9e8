// Effect descriptions: the JSON reading rules, the lookup order (stored,
// global "<name>_info" variable, made from the name), the name map's
// growth and replacement, and the FEDS chunk with damaged offsets.
#include "world/WorldFixture.h"

#include "builder/GameBuilder.h"
#include "core/Error.h"
#include "core/Hash.h"
#include "effects/EffectInfo.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"
#include "support/CaptureFd.h"
#include "support/PythonCheck.h"
#include "vm/ValueMakers.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace effect_info_test {

namespace {

// Parses effect descriptions from JSON and checks the fields, the console output and the raised
// errors, then looks descriptions up by name and loads them from a game image built in memory.
// ParseOne serves the parsing tests, while FedsTest builds an image, optionally damages its bytes
// and runs the real loader on it. Lookups and loads store their results in the one map behind
// EffectInfo_Map, so the fixtures empty it before and after a test. FedsTest also resets the
// loader and the image, in that order, before another load. The helpers at the top turn packed
// parameter bytes into floats or JSON text for comparison.
std::vector<float> Floats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> out(bytes.size() / 4);
    if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// The message of a raised script error.
std::string Message(const ZAVOZIrorezedu& raised)
{
    // Script errors carry an object with a "message" string. Any other raised value gives an empty
    // text, which then fails the caller's search.
    const RValue& v = raised.m_value;
    if (RValue_GetKind(&v) != RV_OBJECT || !v.obj) return {};
    const RValue* m = v.obj->FindVariableByName("message");
    return m && RValue_GetKind(m) == RV_STRING ? m->str->text : "";
}

// Adds no escapes, so the text must not contain quotes or backslashes if the result is to be valid
// JSON.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

template <class T>
std::string List(const std::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    // Nine significant digits are enough for a 32-bit float to be read back as the same value.
    out.precision(9);
    out << "[";
    // Bytes left over after the last whole T are ignored, and empty input gives "[]".
    for (size_t i = 0; i + sizeof(T) <= bytes.size(); i += sizeof(T)) {
        T v;
        // The byte vector promises no alignment for T and holds no T objects, so the value is
        // copied out.
        memcpy(&v, bytes.data() + i, sizeof v);
        // The unary plus turns uint8_t into int; without it a bool of 1 would be printed as a
        // control character.
        out << (i ? ", " : "") << +v;
    }
    return out.str() + "]";
}

// Parameter values are kept as raw bytes, and the type alone tells how wide they are. Samplers and
// unknown types print an empty list; sampler names are written separately by Record.
std::string Values(const EffectParameter& p, const std::vector<uint8_t>& bytes)
{
    if (p.type == EFFECT_PARAM_FLOAT) return List<float>(bytes);
    if (p.type == EFFECT_PARAM_INT) return List<int32_t>(bytes);
    return p.type == EFFECT_PARAM_BOOL ? List<uint8_t>(bytes) : "[]";
}

// One JSON line of every parsed field, for the python check.
std::string Record(const std::string& file, const EffectInfo& info)
{
    std::ostringstream out;
    // This precision covers the period, which is printed here directly; List sets its own for the
    // values.
    out.precision(9);
    out << "{\"file\": " << Quoted(file) << ", \"name\": " << Quoted(info.name) << ", \"displayname\": "
        << Quoted(info.displayName) << ", \"kind\": " << info.kind << ", \"target\": " << Quoted(info.targetName)
        << ", \"parameters\": [";
    for (size_t i = 0; i < info.parameters.size(); ++i) {
        const EffectParameter& p = info.parameters[i];
        std::string samplers;
        for (const std::string& s : p.samplerDefaults) samplers += (samplers.empty() ? "" : ", ") + Quoted(s);
        out << (i ? ", " : "") << "{\"name\": " << Quoted(p.name) << ", \"displayname\": " << Quoted(p.displayName)
            << ", \"period\": " << p.period << ", \"type\": " << p.type << ", \"elements\": " << p.elements
            << ", \"arraysize\": " << p.arraySize << ", \"defaults\": " << Values(p, p.defaults)
            << ", \"min\": " << Values(p, p.min) << ", \"max\": " << Values(p, p.max) << ", \"samplers\": ["
            << samplers << "], \"repeat\": " << (p.repeat ? "true" : "false")
            << ", \"filter\": " << (p.filter ? "true" : "false") << "}";
    }
    return out.str() + "]}\n";
}

}  // namespace

class EffectInfoTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // EffectInfo_Get returns what is already stored, so an entry left by another test would
        // hide the lookup being checked.
        EffectInfo_Map().Empty();
    }
    void TearDown() override
    {
        EffectInfo_Map().Empty();
        WorldTest::TearDown();
    }
    // Parses a description whose only parameter is `parameter` (JSON
    // object text), capturing the console.
    EffectInfo ParseOne(const std::string& parameter, std::string* console = nullptr)
    {
        // The text is pasted between the brackets as it stands, so a case can pass several entries
        // separated by commas, or one that is not an object.
        const std::string text = R"({"name":"fx","type":"filter","parameters":[)" + parameter + "]}";
        EffectInfo info;
        // The capture has to begin before parsing, which reports malformed parameters on the
        // console.
        CaptureFd out;
        info.ParseJSON(text.c_str());
        const std::string printed = out.Finish();
        if (console) *console = printed;
        return info;
    }
};

TEST_F(EffectInfoTest, ParametersFollowTheReadingRules)
{
    // Defaults are fitted to the element count: [1,2] for four floats becomes 1, 2, 0, 0. A single
    // number in place of an array is accepted for one element, while 0.5 for two elements leaves
    // the defaults empty.
    struct Case {
        const char* parameters;
        std::function<void(const EffectInfo&)> check;
    } cases[] = {
        {R"(1, {"name":"a","type":"float","elements":1})",
         [](const EffectInfo& i) {
             // The leading 1 is not an object and is left out, so "a" moves to index 0.
             ASSERT_EQ(i.parameters.size(), 1u);
             EXPECT_EQ(i.parameters[0].name, "a");
         }},
        {R"({"name":"v","type":"float","elements":4,"default":[1,2]})",
         [](const EffectInfo& i) { EXPECT_EQ(Floats(i.parameters[0].defaults), (std::vector<float>{1, 2, 0, 0})); }},
        {R"({"name":"s","type":"float","elements":1,"default":0.5})",
         [](const EffectInfo& i) { EXPECT_EQ(Floats(i.parameters[0].defaults), std::vector<float>{0.5f}); }},
        {R"({"name":"s","type":"float","elements":2,"default":0.5})",
         [](const EffectInfo& i) { EXPECT_TRUE(i.parameters[0].defaults.empty()); }},
        {R"({"name":"t","type":"sampler","elements":1,"options":"filter|repeat","default":"spr_noise"})",
         [](const EffectInfo& i) {
             const EffectParameter& p = i.parameters[0];
             EXPECT_TRUE(p.filter && p.repeat);
             EXPECT_EQ(p.elementSize, 8);
             // A sampler's default is the name of an image, kept as text apart from the byte
             // defaults.
             EXPECT_EQ(p.samplerDefaults, std::vector<std::string>{"spr_noise"});
         }},
        {R"({"name":"f","type":"float","elements":1,"options":"filter|repeat"})",
         [](const EffectInfo& i) { EXPECT_FALSE(i.parameters[0].filter || i.parameters[0].repeat); }},
        {R"({"name":"m","type":"int","elements":2,"min":[-1, 7, 9],"max":3})",
         [](const EffectInfo& i) {
             const EffectParameter& p = i.parameters[0];
             // Two ints of four bytes each: the third limit, 9, is dropped.
             ASSERT_EQ(p.min.size(), 8u);
             int32_t mins[2];
             memcpy(mins, p.min.data(), 8);
             EXPECT_EQ(mins[0], -1);
             EXPECT_EQ(mins[1], 7);
             EXPECT_TRUE(p.max.empty());  // a single limit only for scalars
         }},
        {R"({"name":"b","type":"bool","elements":1,"default":true,"min":1})",
         [](const EffectInfo& i) {
             // A bool takes one byte, unlike the four of a float or an int.
             EXPECT_EQ(i.parameters[0].defaults, std::vector<uint8_t>{1});
             EXPECT_EQ(i.parameters[0].min, std::vector<uint8_t>{0});  // bool limits stay zero
         }},
        {R"({"name":"u","type":"vec9","elements":1,"default":3,"min":0})",
         [](const EffectInfo& i) {
             const EffectParameter& p = i.parameters[0];
             // An unknown type does not remove the parameter. It stays in the list without a type,
             // and its default of 3 and minimum of 0 are ignored because there is no width to
             // store them in.
             EXPECT_EQ(p.type, EFFECT_PARAM_NONE);
             EXPECT_TRUE(p.defaults.empty() && p.min.empty() && p.max.empty());
         }},
        {R"({"name":"p","type":"float","elements":1,"convertValueToTimeModulated":2.5})",
         [](const EffectInfo& i) { EXPECT_EQ(i.parameters[0].period, 2.5f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        const EffectInfo info = ParseOne(c.parameters);
        // The checks index parameters[0], so an empty list has to end the test first.
        ASSERT_FALSE(info.parameters.empty());
        c.check(info);
    }
}

TEST_F(EffectInfoTest, MalformedParametersAreReportedAndLeftOut)
{
    // The sizes are chosen to overflow. 4 * 2147483647 is 8589934588, beyond 32 bits, and 65536 *
    // 65536 is 4294967296, which wraps to exactly 0 in 32 bits and would pass for an empty
    // parameter. A negative element count and an entry that is not an object are refused as well.
    const char* bad[] = {
        "1",
        R"({"name":"big","type":"float","elements":4,"arraysize":2147483647,"default":[1]})",
        R"({"name":"neg","type":"float","elements":-1,"default":[1]})",
        R"({"name":"wide","type":"float","elements":65536,"arraysize":65536})",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        std::string console;
        // The good parameter comes after the bad one, which shows that parsing carries on past the
        // entry it leaves out.
        const EffectInfo info = ParseOne(std::string(b) + R"(, {"name":"ok","type":"int","elements":1})", &console);
        // Comparing the whole output also proves that the message is printed just once.
        EXPECT_EQ(console, "Malformed parameter in filter/effect fx\n");
        ASSERT_EQ(info.parameters.size(), 1u);
        EXPECT_EQ(info.parameters[0].name, "ok");
    }
}

TEST_F(EffectInfoTest, KindsTargetsAndTextsThatAreNotDescriptions)
{
    EffectInfo filter;
    filter.ParseJSON(R"({"name":"_filter_tint","displayname":"Tint","type":"filter"})");
    EXPECT_EQ(filter.kind, EFFECT_KIND_FILTER);
    // A filter's target is its name with "_shader" added; an effect takes its target from
    // "scriptname" instead.
    EXPECT_EQ(filter.targetName, "_filter_tint_shader");
    EXPECT_EQ(filter.displayName, "Tint");
    EffectInfo effect;
    // "parameters" is a number here, which counts as no parameters and does not spoil the other
    // fields.
    effect.ParseJSON(R"({"name":"fx_a","type":"effect","scriptname":"FxA","parameters":7})");
    EXPECT_EQ(effect.kind, EFFECT_KIND_EFFECT);
    EXPECT_EQ(effect.targetName, "FxA");
    EXPECT_TRUE(effect.parameters.empty());
    EffectInfo array;
    // Valid JSON that is not an object leaves the description blank without raising, whereas text
    // that cannot be parsed raises a script error.
    array.ParseJSON("[1, 2]");
    EXPECT_EQ(array.kind, EFFECT_KIND_NONE);
    EXPECT_TRUE(array.name.empty() && array.targetName.empty() && array.parameters.empty());
    EffectInfo broken;
    try {
        broken.ParseJSON("{\"name\": ");
        // Reached only when ParseJSON returns normally.
        ADD_FAILURE() << "no error raised";
    } catch (const ZAVOZIrorezedu& raised) {
        EXPECT_NE(Message(raised).find("JSON parse error"), std::string::npos) << Message(raised);
    }
}

TEST_F(EffectInfoTest, LookupMakesDescriptionsFromTheNameOrTheInfoVariable)
{
    // Nothing is stored or declared for these names, so the description is made from the name: the
    // "_filter_" start gives a filter, other names an effect with the name itself as target.
    const EffectInfo* glow = EffectInfo_Get("effect_glow");
    EXPECT_EQ(glow->kind, EFFECT_KIND_EFFECT);
    EXPECT_EQ(glow->targetName, "effect_glow");
    const EffectInfo* filter = EffectInfo_Get("_filter_glow");
    EXPECT_EQ(filter->kind, EFFECT_KIND_FILTER);
    EXPECT_EQ(filter->targetName, "_filter_glow_shader");
    // The same pointer shows that the first lookup stored its result and the second did not make a
    // new one.
    EXPECT_EQ(EffectInfo_Get("effect_glow"), glow);

    VariableNames_Add(MemoryManager::StrDup("wave_info"));
    VariableNames_Add(MemoryManager::StrDup("bad_info"));
    RValue text{};
    RValue_InitString(&text, R"({"name":"wave","type":"filter","parameters":[{"name":"k","type":"int","elements":1}]})");
    // The global gets its own share of the string, so the local value can be freed and used again
    // for the second text.
    RValue_Copy(global->FindOrAddVariable(Variable_GetOrCreateId("wave_info")), &text);
    RValue_Free(&text);
    // Started right before the lookup, since that is when the info string found is printed.
    CaptureFd out;
    const EffectInfo* wave = EffectInfo_Get("wave");
    EXPECT_NE(out.Finish().find("Info string found for filter/effect \"wave\":\n{"), std::string::npos);
    ASSERT_EQ(wave->parameters.size(), 1u);
    EXPECT_EQ(wave->parameters[0].type, EFFECT_PARAM_INT);

    RValue_InitString(&text, "not json");
    RValue_Copy(global->FindOrAddVariable(Variable_GetOrCreateId("bad_info")), &text);
    RValue_Free(&text);
    // Counted before the failing lookup: a description that does not parse must leave no entry
    // that a later lookup would return.
    const int32_t before = EffectInfo_Map().Count();
    EXPECT_THROW(EffectInfo_Get("bad"), ZAVOZIrorezedu);
    EXPECT_EQ(EffectInfo_Map().Count(), before);
}

TEST(EffectInfoMapTest, ReplacesUnderOneNameAndDoublesAtTheSixthName)
{
    EffectInfoMap map;
    // The map takes over what is inserted, so the test deletes nothing itself.
    auto make = [](const char* target) {
        auto* info = new EffectInfo;
        info->targetName = target;
        return info;
    };
    map.Insert("a", make("first"));
    map.Insert("a", make("second"));  // the first is freed (the sanitizer build checks)
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Get("a")->targetName, "second");
    for (const char* name : {"b", "c", "d", "e"}) map.Insert(name, make(name));
    // Five names are held although the threshold is 4, because the check looks at the names
    // already there before an insert. At the fifth it sees 4, which is still allowed; at the sixth
    // it sees 5 and doubles the table. The thresholds match 0.6 of the capacity rounded down: 4.8
    // gives 4 and 9.6 gives 9.
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.GrowThreshold(), 4);
    map.Insert("f", make("f"));
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.GrowThreshold(), 9);
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        // Growing moves the entries to new places, so the older names are looked up again too.
        const int32_t at = map.FindIndex(name);
        ASSERT_GE(at, 0) << name;
        // The stored hash has its top bit cleared, so as a signed number it is never negative.
        EXPECT_EQ(map.Entries()[at].hash, static_cast<int32_t>(Hash_Murmur3(name, strlen(name), 0) & 0x7FFFFFFFu));
    }
}

class FedsTest : public EffectInfoTest {
protected:
    void SetUp() override
    {
        EffectInfoTest::SetUp();
        // The loader hands the chunk to the function registered for its tag; TearDown takes the
        // registration away again.
        Load_SetChunkOwner(Wad_Tag("FEDS"), FEDS_Load);
        // The second entry's JSON name differs from the name it is listed under, and the third
        // repeats the first one's name. This tells apart which name is used for storing and which
        // one wins.
        game.effects = {{"_filter_invert", R"({"name":"_filter_invert","type":"filter"})"},
                        {"fx_tint", R"({"name":"other","type":"filter","parameters":[{"name":"g_Tint","type":"float","elements":3}]})"},
                        {"_filter_invert", R"({"name":"again","type":"filter"})"}};
    }
    void TearDown() override
    {
        Load_Reset();
        WadFile_Free();
        Load_SetChunkOwner(Wad_Tag("FEDS"), nullptr);
        EffectInfoTest::TearDown();
    }
    bool Load(const std::function<void(BuiltGame&)>& damage = nullptr)
    {
        std::string error;
        if (!Game_Build(game, &built, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // Damage goes in after the build and before the image is set, so the builder sees good
        // input and the loader meets the broken bytes.
        if (damage) damage(built);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        // Code_Load runs first, and if it fails LoadGameData is not tried.
        return Code_Load() && LoadGameData();
    }
    GameDescription game;
    // A member rather than a local of Load, so the bytes given to WadFile_SetImage outlive that
    // call.
    BuiltGame built;
};

TEST_F(FedsTest, EntriesAreStoredUnderTheirNamesAndALaterOneReplaces)
{
    ASSERT_TRUE(Load()) << g_WadFile.error;
    // Three entries are listed under two names.
    EXPECT_EQ(EffectInfo_Map().Count(), 2);
    EXPECT_EQ(EffectInfo_Get("_filter_invert")->name, "again");
    const EffectInfo* tint = EffectInfo_Get("fx_tint");
    // The entry is found under its listed name, but the target is made from the JSON name,
    // "other".
    EXPECT_EQ(tint->targetName, "other_shader");
    ASSERT_EQ(tint->parameters.size(), 1u);
    EXPECT_EQ(tint->parameters[0].elements, 3);
}

TEST_F(FedsTest, DamagedChunksStopTheLoadNamingTheEntry)
{
    const auto set = [](BuiltGame& g, uint32_t at, uint32_t v) { Wad_WriteU32(g.bytes.data() + at, v); };
    // 1073741824, an offset far past the end of the small image built here.
    const uint32_t far = 1u << 30;
    // The chunk has its entry count at byte 4 and the first entry offset at byte 8. An entry is
    // two words, the offset of its name and then of its text. The unterminated case points the
    // text at the last two bytes of the image. The message gives the entry's index, and its name
    // as well when that could still be read.
    struct Case {
        const char* what;
        std::function<void(BuiltGame&)> damage;
        const char* message;
    } cases[] = {
        {"count", [&](BuiltGame& g) { set(g, g.chunks.at("FEDS") + 4, 1000000); }, "FEDS lists 1000000 entries"},
        {"entry offset", [&](BuiltGame& g) { set(g, g.chunks.at("FEDS") + 8, 4); }, "FEDS entry 0 lies outside"},
        {"name offset", [&](BuiltGame& g) { set(g, g.effectAt[1], far); }, "name of FEDS entry 1"},
        {"text offset", [&](BuiltGame& g) { set(g, g.effectAt[1] + 4, far); }, "FEDS entry 1 (fx_tint)"},
        {"unterminated text", [&](BuiltGame& g) { set(g, g.effectAt[2] + 4, static_cast<uint32_t>(g.bytes.size() - 2)); },
         "FEDS entry 2 (_filter_invert)"},
        {"not JSON", [&](BuiltGame& g) { memcpy(g.bytes.data() + Wad_ReadU32(g.bytes.data() + g.effectAt[1] + 4), "{oo", 3); },
         "JSON parse error in the description of FEDS entry 1 (fx_tint)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the map, the loader and the image are all reset between
        // loads.
        EffectInfo_Map().Empty();
        EXPECT_FALSE(Load(c.damage));
        EXPECT_NE(g_WadFile.error.find(c.message), std::string::npos) << g_WadFile.error;
        Load_Reset();
        WadFile_Free();
    }
}

TEST_F(FedsTest, FixtureDescriptionsReadAsPythonReadsThem)
{
    const std::string folder = RAVLIN_SOURCE_DIR "/tests/fixtures/effects";
    const char* files[] = {"invert.json", "tint.json"};
    // Drops the three entries from SetUp, so the chunk holds just the fixture descriptions.
    game = {};
    std::string error;
    ASSERT_TRUE(Game_ParseDescription("effect _filter_invert invert.json\neffect _filter_tint tint.json\n", folder,
                                      &game, &error))
        << error;
    ASSERT_TRUE(Load()) << g_WadFile.error;
    const std::string records = PythonCheckFile("effect-descriptions.jsonl");
    std::ofstream out(records);
    for (const char* file : files) {
        const std::string name = std::string(file) == "tint.json" ? "_filter_tint" : "_filter_invert";
        out << Record(folder + "/" + file, *EffectInfo_Map().Get(name.c_str()));
    }
    // Closed before the check runs, since the python script reads the file and buffered lines
    // would be missing.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/effects/descriptions_check.py", records, 2));
}

// Every word of the chunk, replaced by values that point nowhere, into
// other entries or at unterminated text, loads or stops cleanly.
TEST_F(FedsTest, OneWordDamageAnywhereInTheChunkStopsCleanly)
{
    std::string error;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    const auto [begin, end] = Game_ChunkRange(built, "FEDS");
    // The copy from which each round starts; without it the damage would pile up from word to
    // word.
    const std::vector<uint8_t> pristine = built.bytes;
    const uint32_t size = static_cast<uint32_t>(pristine.size());
    for (uint32_t at = begin; at + 4 <= end; at += 4) {
        // Besides zero, one and the two extremes, the values aim at the last byte of the image,
        // just past its end, and the start of the chunk itself.
        for (uint32_t value : {0u, 1u, 0xFFFFFFFFu, size - 1, size, begin, 0x7FFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << "word at " << at << " = " << value);
            EffectInfo_Map().Empty();
            built.bytes = pristine;
            Wad_WriteU32(built.bytes.data() + at, value);
            WadFile_SetImage(built.bytes.data(), built.bytes.size());
            // Some values still give a loadable chunk, so success is accepted. A load that fails
            // has to leave an error text.
            if (!(Code_Load() && LoadGameData())) {
                EXPECT_FALSE(g_WadFile.error.empty());
            }
            Load_Reset();
            WadFile_Free();
        }
    }
}

}  // namespace effect_info_test
