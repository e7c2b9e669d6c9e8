// How vertex attributes meet programs: every program binds each input to
// the location of its (usage, semantic index) in one table, and a draw of a
// vertex format points each of its elements at the same location. The
// back-end keeps one vertex array per (program, layout value) made from it.
#pragma once

#include <cstdint>

struct InputSemantic {
    int32_t usage = 0;
    int32_t index = 0;
};

constexpr int32_t kMaxProgramInputs = 16;

// The program a draw goes through and the inputs it reads.
struct ProgramInputs {
    uint32_t program = 0;
    bool builtin = true;  // one of the batch's own pipelines
    int32_t count = 0;
    InputSemantic inputs[kMaxProgramInputs];
};

// The attribute location of a usage and semantic index: position 0, colour
// 1, texcoord 2, normal 3, then further texture coordinates and the rarer
// usages; -1 for one without a location (it is never bound).
int32_t InputLayout_Location(int32_t usage, int32_t index);

// The applied game shader: whether there is one, its program and inputs
// (false without one: the batch's pipelines draw), and the stage it reads
// its base texture from (0 without one).
bool InputLayout_ShaderApplied();
bool InputLayout_AppliedProgram(ProgramInputs* out);
int32_t InputLayout_BaseTextureStage();
