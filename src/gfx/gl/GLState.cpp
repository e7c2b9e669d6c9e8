/*
 * Turns the engine's device state words into GL calls and uniform buffers just before a draw.
 * StateManager_ApplyState reads the dirty bits, uploads the constant blocks the built-in shaders
 * need, then hands each changed group to its own function, which translates numeric codes through
 * the small tables above it. GL object names and the last blend calls live in g_state, so
 * unchanged blend parts cost nothing. The dirty word is the contract: code that changes GL behind
 * this file must set the matching bits, and for the colour mask also call
 * StateManager_ForgetColourMask.
 */
#include "gfx/DeviceState.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLClip.h"
#include "gfx/gl/GLCommon.h"
#include "gfx/gl/GLShaders.h"

#include <algorithm>
#include <cstring>

namespace {

// The blend state GL was last given, so that a change that repeats part of
// it issues no call for that part.
struct BlendCalls {
    // False until the first ApplyBlend; while false the other fields mean nothing and each part is
    // issued.
    bool valid = false;
    bool enable = false;
    GLenum factors[4] = {};
    GLenum equations[2] = {};
    int32_t mask = 0;
};

struct StateObjects {
    GLuint buffers[4] = {};  // matrices, vertex material, lights, pixel material
    GLuint samplers[8] = {};
    BlendCalls blend;
};
StateObjects g_state;

// Copied byte for byte into the uniform buffer, so its layout must match the shader block: three
// matrices of 64 bytes and one four-float vector, 208 bytes. Only clipFix[0] carries a value; the
// rest keep the vector at full size.
struct MatrixBlock {
    float world[16], worldView[16], worldViewProj[16];
    float clipFix[4];
};

// Unlisted codes, 12 and 13 among them, fall back to GL_ZERO.
GLenum ColourFactor(int32_t code)
{
    switch (code) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ZERO;
    }
}

// Colour factors used for alpha become their alpha counterparts.
GLenum AlphaFactor(int32_t code)
{
    switch (code) {
    case 3: return GL_SRC_ALPHA;
    case 4: return GL_ONE_MINUS_SRC_ALPHA;
    case 9: return GL_DST_ALPHA;
    case 10: return GL_ONE_MINUS_DST_ALPHA;
    default: return ColourFactor(code);
    }
}

GLenum Equation(int32_t code)
{
    switch (code) {
    case 1: return GL_FUNC_REVERSE_SUBTRACT;
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_MIN;
    case 4: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Codes count from 1, so code 4 reads kFuncs[3], GL_LEQUAL. Anything outside 1 to 8, including an
// unset 0, lets each fragment pass.
GLenum CompareFunc(int32_t code)
{
    static const GLenum kFuncs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return code >= 1 && code <= 8 ? kFuncs[code - 1] : GL_ALWAYS;
}

GLenum StencilOp(int32_t code)
{
    static const GLenum kOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return code >= 1 && code <= 8 ? kOps[code - 1] : GL_KEEP;
}

// Makes the buffer on first use and replaces its whole storage, so draws already queued keep the
// contents they were issued with. The slot picks our buffer, the binding picks the point the
// shader reads.
void Upload(int slot, GLuint binding, const void* data, GLsizeiptr bytes)
{
    GLuint& buffer = g_state.buffers[slot];
    if (!buffer) glGenBuffers(1, &buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, bytes, data, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
    GL_CHECK("glBufferData");
}

void UploadMatrices()
{
    MatrixBlock block{};
    const Transforms& t = g_Transforms;
    Matrix wvp;
    Matrix_Multiply(&wvp, &t.worldView, &t.projection);
    memcpy(block.world, &t.world, sizeof block.world);
    memcpy(block.worldView, &t.worldView, sizeof block.worldView);
    memcpy(block.worldViewProj, &wvp, sizeof block.worldViewProj);
    // Tells the vertex stage whether to flip. The value depends on the bound target, which is why
    // GL_BindTargets marks the matrices dirty when it moves between window and texture.
    block.clipFix[0] = GL_TargetFlipsClip() ? 1.0f : 0.0f;
    Upload(0, UBO_MATRICES, &block, sizeof block);
}

void UploadBuffers(uint32_t dirty)
{
    if (dirty & DIRTY_MATRICES) UploadMatrices();
    if (dirty & DIRTY_VERTEX_MATERIAL) {
        VertexMaterialConstants m;
        StateManager_FillVertexMaterial(&m);
        Upload(1, UBO_VERTEX_MATERIAL, &m, sizeof m);
    }
    if (dirty & DIRTY_LIGHTS) {
        LightConstants l;
        StateManager_FillLights(&l);
        Upload(2, UBO_LIGHTS, &l, sizeof l);
    }
    if (dirty & DIRTY_PIXEL_MATERIAL) {
        PixelMaterialConstants m;
        StateManager_FillPixelMaterial(&m);
        Upload(3, UBO_PIXEL_MATERIAL, &m, sizeof m);
    }
}

// Compares each of four parts (enable, factors, equations, mask) with the last one issued.
// Changing only srcBlend from 2 to 5 gives one glBlendFuncSeparate call and adds 1 to the count.
void ApplyBlend()
{
    const DeviceState& d = g_DeviceState;
    BlendCalls& last = g_state.blend;
    const bool enable = d.blendEnable != 0;
    const GLenum factors[4] = {ColourFactor(d.srcBlend), ColourFactor(d.destBlend), AlphaFactor(d.srcBlendAlpha),
                               AlphaFactor(d.destBlendAlpha)};
    const GLenum equations[2] = {Equation(d.blendOp), Equation(d.blendOpAlpha)};
    const int32_t m = d.colourWriteMask;
    if (!last.valid || last.enable != enable) {
        enable ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        ++g_GLStateStats.blendCalls;
    }
    if (!last.valid || memcmp(last.factors, factors, sizeof factors) != 0) {
        glBlendFuncSeparate(factors[0], factors[1], factors[2], factors[3]);
        ++g_GLStateStats.blendCalls;
    }
    if (!last.valid || memcmp(last.equations, equations, sizeof equations) != 0) {
        glBlendEquationSeparate(equations[0], equations[1]);
        ++g_GLStateStats.blendCalls;
    }
    if (!last.valid || last.mask != m) {
        // Bits 0 to 3 are red, green, blue and alpha: a mask of 7 writes colour and leaves alpha
        // alone.
        glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
        ++g_GLStateStats.blendCalls;
    }
    last.valid = true;
    last.enable = enable;
    memcpy(last.factors, factors, sizeof factors);
    memcpy(last.equations, equations, sizeof equations);
    last.mask = m;
    GL_CHECK("glBlendFuncSeparate");
}

// Issues the whole group without comparing. With the depth test disabled GL writes no depth
// either, whatever depthWrite says.
void ApplyDepthStencil()
{
    const DeviceState& d = g_DeviceState;
    d.depthEnable ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(CompareFunc(d.depthFunc));
    d.stencilEnable ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    // The stencil buffers hold 8 bits, so both masks are cut to the low byte.
    glStencilFunc(CompareFunc(d.stencilFunc), d.stencilRef, static_cast<GLuint>(d.stencilReadMask) & 0xFF);
    glStencilMask(static_cast<GLuint>(d.stencilWriteMask) & 0xFF);
    glStencilOp(StencilOp(d.stencilFail), StencilOp(d.stencilDepthFail), StencilOp(d.stencilPass));
}

void ApplyRaster()
{
    const DeviceState& d = g_DeviceState;
    glPolygonMode(GL_FRONT_AND_BACK, d.fillMode == 1 || d.fillMode == 2 ? GL_LINE : GL_FILL);
    // Screen-clockwise triangles face the viewer, as the engine's geometry
    // is wound; the window's framebuffer is drawn only by the present quad.
    // A clip space flipped by the shaders turns the winding round as well.
    glFrontFace(g_GLDefaultFramebuffer || GL_TargetFlipsClip() ? GL_CCW : GL_CW);
    // Front and back are judged by the winding set just above, so cull modes 1 and 2 keep their
    // meaning on either kind of target.
    if (d.cullMode == 1 || d.cullMode == 2) {
        glEnable(GL_CULL_FACE);
        glCullFace(d.cullMode == 1 ? GL_FRONT : GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

}  // namespace

// True only for a texture target on a context without clip control: there the shaders must turn
// the image over themselves. The answer changes with the bound target.
bool GL_TargetFlipsClip() { return !g_GLCaps.clipControl && !g_GLDefaultFramebuffer; }

void StateManager_ApplyState(bool builtinShaders)
{
    const uint32_t dirty = g_DeviceDirty;
    if (!dirty) return;
    // Runs before the sampler step and uses the copy of the dirty word taken on entry, since
    // StateManager_ApplySamplers clears bits in the global one.
    if (builtinShaders) UploadBuffers(dirty);
    if (dirty & DIRTY_BLEND) ApplyBlend();
    if (dirty & DIRTY_DEPTH_STENCIL) ApplyDepthStencil();
    if (dirty & DIRTY_RASTER) ApplyRaster();
    if (dirty & DIRTY_SAMPLERS) StateManager_ApplySamplers();
    // Without the built-in shaders no constants were uploaded, so those four bits stay set and the
    // next built-in draw still sends them. The fixed-function groups are done either way.
    g_DeviceDirty = builtinShaders ? 0 : (dirty & (DIRTY_MATRICES | DIRTY_PIXEL_MATERIAL | DIRTY_VERTEX_MATERIAL | DIRTY_LIGHTS));
}

// Updates the stages whose dirty bit is set and returns one more than the highest of them: stages
// 0 and 3 dirty give 4, none gives 0. It clears its own bits, so it can also be called alone.
int32_t StateManager_ApplySamplers()
{
    const DeviceState& d = g_DeviceState;
    int32_t highest = -1;
    for (int32_t stage = 0; stage < 8; ++stage) {
        const uint32_t bit = DIRTY_SAMPLER0 << stage;
        if (!(g_DeviceDirty & bit)) continue;
        GLuint& sampler = g_state.samplers[stage];
        if (!sampler) glGenSamplers(1, &sampler);
        const bool mipLinear = d.mipFilter[stage] == 1 || d.mipFilter[stage] == 2;
        // Mip filter 2 forces linear minification and magnification whatever the separate filters
        // say, as anisotropic sampling builds on them.
        const bool minLinear = d.minFilter[stage] == 1 || d.mipFilter[stage] == 2;
        const GLenum min = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                     : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        const bool magLinear = d.magFilter[stage] == 1 || d.mipFilter[stage] == 2;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, d.addressU[stage] ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, d.addressV[stage] ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, d.mipBias[stage]);
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, d.minMip[stage]);
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, d.maxMip[stage]);
        // Mip filter 2 is the anisotropic one; the others sample without it.
        if (g_GLCaps.maxAnisotropy >= 1.0f) {
            // The test above keeps std::clamp's upper bound from falling below its lower one,
            // which would be undefined. A request of 16 on a driver limit of 8 gives 8.
            const float aniso = d.mipFilter[stage] == 2 ? static_cast<float>(d.maxAniso[stage]) : 1.0f;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, std::clamp(aniso, 1.0f, g_GLCaps.maxAnisotropy));
        }
        glBindSampler(static_cast<GLuint>(stage), sampler);
        g_DeviceDirty &= ~bit;
        highest = stage;
    }
    return highest + 1;
}

GLStateStats g_GLStateStats;

// No real mask of four bits equals -1, so the next ApplyBlend sends the mask again.
void StateManager_ForgetColourMask() { g_state.blend.mask = -1; }

// With the context gone the names died with it and are only forgotten. Resetting g_state also
// clears blend.valid, so a new context gets the full blend state.
void StateManager_Release()
{
    if (GL_HasContext()) {
        for (GLuint& b : g_state.buffers)
            if (b) glDeleteBuffers(1, &b);
        for (GLuint& s : g_state.samplers)
            if (s) glDeleteSamplers(1, &s);
    }
    g_state = StateObjects();
}
