// GL declarations shared by the back-end's files (back-end only).
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdint>

// What the context offers beyond 3.3 core.
struct GLCaps {
    bool clipControl = false;  // origin and depth range can follow the engine's conventions
    bool robust = false;
    PFNGLCLIPCONTROLPROC clipControlProc = nullptr;
    PFNGLGETGRAPHICSRESETSTATUSPROC resetStatusProc = nullptr;
    int32_t maxTextureSize = 2048;
    float maxAnisotropy = 0;  // 0: the driver filters without anisotropy
};
extern GLCaps g_GLCaps;

// The framebuffer now bound for drawing is the window's own.
extern bool g_GLDefaultFramebuffer;

// The GL primitive of a batch primitive kind (fans arrive as lists).
GLenum GL_Topology(int32_t kind);
