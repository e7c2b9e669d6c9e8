// A compiled condition as the debugger sends it (commands 9 and the
// evaluation hook): text, code, one variable group per name it reads, no
// functions, strings or patches.
#pragma once

#include "assembler/Assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> CompiledCondition(const std::string& text)
{
    Assembler assembler;
    AsmOutput out;
    EXPECT_TRUE(assembler.Assemble(text, &out)) << assembler.Error();
    std::vector<uint8_t> c;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) c.push_back(uint8_t(v >> (8 * i)));
    };
    auto str = [&](const std::string& t) {
        u32(uint32_t(t.size() + 1));
        c.insert(c.end(), t.begin(), t.end());
        c.push_back(0);
    };
    str("condition");
    u32(uint32_t(out.code.size()));
    c.insert(c.end(), out.code.begin(), out.code.end());
    u32(uint32_t(out.variables.size()));
    for (const AsmReference& v : out.variables) {
        str(v.name);
        u32(1);
        u32(0);
        u32(uint32_t(v.offset));
    }
    u32(0), u32(0), u32(0);
    return c;
}
