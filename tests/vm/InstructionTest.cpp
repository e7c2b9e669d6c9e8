#include "vm/Instruction.h"

#include <gtest/gtest.h>

namespace instruction_test {

using namespace vm;

TEST(InstructionTest, OlderNumberingMapsOntoTheCurrentOpcodes)
{
    struct Case {
        uint32_t old;
        uint32_t now;
    };
    const Case cases[] = {
        {0xC0050000u, 0xC0050000u},  // push stays
        {0x41550000u, 0x45550000u},  // pop
        {0x01000000u, 0x05000000u},  // popv
        {0x82050001u, 0x86050001u},  // dup, immediate kept
        {0x10220000u, 0x14220000u},  // old 16: shr
        {0x11220000u, 0x15220100u},  // the six old comparisons become set with their kind
        {0x16001234u, 0x15000634u},
        {0xB7000003u, 0xB6000003u},  // b, branch offset kept
        {0xDA020002u, 0xD9020002u},  // call
        {0x9E050000u, 0x9D050000u},  // old 30: exit
        {0xFFFFFFF6u, 0xFFFFFFF6u},  // extended stays
    };
    for (const Case& c : cases) EXPECT_EQ(Instr_RenumberOld(c.old), c.now) << std::hex << c.old;
}

TEST(InstructionTest, FieldsDecode)
{
    EXPECT_EQ(Instr_BranchOffset(0xB67FFFFFu), -1);
    EXPECT_EQ(Instr_BranchTarget(0xB67FFFFFu, 8), 4);  // relative to the branch word itself
    EXPECT_EQ(Instr_BranchOffset(0xB63FFFFFu), 0x3FFFFF);
    EXPECT_EQ(Instr_BranchOffset(0xBBF00000u), -0x100000);
    EXPECT_EQ(Instr_Immediate(0xC005FFF9u), kScopeLocal);
    EXPECT_EQ(Instr_Length(0xC0000000u), 12);  // push.d
    EXPECT_EQ(Instr_Length(0xC0070000u), 8);   // push.ds
    EXPECT_EQ(Instr_Length(0xFFFF0000u), 4);   // breakpoint: type 15, no operand
    EXPECT_EQ(Instr_Length(0x80000000u), 4);   // no operand flag
}

}  // namespace instruction_test
