// The highscore table: order of places, the file's bytes, damaged files and
// the drawing rows.
#include "support/SandboxFixture.h"

#include "platform/Highscore.h"

namespace highscore_test {

namespace {

// Each test reads the table through the built-ins, so a place is checked as a script would see it.
class Highscore : public SandboxTest {
protected:
    // "name=score" of a place.
    std::string Place(int place)
    {
        return String("highscore_name", {Real(place)}) + "=" +
               std::to_string(static_cast<int>(Number("highscore_value", {Real(place)})));
    }
};

TEST_F(Highscore, ScoresTakeTheirPlacesBelowEqualOnes)
{
    EXPECT_EQ("<nobody>=0", Place(1));
    // A new score goes below equal ones. The empty table holds ten zeros, so another zero would be
    // eleventh and drops out.
    Call("highscore_add", {Text("zero"), Real(0)});
    EXPECT_EQ("<nobody>=0", Place(1));
    Call("highscore_add", {Text("first"), Real(5)});
    Call("highscore_add", {Text("best"), Real(9)});
    // The score is cut to 5 before it is compared. If 5.9 were kept, "second" would stand above
    // "first".
    Call("highscore_add", {Text("second"), Real(5.9)});
    const char* const expected[] = {"best=9", "first=5", "second=5", "<nobody>=0"};
    for (int place = 1; place <= 4; ++place) EXPECT_EQ(expected[place - 1], Place(place));
    EXPECT_EQ("<nobody>=0", Place(10));
    // Places run from 1 to 10; outside that range the name is empty and the score 0.
    for (int outside : {0, 11, -1}) EXPECT_EQ("=0", Place(outside));
}

TEST_F(Highscore, TheFileHoldsPaddedNamesAndIsWrittenAfterAChange)
{
    Call("highscore_clear");
    EXPECT_FALSE(Exists(save + "hiscore.dat"));
    Highscore_SaveIfChanged();
    EXPECT_FALSE(Exists(save + "hiscore.dat"));  // a clear alone is not written
    Call("highscore_add", {Text("abcde"), Real(7)});
    // A score of -3 falls below the zeros of the unfilled places and drops out, so the expected
    // file has just one real entry.
    Call("highscore_add", {Text("abcd"), Real(-3)});
    Highscore_SaveIfChanged();
    // The expected bytes are built apart from the C++ writer. After "HISC" comes the total length
    // including the 8-byte header, then ten entries of name length, name, 0xF0 padding to a
    // multiple of four, and score, with little-endian numbers. "abcde" takes 4 + 5 + 3 + 4 = 16
    // bytes and "<nobody>" also 16, so the total is 8 + 160 = 168.
    const std::string expected = Python(
        "import struct, sys\n"
        "def entry(name, score):\n"
        "    n = name.encode()\n"
        "    return struct.pack('<i', len(n)) + n + b'\\xf0' * (-len(n) % 4) + struct.pack('<i', score)\n"
        "body = entry('abcde', 7) + b''.join(entry('<nobody>', 0) for _ in range(9))\n"
        "sys.stdout.buffer.write(b'HISC' + struct.pack('<i', 8 + len(body)) + body)\n");
    EXPECT_EQ(expected, ReadFile(save + "hiscore.dat"));

    // A new game reads it back; a clear first keeps it unread. A name too
    // long for the file is cut so that the places below it survive.
    Call("highscore_add", {Text(std::string(255, 'x') + "\xC3\xA9tail"), Real(6)});
    Highscore_SaveIfChanged();
    StartNewGame();
    EXPECT_EQ("abcde=7", Place(1));
    // The name had 255 + 2 + 4 = 261 bytes. The two-byte character would take bytes 256 and 257,
    // so the cut falls before it and leaves no half character.
    EXPECT_EQ(std::string(255, 'x') + "=6", Place(2));
    EXPECT_EQ("<nobody>=0", Place(3));
    StartNewGame();
    Call("highscore_clear");
    EXPECT_EQ("<nobody>=0", Place(1));
}

TEST_F(Highscore, DamagedFilesKeepWhatTheyCannotFill)
{
    // The header states the total length (the real one unless given).
    const auto image = [](const std::string& entries, int32_t total = -1) {
        if (total < 0) total = static_cast<int32_t>(8 + entries.size());
        std::string bytes = "HISC";
        // The number is written byte by byte, lowest first, so the image does not depend on the
        // machine's byte order. The unsigned cast keeps the shift well defined for the negative
        // length used below.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(static_cast<uint32_t>(total) >> (8 * i));
        return bytes + entries;
    };
    const auto entry = [](int32_t length, const std::string& tail) {
        std::string bytes;
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(static_cast<uint32_t>(length) >> (8 * i));
        return bytes + tail;
    };
    // The length 4 is passed because the score contains zero bytes, at which a plain literal would
    // end. "good" needs no padding, so the entry is 12 bytes.
    const std::string firstGood = entry(4, "good") + std::string("\x09\0\0\0", 4);
    // A bad header rejects the whole file. A bad entry ends the reading there, so "good" before it
    // survives and the remaining places stay unfilled. A name length of 0 is valid and gives "=5".
    const struct {
        std::string bytes;
        const char* first;
        const char* second;
    } cases[] = {
        {image(firstGood, 1000), "<nobody>=0", "<nobody>=0"},  // a length past the size
        {"HISX" + firstGood, "<nobody>=0", "<nobody>=0"},
        {"HIS", "<nobody>=0", "<nobody>=0"},
        {image(firstGood + entry(257, std::string(260, 'x'))), "good=9", "<nobody>=0"},
        {image(firstGood + entry(-1, "xxxx")), "good=9", "<nobody>=0"},
        {image(firstGood + entry(8, "abcd")), "good=9", "<nobody>=0"},  // runs past the end
        {image(firstGood + entry(0, std::string("\x05\0\0\0", 4))), "good=9", "=5"},
    };
    for (const auto& c : cases) {
        StartNewGame();
        // The file has to be in place before the first Place of the new game, because that is when
        // the table is read.
        WriteFile(save + "hiscore.dat", c.bytes);
        EXPECT_EQ(c.first, Place(1)) << testing::PrintToString(c.bytes);
        EXPECT_EQ(c.second, Place(2)) << testing::PrintToString(c.bytes);
    }
}

// The drawing hook captures nothing, so it leaves its rows in this shared list.
std::vector<std::string> g_drawn;

TEST_F(Highscore, RowsAreDrawnAStepApartWithScoresRightAligned)
{
    // The second hook measures text at 10 units a character, which makes the right-aligned
    // positions easy to work out.
    Highscore_DrawHooks() = {
        [](float x, float y, const char* text) {
            g_drawn.push_back(std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + " " +
                              text);
        },
        [](const char* text) { return 10.0f * static_cast<float>(strlen(text)); },
    };
    Call("highscore_add", {Text("ann"), Real(42)});
    Call("draw_highscore", {Real(5), Real(0), Real(200), Real(95)});
    // The hooks are reset before the assertions, as a failed ASSERT leaves the test at once.
    Highscore_DrawHooks() = {};
    ASSERT_EQ(20u, g_drawn.size());
    EXPECT_EQ("5,0 ann", g_drawn[0]);
    // The score ends at the right edge: "42" is 20 wide, so it starts at 200 - 20 = 180.
    EXPECT_EQ("180,0 42", g_drawn[1]);
    EXPECT_EQ("5,9 <nobody>", g_drawn[2]);
    // Ten rows share a height of 95, and the step is cut to the whole number 9. The last row is
    // therefore at 9 * 9 = 81, where a step of 9.5 would give 85.
    EXPECT_EQ("190,81 0", g_drawn[19]);
    g_drawn.clear();
    Call("draw_highscore", {Real(5), Real(0), Real(200), Real(95)});  // unfilled: nothing
    EXPECT_TRUE(g_drawn.empty());
}

}  // namespace

}  // namespace highscore_test
