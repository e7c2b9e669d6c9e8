// Controller mapping strings: the grammar, the text they turn back into,
// the standard values they compute from raw ones, the list's lookup, and
// the database made from SDL at build time.
#include "support/CaptureFd.h"

#include "input/GamepadMapping.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <strings.h>

#include <string>

namespace gamepad_mapping_test {

namespace {

// For text that is expected to parse: callers use the result without testing it for null. Text
// that should be refused goes to GamepadMapping_Parse directly.
std::unique_ptr<GamepadMapping> Parse(const std::string& text)
{
    std::unique_ptr<GamepadMapping> m = GamepadMapping_Parse(text.c_str());
    EXPECT_NE(nullptr, m) << text;
    return m;
}

TEST(GamepadMapping, TheGrammarTakesGuidNameAndKnownFields)
{
    // Two commas are the least a mapping needs, one to end the GUID and one to end the name. With
    // no fields after them it still parses, and every entry stays MAP_NONE.
    EXPECT_EQ(nullptr, GamepadMapping_Parse("no commas at all"));
    EXPECT_EQ(nullptr, GamepadMapping_Parse("one,comma"));
    auto bare = Parse("abc,Just Two,");
    EXPECT_EQ("abc", bare->guid);
    EXPECT_EQ("Just Two", bare->name);
    for (const GamepadMappingEntry& e : bare->entries) EXPECT_EQ(MAP_NONE, e.kind);

    // One string holds many cases: the unknown field foo is skipped and the parse goes on, while
    // "nocolon" stops it, so x:b5 before it is kept and y:b6 after it is lost.
    auto m = Parse("g,n,a:b0,foo:b1,b:,platform:Linux,leftx:a12~,+rightx:+a3,dpdown:h0.4,dpup:-a1,x:b5,nocolon,y:b6");
    EXPECT_EQ(MAP_LINUX, m->platform);
    EXPECT_EQ(MAP_BUTTON, m->entries[0].kind);
    EXPECT_EQ(0, m->entries[0].index);
    EXPECT_EQ(MAP_NONE, m->entries[1].kind) << "an empty value is ignored";
    EXPECT_EQ(MAP_AXIS, m->entries[MAP_TARGET_LEFTX].kind);
    EXPECT_EQ(12, m->entries[MAP_TARGET_LEFTX].index);
    EXPECT_EQ(MAP_INVERTED, m->entries[MAP_TARGET_LEFTX].flags);
    // A stick axis has further slots for its halves right after the whole one; the positive half,
    // written "+rightx", is at RIGHTX + 1. The sign before the target picks the slot, and the sign
    // before the source, "+a3", sets the flag.
    EXPECT_EQ(MAP_HALF_POSITIVE, m->entries[MAP_TARGET_RIGHTX + 1].flags);
    EXPECT_EQ(3, m->entries[MAP_TARGET_RIGHTX + 1].index);
    EXPECT_EQ(MAP_HAT, m->entries[13].kind);
    EXPECT_EQ(4, m->entries[13].hatMask);
    EXPECT_EQ(MAP_HALF_NEGATIVE, m->entries[12].flags);
    EXPECT_EQ(MAP_BUTTON, m->entries[2].kind);
    EXPECT_EQ(MAP_NONE, m->entries[3].kind) << "a field without a colon ends the parse";

    // The capture has to start before the parse, or the message about q3 would be missed. A bad
    // value only leaves its own entry empty; the mapping as a whole is still returned.
    CaptureFd out;
    auto bad = Parse("g,n,a:q3,");
    EXPECT_EQ(MAP_NONE, bad->entries[0].kind);
    EXPECT_NE(std::string::npos, out.Finish().find("Unable to parse gamepad mapping value - q3"));
}

// ToString writes the platform first and then the fields in target order, whatever order they were
// read in. The text therefore differs from the input, and the round trip is checked entry by
// entry.
TEST(GamepadMapping, TextParsesBackToTheSameEntries)
{
    auto m = Parse("g,Pad,a:b0,leftx:a12~,+leftx:+a3,-lefty:-a4,dpdown:h0.4,touchpad:b9,platform:android,");
    const std::string text = m->ToString();
    EXPECT_EQ("g,Pad,platform:android,a:b0,dpdown:h0.4,leftx:a12~,+leftx:+a3,-lefty:-a4,touchpad:b9,", text);
    auto again = Parse(text);
    EXPECT_EQ(m->platform, again->platform);
    for (int t = 0; t < MAP_TARGET_COUNT; ++t) {
        EXPECT_EQ(m->entries[t].kind, again->entries[t].kind) << t;
        EXPECT_EQ(m->entries[t].index, again->entries[t].index) << t;
        EXPECT_EQ(m->entries[t].hatMask, again->entries[t].hatMask) << t;
        EXPECT_EQ(m->entries[t].flags, again->entries[t].flags) << t;
    }
}

TEST(GamepadMapping, StandardValuesFromRawOnes)
{
    // Raw axes run from -1 to 1. A trigger target is rescaled to 0 to 1, so raw -1 gives 0, while
    // a half axis gives how far it is pushed its own way: "-a1" turns -1 into 1 and 0 into 0. Two
    // buttons can make up one stick axis, as b10 and b11 do here.
    const struct {
        const char* fields;
        int target;
        float axis0, axis1, button10;
        int hat;
        float expected;
    } cases[] = {
        {"leftx:a0", MAP_TARGET_LEFTX, -1, 0, 0, 0, -1},
        {"leftx:a0", MAP_TARGET_LEFTX, 0, 0, 0, 0, 0},
        {"leftx:a0", MAP_TARGET_LEFTX, 1, 0, 0, 0, 1},
        {"leftx:a0~", MAP_TARGET_LEFTX, 1, 0, 0, 0, -1},
        {"dpup:-a1", 12, 0, -1, 0, 0, 1},
        {"dpup:-a1", 12, 0, 0, 0, 0, 0},
        {"dpdown:h0.4", 13, 0, 0, 0, 4, 1},
        {"dpdown:h0.4", 13, 0, 0, 0, 1, 0},
        {"+leftx:b10,-leftx:b11", MAP_TARGET_LEFTX, 0, 0, 1, 0, 1},
        {"+leftx:b10,-leftx:b11", MAP_TARGET_LEFTX, 0, 0, 0, 0, 0},
        {"righttrigger:a0", 7, -1, 0, 0, 0, 0},
        {"righttrigger:a0", 7, 1, 0, 0, 0, 1},
        {"a:b40", 0, 0, 0, 1, 0, 0},
        {"leftx:-a0", MAP_TARGET_LEFTX, -1, 0, 0, 0, 1},  // a half axis for a whole stick stays in its range
    };
    for (const auto& c : cases) {
        auto m = Parse(std::string("g,n,") + c.fields + ",");
        const float raxes[2] = {c.axis0, c.axis1};
        // With twelve buttons b10 and b11 are in range, and b40 is past the count and has to read
        // as 0.
        float buttons[12] = {};
        buttons[10] = c.button10;
        const int32_t hats[1] = {c.hat};
        EXPECT_FLOAT_EQ(c.expected, GamepadMapping_Value(*m, c.target, raxes, 2, buttons, 12, hats, 1))
            << c.fields << " " << c.axis0 << " " << c.axis1;
    }
}

TEST(GamepadMapping, TheNewestLinuxMappingOfAGuidIsFound)
{
    // The mapping list is shared by the whole process, so it is emptied before the test, and again
    // at its end.
    GamepadMapping_Clear();
    EXPECT_TRUE(GamepadMapping_AddString("ABCDEF,Old,a:b0,platform:Linux,", true));
    EXPECT_TRUE(GamepadMapping_AddString("abcdef,New,a:b1,platform:Linux,", true));
    EXPECT_TRUE(GamepadMapping_AddString("abcdef,Elsewhere,a:b2,platform:Windows,", true));
    // GUIDs match without regard to case, and among Linux mappings the later addition wins. The
    // Windows entry is newer still but must not be picked.
    const GamepadMapping* m = GamepadMapping_Find("AbCdEf");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ("New", m->name);
    EXPECT_EQ(nullptr, GamepadMapping_Find("xinput"));
    // Mixes the line ends \r\n, \r and \n. Comment and blank lines are passed over, "broken" is
    // reported and not counted, and the last line needs no line break, which leaves 2 mappings
    // added.
    const std::string lines = "# comment\r\n\r\nfff,One,a:b0,platform:Linux\rbroken\n\nggg,Two,platform:Linux,";
    CaptureFd out;
    EXPECT_EQ(2, GamepadMapping_AddLines(lines.data(), lines.size()));
    EXPECT_NE(std::string::npos, out.Finish().find("Unable to parse mapping string - broken\n"));
    // The list is written newest first, so ggg comes before fff though it was read after it.
    EXPECT_EQ(0u, GamepadMapping_ListText().find("ggg,Two,platform:linux,\nfff,One,platform:linux,a:b0,\n"));
    GamepadMapping_Clear();
    EXPECT_EQ("", GamepadMapping_ListText());
}

TEST(GamepadMapping, HugeAndHostileLinesParseWithoutHarm)
{
    // Has a field name and an axis number of 1,048,576 characters each, a button number too big
    // for an integer, and hats without digits. Such entries still get their kind; the index is
    // only held against the real counts when a value is computed.
    const std::string huge = "g,n," + std::string(1 << 20, 'a') + ":b99999999999999999999,leftx:a" +
                             std::string(1 << 20, '7') + ",dpup:h.,dpdown:h,";
    auto m = Parse(huge);
    EXPECT_EQ(MAP_AXIS, m->entries[MAP_TARGET_LEFTX].kind);
    EXPECT_EQ(MAP_HAT, m->entries[12].kind);
    const float axes[1] = {1};
    // The null arrays come with a count of 0, so they must not be read.
    EXPECT_EQ(-1.0f, GamepadMapping_Value(*m, MAP_TARGET_LEFTX, axes, 1, nullptr, 0, nullptr, 0)) << "an axis past the count reads as its low end";
    EXPECT_EQ(0.0f, GamepadMapping_Value(*m, 12, axes, 1, nullptr, 0, nullptr, 0));
    std::string commas(1 << 20, ',');
    // Nothing but commas is still a mapping, with an empty GUID and name.
    EXPECT_NE(nullptr, GamepadMapping_Parse(commas.c_str()));
}

// The game controller subsystem must be up before SDL is given the mappings. The database is
// walked up to its null end marker.
TEST(GamepadMapping, TheDatabaseIsSortedAndSdlAcceptsEveryEntry)
{
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    int count = 0;
    bool hasXInput = false;
    std::string previous;
    for (const char* const* s = kGamepadMappingDatabase; *s; ++s, ++count) {
        auto m = GamepadMapping_Parse(*s);
        ASSERT_NE(nullptr, m) << *s;
        hasXInput = hasXInput || m->guid == "xinput";
        // Names are ordered without regard to case, and equal neighbours are allowed.
        EXPECT_LE(strcasecmp(previous.c_str(), m->name.c_str()), 0) << m->name;
        previous = m->name;
        if (m->guid != "xinput") {
            // SDL returns 1 for a mapping it added, 0 for one it updated and -1 on error, so 0 is
            // also a success. The "xinput" entry is not a real device GUID and is kept away from
            // SDL.
            EXPECT_GE(SDL_GameControllerAddMapping(*s), 0) << *s << ": " << SDL_GetError();
            EXPECT_EQ(MAP_LINUX, m->platform) << *s;
        }
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    EXPECT_GT(count, 100);
    EXPECT_TRUE(hasXInput);
    GamepadMapping_Clear();
    // Loading into an emptied list must take in every entry, so the result equals the number just
    // counted.
    EXPECT_EQ(count, GamepadMapping_LoadBuiltin());
    GamepadMapping_Clear();
}

}  // namespace

}  // namespace gamepad_mapping_test
