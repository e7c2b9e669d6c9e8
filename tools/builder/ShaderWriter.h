// The builder's SHDR chunk. Each shader's GLSL programs are written as
// program records whose reflection tables (one constant block of the
// program's plain uniforms with register packing, the samplers in
// declaration order, the vertex inputs with semantics taken from their
// names) are read from the GLSL text itself. A shader with one program
// writes its text as is: the error text the engine shows for it.
//
// Text form (Description.cpp):
//   shader NAME [KEY=VALUE...]    keys: kind (default 1), extension (the
//                                 extension block's version), attributes
//                                 (names joined by commas; default: the
//                                 vertex program's inputs)
//   vertex                        the lines up to "pixel" or "end" are the
//   ...                           vertex program (or error text)
//   pixel                         the lines up to "end" are the pixel
//   ...                           program (or error text)
//   end
//   unused-shader                 an empty SHDR slot
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameShaderDesc {
    bool unused = false;
    std::string name;
    uint32_t kind = 1;
    std::string vertex;  // empty: no vertex program
    std::string pixel;   // empty: no pixel program
    bool defaultAttributes = true;
    std::vector<std::string> attributes;
    int32_t extensionVersion = -1;  // -1: no extension block
};

// Where each shader was written (file offsets; 0 for what was not).
struct ShaderWritten {
    uint32_t entry = 0;
    uint32_t vertexRecord = 0;
    uint32_t pixelRecord = 0;
};

void Shaders_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameShaderDesc>& shaders,
                        std::vector<ShaderWritten>* written);

// The record of one GLSL program as the chunk holds it, offsets from its start.
std::vector<uint8_t> Shader_ProgramRecord(const std::string& glsl, bool vertex);

// The names of a vertex program's inputs, in declaration order.
std::vector<std::string> Shader_InputNames(const std::string& glsl);

// Directives of the text form: `shader` starts a block (see above).
bool Shaders_ParseDirective(const std::vector<std::string>& words, std::vector<GameShaderDesc>* shaders,
                            bool* handled, std::string* error);
