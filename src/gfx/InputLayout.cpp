/*
 * Gives each vertex element its attribute location by searching one constant table for its usage
 * and semantic index; the row number is the location.
 */
#include "gfx/InputLayout.h"

#include "gfx/VertexFormat.h"

namespace {

struct Slot {
    int32_t usage;
    int32_t index;
};

// Index = location. Texture coordinates come first among the extras: they
// are what custom formats carry most.
constexpr Slot kLocations[] = {
    {VU_POSITION, 0}, {VU_COLOUR, 0},   {VU_TEXCOORD, 0}, {VU_NORMAL, 0},  {VU_TEXCOORD, 1}, {VU_TEXCOORD, 2},
    {VU_TEXCOORD, 3}, {VU_TEXCOORD, 4}, {VU_TEXCOORD, 5}, {VU_TEXCOORD, 6}, {VU_TEXCOORD, 7}, {VU_COLOUR, 1},
    {VU_TANGENT, 0},  {VU_BINORMAL, 0}, {VU_POSITION, 1}, {VU_PSIZE, 0},
};
// The search below runs to kMaxProgramInputs, so table and constant must change together or the
// build stops.
static_assert(sizeof kLocations / sizeof kLocations[0] == kMaxProgramInputs);

}  // namespace

// For example, (VU_TEXCOORD, 1) is found in row 4, and (VU_COLOUR, 1) in row 11.
int32_t InputLayout_Location(int32_t usage, int32_t index)
{
    for (int32_t location = 0; location < kMaxProgramInputs; ++location) {
        if (kLocations[location].usage == usage && kLocations[location].index == index) return location;
    }
    return -1;
}

bool InputLayout_ShaderApplied() { return InputLayout_AppliedProgram(nullptr); }

bool InputLayout_AppliedProgram(ProgramInputs*) { return false; }

int32_t InputLayout_BaseTextureStage() { return 0; }
