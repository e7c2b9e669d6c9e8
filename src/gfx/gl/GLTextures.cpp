#include "gfx/DeviceState.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLCommon.h"

#include "core/MemoryManager.h"

struct GLTextureResources {
    GLuint texture = 0;
    GLuint depth = 0;  // a target's own depth-stencil buffer
};

namespace {

struct TargetState {
    GLuint framebuffer = 0;
    Viewport viewport;
    Viewport scissor;
};
TargetState g_targets;

GLuint MakeTexture(GLint internal, int32_t width, int32_t height, GLenum format, GLenum type, const void* pixels)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, type, pixels);
    // One level: mip filters of the samplers then sample level 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    GL_CHECK("glTexImage2D");
    return name;
}

GLuint MakeDepth(int32_t width, int32_t height)
{
    return MakeTexture(GL_DEPTH24_STENCIL8, width, height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
}

// Flips the y of a rectangle counted from the top into the window
// framebuffer's bottom-up rows.
int32_t WindowY(int32_t y, int32_t height)
{
    if (!g_GLDefaultFramebuffer) return y;
    int32_t w = 0, h = 0;
    GL_DrawableSize(&w, &h);
    return h - (y + height);
}

void SetOrigin(bool window)
{
    if (!g_GLCaps.clipControl) return;
    g_GLCaps.clipControlProc(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
}

void AttachColour(int32_t slot, NativeTexture* texture, GLenum* drawBuffers)
{
    const GLuint name = texture && texture->resources ? texture->resources->texture : 0;
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, GL_TEXTURE_2D, name, 0);
    drawBuffers[slot] = name ? GL_COLOR_ATTACHMENT0 + slot : GL_NONE;
}

GLuint DepthName(NativeTexture* const colour[4], NativeTexture* depth)
{
    if (!depth || !depth->resources) return 0;
    if (depth->flags & TEXFLAG_DEPTH) return depth->resources->texture;
    if (depth == colour[0]) return depth->resources->depth;
    return 0;
}

}  // namespace

void GL_SetupTexture(NativeTexture* texture)
{
    if (texture->resources || texture->width <= 0 || texture->height <= 0) return;
    GLuint name = 0, depth = 0;
    if (texture->flags & TEXFLAG_DEPTH) {
        name = MakeDepth(texture->width, texture->height);
    } else if (texture->format == TEXFORMAT_RGBA8) {
        name = MakeTexture(GL_RGBA8, texture->width, texture->height, GL_RGBA, GL_UNSIGNED_BYTE, texture->pixels);
        if (texture->flags & TEXFLAG_TARGET_DEPTH) depth = MakeDepth(texture->width, texture->height);
    }
    if (!name) return;  // formats without a device texture bind as white
    texture->resources = new GLTextureResources{name, depth};
}

void GL_ReleaseTexture(NativeTexture* texture)
{
    GLTextureResources* r = texture->resources;
    if (!r) return;
    if (GL_HasContext()) {
        glDeleteTextures(1, &r->texture);
        if (r->depth) glDeleteTextures(1, &r->depth);
    }
    delete r;
    texture->resources = nullptr;
}

void GL_UploadTexture(NativeTexture* texture)
{
    if (!texture->resources || !texture->pixels) return;
    glBindTexture(GL_TEXTURE_2D, texture->resources->texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture->width, texture->height, GL_RGBA, GL_UNSIGNED_BYTE, texture->pixels);
    GL_CHECK("glTexSubImage2D");
}

void GL_BindTexture(int32_t stage, NativeTexture* texture)
{
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    glBindTexture(GL_TEXTURE_2D, texture && texture->resources ? texture->resources->texture : 0);
    glActiveTexture(GL_TEXTURE0);
}

uint32_t GL_TextureName(const NativeTexture* texture)
{
    return texture && texture->resources ? texture->resources->texture : 0;
}

void GL_BindTargets(NativeTexture* const colour[4], NativeTexture* depth)
{
    const bool window = !colour[0] && !colour[1] && !colour[2] && !colour[3] && !depth;
    if (window) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    } else {
        if (!g_targets.framebuffer) glGenFramebuffers(1, &g_targets.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_targets.framebuffer);
        GLenum drawBuffers[4];
        for (int32_t slot = 0; slot < 4; ++slot) AttachColour(slot, colour[slot], drawBuffers);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, DepthName(colour, depth), 0);
        glDrawBuffers(4, drawBuffers);
    }
    GL_CHECK("glBindFramebuffer");
    if (window != g_GLDefaultFramebuffer) {
        g_GLDefaultFramebuffer = window;
        SetOrigin(window);
        g_DeviceDirty |= DIRTY_MATRICES | DIRTY_RASTER;
    }
    const Viewport v = g_targets.viewport, s = g_targets.scissor;
    GL_SetViewport(v.x, v.y, v.width, v.height);
    GL_SetScissor(s.x, s.y, s.width, s.height);
}

void GL_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    g_targets.viewport = {x, y, width, height};
    glViewport(x, WindowY(y, height), width, height);
}

void GL_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    g_targets.scissor = {x, y, width, height};
    glScissor(x, WindowY(y, height), width > 0 ? width : 0, height > 0 ? height : 0);
}

// GL clears obey the scissor and the write masks: both are opened here and
// the state words put them back at the next draw.
void GL_ClearTargets(bool colour, const float rgba[4], bool depth, float depthValue, bool stencil, int32_t stencilValue)
{
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    if (colour) {
        GLint count = 1;
        if (!g_GLDefaultFramebuffer) count = 4;
        for (GLint i = 0; i < count; ++i) {
            GLint kind = GL_NONE;
            if (!g_GLDefaultFramebuffer)
                glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i,
                                                      GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &kind);
            if (g_GLDefaultFramebuffer || kind != GL_NONE) glClearBufferfv(GL_COLOR, i, rgba);
        }
    }
    if (depth && stencil) {
        glClearBufferfi(GL_DEPTH_STENCIL, 0, depthValue, stencilValue);
    } else if (depth) {
        glClearBufferfv(GL_DEPTH, 0, &depthValue);
    } else if (stencil) {
        glClearBufferiv(GL_STENCIL, 0, &stencilValue);
    }
    glEnable(GL_SCISSOR_TEST);
    g_DeviceDirty |= DIRTY_BLEND | DIRTY_DEPTH_STENCIL;
    GL_CHECK("glClearBuffer");
}

void GL_ReleaseTargets()
{
    if (g_targets.framebuffer && GL_HasContext()) glDeleteFramebuffers(1, &g_targets.framebuffer);
    g_targets.framebuffer = 0;
    g_GLDefaultFramebuffer = true;
}
