// Drawing a frame of a vector sprite: the frame transform, the draw colour
// made into the renderer's two colours, the anti-aliasing fringe width, the
// first layout's clipping masks realised in the stencil buffer, and tiled
// drawing over a region. Every state changed here is put back on return.
#include "draw/Sprite.h"
#include "draw/VectorSprite.h"

#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/TextureTable.h"

#include <algorithm>
#include <cmath>

namespace {

// Places vector frames on screen and hands each shape to Vector_RenderShape. An entry point saves
// the states, builds the draw colours and the frame transform, then either walks a display list of
// placed objects, counting open masks in the stencil buffer, or draws the frame's one shape.
// Tiling repeats those entry points over a grid, so each tile saves and restores for itself. The
// mask list lives in the sprite's data and is reused, so a frame of the same sprite must not be
// drawn from within another.
constexpr float kVectorDegToRad = 0.017453292f;
constexpr double kMostTiles = 1 << 20;
enum : uint32_t { kFuncEqual = 3, kFuncAlways = 8, kOpKeep = 1, kOpIncrement = 7, kOpDecrement = 8 };

// Gradient space (-16384 .. 16384) onto texture coordinates 0 .. 1.
const Matrix kGradientMapping{
    {{1.0f / 32768, 0, 0, 0}, {0, 1.0f / 32768, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};

// The states a vector draw changes, saved on entry and put back on exit.
class SavedStates {
public:
    // Must be built before the first state change. The destructor then covers each way out,
    // including the early return for a bad shape index.
    SavedStates()
    {
        for (int i = 0; i < 2; ++i) m_samplers[i] = g_RenderStateManager.GetSamplerState(0, kSamplers[i]);
        for (int i = 0; i < 6; ++i) m_states[i] = g_RenderStateManager.GetRenderState(kStates[i]);
    }
    ~SavedStates()
    {
        for (int i = 0; i < 2; ++i) g_RenderStateManager.SetSamplerState(0, kSamplers[i], m_samplers[i]);
        for (int i = 0; i < 6; ++i) g_RenderStateManager.SetRenderState(kStates[i], m_states[i]);
    }
    // 4 and 5 are positions in kStates; reordering that table means changing these two as well.
    uint32_t ColourWrite() const { return m_states[4]; }
    uint32_t DepthWrite() const { return m_states[5]; }

private:
    static constexpr int32_t kSamplers[2] = {SS_ADDRESSU, SS_ADDRESSV};
    static constexpr int32_t kStates[6] = {RS_STENCILREF,  RS_STENCILENABLE,    RS_STENCILFUNC,
                                           RS_STENCILPASS, RS_COLORWRITEENABLE, RS_ZWRITEENABLE};
    uint32_t m_samplers[2];
    uint32_t m_states[6];
};

// The draw colour as the fill colour and the fringe colour (alpha 0); the
// second layout adds 1 to every channel so that 255 acts as an exact 1.
struct DrawColours {
    int32_t fill[4], fringe[4];

    DrawColours(uint32_t colour, float alpha, int32_t extra)
    {
        const float scaled = alpha * 255;
        // Alpha is clamped before use and truncated: 0.5 gives 127.5 and so 127. Zero, negative
        // and NaN values end at 0.
        const int32_t a = scaled >= 255 ? 255 : scaled > 0 ? static_cast<int32_t>(scaled) : 0;
        for (int i = 0; i < 3; ++i) fill[i] = fringe[i] = static_cast<int32_t>(colour >> (8 * i) & 0xFF) + extra;
        fill[3] = a + extra;
        // With an extra of 1 the fringe's alpha factor is 1, which still gives 255 * 1 / 256 = 0
        // for an opaque source colour.
        fringe[3] = extra;
    }
};

// T(-origin) . S(scale) . R(angle) . T(x, y), with the origin and scale in
// the layout's units.
Matrix FrameTransform(float ox, float oy, float xs, float ys, float angle, float x, float y)
{
    // The angle is in degrees. At 90 with unit scale the point (1, 0) goes to (0, -1).
    const float a = angle * kVectorDegToRad, c = std::cos(a), s = std::sin(a);
    // Rows of the product written out: scale then rotation, then the moves.
    const float m00 = xs * c, m01 = -xs * s, m10 = ys * s, m11 = ys * c;
    // The last row makes the origin land on (x, y): the terms -ox * m00 - oy * m10 cancel what the
    // linear part gives for the point (ox, oy).
    return Matrix{{{m00, m01, 0, 0},
                   {m10, m11, 0, 0},
                   {0, 0, 1, 0},
                   {-ox * m00 - oy * m10 + x, -ox * m01 - oy * m11 + y, 0, 1}}};
}

// Wraps both ways: with 4 frames, 5 gives 1 and -1 gives 3. The count must not be 0, so callers
// test for an empty table first. The signed 64-bit count keeps a negative frame from turning
// unsigned.
int32_t Wrap(int32_t frame, size_t count)
{
    const int64_t n = static_cast<int64_t>(count);
    const int64_t f = frame % n;
    return static_cast<int32_t>(f < 0 ? f + n : f);
}

// One screen pixel in the shape's own units, times the level.
float FringeWidth(const Matrix& m, float level)
{
    Matrix p;
    // The shape's matrix comes first, then world, view and projection, so these globals must
    // already be set for the current target when a frame is drawn.
    Matrix_Multiply(&p, &m, &g_Transforms.world);
    Matrix_Multiply(&p, &p, &g_Transforms.view);
    Matrix_Multiply(&p, &p, &g_Transforms.projection);
    float sx[3], sy[3];
    const float local[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        const float x = local[i][0], y = local[i][1], z = g_DrawDepth;
        float clip[4];
        for (int c = 0; c < 4; ++c) clip[c] = x * p.m[0][c] + y * p.m[1][c] + z * p.m[2][c] + p.m[3][c];
        // Normalised coordinates span 2 across the viewport, so these distances are twice the
        // pixel count; the 0.5 below corrects for it.
        sx[i] = clip[0] / clip[3] * static_cast<float>(g_DeviceViewport.width);
        sy[i] = clip[1] / clip[3] * static_cast<float>(g_DeviceViewport.height);
    }
    // Takes the axis along which one shape unit covers more pixels, so under uneven scaling the
    // fringe stays at most about a pixel wide along either axis at level 1.
    const float l =
        std::max({0.0f, std::hypot(sx[1] - sx[0], sy[1] - sy[0]), std::hypot(sx[2] - sx[0], sy[2] - sy[0])});
    // If one unit covers 4 pixels, l is 8 and the width 1 / 4 = 0.25 units. A shape collapsed to
    // nothing would divide by zero and gets 1 instead.
    const float w = l * 0.5f > 0 ? 1 / (l * 0.5f) : 1;
    return w * level;
}

// Leaves the stencil enable and the reference value to the caller. Mask passes give 0 for both
// write masks, so they touch the stencil alone.
void SetStencil(uint32_t func, uint32_t pass, uint32_t colourWrite, uint32_t depthWrite)
{
    g_RenderStateManager.SetRenderState(RS_STENCILFUNC, func);
    g_RenderStateManager.SetRenderState(RS_STENCILPASS, pass);
    g_RenderStateManager.SetRenderState(RS_COLORWRITEENABLE, colourWrite);
    g_RenderStateManager.SetRenderState(RS_ZWRITEENABLE, depthWrite);
}

class FrameDrawer {
public:
    FrameDrawer(const CSprite& sprite, VectorSpriteData& data, const Matrix& m, const DrawColours& colours)
        : m_sprite(sprite), m_data(data), m_m(m), m_colours(colours)
    {
    }

    // Each open mask adds one to the stencil where it covers, and objects pass only where the
    // value equals the number of open masks. This relies on the stencil being 0 beforehand and on
    // objects coming in depth order, as nothing is sorted here.
    void Frame(const VectorFrame& frame, const SavedStates& saved)
    {
        // The caller's own write masks, put back after each mask pass so that visible objects
        // write as they would have without masks.
        const uint32_t w = saved.ColourWrite(), z = saved.DepthWrite();
        std::vector<const VectorFrameObject*>& open = m_data.openMasks;
        open.clear();
        for (const VectorFrameObject& o : frame.objects) {
            // Masks that end before this object are drawn again decrementing.
            for (auto it = open.begin(); it != open.end();) {
                // A mask still covers an object at its own clip depth: with clipDepth 5, depth 5
                // is clipped and depth 6 closes the mask.
                if ((*it)->clipDepth >= o.depth) {
                    ++it;
                    continue;
                }
                SetStencil(kFuncAlways, kOpDecrement, 0, 0);
                // Drawn without fringes, exactly as when it was opened, so the decrement hits the
                // same pixels as the increment.
                Object(**it, false);
                it = open.erase(it);
                // The reference follows the remaining masks. Since masks are counted, not given
                // bits, one in the middle of the list can close before the others.
                g_RenderStateManager.SetRenderState(RS_STENCILREF, static_cast<uint32_t>(open.size()));
                SetStencil(kFuncEqual, kOpKeep, w, z);
            }
            if (o.clipDepth > 0) {
                // The pointer refers into frame.objects, which does not change during the loop.
                open.push_back(&o);
                g_RenderStateManager.SetRenderState(RS_STENCILENABLE, 1);
                SetStencil(kFuncAlways, kOpIncrement, 0, 0);
                Object(o, false);
                // With two masks open the reference is 2, so a pixel covered by only one of them
                // holds 1 and fails.
                g_RenderStateManager.SetRenderState(RS_STENCILREF, static_cast<uint32_t>(open.size()));
                SetStencil(kFuncEqual, kOpKeep, w, z);
            } else {
                // With no mask open the test is switched off, also when stencilling was on before
                // the frame.
                if (open.empty()) g_RenderStateManager.SetRenderState(RS_STENCILENABLE, 0);
                Object(o, g_VectorAA.firstEnabled);
            }
        }
        // Masks still open put the stencil back as it was.
        if (open.empty()) return;
        // The order of the closing passes does not matter, as each only subtracts. The stencil
        // states are left as they are because SavedStates restores them.
        SetStencil(kFuncAlways, kOpDecrement, 0, 0);
        for (const VectorFrameObject* mask : open) Object(*mask, false);
        open.clear();
    }

private:
    void Object(const VectorFrameObject& o, bool antiAliased)
    {
        if (!o.drawn || o.item < 0 || static_cast<size_t>(o.item) >= m_data.items.size()) return;
        Matrix mo;
        // The object's placement applies first, then the frame transform. Closing a mask repeats
        // the same product and so the same geometry.
        Matrix_Multiply(&mo, &o.transform, &m_m);
        const VectorRenderInput in{&mo,
                                   antiAliased ? FringeWidth(mo, g_VectorAA.firstLevel) : 1.0f,
                                   antiAliased,
                                   &kGradientMapping,
                                   m_colours.fill,
                                   m_colours.fringe,
                                   o.multiply,
                                   o.add,
                                   o.add};
        Vector_RenderShape(m_sprite, m_data, m_data.items[o.item], in);
    }

    const CSprite& m_sprite;
    VectorSpriteData& m_data;
    const Matrix& m_m;
    const DrawColours& m_colours;
};

const int32_t kNeutralMultiply[4] = {256, 256, 256, 256};
const int32_t kNoAdd[4] = {};

}  // namespace

void CSprite::DrawVector(int32_t frame, float ox, float oy, float x, float y, float xs, float ys, float angle,
                         uint32_t colour, float alpha)
{
    if (!vector || vector->frames.empty()) return;
    const SavedStates saved;
    const DrawColours colours(colour, alpha, 0);
    // Shape units are twentieths of a pixel: an origin of 16 becomes 320 units, and the scale of
    // 0.05 brings 320 units back to 16 pixels.
    const Matrix m = FrameTransform(20 * ox, 20 * oy, 0.05f * xs, 0.05f * ys, angle, x, y);
    FrameDrawer(*this, *vector, m, colours).Frame(vector->frames[Wrap(frame, vector->frames.size())], saved);
}

void CSprite::DrawVectorShapes(int32_t frame, float ox, float oy, float x, float y, float xs, float ys, float angle,
                               uint32_t colour, float alpha)
{
    if (!vector || vector->frameShapes.empty()) return;
    const SavedStates saved;
    // The extra 1 makes a white, opaque draw colour 256 in each channel, which leaves source
    // colours unchanged.
    const DrawColours colours(colour, alpha, 1);
    const Matrix m = FrameTransform(ox, oy, xs, ys, angle, x, y);
    const int32_t shape = vector->frameShapes[Wrap(frame, vector->frameShapes.size())];
    // A damaged frame table may name a shape that is not there.
    if (shape < 0 || static_cast<size_t>(shape) >= vector->shapes.size()) return;
    const bool antiAliased = g_VectorAA.secondEnabled;
    const VectorRenderInput in{&m,
                               antiAliased ? FringeWidth(m, g_VectorAA.secondLevel) : 1.0f,
                               antiAliased,
                               &kGradientMapping,
                               colours.fill,
                               colours.fringe,
                               kNeutralMultiply,
                               kNoAdd,
                               kNoAdd};
    Vector_RenderShape(*this, *vector, vector->shapes[shape], in);
}

void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xs, float ys, bool tileH, bool tileV,
                              float regionX, float regionY, float regionW, float regionH, uint32_t colour,
                              float alpha)
{
    // A zero scale would give a tile size of 0, which the tile counts divide by.
    if (xs == 0 || ys == 0) return;
    const float tw = std::fabs(xs) * static_cast<float>(width), th = std::fabs(ys) * static_cast<float>(height);
    // Distance from a tile's left edge to its origin point. A mirrored sprite extends the other
    // way: width 32, origin 8 and scale -1 give -8 + 32 = 24.
    const float ox = static_cast<float>(originX) * xs + (xs < 0 ? tw : 0);
    const float oy = static_cast<float>(originY) * ys + (ys < 0 ? th : 0);
    const float left = tileH ? regionX : 0, top = tileV ? regionY : 0;
    // Shifts the first tile by whole tiles until it begins at or just before the region's edge.
    // With size 32, c 40 wraps to 8 and then -24, while c -10 wraps to 22 and returns to -10. The
    // second fmod handles negative input.
    auto start = [](float c, float size, float origin, float edge) {
        if (size > 0 && (c < 0 || c >= size)) c = std::fmod(std::fmod(c, size) + size, size);
        return origin + edge + (c > 0 ? c - size : c);
    };
    const float x0 = start(x - left - ox, tw, ox, left), y0 = start(y - top - oy, th, oy, top);
    // Bounded so that a tiny tile over a huge region cannot stall the frame.
    const double across = tileH ? std::ceil(static_cast<double>(regionW) / tw) + 1 : 1;
    // The extra tile makes up for the first one starting before the edge: a region of 100 with
    // tiles of 32 takes 4 + 1 = 5, which from -24 reach 136.
    const double down = tileV ? std::ceil(static_cast<double>(regionH) / th) + 1 : 1;
    // Tested as doubles before the conversion to integers, and written as a negation so that NaN
    // and infinite counts are refused too.
    if (!(across > 0 && down > 0 && across * down <= kMostTiles)) return;
    const int64_t columns = static_cast<int64_t>(across), rows = static_cast<int64_t>(down);
    // The origin is passed unscaled, because the frame transform applies the scale to it.
    const float fox = static_cast<float>(originX), foy = static_cast<float>(originY);
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < columns; ++j) {
            // Computed from the index instead of added up, so rounding errors do not build up
            // along a row.
            const float px = x0 + static_cast<float>(j) * tw, py = y0 + static_cast<float>(i) * th;
            if (kind == SPRITE_VECTOR)
                DrawVector(frame, fox, foy, px, py, xs, ys, 0, colour, alpha);
            else
                DrawVectorShapes(frame, fox, foy, px, py, xs, ys, 0, colour, alpha);
        }
}
