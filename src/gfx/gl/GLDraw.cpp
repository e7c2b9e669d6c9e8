/*
 * Creates and fills the vertex buffers and draws from them through one vertex array per fixed
 * layout, chosen by a stride of 16, 24 or 36 bytes. A draw gets its program from GL_BuiltinProgram
 * or from the caller's prepare function, then passes through DrawArrays, which binds the array,
 * applies state and draws. g_arrays remembers which buffer each array points into, so attributes
 * are pointed again only when the buffer changes; deleting a buffer has to clear that record.
 */
#include "gfx/DeviceState.h"
#include "gfx/VertexBatch.h"
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLCommon.h"
#include "gfx/gl/GLShaders.h"

#include <cstdint>
#include <cstring>

namespace {

enum Layout { LAYOUT_16, LAYOUT_24, LAYOUT_36, LAYOUT_COUNT };

struct VertexArrays {
    GLuint arrays[LAYOUT_COUNT] = {};
    GLuint buffers[LAYOUT_COUNT] = {};  // the buffer each array points into
};
VertexArrays g_arrays;

void Attribute(GLuint location, GLint size, GLenum type, bool normalised, GLsizei stride, uintptr_t offset)
{
    glEnableVertexAttribArray(location);
    // GL stores the buffer bound to GL_ARRAY_BUFFER in the vertex array at this call, so both must
    // be bound beforehand. The pointer argument is really a byte offset into that buffer.
    glVertexAttribPointer(location, size, type, normalised ? GL_TRUE : GL_FALSE, stride,
                          reinterpret_cast<const void*>(offset));
}

// Locations: position 0, colour 1 (bytes R, G, B, A), texcoord 2, normal 3.
void PointLayout(Layout layout)
{
    switch (layout) {
    case LAYOUT_16:
        Attribute(0, 3, GL_FLOAT, false, 16, 0);
        Attribute(1, 4, GL_UNSIGNED_BYTE, true, 16, 12);
        break;
    // The members are not in location order: texcoord fills bytes 0 to 7, colour 8 to 11 and
    // position 12 to 23.
    case LAYOUT_24:
        Attribute(0, 3, GL_FLOAT, false, 24, 12);
        Attribute(1, 4, GL_UNSIGNED_BYTE, true, 24, 8);
        Attribute(2, 2, GL_FLOAT, false, 24, 0);
        break;
    default:
        Attribute(0, 3, GL_FLOAT, false, 36, 0);
        Attribute(3, 3, GL_FLOAT, false, 36, 12);
        Attribute(1, 4, GL_UNSIGNED_BYTE, true, 36, 24);
        Attribute(2, 2, GL_FLOAT, false, 36, 28);
        break;
    }
}

void BindArray(Layout layout, GLuint buffer)
{
    GLuint& array = g_arrays.arrays[layout];
    if (!array) glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    // The array already holds its attribute pointers and their buffer, so binding it is enough.
    if (g_arrays.buffers[layout] == buffer) return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    PointLayout(layout);
    g_arrays.buffers[layout] = buffer;
}

}  // namespace

GLenum GL_Topology(int32_t kind)
{
    switch (kind) {
    case PRIM_LINELIST: return GL_LINES;
    case PRIM_LINESTRIP: return GL_LINE_STRIP;
    case PRIM_TRIANGLELIST: return GL_TRIANGLES;
    case PRIM_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_POINTS;
    }
}

uint32_t GL_CreateVertexBuffer(int32_t bytes)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    GL_CHECK("glBufferData");
    return buffer;
}

void GL_DeleteVertexBuffer(uint32_t buffer)
{
    if (!buffer || !GL_HasContext()) return;
    for (int i = 0; i < LAYOUT_COUNT; ++i) {
        // GL may give the same name to a later buffer. With the old record BindArray would take it
        // as already pointed and draw from the deleted storage.
        if (g_arrays.buffers[i] == buffer) g_arrays.buffers[i] = 0;
    }
    GL_ForgetLayoutBuffer(buffer);
    glDeleteBuffers(1, &buffer);
}

uint32_t GL_CreateStaticVertexBuffer(int32_t bytes, const void* data)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW);
    GL_CHECK("glBufferData");
    return buffer;
}

// The first write of a frame orphans the buffer; later ones append without
// waiting for draws in flight.
void GL_WriteVertices(uint32_t buffer, int32_t bytes, int32_t offset, int32_t count, const void* data, bool orphan)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Fresh storage replaces the old, which GL keeps until queued draws have read it. The size is
    // that of the whole buffer (bytes), not of this write (count).
    if (orphan) glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    // Unsynchronised mapping makes GL wait for nothing, so the caller must not write a range that
    // a pending draw still reads. Until the next orphaning, writes have to go to fresh offsets.
    void* target = glMapBufferRange(GL_ARRAY_BUFFER, offset, count,
                                    GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!target) {
        GL_CHECK("glMapBufferRange");
        return;
    }
    memcpy(target, data, static_cast<size_t>(count));
    glUnmapBuffer(GL_ARRAY_BUFFER);
}

namespace {

Layout LayoutOf(int32_t stride) { return stride == 16 ? LAYOUT_16 : stride == 24 ? LAYOUT_24 : LAYOUT_36; }

void DrawArrays(int32_t kind, int32_t count, int32_t offset, int32_t stride, uint32_t buffer, bool builtinShaders)
{
    BindArray(LayoutOf(stride), buffer);
    StateManager_ApplyState(builtinShaders);
    // GL counts the start in vertices: byte offset 240 at stride 24 starts at vertex 10. The
    // offset has to be a multiple of the stride, as the division drops a remainder.
    glDrawArrays(GL_Topology(kind), offset / stride, count);
    GL_MarkTargetsDrawn();
    GL_CHECK("glDrawArrays");
}

}  // namespace

bool GL_DrawBuiltin(int32_t kind, int32_t count, int32_t offset, int32_t stride, uint32_t buffer)
{
    BuiltinPipeline pipeline = PIPELINE_16;
    if (stride == 24) {
        pipeline = PIPELINE_24;
    } else if (stride == 36) {
        pipeline = g_BuiltinLighting ? PIPELINE_36_LIT : PIPELINE_36;
    }
    const GLuint program = GL_BuiltinProgram(pipeline);
    // A pipeline that failed to build stays at 0 until the shaders are released, so its draws end
    // here without another compile.
    if (!program) return false;
    glUseProgram(program);
    DrawArrays(kind, count, offset, stride, buffer, true);
    return true;
}

// The fixed layouts point every attribute at the shared locations, so a
// game program reads them through the same arrays.
bool GL_DrawWithProgram(int32_t kind, int32_t count, int32_t offset, int32_t stride, uint32_t buffer,
                        bool (*prepare)())
{
    // Nothing later on this path binds a program, so prepare has to leave the wanted one in use.
    if (!prepare()) return false;
    DrawArrays(kind, count, offset, stride, buffer, false);
    return true;
}

void GL_ReleaseVertexArrays()
{
    if (GL_HasContext()) {
        for (GLuint& a : g_arrays.arrays)
            if (a) glDeleteVertexArrays(1, &a);
    }
    // Cleared even without a context, since names from a lost context mean nothing in the next
    // one.
    g_arrays = VertexArrays();
    GL_ReleaseInputLayouts();
}
