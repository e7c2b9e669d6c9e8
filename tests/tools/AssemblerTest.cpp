/*
 * Checks the assembler from both ends: text is turned into bytecode, then the raw words are
 * compared with expected numbers and the listing made from that bytecode is compared with the
 * text. The fixture fills the global function and variable tables in a fixed order, because the
 * ids they hand out appear inside the expected words. Its assembler resolves names through those
 * tables, while one test builds an assembler without a resolver to see which names are left for
 * the loader. The last test feeds faulty text and expects a message with the line number and no
 * code.
 */
#include "assembler/Assembler.h"
#include "vm/FunctionTable.h"
#include "vm/Listing.h"
#include "core/VariableNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace assembler_test {

namespace {

// A body for the function table entries. The tests need these functions for their names and ids
// and do not call them.
void Nop(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// Holds one assembler per test and the global tables its resolver reads, so each test starts with
// the same ids.
class AssemblerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptied first because ids follow the order of adding: entries left by another test would
        // shift the ids below, and the call.i rows expect exactly 1 and 2.
        Function_Shutdown();
        Function_Add("abs", Nop, 1);                  // id 0
        Function_Add("show_debug_message", Nop, -1);  // id 1
        Function_Add("@@NewVXLArray@@", Nop, -1);     // id 2
        Variable_SetNewerFormat(true);
        // Must come before the two names are created. Their ids show up in the expected operands:
        // 100000 is 0x186A0, as in 0xA00186A0 for $x$, and 100001 is 0x186A1 for $y$.
        VARI_InitTables(0, 4);
        Variable_GetOrCreateId("x");  // 100000
        Variable_GetOrCreateId("y");  // 100001
    }
    void TearDown() override
    {
        // Both tables are global, so they are emptied here to keep these names out of whatever
        // test runs next in the process.
        Function_Shutdown();
        VARI_FreeTables();
    }

    // The two lookups differ on an unknown name: a variable is created on the spot and gets an id,
    // while a function gives -1. In the second one, id is read only after a successful find, since
    // it has no value before that.
    Assembler assembler{AsmResolver{
        [](const std::string& n) { return Variable_GetOrCreateId(n.c_str()); },
        [](const std::string& n) {
            int32_t id;
            return Function_Find(n.c_str(), &id) ? id : -1;
        },
    }};

    // The listing of each instruction, from the mnemonic on, trailing blanks cut.
    std::string List(const AsmOutput& out)
    {
        // The assembler goes along with the code because a string operand holds just an index, and
        // the text to list is in the assembler's string table.
        ListingSource src{out.code.data(), static_cast<int32_t>(out.code.size()), &assembler};
        std::string all, line;
        for (int32_t o = 0; o < src.length;) {
            // Returns the offset of the next instruction, which is how the loop steps over
            // instructions of different lengths.
            o = Code_FormatInstruction(src, o, &line);
            line = line.substr(47);  // "[addr] offset : bytes" and the pad to the mnemonic column
            while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
            // Newlines go between instructions and not after the last, so a single instruction
            // compares equal to its plain row text.
            all += (all.empty() ? "" : "\n") + line;
        }
        return all;
    }
};

// Reads the 32-bit word at byte offset at. Copied with memcpy because the code is a byte buffer
// read at arbitrary offsets; at + 4 must not pass its end.
uint32_t Word(const AsmOutput& out, size_t at = 0)
{
    uint32_t w;
    memcpy(&w, out.code.data() + at, 4);
    return w;
}

// Takes all bytes after the first word as one number, so the output must be a single instruction
// with at most 8 operand bytes. A 4-byte operand fills the low half on a little-endian machine and
// leaves the rest 0: push.f 0.25 gives 0x3E800000.
uint64_t Operand(const AsmOutput& out)
{
    uint64_t v = 0;
    memcpy(&v, out.code.data() + 4, out.code.size() - 4);
    return v;
}

// Cuts at the first brace that follows a blank, turning "call.v {argc=2}" into "call.v". A string
// operand containing that pair would be cut too, so such a row needs its own listing.
std::string WithoutItems(const std::string& text)
{
    size_t brace = text.find(" {");
    return brace == std::string::npos ? text : text.substr(0, brace);
}

struct RoundTrip {
    const char* text;
    // Opcode in the top byte, then the types with the first suffix in the low nibble: conv.i.d is
    // 0x0702, i being 2 and d being 0. The low 16 bits carry an immediate, a scope or a
    // comparison; branches use the low 23 bits for a distance in words, so 0x10 is stored as 4.
    uint32_t word;
    // Compared only when the instruction is longer than one word; in the other rows the 0 is a
    // filler.
    uint64_t operand;
    const char* listing;  // null: the text without its {items}
};

// Every opcode, type suffix and operand form, each assembled at offset 0.
const RoundTrip kRoundTrips[] = {
    // two types, no operand: all eleven suffixes
    {"popv.v.v", 0x05550000, 0, nullptr},
    {"conv.i.d", 0x07020000, 0, nullptr},
    {"conv.f.l", 0x07310000, 0, nullptr},
    {"conv.b.s", 0x07640000, 0, nullptr},
    {"conv.v.ds", 0x07750000, 0, nullptr},
    {"conv.~.u", 0x07980000, 0, nullptr},
    {"conv.e.i", 0x072F0000, 0, nullptr},
    {"mul.d.d", 0x08000000, 0, nullptr},
    {"div.i.i", 0x09220000, 0, nullptr},
    {"rem.l.l", 0x0A330000, 0, nullptr},
    {"mod.d.i", 0x0B200000, 0, nullptr},
    {"add.s.s", 0x0C660000, 0, nullptr},
    {"sub.v.v", 0x0D550000, 0, nullptr},
    {"and.b.b", 0x0E440000, 0, nullptr},
    {"or.i.l", 0x0F320000, 0, nullptr},
    {"xor.l.i", 0x10230000, 0, nullptr},
    {"neg.f.f", 0x11110000, 0, nullptr},
    {"not.b.b", 0x12440000, 0, nullptr},
    {"shl.i.i", 0x13220000, 0, nullptr},
    {"shr.l.i", 0x14230000, 0, nullptr},
    {"set.d.d {lt}", 0x15000100, 0, nullptr},
    {"set.i.i {le}", 0x15220200, 0, nullptr},
    {"set.i.i {eq}", 0x15220300, 0, nullptr},
    {"set.l.i {ne}", 0x15230400, 0, nullptr},
    {"set.v.v {ge}", 0x15550500, 0, nullptr},
    {"set.s.s {gt}", 0x15660600, 0, nullptr},
    // one type
    {"pushv.v", 0x80050000, 0, nullptr},
    {"push.i.e  5", 0x840F0005, 0, nullptr},
    {"push.i.e  -32768", 0x840F8000, 0, nullptr},
    {"dup.v {imm=1}", 0x86050001, 0, nullptr},
    {"dup.i", 0x86020000, 0, nullptr},
    {"call.v {argc=2}", 0x99050002, 0, nullptr},
    {"ret.v", 0x9C050000, 0, nullptr},
    {"exit.i", 0x9D020000, 0, nullptr},
    {"popz.v", 0x9E050000, 0, nullptr},
    // branch forms
    {"b         0x00000010", 0xB6000004, 0, nullptr},
    {"bt        0xfffffff4", 0xB77FFFFD, 0, nullptr},
    {"bf        0x00000000", 0xB8000000, 0, nullptr},
    {"pushenv   0x00000008", 0xBA000002, 0, nullptr},
    {"pushenv   0x00000008 {struct}", 0xBA800002, 0, nullptr},
    {"popenv    0x00000004", 0xBB000001, 0, nullptr},
    {"popenv    0xffc00000 {exit}", 0xBBF00000, 0, nullptr},
    {"popenv {exit}", 0xBBF00000, 0, "popenv    0xffc00000"},
    // push with every operand form
    {"push.d    3.500000", 0xC0000000, 0x400C000000000000, nullptr},
    {"push.f    0.250000", 0xC0010000, 0x3E800000, nullptr},
    {"push.i    42", 0xC0020000, 42, nullptr},
    {"push.l    123456789012", 0xC0030000, 123456789012, nullptr},
    {"push.b    true", 0xC0040000, 1, nullptr},
    {"push.b    false", 0xC0040000, 0, nullptr},
    {"push.s    \"hello, world\"", 0xC0060000, 0, nullptr},
    {"push.ds    \"second\"", 0xC0070000, 0, nullptr},
    {"push.e    -7", 0xC00FFFF9, 0, nullptr},
    {"push.~", 0xC0080000, 0, nullptr},
    {"push.u", 0xC0090000, 0, nullptr},
    // variable references: scope and flags travel in {items}
    {"push.v    $x$ {self}", 0xC005FFFF, 0xA00186A0, nullptr},
    {"push.v    $x$ {other, indexed}", 0xC005FFFE, 0x200186A0, nullptr},
    {"push.v    $x$ {all}", 0xC005FFFD, 0xA00186A0, nullptr},
    {"push.v    $x$ {noone}", 0xC005FFFC, 0xA00186A0, nullptr},
    {"push.v    $x$ {global, modifier}", 0xC005FFFB, 0xB00186A0, nullptr},
    {"push.v    $x$ {builtin}", 0xC005FFFA, 0xA00186A0, nullptr},
    {"push.v    $x$ {local}", 0xC005FFF9, 0xA00186A0, nullptr},
    {"push.v    $x$ {stacktop}", 0xC005FFF7, 0xA00186A0, nullptr},
    {"push.v    $x$ {keyed}", 0xC005FFF6, 0xA00186A0, nullptr},
    {"push.v    $x$ {argument}", 0xC005FFF1, 0xA00186A0, nullptr},
    {"push.v    $x$ {static}", 0xC005FFF0, 0xA00186A0, nullptr},
    {"push.v    $y$ {scope=12, instance}", 0xC005000C, 0xE00186A1, nullptr},
    {"push.v    $x$ {stack}", 0xC0050000, 0x800186A0, "push.v    $unknown$"},
    {"push.l.v  $x$", 0xC105FFF9, 0xA00186A0, nullptr},
    {"push.g.v  $x$", 0xC205FFFB, 0xA00186A0, nullptr},
    {"push.b.v  $y$", 0xC305FFFA, 0xA00186A1, nullptr},
    {"pop.v.v   $x$ {self}", 0x4555FFFF, 0xA00186A0, nullptr},
    {"pop.v.i   $y$ {global}", 0x4525FFFB, 0xA00186A1, nullptr},
    {"pop.i.v   -1610512736 {imm=-1}", 0x4552FFFF, 0xA00186A0, nullptr},
    {"pop.i.v   $x$ {self}", 0x4552FFFF, 0xA00186A0, "pop.i.v   -1610512736"},
    {"pop.e.v   4", 0x455F0004, 0, nullptr},
    // calls by id
    {"call.i    show_debug_message {argc=1}", 0xD9020001, 1, nullptr},
    {"call.i    100003 {argc=0}", 0xD9020000, 100003, nullptr},
    {"call.i    @@NewVXLArray@@ {argc=3}", 0xD9020003, 2, nullptr},
    // extended instructions, listed with their sub-operation
    {"chkindex  -1", 0xFFFFFFFF, 0, nullptr},
    {"pushaf    -2", 0xFFFFFFFE, 0, nullptr},
    {"popaf     -3", 0xFFFFFFFD, 0, nullptr},
    {"pushac    -4", 0xFFFFFFFC, 0, nullptr},
    {"setowner  -5", 0xFFFFFFFB, 0, nullptr},
    {"isstaticok-6", 0xFFFFFFFA, 0, nullptr},
    {"setstatic -7", 0xFFFFFFF9, 0, nullptr},
    {"savearef  -8", 0xFFFFFFF8, 0, nullptr},
    {"restorearef-9", 0xFFFFFFF7, 0, nullptr},
    {"isnullish -10", 0xFFFFFFF6, 0, nullptr},
    {"isnullish", 0xFFFFFFF6, 0, "isnullish -10"},
    {"pushref   16777221", 0xFFF2FFF5, 0x01000005, nullptr},
    {"break     0", 0xFFFF0000, 0, nullptr},
    {"break     5", 0xFFFF0005, 0, nullptr},
};

// Each row stands alone at offset 0, so a branch's target equals its distance: 0xfffffff4 is -12
// bytes, or -3 words, stored in 23 bits as 0x7FFFFD.
TEST_F(AssemblerTest, ListingOfAssembledTextGivesTheTextBack)
{
    for (const RoundTrip& row : kRoundTrips) {
        SCOPED_TRACE(row.text);
        AsmOutput out;
        // One assembler serves all rows, and both string rows expect index 0, so its string table
        // has to start afresh with each call.
        ASSERT_TRUE(assembler.Assemble(row.text, &out)) << assembler.Error();
        // The listing leaves the items out, so they are stripped from the text here; the word and
        // operand checks below are what prove that they were encoded.
        EXPECT_EQ(List(out), row.listing ? row.listing : WithoutItems(row.text));
        EXPECT_EQ(Word(out), row.word) << std::hex << Word(out);
        if (out.code.size() > 4) {
            EXPECT_EQ(Operand(out), row.operand) << std::hex << Operand(out);
        }
    }
}

// The instructions start at 0, 4, 0x10, 0x14 and 0x18, push.d taking 12 bytes with its double.
// That puts start at 0, loop at 4 and done at 0x18, whether the label stands alone or before an
// instruction.
TEST_F(AssemblerTest, LabelsResolveForwardAndBackward)
{
    const char* text =
        "start:\n"
        "  push.i.e 3        ; counter\n"
        "loop: push.d 1.5\n"
        "  bf done\n"
        "  b loop\n"
        "done:\n"
        "  pushenv start {struct}\n";
    AsmOutput out;
    ASSERT_TRUE(assembler.Assemble(text, &out)) << assembler.Error();
    EXPECT_EQ(List(out),
              "push.i.e  3\n"
              "push.d    1.500000\n"
              "bf        0x00000018\n"
              "b         0x00000004\n"
              "pushenv   0x00000000");
    // Forward: (0x18 - 0x10) / 4 = 2 words, counted from the branch itself and not from the
    // instruction after it.
    EXPECT_EQ(Word(out, 0x10), 0xB8000002u);
    // Backward: (4 - 0x14) / 4 = -4, which is 0x7FFFFC in 23 bits.
    EXPECT_EQ(Word(out, 0x14), 0xB67FFFFCu);
    // (0 - 0x18) / 4 = -6 gives 0x7FFFFA. Bit 23, just above the distance, is the {struct} mark,
    // so a negative distance must not spill into it.
    EXPECT_EQ(Word(out, 0x18), 0xBA000000u | 0x800000u | 0x7FFFFAu);
}

TEST_F(AssemblerTest, NamesAreRecordedForTheLoaderAndResolvedWhenKnown)
{
    Assembler bare;  // no resolver: ids stay 0 for the loader to fill in
    const char* text =
        "push.v $hp$ {self}\n"
        "call.i my_script {argc=0}\n"
        "pop.v.v $hp$ {other}\n"
        "pushref my_script\n"
        "push.s \"a\"\n"
        "push.s \"b\"\n"
        "push.s \"a\"\n";
    AsmOutput out;
    ASSERT_TRUE(bare.Assemble(text, &out)) << bare.Error();
    // One entry per use, not per name: $hp$ occurs twice and both places need filling in.
    ASSERT_EQ(out.variables.size(), 2u);
    EXPECT_EQ(out.variables[0].name, "hp");
    EXPECT_EQ(out.variables[0].offset, 0);
    // Offsets point at the instruction's first word; the operand to fill in lies 4 bytes further
    // on.
    EXPECT_EQ(out.variables[1].offset, 16);
    ASSERT_EQ(out.functions.size(), 2u);
    EXPECT_EQ(out.functions[0].name, "my_script");
    EXPECT_EQ(out.functions[0].offset, 8);
    EXPECT_EQ(out.functions[1].offset, 24);
    EXPECT_EQ(Word(out, 4), 0xA0000000u);   // scope and no-index bits, id left 0
    EXPECT_EQ(Word(out, 12), 0u);
    // Equal strings share an entry, numbered by first use, so the third push.s adds nothing.
    EXPECT_EQ(bare.Strings(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Word(out, 48 + 4), 0u);        // "a" again: the same entry

    // With the resolver, a known function name gets its id; pushref marks it a script reference.
    ASSERT_TRUE(assembler.Assemble("pushref show_debug_message", &out)) << assembler.Error();
    // Id 1 in the low bits, with 5 in the top byte as the script mark. The same out is used again,
    // so this also needs Assemble to replace the earlier code: appended code would leave the old
    // word at offset 4.
    EXPECT_EQ(Word(out, 4), 0x05000001u);
}

TEST_F(AssemblerTest, BadInputIsReportedWithItsLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines count from 1 and blank ones count too, as the last case shows. Some cases sit just
    // past a limit: 0x01000000 is 0x400000 words, one more than a signed 23-bit distance can hold.
    const Case cases[] = {
        {"pussh.i 1", "line 1: unknown instruction 'pussh.i'"},
        {"\nadd.i 1", "line 2: 'add' takes 2 type suffixes"},
        {"push.d.d 1", "line 1: 'push' takes 1 type suffix"},
        {"conv.i.q", "line 1: unknown type suffix '.q'"},
        {"call.i show_debug_message", "line 1: 'call.i' needs its argument count: {argc=N}"},
        {"set.i.i", "line 1: 'set.i.i' needs a comparison"},
        {"push.v $x$", "line 1: 'push.v' needs a scope for $x$"},
        {"push.d abc", "line 1: bad number 'abc'"},
        {"push.i 99999999999", "line 1: bad 32-bit integer '99999999999'"},
        {"push.i.e 40000", "line 1: 'push.i.e' needs a number from -32768 to 32767"},
        {"push.b maybe", "line 1: 'push.b' needs true or false"},
        {"push.s hello", "line 1: 'push.s' takes a string operand"},
        {"push.i \"7\"", "line 1: 'push.i' takes no string operand"},
        {"push.v 5 {self}", "line 1: 'push.v' needs a variable operand: $name$"},
        {"push.s \"open", "line 1: string without its closing '\"'"},
        {"push.v $x {self}", "line 1: variable name without its closing '$'"},
        {"add.i.i 3", "line 1: 'add.i.i' takes no operand"},
        {"push.i 1 junk", "line 1: unexpected text 'junk'"},
        {"push.v $x$ {selff}", "line 1: unknown item 'selff'"},
        {"push.v $x$ {self", "line 1: '{' without its closing '}'"},
        {"add.i.i {self}", "line 1: variable reference items do not apply to 'add.i.i'"},
        {"ret.v {argc=1}", "line 1: argc do not apply to 'ret.v'"},
        {"b {imm=1}", "line 1: imm do not apply to 'b'"},
        {"dup.v {imm=70000}", "line 1: 'imm=70000' needs a number from -32768 to 65535"},
        {"b nowhere", "line 1: undefined label 'nowhere'"},
        {"a: exit.i\na: exit.i", "line 2: label 'a' defined twice"},
        {"b 0x00000002", "line 1: branch target 0x00000002 is not on a word boundary"},
        {"b 0x01000000", "line 1: branch target 0x01000000 out of range"},
        {"b", "line 1: 'b' needs a branch target"},
        {"popenv 0x00000004 {exit}", "line 1: the exit form of popenv"},
        {"chkindex -2", "line 1: 'chkindex' is sub-operation -1, not -2"},
        {"break -3", "line 1: sub-operation -3 is 'popaf', not a break"},
        {"pushref", "line 1: 'pushref' needs a reference number or a function name"},
        {"exit.i\n\n  42", "line 3: expected an instruction, found '42'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AsmOutput out;
        EXPECT_FALSE(assembler.Assemble(c.text, &out));
        // Tests for a prefix, so a case may give just the start of a message, as the popenv {exit}
        // one does.
        EXPECT_EQ(assembler.Error().rfind(c.error, 0), 0u) << assembler.Error();
        // No partial output on failure, even when earlier lines were good: in the doubled label
        // case the first exit.i is valid by itself.
        EXPECT_TRUE(out.code.empty());
    }
}

}  // namespace

}  // namespace assembler_test
