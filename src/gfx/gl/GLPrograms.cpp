// Game shader programs: GLSL pairs compiled and linked with their vertex
// inputs bound to the shared attribute locations, and uniforms uploaded
// from the register-packed shadows of their constant blocks.
#include "core/DebugConsole.h"
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLCommon.h"
#include "gfx/gl/GLShaders.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bytes in one register: four components of 4 bytes.
constexpr int32_t kRegister = 16;

GLuint CompileStage(GLenum kind, const char* text, int32_t length)
{
    GLuint shader = glCreateShader(kind);
    // The length is passed along, so the text need not end in a zero.
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    g_DebugConsole.Output("%s", GL_InfoLog(shader, false).c_str());
    glDeleteShader(shader);
    return 0;
}

bool LinkProgram(GLuint program)
{
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) g_DebugConsole.Output("%s", GL_InfoLog(program, true).c_str());
    return ok != 0;
}

// Registers of the shadow repacked as GL arrays want them: `count` items of
// `width` components, item i starting at register i x `stride`.
std::vector<float>& Repack(const uint8_t* data, int32_t size, int32_t count, int32_t registers, int32_t width,
                           int32_t* fitted)
{
    // One buffer serves every call, so the returned reference holds only until the next one.
    static std::vector<float> packed;
    packed.assign(static_cast<size_t>(count) * static_cast<size_t>(registers * width), 0.0f);
    *fitted = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t base = i * registers * kRegister;
        // The last register of an item needs only its used components. A 3x3 matrix takes 2 x 16 +
        // 12 = 44 bytes, so two need 48 + 44 = 92; a shadow of 64 bytes fits one, and the loop
        // stops there.
        if (base + (registers - 1) * kRegister + width * 4 > size) break;
        for (int32_t r = 0; r < registers; ++r)
            memcpy(&packed[static_cast<size_t>((i * registers + r) * width)], data + base + r * kRegister,
                   static_cast<size_t>(width) * 4);
        ++*fitted;
    }
    return packed;
}

void UploadVectors(GLint location, bool isFloat, int32_t width, GLsizei count, const void* values)
{
    // Integers arrive as raw bits, copied and not converted, so the same memory is viewed as
    // either type.
    const auto* f = static_cast<const GLfloat*>(values);
    const auto* i = static_cast<const GLint*>(values);
    switch (width) {
    case 1: isFloat ? glUniform1fv(location, count, f) : glUniform1iv(location, count, i); break;
    case 2: isFloat ? glUniform2fv(location, count, f) : glUniform2iv(location, count, i); break;
    case 3: isFloat ? glUniform3fv(location, count, f) : glUniform3iv(location, count, i); break;
    default: isFloat ? glUniform4fv(location, count, f) : glUniform4iv(location, count, i); break;
    }
}

using MatrixUpload = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);

// By columns, then rows (2 to 4 each).
MatrixUpload MatrixFunction(int32_t columns, int32_t rows)
{
    static const MatrixUpload kTable[3][3] = {
        {glUniformMatrix2fv, glUniformMatrix2x3fv, glUniformMatrix2x4fv},
        {glUniformMatrix3x2fv, glUniformMatrix3fv, glUniformMatrix3x4fv},
        {glUniformMatrix4x2fv, glUniformMatrix4x3fv, glUniformMatrix4fv},
    };
    // GL names these functions by columns, then rows: 4 columns and 3 rows pick kTable[2][1],
    // glUniformMatrix4x3fv. Anything outside 2 to 4 would index past the table.
    return kTable[columns - 2][rows - 2];
}

}  // namespace

// Returns 0 on success, -1 when the vertex stage fails to compile, and -2 when the fragment stage
// or the link fails. On failure *program stays 0 and the shaders made so far are deleted.
int32_t GL_BuildProgram(const char* vertex, int32_t vertexLength, const char* pixel, int32_t pixelLength,
                        const char* const* attributes, const int32_t* locations, int32_t count, uint32_t* program)
{
    *program = 0;
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex, vertexLength);
    if (!vs) return -1;
    const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, pixel, pixelLength);
    if (!fs) {
        glDeleteShader(vs);
        return -2;
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Bindings take effect only at the next link, so they must come before LinkProgram. Inputs
    // with no name or a negative location are left for the linker to place.
    for (int32_t i = 0; i < count; ++i)
        if (attributes[i] && locations[i] >= 0) glBindAttribLocation(p, static_cast<GLuint>(locations[i]), attributes[i]);
    const bool linked = LinkProgram(p);
    // An attached shader is only marked here; GL frees it along with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!linked) {
        glDeleteProgram(p);
        return -2;
    }
    *program = p;
    return 0;
}

void GL_DeleteProgram(uint32_t program)
{
    GL_ForgetProgramLayouts(program);  // a later program may take the name
    if (program && GL_HasContext()) glDeleteProgram(program);
}

void GL_UseProgram(uint32_t program) { glUseProgram(program); }

int32_t GL_UniformLocation(uint32_t program, const char* name) { return glGetUniformLocation(program, name); }

void GL_SetSamplerUnit(uint32_t program, int32_t location, int32_t unit)
{
    if (location < 0) return;
    // glUniform1i writes to the program in use, so this one is made current and stays so after the
    // call.
    glUseProgram(program);
    glUniform1i(location, unit);
}

// Vectors sit at the start of their registers (arrays one register per
// element); a matrix holds one register per column. Integer matrices have
// no GLSL form and are not uploaded.
void GL_UploadUniform(int32_t location, bool isFloat, int32_t columns, int32_t rows, int32_t elements,
                      const uint8_t* data, int32_t size)
{
    // GL reports -1 for a name that is no active uniform, for example one the linker removed as
    // unused.
    if (location < 0) return;
    const int32_t count = std::max(elements, 1);
    int32_t fitted = 0;
    if (rows == 1) {
        // A lone vector, marked by elements being 0, skips the repacking. If it does not fit in
        // size it falls through, Repack fits nothing and the uniform keeps its value.
        if (elements == 0 && columns * 4 <= size) {
            alignas(16) uint8_t value[kRegister];
            memcpy(value, data, static_cast<size_t>(columns) * 4);
            UploadVectors(location, isFloat, columns, 1, value);
            return;
        }
        // Three elements of two components are read from bytes 0, 16 and 32 and packed into six
        // adjacent floats, as GL expects.
        const std::vector<float>& packed = Repack(data, size, count, 1, columns, &fitted);
        if (fitted > 0) UploadVectors(location, isFloat, columns, fitted, packed.data());
        return;
    }
    if (!isFloat || columns < 2) return;
    // Each column is a register of which `rows` components count, so 4 columns by 3 rows pack into
    // 12 floats. They are already in column order, hence GL_FALSE for transpose. Only whole
    // matrices that fit are uploaded; later array elements keep their values.
    const std::vector<float>& packed = Repack(data, size, count, columns, rows, &fitted);
    if (fitted > 0) MatrixFunction(columns, rows)(location, fitted, GL_FALSE, packed.data());
}
