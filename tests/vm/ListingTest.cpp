/*
 * Checks how one bytecode instruction becomes a line of text, and how a position in a script's
 * source becomes a line number, a file name or the text of that line. The listing tests build code
 * bytes from 32-bit words, wrap them with a length and string tables, and compare both the text
 * and the offset of the next instruction. Function and variable names in that text come from
 * global tables, which the fixture fills before each test and clears after it. The position tests
 * hand source text and offsets straight to the lookups.
 */
#include "vm/Listing.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "core/VariableNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace listing_test {

namespace {

void Nop(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

class Strings : public IStringTables {
public:
    // Index 9 in the cases below gets nullptr here, which the listing has to show as an empty pair
    // of quotes.
    const char* String(int32_t i) const override { return i == 1 ? "one" : nullptr; }
    const char* SecondString(int32_t i) const override { return i == 2 ? "two" : nullptr; }
};

// Code made of 32-bit words, with 64-bit operands as two words.
std::vector<uint8_t> Code(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> code;
    // Low byte first: 0xD9020001 becomes 01 00 02 d9, the order in which the listing's hex column
    // shows it.
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return code;
}

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starting from an empty table gives "abs" the id 0, which the call.i case with operand 0
        // relies on.
        Function_Shutdown();
        Function_Add("abs", Nop, 1);
        VARI_InitTables(0, 1);
        // 100000 is 0x186A0, the low part of the operand 0xA00186A0 that must print as hp.
        Variable_GetOrCreateId("hp");  // 100000
    }
    void TearDown() override
    {
        Function_Shutdown();
        VARI_FreeTables();
    }

    // The line at `offset`, without its "[address] " part; `next` gets the next offset.
    std::string Line(const std::vector<uint8_t>& code, int32_t offset, int32_t* next = nullptr)
    {
        ListingSource src{code.data(), static_cast<int32_t>(code.size()), &strings};
        std::string line;
        int32_t n = Code_FormatInstruction(src, offset, &line);
        if (next) *next = n;
        char address[16];
        // The prefix is 11 characters long: two brackets, eight hex digits and a space. It shows
        // the low 32 bits of the instruction's address in memory, which can differ from run to
        // run, so it is checked here and kept out of the expected lines.
        snprintf(address, sizeof address, "[%08x] ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code.data() + offset)));
        EXPECT_EQ(line.substr(0, 11), address);
        // substr(11) throws on a string shorter than that, so a line that is too short comes back
        // whole and fails the caller's comparison instead.
        return line.size() > 11 ? line.substr(11) : line;
    }

    Strings strings;
};

TEST_F(ListingTest, LinesMatchTheFormatByteForByte)
{
    struct Case {
        std::vector<uint8_t> code;
        int32_t offset;
        const char* line;
        int32_t next;
    };
    // The branch sits at 0x40 to have room to go backwards. Its operand counts words, so -3 leads
    // to 0x40 - 12 = 0x34.
    std::vector<uint8_t> branchBack(0x44, 0);
    const std::vector<uint8_t> b = Code({0xB67FFFFDu});  // b -3
    memcpy(branchBack.data() + 0x40, b.data(), 4);
    // The next offset is the instruction's offset plus 4 for the word itself and 4 or 8 for an
    // operand that follows it. Branch operands are the low 23 bits, signed: in the popenv case
    // 0x700000 stands for -0x100000 words, which is 0xffc00000 in bytes. The words 0 and
    // 0x400C0000 make the double 3.5, low word first. A call.i id with no function behind it, such
    // as 7, prints as the number.
    const Case cases[] = {
        {branchBack, 0x40, "00000040 : fdff7fb6                 b         0x00000034\n", 0x44},
        {Code({0xD9020001u, 100000}), 0, "00000000 : 010002d9a0860100         call.i    100000\n", 8},
        {Code({0xD9020001u, 0}), 0, "00000000 : 010002d900000000         call.i    abs\n", 8},
        {Code({0xD9020001u, 7}), 0, "00000000 : 010002d907000000         call.i    7\n", 8},
        {Code({0xFFFF0000u}), 0, "00000000 : 0000ffff                 break     0\n", 4},
        {Code({0xFFFF0007u}), 0, "00000000 : 0700ffff                 break     7\n", 4},
        {Code({0xFFFFFFF6u}), 0, "00000000 : f6ffffff                 isnullish -10\n", 4},
        {Code({0xFFF8FFF9u}), 0, "00000000 : f9fff8ff                 setstatic \n", 4},
        {Code({0xFFFFFFFAu}), 0, "00000000 : faffffff                 isstaticok-6\n", 4},
        {Code({0xC0040000u, 1}), 0, "00000000 : 000004c001000000         push.b    true\n", 8},
        {Code({0xC0040000u, 2}), 0, "00000000 : 000004c002000000         push.b    false\n", 8},
        {Code({0xC0000000u, 0, 0x400C0000u}), 0, "00000000 : 000000c00000000000000c40 push.d    3.500000\n", 12},
        {Code({0xC0010000u, 0x3E800000u}), 0, "00000000 : 000001c00000803e         push.f    0.250000\n", 8},
        {Code({0xC0030000u, 0xFFFFFFFBu, 0xFFFFFFFFu}), 0, "00000000 : 000003c0fbffffffffffffff push.l    -5\n", 12},
        {Code({0xC0060000u, 1}), 0, "00000000 : 000006c001000000         push.s    \"one\"\n", 8},
        {Code({0xC0070000u, 2}), 0, "00000000 : 000007c002000000         push.ds    \"two\"\n", 8},
        {Code({0xC0060000u, 9}), 0, "00000000 : 000006c009000000         push.s    \"\"\n", 8},
        {Code({0xC005FFFFu, 0xA00186A0u}), 0, "00000000 : ffff05c0a08601a0         push.v    $hp$\n", 8},
        {Code({0xC0050000u, 0x800186A0u}), 0, "00000000 : 000005c0a0860180         push.v    $unknown$\n", 8},
        {Code({0xC005FFFFu, 0xA00186A5u}), 0, "00000000 : ffff05c0a58601a0         push.v    $<unknown variable>$\n", 8},
        {Code({0x840FFFFBu}), 0, "00000000 : fbff0f84                 push.i.e  -5\n", 4},
        {Code({0x455F0004u}), 0, "00000000 : 04005f45                 pop.e.v   4\n", 4},
        {Code({0x15220300u}), 0, "00000000 : 00032215                 set.i.i   \n", 4},
        {Code({0xBBF00000u}), 0, "00000000 : 0000f0bb                 popenv    0xffc00000\n", 4},
        {Code({0x01000000u}), 0, "00000000 : 00000001                 unknown.d.d\n", 4},
        // An operand cut off by the end of the code: the bytes there are, no operand.
        {Code({0xC0000000u, 0}), 0, "00000000 : 000000c000000000         push.d    \n", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int32_t next = -1;
        EXPECT_EQ(Line(c.code, c.offset, &next), c.line);
        EXPECT_EQ(next, c.next);
    }
}

TEST_F(ListingTest, NothingIsReadPastTheCode)
{
    const std::vector<uint8_t> code = Code({0x9C050000u});
    ListingSource src{code.data(), 3, nullptr};  // not even one whole word
    // Filled beforehand, so the check for an empty line proves that the call clears it.
    std::string line = "x";
    EXPECT_EQ(Code_FormatInstruction(src, 0, &line), 3);
    EXPECT_EQ(line, "");
    src.length = 4;
    // An offset at the end or below zero also returns the length, here 4, so a caller that steps
    // from offset to offset stops at the end.
    EXPECT_EQ(Code_FormatInstruction(src, 4, &line), 4);
    EXPECT_EQ(Code_FormatInstruction(src, -4, &line), 4);
}

std::string g_console;
// The hook is a plain function with no context argument, so the text collects in a global that the
// test clears first.
void Capture(const char* text) { g_console += text; }

TEST_F(ListingTest, DisassemblePrintsOnTheDebugConsole)
{
    const std::vector<uint8_t> code = Code({0x9D020000u});
    ListingSource src{code.data(), 4, nullptr};
    g_console.clear();
    Console_SetOutputHook(Capture);
    EXPECT_EQ(Code_DisassembleInstruction(src, 0), 4);
    // The hook is global, so it is taken out before the checks and later output no longer lands in
    // g_console.
    Console_SetOutputHook(nullptr);
    EXPECT_EQ(g_console.substr(11), "00000000 : 0000029d                 exit.i    \n");
}

TEST_F(ListingTest, PositionsMapToLinesAndLineDirectivesRenameTheFile)
{
    // Line 2 is a directive after one leading character.
    const char* source = "first line\n\t#line scripts/foo 10\nnext\n";
    struct Case {
        int32_t position;
        int32_t line;
        const char* file;
    };
    const Case cases[] = {
        {0, 1, nullptr},  {9, 1, nullptr},           {10, 10, "scripts/foo"}, {12, 10, "scripts/foo"},
        {31, 10, "scripts/foo"}, {33, 11, "scripts/foo"}, {37, 12, "scripts/foo"}, {38, -1, nullptr},
        {-1, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        CodePosition pos{0, c.position};
        char* file = nullptr;
        EXPECT_EQ(Code_GetLineNumber(&pos, source, &file), c.line);
        EXPECT_STREQ(file, c.file);
        // The returned name belongs to the caller; it stays null for positions before the
        // directive.
        MemoryManager::Free(file);
    }
    EXPECT_EQ(Code_GetLineNumber(nullptr, source, nullptr), -1);

    // Offsets count characters, not bytes; no newline means line 1 throughout.
    CodePosition two{0, 2};
    EXPECT_EQ(Code_GetLineNumber(&two, "\xc3\xa9\n\xc3\xa9", nullptr), 2);
    EXPECT_EQ(Code_GetLineNumber(&two, "abc", nullptr), 1);
}

TEST_F(ListingTest, LineTablesOfManyTextsAreKeptApart)
{
    std::vector<std::string> texts;
    // Text i has its "x" at offset i, after i newlines, so the answer is i + 1. All texts are
    // stored before the first lookup, because growing the vector could move them and change their
    // addresses.
    for (int i = 0; i < 40; ++i) texts.push_back(std::string(size_t(i), '\n') + "x");
    // The second round asks again after 39 other texts have been looked up in between.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            CodePosition pos{0, i};
            EXPECT_EQ(Code_GetLineNumber(&pos, texts[size_t(i)].c_str(), nullptr), i + 1);
        }
    }
}

// Line tables are kept by the text's address; a game's texts go with its
// code, so installing a game's code forgets them.
TEST_F(ListingTest, InstallingAGamesCodeForgetsTheLineTablesOfEarlierTexts)
{
    char text[] = "a\nb\nc";
    CodePosition pos{0, 4};
    EXPECT_EQ(3, Code_GetLineNumber(&pos, text, nullptr));
    memcpy(text, "abc\nc", sizeof text);  // another text at the same address
    Code_SetGameCode(Code_GetGameCode());
    EXPECT_EQ(2, Code_GetLineNumber(&pos, text, nullptr));
}

TEST_F(ListingTest, SourceLineIsTheTextOfThePositionsLine)
{
    const char* source = "first line\n\t#line scripts/foo 10\nnext\n";
    CodePosition pos{0, 34};
    EXPECT_STREQ(Code_GetSourceLine(&pos, source), "next");
    pos.sourceOffset = 5;
    EXPECT_STREQ(Code_GetSourceLine(&pos, source), "first line");
    // Past the end the last line is used, where Code_GetLineNumber gives -1 instead.
    pos.sourceOffset = 1000;
    EXPECT_STREQ(Code_GetSourceLine(&pos, source), "next");
    EXPECT_STREQ(Code_GetSourceLine(nullptr, source), "<unknown source line>");

    // At most 255 bytes, never half a character.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xc3\xa9";
    pos.sourceOffset = 3;
    // 254 bytes are 127 whole two-byte characters; a 255th byte would split the next one.
    EXPECT_EQ(strlen(Code_GetSourceLine(&pos, wide.c_str())), 254u);
    std::string narrow(300, 'a');
    EXPECT_EQ(strlen(Code_GetSourceLine(&pos, narrow.c_str())), 255u);
}

TEST_F(ListingTest, InstructionPositionIsTheLastEntryNotAfterIt)
{
    // Entries are in order of code offset, the first number of each pair. Offset 12 lies between 8
    // and 20 and so belongs to the entry at 8; offset 0 comes before the first entry and has none.
    const CodePosition table[] = {{4, 0}, {8, 5}, {20, 9}};
    EXPECT_EQ(Code_FindPosition(table, 3, 0), nullptr);
    EXPECT_EQ(Code_FindPosition(table, 3, 4), &table[0]);
    EXPECT_EQ(Code_FindPosition(table, 3, 12), &table[1]);
    EXPECT_EQ(Code_FindPosition(table, 3, 100), &table[2]);
    EXPECT_EQ(Code_FindPosition(nullptr, 0, 4), nullptr);
}

}  // namespace

}  // namespace listing_test
