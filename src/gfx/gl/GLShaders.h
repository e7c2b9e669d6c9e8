// The four built-in pipelines (back-end only).
#pragma once

#include <cstdint>
#include <string>

enum BuiltinPipeline : int32_t {
    PIPELINE_16 = 0,       // position, colour
    PIPELINE_24 = 1,       // position, colour, texcoord
    PIPELINE_36 = 2,       // with normal, unlit
    PIPELINE_36_LIT = 3,   // with normal, lit
    PIPELINE_COUNT = 4,
};

// Uniform-block binding points, one per stage slot.
enum : uint32_t {
    UBO_MATRICES = 0,
    UBO_VERTEX_MATERIAL = 1,
    UBO_LIGHTS = 2,
    UBO_PIXEL_MATERIAL = 3,
};

// The program of a pipeline, built by the first call after the device
// (re)started; 0 when it failed to build (reported once).
uint32_t GL_BuiltinProgram(BuiltinPipeline pipeline);
// The full GLSL text of a pipeline's vertex or fragment stage.
const char* GL_BuiltinSource(BuiltinPipeline pipeline, bool vertex);
// The build log of a shader or program object.
std::string GL_InfoLog(uint32_t object, bool program);
