// The bytecode check on code made to grow its stacks far beyond anything
// compiled code needs: it refuses the code with a clear error, having made
// a number of stacks bounded by a multiple of the code's size.
#include "harness/VMHarness.h"

#include "vm/CodeObject.h"
#include "vm/HandlerPrep.h"
#include "vm/Verifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace verifier_test {

namespace {

// Runs of one word: how many, then the word.
struct WordRun {
    uint32_t count;
    uint32_t word;
};

std::vector<uint8_t> Expand(std::initializer_list<WordRun> runs)
{
    std::vector<uint8_t> bytes;
    for (const WordRun& run : runs) {
        for (uint32_t i = 0; i < run.count; ++i) {
            const size_t at = bytes.size();
            bytes.resize(at + 4);
            memcpy(&bytes[at], &run.word, 4);
        }
    }
    return bytes;
}

// Listing text that doubles one item of the type on the stack to `items`
// (a power of two) with dups.
std::string Doubled(const char* push, const char* type, int32_t items)
{
    std::string text = push;
    for (int32_t have = 1; have < items; have *= 2) {
        text += "dup." + std::string(type) + " {imm=" + std::to_string(have - 1) + "}\n";
    }
    return text;
}

std::string Repeated(const std::string& text, int32_t times)
{
    std::string all;
    for (int32_t i = 0; i < times; ++i) all += text;
    return all;
}

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
};

TEST(VerifierTest, StacksStayWithinAMultipleOfTheCodesSize)
{
    VMHarness vm;
    const std::string values = Doubled("push.i.e 1\nconv.i.v\n", "v", 32768);
    // Each round leaves two items more below the 32,768 values it doubles
    // up, so that every round's values are new stacks.
    const std::string rounds = Repeated("push.i.e 5\n" + values + "call.i 0 {argc=32767}\n", 200);
    // Loops over 2,048 int32 constants with a different one on top: every
    // pass rotates them by one, so the loop's head forgets one more
    // constant per pass; each loop starts from new constants.
    std::string loops;
    for (int32_t i = 0; i < 4; ++i) {
        const std::string head = "loop" + std::to_string(i);
        loops += Doubled("push.i.e 7\n", "i", 2048) + "popz.i\npush.i.e 8\n" + head + ": " +
                 Repeated("dup.i {imm=0x8FFF}\n", 4) + "push.b true\nbt " + head + "\n";
    }
    const Case cases[] = {
        // A fuzzed input: 75,000 values, then 9,000 dups of 17,991 of them.
        {"fuzzed chain of large dups",
         Expand({{1, 0x46460001u}, {17990, 0x41414646u}, {16705 * 6, 0x41414141u}, {16705, 0x46464141u},
                 {17990, 0x46054646u}, {17990, 0xFFFF4646u}, {10239 + 65535, 0xFFFFFFFFu}, {65535, 0x92528E38u},
                 {4216, 0x10B0103Du}, {48304, 0x150B1EA1u}, {45070, 0x00D22AC3u}, {33807, 0x00000001u}}),
         false},
        {"rounds of 32,768 new values", vm.Assemble(rounds + "exit.i\n"), false},
        {"loops that forget one constant per pass", vm.Assemble(loops + "exit.i\n"), false},
        // Short code may still copy the largest counts a few times.
        {"a few large dups",
         vm.Assemble(values + Repeated("dup.v {imm=32767}\ncall.i 0 {argc=32767}\n", 8) + "exit.i\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty()) << vm.Error();
        CCodeObject* code = vm.CompileBytes(c.name, c.bytes);
        CBytecode& bytecode = *code->m_bytecode;
        ASSERT_TRUE(bytecode.Prepare());
        EXPECT_EQ(bytecode.VerifyEntry(0), c.accepted);
        // Unbounded, the three refused make 160 million, 6.5 million and
        // 8.4 million stacks; the check allows itself 16 per instruction
        // and 2^20 at least, and may overshoot by one instruction's worth.
        const int64_t count = bytecode.m_prepared->count;
        EXPECT_LE(bytecode.m_prepared->verifier->NodeCount(), 32 * count + (int64_t{1} << 21)) << count;
        if (c.accepted) continue;
        const VMRun run = vm.RunCode(code);
        EXPECT_EQ(run.error.rfind("Malformed bytecode ", 0), 0u) << run.error;
        EXPECT_NE(run.error.find("too many stack states to check at "), std::string::npos) << run.error;
    }
}

}  // namespace

}  // namespace verifier_test
