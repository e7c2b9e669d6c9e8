// Particles drawn as sprite quads straight into the vertex batch.
#include "draw/Sprite.h"
#include "gfx/DrawColour.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "physics/PhysicsParticles.h"

#include <algorithm>
#include <cmath>

using namespace physics;

namespace {

// Whole quads per batch request.
constexpr int32_t kQuadsPerRequest = 16380 / 6;
// These ids use bits 0 and 16, the lowest bits of red and blue in ParticleColour's layout. The
// mask in WriteQuads clears both first, so 0xFF808080 becomes 0xFF818081 at the fourth corner.
constexpr uint32_t kCornerIds[4] = {0x00000u, 0x00001u, 0x10000u, 0x10001u};

// Works out the part shared by all quads of one draw: texture coordinates, and edges measured from
// the sprite's origin in room units. False means there is nothing to draw, and the outputs are
// then unset.
bool FrameOf(const CSprite& sprite, int32_t subImage, const ParticleQuadStyle& style,
             ParticleSpriteFrame* frame, const TexturePage** framePage)
{
    if (sprite.kind != SPRITE_BITMAP || sprite.tpes.empty()) return false;
    const auto frames = static_cast<int32_t>(sprite.tpes.size());
    // The second modulo brings negative numbers into range: with 4 frames, -1 gives 3 and 5 gives
    // 1.
    TPE* entry = sprite.tpes[static_cast<size_t>(((subImage % frames) + frames) % frames)];
    if (!entry) return false;
    // An empty crop would collapse the quad to a line. The 1 is stored in the entry itself, so it
    // lasts beyond this draw.
    if (entry->cropWidth == 0) entry->cropWidth = 1;
    if (entry->cropHeight == 0) entry->cropHeight = 1;
    const TexturePage* page = GR_Texture_Get(entry->texturePage, false, false, false, true);
    if (!page) return false;
    *framePage = page;
    frame->u0 = static_cast<float>(entry->x) * page->texelWidth;
    frame->v0 = static_cast<float>(entry->y) * page->texelHeight;
    frame->u1 = static_cast<float>(entry->x + entry->w) * page->texelWidth;
    frame->v1 = static_cast<float>(entry->y + entry->h) * page->texelHeight;
    // With xOffset 4, originX 16, cropWidth 8 and xscale 2, left is -24 and right is -8. A
    // negative scale swaps the sides and mirrors the sprite.
    frame->left = static_cast<float>(entry->xOffset - sprite.originX) * style.xscale;
    frame->right = frame->left + static_cast<float>(entry->cropWidth) * style.xscale;
    frame->top = static_cast<float>(entry->yOffset - sprite.originY) * style.yscale;
    frame->bottom = frame->top + static_cast<float>(entry->cropHeight) * style.yscale;
    return true;
}

uint32_t ParticleColour(b2ParticleColor c)
{
    // The byte through 0..1 and back, as the alpha of every quad drawer.
    const auto alpha = static_cast<uint32_t>(std::clamp(static_cast<int32_t>((c.a / 255.0f) * 255.0f), 0, 255));
    // Red is the lowest byte here, so opaque red is 0xFF0000FF; WriteData packs red and blue the
    // other way round.
    return c.r | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 | alpha << 24;
}

// The six vertices of one particle's quad.
void WriteQuad(Vertex24* v, b2Vec2 at, const ParticleSpriteFrame& f, const ParticleQuadStyle& style, const uint32_t colours[4])
{
    const b2Vec2 offsets[4] = {{f.left, f.top}, {f.right, f.top}, {f.right, f.bottom}, {f.left, f.bottom}};
    const float uv[4][2] = {{f.u0, f.v0}, {f.u1, f.v0}, {f.u1, f.v1}, {f.u0, f.v1}};
    const bool rotated = std::fabs(style.angle) >= 0.001f;
    const float c = std::cos(style.angle), s = std::sin(style.angle);
    Vertex24 corners[4];
    for (int k = 0; k < 4; ++k) {
        const b2Vec2 d = offsets[k];
        // Positive angles turn counterclockwise on a y-down screen: at 90 degrees the offset (1,
        // 0) becomes (0, -1).
        const b2Vec2 p = rotated ? b2Vec2(at.x + c * d.x + s * d.y, at.y - s * d.x + c * d.y) : at + d;
        corners[k] = {uv[k][0], uv[k][1], colours[k], p.x, p.y, g_DrawDepth};
    }
    // Two triangles that share the diagonal from corner 0 to corner 2.
    constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) v[i] = corners[kOrder[i]];
}

}  // namespace

void PhysicsParticles::Draw(uint32_t typeMask, int32_t category, const CSprite& sprite, int32_t subImage,
                            const ParticleQuadStyle& style)
{
    ParticleSpriteFrame frame;
    const TexturePage* page = nullptr;
    if (!FrameOf(sprite, subImage, style, &frame, &page)) return;
    NativeTexture* texture = page->native;
    // The lambda captures nothing, so the texture has to reach it through the context argument.
    WriteQuads(typeMask, category, frame, style, [](void* context, int32_t vertices) {
        return static_cast<Vertex24*>(
            Graphics::AllocVerts(PRIM_TRIANGLELIST, static_cast<NativeTexture*>(context), 24, vertices));
    }, texture);
}

void PhysicsParticles::WriteQuads(uint32_t typeMask, int32_t category, const ParticleSpriteFrame& frame,
                                  const ParticleQuadStyle& style, ParticleVertexRequest request, void* context) const
{
    const b2ParticleSystem& system = m_engine->GetParticleSystem();
    const int32_t count = system.GetParticleCount();
    const uint32_t* flags = system.GetFlagsBuffer();
    const b2ParticleColor* colours = system.PeekColorBuffer();
    void* const* userData = system.PeekUserDataBuffer();
    auto matches = [&](int32_t i) {
        // A particle with no flags has no bit the mask could match, so it passes any mask.
        const bool type = flags[i] == 0 || (flags[i] & typeMask) != 0;
        return type && (category == 0 || (userData && PhysicsParticles_CategoryOf(userData[i]) == category));
    };
    int32_t total = 0;
    // Counted ahead so that each request asks for exactly the quads that will be written. The
    // second pass must use the same test, or vertices would be left unfilled.
    for (int32_t i = 0; i < count; ++i) total += matches(i);
    const float inverse = 1.0f / *m_scale;
    Vertex24* v = nullptr;
    int32_t room = 0;
    for (int32_t i = 0; i < count && total > 0; ++i) {
        if (!matches(i)) continue;
        if (room == 0) {
            // 3000 matching particles make a request for 2730 quads, then one for the remaining
            // 270.
            room = std::min(total, kQuadsPerRequest);
            v = request(context, room * 6);
        }
        uint32_t quad[4];
        const uint32_t* corners = style.cornerColours;
        if (!corners) {
            const uint32_t word = ParticleColour(colours ? colours[i] : b2ParticleColor{});
            for (int k = 0; k < 4; ++k)
                quad[k] = g_DrawColour.cornerIdEnabled ? (word & 0xFFFEFFFEu) | kCornerIds[k] : word;
            corners = quad;
        }
        // Only the position is in metres and needs the inverse scale; the frame's edges are
        // already room units.
        WriteQuad(v, inverse * system.GetPositionBuffer()[i], frame, style, corners);
        v += 6;
        --room;
        --total;
    }
}
