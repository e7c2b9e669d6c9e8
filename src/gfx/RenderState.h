// The engine's one cache of fixed-function GPU state: 38 render states and
// 10 sampler states for each of 8 stages, with the textures bound per
// stage, and the GPU state stack. Changes are recorded and passed to the
// device layer only at a flush, so a batch is drawn with the state in force
// when its vertices were added. Main thread only.
#pragma once

#include <cstdint>

struct NativeTexture;

enum : int32_t {
    RS_ZTESTENABLE = 1,
    RS_FILLMODE = 2,
    RS_ZWRITEENABLE = 4,
    RS_ALPHATESTENABLE = 5,
    RS_SRCBLEND = 6,
    RS_DESTBLEND = 7,
    RS_CULLMODE = 8,
    RS_ZFUNC = 9,
    RS_ALPHAREF = 10,
    RS_ALPHAFUNC = 11,
    RS_ALPHABLENDENABLE = 12,
    RS_FOGENABLE = 13,
    RS_FOGCOLOR = 15,
    RS_FOGSTART = 17,
    RS_FOGEND = 18,
    RS_LIGHTING = 21,
    RS_COLORWRITEENABLE = 24,
    RS_STENCILENABLE = 25,
    RS_STENCILFAIL = 26,
    RS_STENCILZFAIL = 27,
    RS_STENCILPASS = 28,
    RS_STENCILFUNC = 29,
    RS_STENCILREF = 30,
    RS_STENCILREADMASK = 31,
    RS_STENCILWRITEMASK = 32,
    RS_SEPARATEALPHABLENDENABLE = 33,
    RS_SRCBLENDALPHA = 34,
    RS_DESTBLENDALPHA = 35,
    RS_BLENDOP = 36,
    RS_BLENDOPALPHA = 37,
    RS_COUNT = 38,
};

enum : int32_t {
    SS_MAGFILTER = 0,
    SS_MINFILTER = 1,
    SS_ADDRESSU = 2,
    SS_ADDRESSV = 3,
    SS_MIPFILTER = 4,
    SS_MINMIP = 5,
    SS_MAXMIP = 6,
    SS_MIPBIAS = 7,
    SS_MAXANISO = 8,
    SS_MIPENABLE = 9,
    SS_PER_STAGE = 10,
    SS_STAGES = 8,
    SS_COUNT = SS_PER_STAGE * SS_STAGES,
};

struct RenderStateBlock {
    uint32_t renderStates[RS_COUNT];
    uint32_t samplerStates[SS_COUNT];
    NativeTexture* textures[SS_STAGES];
};

class RenderStateManager {
public:
    static constexpr int32_t kStackSize = 32;

    RenderStateManager();

    void Reset();
    void SetRenderState(int32_t index, uint32_t value);
    void SetRenderStateFloat(int32_t index, float value);
    void SetSamplerState(int32_t stage, int32_t state, uint32_t value);
    void Flush();
    void MarkAllDirty();
    void SaveState();
    void RestoreState(bool restoreTextures);
    uint32_t PeekPrevState(int32_t index) const;
    void ForgetTexture(NativeTexture* texture);
    void SetAllFilters(bool linear);

    uint32_t GetRenderState(int32_t index) const { return m_current.renderStates[index]; }
    uint32_t GetSamplerState(int32_t stage, int32_t state) const
    {
        return m_current.samplerStates[stage * SS_PER_STAGE + state];
    }
    uint32_t AppliedSamplerState(int32_t stage, int32_t state) const
    {
        return m_applied.samplerStates[stage * SS_PER_STAGE + state];
    }
    uint64_t AnyDirty() const { return m_anyDirty; }
    int32_t StackCount() const { return m_count; }
    NativeTexture*& BoundTexture(int32_t stage) { return m_bound[stage]; }
    // The texture saved for a stage in a pushed record (tests and surfaces).
    NativeTexture* SavedTexture(int32_t record, int32_t stage) const { return m_stack[record].textures[stage]; }

private:
    void UpdateAnyDirty();

    uint64_t m_renderDirty = 0;
    uint64_t m_samplerDirty[2] = {};
    RenderStateBlock m_applied{};
    NativeTexture* m_bound[SS_STAGES] = {};
    RenderStateBlock m_current{};
    uint64_t m_anyDirty = 0;
    RenderStateBlock m_stack[kStackSize]{};
    int32_t m_count = 0;
};

extern RenderStateManager g_RenderStateManager;

uint32_t FloatBits(float value);
float BitsFloat(uint32_t bits);
