// Values to text through the registered handlers.
#include "ArrayValues.h"

#include "stdlib/ResourceTables.h"
#include "stdlib/ValueToText.h"
#include "vm/RefKind.h"

#include <functional>

namespace value_to_text_test {

namespace {

using ValueToText = LibraryTest;

// The text is taken before RValue_Free because r may own the string being shown. Compact puts
// strings in single quotes, so a case can join several results and still show where each one ends.
std::string CallShown(const char* name, std::vector<RValue> args)
{
    RValue r = CallBuiltin(name, std::move(args));
    std::string text = Compact(r);
    RValue_Free(&r);
    return text;
}

TEST_F(ValueToText, EdgesOfEachBuiltin)
{
    // The template is followed by the reals 0 to 1000, so {1000} picks the last of them.
    std::vector<RValue> thousand = {Str("<{1000}>")};
    for (int i = 0; i <= 1000; ++i) thousand.push_back(Real(i));
    struct Case {
        const char* what;
        std::function<std::string()> run;
        const char* expected;
    };
    // A fraction shows two decimals (0.126 gives 0.13), and a placeholder past the last value
    // stays as written. string turns {{0}} into {0}, while @@string@@ fills the inner placeholder
    // and gives {7}. With an empty array, string_ext leaves even doubled braces untouched.
    const Case cases[] = {
        {"string", [] { return CallShown("string", {Real(5)}) + CallShown("string", {Real(0.126)}) + CallShown("string", {Real(5), Real(6)}); }, "'5''0.13''5'"},
        {"string without arguments", [] { return CallShown("string", {}); }, "''"},
        {"placeholders", [] { return CallShown("string", {Str("{0} and {1}"), Str("x"), Real(2)}) + CallShown("string", {Str("{1}{0}"), Str("a"), Str("b")}) + CallShown("string", {Str("{2}"), Str("a")}); }, "'x and 2''ba''{2}'"},
        {"escapes", [] { return CallShown("string", {Str("{{0}} is {0}"), Real(7)}) + CallShown("@@string@@", {Str("{{0}} is {0}"), Real(7)}); }, "'{0} is 7''{7} is 7'"},
        {"string_ext", [] { return CallShown("string_ext", {Str("{{x}}"), Reals({})}) + CallShown("string_ext", {Str("{{x}}"), Reals({1})}) + CallShown("string_ext", {Str("{1}-{0}"), Arr({Str("a"), Real(0.5)})}); }, "'{{x}}''{x}''0.50-a'"},
        {"string_format", [] { return CallShown("string_format", {Real(3.14159), Real(5), Real(2)}) + CallShown("string_format", {Real(-2.5), Real(3), Real(1)}) + CallShown("string_format", {Real(7), Real(0), Real(0)}) + CallShown("string_format", {Str("abc"), Real(5), Real(2)}); }, "'    3.14'' -2.5''7''abc'"},
        {"placeholder 1000", [&thousand] { return CallShown("string", thousand); }, "'<1000>'"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.run()) << c.what;
}

// Wider than any fixed buffer: the whole text comes back.
TEST_F(ValueToText, StringFormatIsNeverCut)
{
    // The width covers the integer part alone: 299 spaces and the 1 make 300, and .00 brings the
    // length to 303.
    RValue r = CallBuiltin("string_format", {Real(1), Real(300), Real(2)});
    EXPECT_EQ(303u, strlen(r.str->text));
    EXPECT_EQ(std::string(299, ' ') + "1.00", r.str->text);
    RValue_Free(&r);
    // 1e300 has 301 digits before the point, and .0 adds two more.
    r = CallBuiltin("string_format", {Real(1e300), Real(0), Real(1)});
    EXPECT_EQ(303u, strlen(r.str->text));
    RValue_Free(&r);
}

bool SpriteThreeOnly(int32_t index) { return index == 3; }
int32_t FindHero(const char* name) { return strcmp(name, "spr_hero") == 0 ? 3 : -1; }

TEST_F(ValueToText, HandleParseReadsReferences)
{
    // Starts without asset lookups, which the first two expectations rely on.
    Resource_ResetLookups();
    StaticString sprite3("ref sprite 3"), hello("hello"), byName("ref sprite spr_hero"), instance("ref instance 99"),
        noIndexEnd("ref sprite"), unknown("ref nothing 3");
    auto parse = [](RValue text) {
        RValue r = CallBuiltin("handle_parse", {text});
        if (RValue_GetKind(&r) != RV_REF) return Compact(r);
        return std::string(RefKind_GetName(RefKind_CodeOf(r.i64))) + " " + std::to_string(RefKind_IndexOf(r.i64));
    };
    EXPECT_EQ("sprite -1", parse(sprite3.Value()));  // no assets yet
    EXPECT_EQ("sprite -1", parse(byName.Value()));
    EXPECT_EQ("instance -4", parse(instance.Value()));
    // The numbered reference is resolved through exists and the named one through findByName, so
    // both hooks are needed for the two results of 3.
    Resource_AssetLookup(RefKind_AssetKind(REFKIND_SPRITE))->exists = SpriteThreeOnly;
    Asset_NameLookup().findByName = FindHero;
    EXPECT_EQ("sprite 3", parse(sprite3.Value()));
    EXPECT_EQ("sprite 3", parse(byName.Value()));
    // A missing ref prefix, a missing index and an unknown kind each give a value that is not a
    // reference.
    for (RValue text : {hello.Value(), noIndexEnd.Value(), unknown.Value()}) EXPECT_EQ("u", parse(text));
    // Keeps FindHero from staying installed for later tests.
    Asset_NameLookup().findByName = nullptr;
    Resource_ResetLookups();
}

}  // namespace

}  // namespace value_to_text_test
