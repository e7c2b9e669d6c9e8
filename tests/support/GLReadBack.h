// Reads pixels back from the graphics device for drawing tests: a texture
// target or the window's framebuffer, as rows from the image top, four
// bytes R, G, B, A per pixel.
#pragma once

#include "gfx/Texture.h"
#include "gfx/gl/GLBackend.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct PixelImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* At(int32_t x, int32_t y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
    // True when the pixel's R, G, B are each within one of the given values.
    bool Near(int32_t x, int32_t y, int r, int g, int b) const
    {
        const uint8_t* p = At(x, y);
        return std::abs(p[0] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - b) <= 1;
    }
};

// Texture targets keep row 0 at the image top.
inline PixelImage ReadTexturePixels(const NativeTexture* texture)
{
    PixelImage image{texture->width, texture->height, {}};
    image.bytes.resize(static_cast<size_t>(image.width) * image.height * 4);
    GLint savedRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &savedRead);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GL_TextureName(texture), 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.bytes.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(savedRead));
    glDeleteFramebuffers(1, &fbo);
    return image;
}

// The window's back buffer counts rows from the bottom: flipped here.
inline PixelImage ReadWindowPixels(int32_t width, int32_t height)
{
    PixelImage image{width, height, {}};
    std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 4);
    GLint savedRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &savedRead);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(savedRead));
    image.bytes.resize(raw.size());
    const size_t row = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(&raw[static_cast<size_t>(height - 1 - y) * row], row, &image.bytes[static_cast<size_t>(y) * row]);
    return image;
}
