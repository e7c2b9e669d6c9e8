/*
 * Checks placeholder formatting by itself, then the message built-in called directly as a C++
 * function, with its output captured. Here the expected text is the joined output, so the number
 * of writes behind a line is not seen.
 */
#include "support/CaptureFd.h"

#include "core/RValue.h"
#include "core/ScriptString.h"
#include "stdlib/DebugOutput.h"
#include "stdlib/StringFormat.h"

#include <gtest/gtest.h>

namespace debug_output_test {

namespace {

TEST(StringFormat, PlaceholdersEscapesAndLoneBraces)
{
    struct Case {
        const char* format;
        std::vector<std::string> values;
        const char* expected;
    };
    const Case cases[] = {
        {"{0} and {1}", {"a", "b"}, "a and b"},
        {"{1}{0}{1}", {"x", "y"}, "yxy"},
        {"{{0}} {0}", {"v"}, "{0} v"},
        {"{5} { } }", {"v"}, "{5} { } }"},
        {"no braces", {"v"}, "no braces"},
        {"{{ kept }}", {}, "{{ kept }}"},  // without values the format is unchanged
        {"{0}", {"{1}"}, "{1}"},          // values are not scanned again
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, String_FormatPlaceholders(c.format, c.values, true)) << c.format;
    // An opening escape that is not closed stays as it is, even with a value present.
    EXPECT_EQ("{{", String_FormatPlaceholders("{{", {"v"}, false));
}

RValue Text(const char* s)
{
    RValue v = {{0.0}, 0, RV_STRING};
    v.str = ScriptString_Create(s);
    return v;
}

std::string Shown(std::vector<RValue> args)
{
    CaptureFd out;
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    F_ShowDebugMessage(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    // The arguments are freed here, so a caller passes fresh strings to each call.
    for (RValue& a : args) RValue_Free(&a);
    return out.Finish();
}

TEST(ShowDebugMessage, PrintsValuesAndFormatsOnlyWithFurtherValues)
{
    EXPECT_EQ("610\n", Shown({RValue{{610.0}, 0, RV_NUMBER}}));
    EXPECT_EQ("{0} stays\n", Shown({Text("{0} stays")}));
    EXPECT_EQ("a=1 b=x\n", Shown({Text("a={0} b={1}"), RValue{{1.0}, 0, RV_NUMBER}, Text("x")}));
}

TEST(ShowDebugMessage, ALongTextStaysOneLine)
{
    const std::string text(3000, 'z');
    CaptureFd out;
    // The line is longer than the pieces a console hook receives, yet the captured output has no
    // break inside it.
    DebugOutput_PrintLine(text.c_str());
    EXPECT_EQ(text + "\n", out.Finish());
}

}  // namespace

}  // namespace debug_output_test
