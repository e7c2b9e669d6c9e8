/*
 * Draws a system's living particles by walking its enabled emitters and turning each particle into
 * a tinted, scaled and rotated image: its type's sprite, else an embedded shape image, else a
 * textured quad. ParticleSystem_DrawIt and ParticleSystem_DrawElement set different world matrices
 * and then both go through ParticleSystem_Draw. Vertices are batched, so the batch is flushed
 * before a matrix or blend state changes. The quads need ParticleShapes_CreateTextures to have
 * run, since their texture slots hold -1 until then.
 */
#include "particles/ParticleDraw.h"

#include "particles/ParticleAssets.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"

#include "draw/Sprite.h"
#include "gfx/DrawColour.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "layers/Layer.h"
#include "startup/WadFile.h"

#include <cmath>

namespace {

// Source and destination factors must alternate, because BlendRuns picks the additive factor by
// odd or even position.
constexpr int32_t kBlendStates[] = {RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA};
constexpr uint32_t kBlendSourceAlpha = 5, kBlendOne = 2;

// -1 marks an empty slot, and 0 counts as a real texture. If kParticleShapeCount grows, add a -1
// here, or the new slot starts at 0 and gets freed as a texture.
int32_t g_shapeTextures[kParticleShapeCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int64_t g_blendSwitches = 0;

// Multiplies the three colours channel by channel, rounding down after each step. Channels 200,
// 128 and 128 give 200 * 128 / 255 = 100, then 100 * 128 / 255 = 50. A channel of 255 changes
// nothing.
uint32_t Tint(uint32_t particle, uint32_t given, uint32_t system)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (particle >> shift & 0xFF) * (given >> shift & 0xFF) / 255;
        out |= (c * (system >> shift & 0xFF) / 255) << shift;
    }
    return out;
}

// The blend states of the drawing around, switched to additive for runs of
// additive particles and back at their ends.
class BlendRuns {
public:
    BlendRuns()
    {
        for (int i = 0; i < 4; ++i) m_saved[i] = g_RenderStateManager.GetRenderState(kBlendStates[i]);
    }
    // Restores the saved states when the last particle was additive; otherwise Set returns at
    // once.
    ~BlendRuns() { Set(false); }
    void Set(bool additive)
    {
        if (additive == m_additive) return;
        m_additive = additive;
        // Counted before the device test, so the number is also right without a device.
        ++g_blendSwitches;
        if (!GR_HasDevice()) return;
        Graphics::Flush();
        for (int i = 0; i < 4; ++i)
            g_RenderStateManager.SetRenderState(kBlendStates[i], additive ? (i % 2 ? kBlendOne : kBlendSourceAlpha) : m_saved[i]);
    }

private:
    uint32_t m_saved[4];
    bool m_additive = false;
};

void DrawShapeQuad(int32_t shape, float x, float y, float sx, float sy, float angle, uint32_t colour, float alpha)
{
    TexturePage* page = GR_Texture_Get(g_shapeTextures[shape], true, false, false, false);
    NativeTexture* texture = page ? page->native : nullptr;
    if (!texture || !GR_HasDevice()) return;
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6));
    if (!v) return;
    const float hx = 32 * sx, hy = 32 * sy;
    float dx[4] = {-hx, hx, hx, -hx}, dy[4] = {-hy, -hy, hy, hy};
    if (std::fabs(angle) >= 0.0001f) {
        const float a = angle * kParticleRadiansPerDegree, c = std::cos(a), s = std::sin(a);
        for (int i = 0; i < 4; ++i) {
            // Both results are computed before either is stored, as each needs the old pair. At 90
            // degrees the offset (32, 0) becomes (0, -32).
            const float rx = c * dx[i] + s * dy[i], ry = -s * dx[i] + c * dy[i];
            dx[i] = rx;
            dy[i] = ry;
        }
    }
    const float cx = std::trunc(x), cy = std::trunc(y);
    const uint32_t* colours = Draw_GetVertexColours(static_cast<int32_t>(colour), alpha);
    constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
    constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    for (int i = 0; i < 6; ++i) {
        const int k = kCorner[i];
        v[i] = {kU[k], kV[k], colours[k], cx + dx[k], cy + dy[k], g_DrawDepth};
    }
}

struct DrawContext {
    const CParticleSystem& ps;
    uint32_t colour;
    float alpha;
    BlendRuns& blend;

    void Particle(const CParticle& p)
    {
        const CParticleType* t = ParticleType_Get(p.type);
        // Particles whose life has run out, or whose type no longer exists, are skipped before
        // they can switch the blending.
        if (p.life < 1 || !t) return;
        blend.Set(t->additive);
        const float x = ps.globalSpace ? p.x : p.x + ps.x, y = ps.globalSpace ? p.y : p.y + ps.y;
        const uint32_t c = Tint(p.colour, colour & 0xFFFFFF, ps.colour);
        const float a = ps.alpha * p.alpha * alpha;
        // The seed shifts the phase so that particles do not wiggle in step, and doubling it
        // separates angle from size. Age 10 and seed 9 give phases 3 and 12.
        const float wz = Particle_Triangle((p.age + p.seed) % 16, 4), wa = Particle_Triangle((p.age + 2 * p.seed) % 16, 4);
        const float sx = wz * t->size_xwiggle + p.sizeX, sy = wz * t->size_ywiggle + p.sizeY;
        const float angle = p.angle + (t->ang_relative ? p.direction : 0) + wa * t->ang_wiggle;
        if (CSprite* sprite = Sprite_Get(t->sprite)) {
            // A sprite without frames draws nothing; it does not fall back to the shape.
            if (sprite->frameCount > 0) sprite->Draw(p.frame, x, y, sx * t->xscale, sy * t->yscale, angle, c, a);
            return;
        }
        if (t->shape < 0 || t->shape >= kParticleShapeCount) return;
        if (const WadEmbeddedImage* image = ParticleShapes_Embedded(t->shape)) {
            GR_TPE_DrawExt(reinterpret_cast<const TPE*>(image->tpe), 32, 32, x, y, sx * t->xscale, sy * t->yscale,
                           angle * kParticleRadiansPerDegree, c, a);
            return;
        }
        DrawShapeQuad(t->shape, x, y, sx * t->xscale, sy * t->yscale, angle, c, a);
    }
};

// Runs the drawing with the world matrix set, restoring it after.
template <class Draw>
void WithWorld(const Matrix& world, Draw draw)
{
    // Without a device the drawing code still runs, only without the matrix changes.
    if (!GR_HasDevice()) return draw();
    const Matrix saved = g_Transforms.world;
    Graphics::Flush();
    Graphics::SetMatrix(MATRIX_WORLD, world);
    draw();
    Graphics::Flush();
    Graphics::SetMatrix(MATRIX_WORLD, saved);
}

void DrawEmitters(const CParticleSystem& ps, uint32_t colour, float alpha)
{
    // One object spans all emitters, so an additive run can continue from one emitter into the
    // next without a switch.
    BlendRuns blend;
    DrawContext context{ps, colour, alpha, blend};
    for (const auto& e : ps.emitters) {
        if (!e->enabled) continue;
        if (ps.oldtonew)
            for (int32_t i = 0; i < e->count; ++i) context.Particle(e->particles[static_cast<size_t>(i)]);
        else
            for (int32_t i = e->count - 1; i >= 0; --i) context.Particle(e->particles[static_cast<size_t>(i)]);
    }
}

}  // namespace

void ParticleSystem_Draw(int32_t index, uint32_t colour, float alpha)
{
    const CParticleSystem* ps = ParticleSystem_Get(index);
    if (!ps) return;
    if (ps->globalSpace)
        WithWorld(Matrix_Identity(), [&] { DrawEmitters(*ps, colour, alpha); });
    else
        DrawEmitters(*ps, colour, alpha);
}

void ParticleSystem_DrawIt(int32_t index)
{
    const CParticleSystem* ps = ParticleSystem_Get(index);
    if (!ps) return;
    Matrix world;
    // Combines the system's matrix with the current world, whereas ParticleSystem_DrawElement uses
    // the system's matrix alone.
    Matrix_Multiply(&world, &ps->matrix, &g_Transforms.world);
    WithWorld(world, [&] { ParticleSystem_Draw(index, 0xFFFFFF, 1); });
}

void ParticleSystem_DrawElement(const CLayerParticleElement* element)
{
    const CParticleSystem* ps = ParticleSystem_Get(element->systemId);
    if (!ps || !ps->automaticDraw) return;
    WithWorld(ps->matrix, [&] { ParticleSystem_Draw(element->systemId, element->blend, element->alpha); });
}

void ParticleShapes_CreateTextures()
{
    // Frees the old textures first, so a repeated call does not leak them.
    ParticleShapes_FreeTextures();
    const ParticleShapeImage* images = ParticleShapes_Images();
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape)
        if (images[shape].data) g_shapeTextures[shape] = GR_Texture_CreateFromImage(images[shape].data, images[shape].size);
}

void ParticleShapes_FreeTextures()
{
    for (int32_t& id : g_shapeTextures) {
        if (id >= 0) GR_Texture_Free(id);
        id = -1;
    }
}

int64_t ParticleDraw_BlendSwitches() { return g_blendSwitches; }
