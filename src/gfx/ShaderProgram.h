// A game shader's device program as the vertex stage sees it: the linked GL
// program and the vertex inputs it reads. The code that binds vertex data
// (the batch's arrays, script vertex buffers) asks the applied program here
// and points each input at its attribute location. Main thread only.
#pragma once

#include <cstdint>

// Vertex element usages, shared by vertex formats and shader inputs.
enum VertexUsage : int32_t {
    USAGE_INVALID = 0,
    USAGE_POSITION = 1,
    USAGE_COLOR = 2,
    USAGE_NORMAL = 3,
    USAGE_TEXCOORD = 4,
    USAGE_BLENDWEIGHT = 5,
    USAGE_BLENDINDICES = 6,
    USAGE_PSIZE = 7,
    USAGE_TANGENT = 8,
    USAGE_BINORMAL = 9,
    USAGE_TESSFACTOR = 10,
    USAGE_POSITIONT = 11,
    USAGE_FOG = 12,
    USAGE_DEPTH = 13,
    USAGE_SAMPLE = 14,
};

struct ShaderInput {
    int32_t usage = USAGE_INVALID;
    int32_t semanticIndex = 0;
    int32_t location = -1;  // Shader_AttributeLocation of the pair; -1: the input has none
};

struct ShaderProgram {
    uint32_t program = 0;  // the GL program; 0 while it is not built (device lost)
    int32_t index = -1;    // the native shader index, stable for the whole run
    int32_t inputCount = 0;
    const ShaderInput* inputs = nullptr;
};

// The attribute location every program binds an input of this usage and
// semantic index to, the same one the batch's fixed layouts use: position 0,
// colour 1, texcoord 2, normal 3; further texture coordinates 4 to 10, a
// second colour 11, blend weights 12, blend indices 13, tangent 14, binormal
// 15. -1 for any other pair (GL promises no more than 16 attributes).
int32_t Shader_AttributeLocation(int32_t usage, int32_t semanticIndex);

// The program of the applied game shader; null while the built-in shaders
// draw (no shader applied, or its program is not built).
const ShaderProgram* Shader_AppliedProgram();

// Makes the applied program current in GL and uploads its dirty uniforms;
// called right before a draw with it. False when there is none.
bool Shader_PrepareDraw();
