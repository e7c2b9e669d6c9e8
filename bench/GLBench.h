// The offscreen device the drawing benchmarks share, and the raw-GL peer:
// the same textured vertices from one orphaned buffer with the engine's own
// program, no batch in between. Run under SDL_VIDEODRIVER=offscreen.
#pragma once

#include "gfx/DeviceState.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLShaders.h"
#include "os/Window.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "world/FrameLoop.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdlib>
#include <vector>

// A window of width x height with no vsync and no frame waits.
inline void GLBench_OpenDevice(int32_t width, int32_t height)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const char* why = "";
    os::Video_Init(true, &why);
    WindowState* s = Window_State();
    s->clientWidth = width, s->clientHeight = height;
    g_GameHeader.windowWidth = static_cast<uint32_t>(width), g_GameHeader.windowHeight = static_cast<uint32_t>(height);
    g_MainWindow.handle = os::Window_Create("bench", 0, 0, width, height, 0, &why);
    GR_D3D_Init(g_MainWindow.handle, 0);
    g_FrameTiming.timingMethod = 2;
}

inline void GLBench_OpenDevice(int32_t side) { GLBench_OpenDevice(side, side); }

// One vertex array and buffer in the 24-byte textured layout.
class RawGLQuads {
public:
    RawGLQuads()
    {
        glGenVertexArrays(1, &m_vao);
        glGenBuffers(1, &m_vbo);
        glBindVertexArray(m_vao);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(8));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, nullptr);
        glBindVertexArray(0);
    }
    ~RawGLQuads()
    {
        glDeleteBuffers(1, &m_vbo);
        glDeleteVertexArrays(1, &m_vao);
    }
    RawGLQuads(const RawGLQuads&) = delete;
    RawGLQuads& operator=(const RawGLQuads&) = delete;

    // Draws the triangle list with the texture.
    void Draw(NativeTexture* texture, const std::vector<Vertex24>& vertices)
    {
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex24));
        Graphics::SetTexture(0, texture, false);
        glBindVertexArray(m_vao);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices.data());
        glUseProgram(GL_BuiltinProgram(PIPELINE_24));
        StateManager_ApplyState(true);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        glBindVertexArray(0);
    }

private:
    GLuint m_vao = 0, m_vbo = 0;
};
