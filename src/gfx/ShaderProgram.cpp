/*
 * Maps a vertex input's usage and semantic index to a fixed attribute location, or -1 when the
 * pair has none.
 */
#include "gfx/ShaderProgram.h"

int32_t Shader_AttributeLocation(int32_t usage, int32_t semanticIndex)
{
    if (semanticIndex == 0) {
        switch (usage) {
        case USAGE_POSITION: return 0;
        case USAGE_COLOR: return 1;
        case USAGE_TEXCOORD: return 2;
        case USAGE_NORMAL: return 3;
        case USAGE_BLENDWEIGHT: return 12;
        case USAGE_BLENDINDICES: return 13;
        case USAGE_TANGENT: return 14;
        case USAGE_BINORMAL: return 15;
        default: return -1;
        }
    }
    // Texcoords 1 to 7 take locations 4 to 10, between the normal at 3 and the second colour at
    // 11.
    if (usage == USAGE_TEXCOORD && semanticIndex >= 1 && semanticIndex <= 7) return 3 + semanticIndex;
    if (usage == USAGE_COLOR && semanticIndex == 1) return 11;
    return -1;
}

