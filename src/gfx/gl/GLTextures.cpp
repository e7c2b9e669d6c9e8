/*
 * Creates, fills, reads, binds and frees the GL textures behind the engine's NativeTexture, and
 * manages the framebuffer that drawing goes to. GL_ProbeFormats must run first on a new context,
 * since the creation functions consult its answers for compressed formats. A multisampled colour
 * target owns two colour textures: draws go to one, and GL_Resolve copies it into the other, which
 * is sampled and read. g_targets remembers the attached targets, viewport and scissor, so that
 * draws mark the right textures and a change of target can recompute the rectangles. Functions
 * that borrow a binding put it back, because the drawing code tracks what is bound.
 */
#include "gfx/DeviceState.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLCommon.h"

#include "core/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Owned by its NativeTexture and freed by GL_ReleaseTexture. A target has either a depth buffer or
// a lone stencil, never both. A multisampled depth texture keeps its samples in `texture` itself
// and leaves `multisampled` at 0, so the resolve path passes it by.
struct GLTextureResources {
    GLuint texture = 0;        // the sampled texture (a multisampled target's resolve destination)
    GLuint depth = 0;          // a target's own depth-stencil buffer
    GLuint multisampled = 0;   // the colour texture a multisampled target draws into
    uint32_t flags = 0;
    int32_t levels = 1;
    // The engine's format code, kept as asked even when the device holds decoded RGBA8;
    // DeviceFormatOf gives the real layout.
    int32_t format = 0;
    GLuint stencil = 0;  // a target without depth still gets a stencil (clip masks)
};

namespace {

enum : uint32_t {
    // Set while the multisampled texture may be newer than the sampled one; GL_Resolve clears it.
    RES_RESOLVE_PENDING = 1,
    RES_MULTISAMPLED = 2,
    RES_MIP_CAPABLE = 4,
    RES_MIPS_UPLOADED = 8,
    RES_CPU_DECODED = 16,  // a block-compressed texture held as RGBA8 decoded on the CPU
};

constexpr GLenum kDXT1 = 0x83F1, kDXT3 = 0x83F2, kDXT5 = 0x83F3;

struct GLFormat {
    GLenum internal = 0, format = 0, type = 0;
    bool compressed = false;
};

// Maps an engine format code to GL's storage format and the layout of the pixels handed over.
// Compressed formats have no pixel layout, so those fields are 0. An unknown code gives internal
// 0, which callers test as "no such format".
GLFormat FormatOf(int32_t code)
{
    switch (code) {
    case 1: case 2: return {kDXT1, 0, 0, true};
    case 3: case 4: return {kDXT3, 0, 0, true};
    case 5: return {kDXT5, 0, 0, true};
    case 6: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case 9: return {GL_R16F, GL_RED, GL_HALF_FLOAT, false};
    case 10: return {GL_R32F, GL_RED, GL_FLOAT, false};
    // The reversed type puts the first component in the lowest bits: blue in bits 0 to 3, alpha in
    // bits 12 to 15.
    case 11: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false};
    case 12: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false};
    case 13: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false};
    case 14: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false};
    case 15: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, false};
    case 16: return {GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, true};
    default: return {};
    }
}

// Per-format answers of the current context, filled by GL_ProbeFormats.
struct FormatSupport {
    bool probed = false;
    bool s3tc = false, bptc = false;
    // Indexed by format code, 0 to 16. A new code needs this size, the loop in GL_ProbeFormats and
    // the bound in GL_FormatRenderable raised together.
    bool renderable[17] = {};
};
FormatSupport g_support;
// Makes GL_FormatHasDeviceFormat deny compressed formats even where the driver has them.
bool g_hideCompressed = false;

// What the device texture holds: decoded textures hold RGBA8 whatever their code.
GLFormat DeviceFormatOf(const GLTextureResources* r)
{
    return FormatOf(r->flags & RES_CPU_DECODED ? TEXFORMAT_RGBA8 : r->format);
}

// The viewport and scissor are kept as the engine gave them, counted from the top, because their
// GL form depends on the target bound at the time.
struct TargetState {
    GLuint framebuffer = 0;
    GLuint readFramebuffer = 0;
    Viewport viewport;
    Viewport scissor;
    // The colour targets attached now: every draw and clear marks the
    // multisampled ones as needing a resolve, since one can happen between
    // two draws while they stay attached (a read or a clear of the target).
    GLTextureResources* attached[4] = {};
};
// The attached pointers are borrowed, not owned; GL_ReleaseTexture removes a texture from them
// before freeing it.
TargetState g_targets;

// Making or filling a texture binds it on unit 0, behind the record of what
// each stage samples that the drawing code keeps; the binding in force is
// put back so that record stays true.
class KeepUnitZeroBinding {
public:
    // Reads the binding of the active unit, so unit 0 must be active here; GL_BindTexture returns
    // to it for this reason.
    KeepUnitZeroBinding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_saved); }
    ~KeepUnitZeroBinding() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_saved)); }
    KeepUnitZeroBinding(const KeepUnitZeroBinding&) = delete;
    KeepUnitZeroBinding& operator=(const KeepUnitZeroBinding&) = delete;

private:
    GLint m_saved = 0;
};

void SetLevels(GLenum target, int32_t levels)
{
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // Every level up to this one must exist, else the texture samples black.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
}

// Makes one level only, and `pixels` may be null for undefined contents. The level limit matters:
// GL's default expects a full mip chain, and a lone level would count as incomplete under a
// mipmapping filter.
GLuint MakeTexture(GLint internal, int32_t width, int32_t height, GLenum format, GLenum type, const void* pixels)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    const KeepUnitZeroBinding keep;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, type, pixels);
    SetLevels(GL_TEXTURE_2D, 1);
    GL_CHECK("glTexImage2D");
    return name;
}

// `samples` becomes the count the driver gave, which may exceed the one asked.
GLuint MakeMultisampled(GLenum internal, int32_t* samples, int32_t width, int32_t height)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, name);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, *samples, internal, width, height, GL_TRUE);
    GLint given = 0;
    // Asks what was really allocated. The caller hands this count to the depth or stencil buffer,
    // as all attachments of a framebuffer must agree on it.
    glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &given);
    if (given > 1) *samples = given;
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    GL_CHECK("glTexImage2DMultisample");
    return name;
}

// `samples` is a local copy here, so a count raised by the driver does not reach the caller.
GLuint MakeDepth(int32_t width, int32_t height, int32_t samples)
{
    if (samples > 1) return MakeMultisampled(GL_DEPTH24_STENCIL8, &samples, width, height);
    return MakeTexture(GL_DEPTH24_STENCIL8, width, height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
}

// A renderbuffer suffices because this stencil is only tested and written, never sampled.
GLuint MakeStencil(int32_t width, int32_t height, int32_t samples)
{
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    if (samples > 1)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_STENCIL_INDEX8, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GL_CHECK("glRenderbufferStorage");
    return name;
}

// One framebuffer shared by the read functions and made on first use. Attachments stay on it
// between calls, so each reader sets what it needs.
GLuint ReadFramebuffer()
{
    if (!g_targets.readFramebuffer) glGenFramebuffers(1, &g_targets.readFramebuffer);
    return g_targets.readFramebuffer;
}

// Attaches a colour texture to a scratch framebuffer and asks whether it can be drawn to.
bool ProbeRenderable(int32_t code)
{
    const GLFormat f = FormatOf(code);
    if (!f.internal || f.compressed) return false;
    GLint saved = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    const GLuint name = MakeTexture(static_cast<GLint>(f.internal), 4, 4, f.format, f.type, nullptr);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(saved));
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &name);
    // A format the driver refuses may leave errors behind; they are drained so that a later check
    // does not blame an unrelated call.
    while (glGetError() != GL_NO_ERROR) {
    }
    return complete;
}

// Core profiles offer no single extension string, so the names are walked by index. The comparison
// is exact, not by prefix.
bool ExtensionPresent(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

// Flips the y of a rectangle counted from the top into the window
// framebuffer's bottom-up rows.
int32_t WindowY(int32_t y, int32_t height)
{
    if (!g_GLDefaultFramebuffer) return y;
    int32_t w = 0, h = 0;
    GL_DrawableSize(&w, &h);
    // In a window 600 high, a rectangle at y 10 with height 100 starts at row 490 from the bottom.
    return h - (y + height);
}

// For texture targets the upper-left origin makes row 0 the top row, as the engine counts. Depth
// runs from 0 to 1 in both cases. Without clip control the shaders do the flip through clipFix.
void SetOrigin(bool window)
{
    if (!g_GLCaps.clipControl) return;
    g_GLCaps.clipControlProc(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
}

// A multisampled target draws into its multisampled texture, which then
// needs a resolve before it is sampled.
void AttachColour(int32_t slot, NativeTexture* texture, GLenum* drawBuffers)
{
    GLTextureResources* r = texture ? texture->resources : nullptr;
    GLuint name = r ? r->texture : 0;
    GLenum target = GL_TEXTURE_2D;
    // Recorded even when null, so an emptied slot does not keep a pointer to the previous target.
    g_targets.attached[slot] = r;
    if (r && r->multisampled) {
        name = r->multisampled;
        target = GL_TEXTURE_2D_MULTISAMPLE;
        r->flags |= RES_RESOLVE_PENDING;
    }
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + slot, target, name, 0);
    // An empty slot must name GL_NONE, since a draw buffer that points at a missing attachment
    // makes the framebuffer incomplete.
    drawBuffers[slot] = name ? GL_COLOR_ATTACHMENT0 + slot : GL_NONE;
}

// A true depth texture is attached directly. A colour target given as its own depth lends the
// depth buffer it owns, but only when it is also in slot 0; otherwise no depth is attached.
void AttachDepth(NativeTexture* const colour[4], NativeTexture* depth)
{
    GLuint name = 0;
    bool multisampled = false;
    if (depth && depth->resources) {
        if (depth->flags & TEXFLAG_DEPTH) {
            name = depth->resources->texture;
        } else if (depth == colour[0]) {
            name = depth->resources->depth;
        }
        multisampled = depth->sampleCount > 1;
    }
    // Also runs with name 0, which detaches the depth and stencil left by the previous target. The
    // lone stencil must be attached after it, or this call would remove it again.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                           multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, name, 0);
    // Without a depth buffer the colour target's own stencil serves.
    const GLTextureResources* target = colour[0] ? colour[0]->resources : nullptr;
    if (!name) glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                         target ? target->stencil : 0);
}

}  // namespace

void GL_ProbeFormats()
{
    // Starts from nothing, so no answer from an earlier context survives.
    g_support = FormatSupport();
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    g_support.s3tc = ExtensionPresent("GL_EXT_texture_compression_s3tc");
    // BPTC is core from GL 4.2. The version is folded into one number: 4.1 gives 41 and needs the
    // extension, 4.6 gives 46.
    g_support.bptc = major * 10 + minor >= 42 || ExtensionPresent("GL_ARB_texture_compression_bptc");
    for (int32_t code = 0; code < 17; ++code) g_support.renderable[code] = ProbeRenderable(code);
    g_support.probed = true;
}

// Says whether a texture can be held in its own format; when false, a caller can still pass RGBA8
// pixels to GL_CreateSampled with `decoded` set.
bool GL_FormatHasDeviceFormat(int32_t format)
{
    const GLFormat f = FormatOf(format);
    if (!f.internal) return false;
    if (f.compressed && g_hideCompressed) return false;
    if (f.internal == GL_COMPRESSED_RGBA_BPTC_UNORM) return g_support.bptc;
    if (f.compressed) return g_support.s3tc;
    return true;
}

void GL_HideCompressedFormats(bool hidden) { g_hideCompressed = hidden; }

bool GL_FormatRenderable(int32_t format)
{
    return format >= 0 && format < 17 && g_support.renderable[format];
}

// Allocates each level and fills level 0 if pixels are given; the others wait for GL_UploadLevel.
// Returns false, with nothing created, if the texture already has resources or the device lacks
// its format. With `decoded`, level0 must be RGBA8, whatever the texture's format says.
bool GL_CreateSampled(NativeTexture* texture, int32_t levels, const void* level0, bool decoded)
{
    if (texture->resources) return false;
    if (!decoded && !GL_FormatHasDeviceFormat(texture->format)) return false;
    const GLFormat f = FormatOf(decoded ? TEXFORMAT_RGBA8 : texture->format);
    GLuint name = 0;
    glGenTextures(1, &name);
    const KeepUnitZeroBinding keep;
    glBindTexture(GL_TEXTURE_2D, name);
    int32_t w = texture->width, h = texture->height;
    for (int32_t level = 0; level < levels; ++level) {
        // Level 0 takes its pixels at once: one copy instead of an allocation and an update.
        const void* data = level == 0 ? level0 : nullptr;
        if (f.compressed) {
            glCompressedTexImage2D(GL_TEXTURE_2D, level, f.internal, w, h, 0,
                                   static_cast<GLsizei>(Graphics::LevelBytes(texture->format, w, h)), data);
        } else {
            glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(f.internal), w, h, 0, f.format, f.type, data);
        }
        // Sizes halve, round down and stop at 1: 16 by 4 goes 8 by 2, 4 by 1, 2 by 1, 1 by 1.
        // `levels` must not go beyond that last size.
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    SetLevels(GL_TEXTURE_2D, levels);
    GL_CHECK("glTexImage2D");
    // The three zeros leave it without depth buffer, multisampled texture or flags; the format
    // stored is the engine's, not RGBA8 for a decoded one.
    texture->resources = new GLTextureResources{name, 0, 0, 0, levels, texture->format};
    if (texture->format == TEXFORMAT_RGBA8) texture->resources->flags |= RES_MIP_CAPABLE;
    if (decoded) texture->resources->flags |= RES_CPU_DECODED;
    return true;
}

// Replaces a whole level that GL_CreateSampled already allocated, so width and height must be that
// level's own. `bytes` counts only for compressed data. For a decoded texture, data is RGBA8.
void GL_UploadLevel(NativeTexture* texture, int32_t level, int32_t width, int32_t height, const void* data,
                    int64_t bytes)
{
    GLTextureResources* r = texture->resources;
    if (!r || !data) return;
    const GLFormat f = DeviceFormatOf(r);
    const KeepUnitZeroBinding keep;
    glBindTexture(GL_TEXTURE_2D, r->texture);
    if (f.compressed) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, f.internal, static_cast<GLsizei>(bytes),
                                  data);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, f.format, f.type, data);
    }
    if (level > 0) r->flags |= RES_MIPS_UPLOADED;
    GL_CHECK("glTexSubImage2D");
}

// Lowers a requested count to what the format and the stencil buffer can both do, never below 1.
// Asking for 8 where colour allows 4 and stencil 8 gives 4. GL lists counts from highest down, so
// reading one value gets the maximum.
int32_t GL_SupportedSamples(int32_t format, int32_t samples)
{
    const GLFormat f = format == TEXFORMAT_DEPTH ? GLFormat{GL_DEPTH24_STENCIL8, 0, 0, false} : FormatOf(format);
    if (samples <= 1 || !f.internal || f.compressed) return 1;
    GLint most = 1, stencil = 1;
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, f.internal, GL_SAMPLES, 1, &most);
    // A target without depth gets a stencil renderbuffer with the same count.
    glGetInternalformativ(GL_RENDERBUFFER, GL_STENCIL_INDEX8, GL_SAMPLES, 1, &stencil);
    return std::max(1, std::min({samples, static_cast<int32_t>(most), static_cast<int32_t>(stencil)}));
}

// Makes the sampled texture, the multisampled one if more than one sample remains, then depth or
// stencil. The order matters: MakeMultisampled may raise `samples`, and the buffers made after it
// must use that count. sampleCount ends as the count in use, which AttachDepth reads.
bool GL_CreateTarget(NativeTexture* texture, int32_t samples)
{
    const GLFormat f = FormatOf(texture->format);
    if (texture->resources || !f.internal || f.compressed) return false;
    samples = GL_SupportedSamples(texture->format, samples);
    auto* r = new GLTextureResources{};
    r->format = texture->format;
    r->texture = MakeTexture(static_cast<GLint>(f.internal), texture->width, texture->height, f.format, f.type, nullptr);
    if (samples > 1) {
        r->multisampled = MakeMultisampled(f.internal, &samples, texture->width, texture->height);
        r->flags |= RES_MULTISAMPLED;
    }
    if (texture->flags & TEXFLAG_TARGET_DEPTH)
        r->depth = MakeDepth(texture->width, texture->height, samples);
    else
        r->stencil = MakeStencil(texture->width, texture->height, samples);
    texture->sampleCount = samples;
    texture->resources = r;
    return true;
}

// The resulting texture is attached through AttachDepth. When multisampled it has no single-sample
// copy, so GL_ReadDepthWords refuses it.
bool GL_CreateDepthTexture(NativeTexture* texture, int32_t samples)
{
    if (texture->resources) return false;
    samples = GL_SupportedSamples(TEXFORMAT_DEPTH, samples);
    auto* r = new GLTextureResources{};
    r->format = TEXFORMAT_DEPTH;
    r->texture = samples > 1 ? MakeMultisampled(GL_DEPTH24_STENCIL8, &samples, texture->width, texture->height)
                             : MakeDepth(texture->width, texture->height, 1);
    if (samples > 1) r->flags |= RES_MULTISAMPLED;
    texture->sampleCount = samples;
    texture->resources = r;
    return true;
}

bool GL_HasMips(const NativeTexture* texture) { return texture->resources && texture->resources->levels > 1; }

// Copies the multisampled colours, averaged, into the sampled texture. It does nothing when no
// draw or clear has happened since the last copy, so it can be called before every use. Both
// framebuffer bindings are saved and restored, since it may run between two draws.
void GL_Resolve(NativeTexture* texture)
{
    GLTextureResources* r = texture->resources;
    if (!r || !(r->flags & RES_RESOLVE_PENDING) || !r->multisampled) return;
    GLint savedRead = 0, savedDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &savedRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &savedDraw);
    GLuint fbos[2];
    glGenFramebuffers(2, fbos);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, r->multisampled, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r->texture, 0);
    // A blit obeys the scissor, which would leave part of the target unresolved. The test is
    // otherwise kept on, so it is enabled again rather than queried.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, texture->width, texture->height, 0, 0, texture->width, texture->height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(savedRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(savedDraw));
    glDeleteFramebuffers(2, fbos);
    r->flags &= ~RES_RESOLVE_PENDING;
    GL_CHECK("glBlitFramebuffer");
}

// Needed after each draw: a resolve in the middle of a pass clears the pending flag while the
// target stays attached, and later draws must set it again. The window has no such texture.
void GL_MarkTargetsDrawn()
{
    if (g_GLDefaultFramebuffer) return;
    for (GLTextureResources* r : g_targets.attached)
        if (r && r->multisampled) r->flags |= RES_RESOLVE_PENDING;
}

void GL_ReleaseTexture(NativeTexture* texture)
{
    GLTextureResources* r = texture->resources;
    if (!r) return;
    // Forgets the texture in the attached slots first; otherwise the next GL_MarkTargetsDrawn
    // would write into freed memory.
    for (GLTextureResources*& a : g_targets.attached)
        if (a == r) a = nullptr;
    if (GL_HasContext()) {
        glDeleteTextures(1, &r->texture);
        if (r->depth) glDeleteTextures(1, &r->depth);
        if (r->stencil) glDeleteRenderbuffers(1, &r->stencil);
        if (r->multisampled) glDeleteTextures(1, &r->multisampled);
    }
    // The record is freed even without a context, where the GL names no longer exist to be
    // deleted.
    delete r;
    texture->resources = nullptr;
}

// Sends the CPU copy of level 0; does nothing without one.
void GL_UploadTexture(NativeTexture* texture)
{
    if (!texture->resources || !texture->pixels) return;
    GL_UploadRect(texture, 0, 0, texture->width, texture->height, texture->pixels, texture->width);
}

// `rows` points at the first pixel of the rectangle and rowPixels is the distance between rows in
// pixels, not bytes. Compressed formats are left untouched.
void GL_UploadRect(NativeTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, const void* rows,
                   int32_t rowPixels)
{
    GLTextureResources* r = texture->resources;
    const GLFormat f = FormatOf(r ? r->format : 0);
    if (!r || f.compressed || !f.internal) return;
    const KeepUnitZeroBinding keep;
    glBindTexture(GL_TEXTURE_2D, r->texture);
    // Taking a 32-wide piece from an image 256 wide sets 256, so GL skips to the next row
    // properly. Zero means rows are tightly packed. The setting is global and must return to 0, or
    // later uploads would step wrongly.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels == width ? 0 : rowPixels);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, f.format, f.type, rows);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GL_CHECK("glTexSubImage2D");
}

// Reads level 0 of the sampled texture. It does not resolve, so a multisampled target needs
// GL_Resolve first to give its latest drawing. `out` must hold width times height pixels in the
// texture's own layout.
bool GL_ReadRect(NativeTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out)
{
    GLTextureResources* r = texture->resources;
    const GLFormat f = FormatOf(r ? r->format : 0);
    if (!r || f.compressed || !f.internal) return false;
    GLint saved = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &saved);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ReadFramebuffer());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r->texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(x, y, width, height, f.format, f.type, out);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(saved));
    GL_CHECK("glReadPixels");
    return true;
}

// GL keeps depth in the high 24 bits of a 24/8 word and stencil in the low
// byte; the engine's words have them the other way round.
bool GL_ReadDepthWords(NativeTexture* texture, uint32_t* out)
{
    GLTextureResources* r = texture->resources;
    if (!r || r->format != TEXFORMAT_DEPTH || (r->flags & RES_MULTISAMPLED)) return false;
    GLint saved = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &saved);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ReadFramebuffer());
    // A smaller colour texture left from an earlier read would cut the area read.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, r->texture, 0);
    glReadPixels(0, 0, texture->width, texture->height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, out);
    // Detached again so that a later GL_ReadRect is not held to this depth texture's size.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(saved));
    const size_t count = static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height);
    // The word 0xABCDEF12, depth ABCDEF and stencil 12, becomes 0x12ABCDEF.
    for (size_t i = 0; i < count; ++i) out[i] = (out[i] >> 8) | (out[i] << 24);
    GL_CHECK("glReadPixels");
    return true;
}

void GL_WriteDepthWords(NativeTexture* texture, const uint32_t* words)
{
    GLTextureResources* r = texture->resources;
    if (!r || r->format != TEXFORMAT_DEPTH) return;
    const size_t count = static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height);
    std::vector<uint32_t> packed(count);
    // The inverse rotation: 0x12ABCDEF goes back to 0xABCDEF12. A separate copy is packed because
    // the caller's words are const.
    for (size_t i = 0; i < count; ++i) packed[i] = (words[i] << 8) | (words[i] >> 24);
    const KeepUnitZeroBinding keep;
    glBindTexture(GL_TEXTURE_2D, r->texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture->width, texture->height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                    packed.data());
    GL_CHECK("glTexSubImage2D");
}

// A null texture, or one without resources, unbinds the stage. Unit 0 is made active again because
// the rest of the file binds there without selecting it.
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

// Selects where drawing goes. Four null colours and a null depth mean the window; anything else
// rebuilds the attachments of one shared framebuffer. Attached slots are replaced in both cases,
// so marks never reach a target no longer drawn to.
void GL_BindTargets(NativeTexture* const colour[4], NativeTexture* depth)
{
    const bool window = !colour[0] && !colour[1] && !colour[2] && !colour[3] && !depth;
    if (window) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        for (GLTextureResources*& a : g_targets.attached) a = nullptr;
    } else {
        if (!g_targets.framebuffer) glGenFramebuffers(1, &g_targets.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_targets.framebuffer);
        GLenum drawBuffers[4];
        for (int32_t slot = 0; slot < 4; ++slot) AttachColour(slot, colour[slot], drawBuffers);
        AttachDepth(colour, depth);
        glDrawBuffers(4, drawBuffers);
    }
    GL_CHECK("glBindFramebuffer");
    // Only a move between window and texture changes the orientation. The clip fix lives in the
    // matrix block and the front face in the raster state, so both are sent again at the next
    // draw.
    if (window != g_GLDefaultFramebuffer) {
        g_GLDefaultFramebuffer = window;
        SetOrigin(window);
        g_DeviceDirty |= DIRTY_MATRICES | DIRTY_RASTER;
    }
    // Applied again even when unchanged, since WindowY gives different rows for the window and for
    // a texture.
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
    // GL rejects negative sizes, so an empty or inverted rectangle becomes zero and clips
    // everything.
    glScissor(x, WindowY(y, height), width > 0 ? width : 0, height > 0 ? height : 0);
}

// GL clears obey the scissor and the write masks: both are opened here and
// the state words put them back at the next draw.
void GL_ClearTargets(bool colour, const float rgba[4], bool depth, float depthValue, bool stencil, int32_t stencilValue)
{
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Without this ApplyBlend would find its remembered mask equal to the wanted one and leave all
    // channels open.
    StateManager_ForgetColourMask();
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
            // The window has one colour buffer. For textures, slots without an attachment are
            // skipped, so targets may be sparse, such as 0 and 2.
            if (g_GLDefaultFramebuffer || kind != GL_NONE) glClearBufferfv(GL_COLOR, i, rgba);
        }
    }
    if (depth && stencil) {
        // Depth and stencil share one packed buffer, and this call clears both at once.
        glClearBufferfi(GL_DEPTH_STENCIL, 0, depthValue, stencilValue);
    } else if (depth) {
        glClearBufferfv(GL_DEPTH, 0, &depthValue);
    } else if (stencil) {
        glClearBufferiv(GL_STENCIL, 0, &stencilValue);
    }
    glEnable(GL_SCISSOR_TEST);
    // A clear writes the multisampled texture just as a draw does, so it also needs a resolve.
    GL_MarkTargetsDrawn();
    g_DeviceDirty |= DIRTY_BLEND | DIRTY_DEPTH_STENCIL;
    GL_CHECK("glClearBuffer");
}

// Deletes the two framebuffers if the context still exists and forgets them either way. The window
// counts as the current target afterwards, so the first texture target bound later sets origin,
// matrices and winding anew.
void GL_ReleaseTargets()
{
    if (g_targets.framebuffer && GL_HasContext()) glDeleteFramebuffers(1, &g_targets.framebuffer);
    if (g_targets.readFramebuffer && GL_HasContext()) glDeleteFramebuffers(1, &g_targets.readFramebuffer);
    g_targets.framebuffer = g_targets.readFramebuffer = 0;
    for (GLTextureResources*& a : g_targets.attached) a = nullptr;
    g_support.probed = false;
    g_GLDefaultFramebuffer = true;
}
