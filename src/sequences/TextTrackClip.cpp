// The frame clip of text blocks: records of nine render states, applied
// in order, with a value meaning "not set" left alone.
#include "sequences/TextTrackClip.h"

#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"

#include <vector>

namespace {

constexpr uint32_t kNotSet = 0xCAFEBABE;
constexpr int32_t kStates[9] = {RS_STENCILREF,       RS_STENCILENABLE, RS_STENCILFUNC,
                                RS_STENCILPASS,      RS_COLORWRITEENABLE, RS_ZWRITEENABLE,
                                RS_ALPHATESTENABLE, RS_ALPHAREF,      RS_ALPHAFUNC};
enum Slot { REF, ENABLE, FUNC, PASS, COLOUR_WRITE, DEPTH_WRITE, ALPHA_TEST, ALPHA_REF, ALPHA_FUNC };
// Comparisons and stencil operations of the render states.
constexpr uint32_t kEqual = 3, kLessEqual = 4, kGreater = 5;
constexpr uint32_t kKeep = 1, kZero = 2, kReplace = 3;

struct ClipRecord {
    uint32_t values[9] = {kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet};
};

struct ClipStack {
    std::vector<ClipRecord> records;  // keeps its storage
    ClipRecord saved;                 // the states before the first level
};
ClipStack g_clip;

void Apply(const ClipRecord& r)
{
    for (int i = 0; i < 9; ++i)
        if (r.values[i] != kNotSet) g_RenderStateManager.SetRenderState(kStates[i], r.values[i]);
}

void Set(Slot slot, uint32_t value) { g_RenderStateManager.SetRenderState(kStates[slot], value); }

void MaskAlphaTest()
{
    if (g_clip.saved.values[ALPHA_TEST] != 0) return;
    Set(ALPHA_TEST, 1);
    Set(ALPHA_REF, 0);
    Set(ALPHA_FUNC, kGreater);
}

void DrawFrame(int32_t width, int32_t height)
{
    const float w = static_cast<float>(width) + 1, h = static_cast<float>(height) + 1, z = g_DrawDepth;
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLESTRIP, nullptr, sizeof(Vertex16), 4));
    v[0] = {0, 0, z, kWhite}, v[1] = {0, h, z, kWhite}, v[2] = {w, 0, z, kWhite}, v[3] = {w, h, z, kWhite};
    Graphics::Flush();
}

}  // namespace

void TextTrackClip_Begin(int32_t frameWidth, int32_t frameHeight)
{
    if (g_clip.records.empty()) {
        for (int i = 0; i < 9; ++i) g_clip.saved.values[i] = g_RenderStateManager.GetRenderState(kStates[i]);
        Set(ENABLE, 1);
    }
    ClipRecord level;
    level.values[REF] = static_cast<uint32_t>(g_clip.records.size()) + 1;
    level.values[FUNC] = kGreater;
    level.values[PASS] = kReplace;
    level.values[COLOUR_WRITE] = 0;
    level.values[DEPTH_WRITE] = 0;
    g_clip.records.push_back(level);
    Apply(level);
    MaskAlphaTest();
    DrawFrame(frameWidth, frameHeight);
    // The text passes where the frame marked the stencil and leaves it as
    // it is, so the clear below finds every mark it made.
    Set(PASS, kKeep);
    Set(FUNC, kLessEqual);
    Set(COLOUR_WRITE, g_clip.saved.values[COLOUR_WRITE]);
    Set(DEPTH_WRITE, g_clip.saved.values[DEPTH_WRITE]);
    if (g_clip.saved.values[ALPHA_TEST] == 0) {
        Set(ALPHA_TEST, 0);
        Set(ALPHA_REF, g_clip.saved.values[ALPHA_REF]);
        Set(ALPHA_FUNC, g_clip.saved.values[ALPHA_FUNC]);
    }
}

void TextTrackClip_End(int32_t frameWidth, int32_t frameHeight)
{
    if (g_clip.records.empty()) return;
    MaskAlphaTest();
    Set(PASS, kZero);
    Set(FUNC, kEqual);
    Set(COLOUR_WRITE, 0);
    Set(DEPTH_WRITE, 0);
    DrawFrame(frameWidth, frameHeight);
    const ClipRecord level = g_clip.records.back();
    g_clip.records.pop_back();
    Apply(level);
    if (g_clip.records.empty()) Apply(g_clip.saved);
}
