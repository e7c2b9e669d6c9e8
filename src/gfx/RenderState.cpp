/*
 * Caches render, sampler and texture state so that only real changes reach the device. Setters
 * write the wanted value to m_current and compare it with m_applied, the last value sent, to set
 * or clear a dirty bit. Flush sends the states with a dirty bit and copies them to m_applied.
 * SaveState and RestoreState keep a stack of wanted states, and restoring goes back through the
 * setters, so it too takes effect at the next Flush. Restored textures are the exception and are
 * bound straight away.
 */
#include "gfx/RenderState.h"

#include "core/DebugConsole.h"
#include "gfx/DeviceState.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"

#include <cstring>

RenderStateManager g_RenderStateManager;

// Float states share the uint32_t arrays with integer ones, so they are stored by bit pattern:
// 1.0f is 0x3F800000. memcpy does this without breaking the aliasing rules.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

namespace {

// Defaults; -2 marks the three render states Reset leaves alone.
constexpr int64_t kKeep = -2;
// The entries are 64-bit so that kKeep cannot be mistaken for a state value; -1 turns into
// 0xFFFFFFFF when cast. The two fog entries are placeholders, as RenderDefault supplies their
// float bits.
constexpr int64_t kRenderDefaults[RS_COUNT] = {
    kKeep, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /*fogstart*/, 0 /*fogend*/, 0,
    0,     0, 0, 3, 15, 0, 1, 1, 1, 8, 0, -1, -1, 0, 5, 6, kKeep, kKeep,
};

uint32_t RenderDefault(int32_t index)
{
    if (index == RS_FOGEND) return FloatBits(1.0f);
    if (index == RS_FOGSTART) return FloatBits(0.0f);
    return static_cast<uint32_t>(kRenderDefaults[index]);
}

uint32_t SamplerDefault(int32_t state)
{
    // The mip limits and bias are floats kept as bits, so 16.0f is stored as 0x41800000, while the
    // anisotropy is the plain integer 16.
    switch (state) {
    case SS_MINMIP: return FloatBits(0.0f);
    case SS_MAXMIP: return FloatBits(16.0f);
    case SS_MIPBIAS: return FloatBits(0.0f);
    case SS_MAXANISO: return 16;
    case SS_MIPENABLE: return 2;
    default: return 1;  // filters linear, addressing clamp, mip filter 1
    }
}

// Everything is zero except the fog end and the maximum mip level, which differs from the defaults
// that Reset applies.
void StartValues(RenderStateBlock& block)
{
    block = RenderStateBlock{};
    block.renderStates[RS_FOGEND] = FloatBits(1.0f);
    for (int32_t stage = 0; stage < SS_STAGES; ++stage)
        block.samplerStates[stage * SS_PER_STAGE + SS_MAXMIP] = FloatBits(16.0f);
}

// The device layer's sampler words for states 0..8.
void WriteDeviceSampler(int32_t stage, int32_t state, uint32_t value)
{
    DeviceState& d = g_DeviceState;
    switch (state) {
    case SS_MAGFILTER: d.magFilter[stage] = static_cast<int32_t>(value); break;
    case SS_MINFILTER: d.minFilter[stage] = static_cast<int32_t>(value); break;
    case SS_ADDRESSU: d.addressU[stage] = static_cast<int32_t>(value); break;
    case SS_ADDRESSV: d.addressV[stage] = static_cast<int32_t>(value); break;
    case SS_MIPFILTER: d.mipFilter[stage] = static_cast<int32_t>(value); break;
    // These three states hold float bits and must be turned back into floats; a plain cast would
    // make 16.0f a huge number.
    case SS_MINMIP: d.minMip[stage] = BitsFloat(value); break;
    case SS_MAXMIP: d.maxMip[stage] = BitsFloat(value); break;
    case SS_MIPBIAS: d.mipBias[stage] = BitsFloat(value); break;
    case SS_MAXANISO: d.maxAniso[stage] = static_cast<int32_t>(value); break;
    default: break;
    }
}

}  // namespace

// Both blocks start equal, so setting a state to its start value is not seen as a change.
RenderStateManager::RenderStateManager()
{
    StartValues(m_applied);
    StartValues(m_current);
}

void RenderStateManager::UpdateAnyDirty()
{
    // Only zero or nonzero matters here: sampler changes add bit 0 whichever state changed, so the
    // bits do not identify states.
    m_anyDirty = m_renderDirty | ((m_samplerDirty[0] | m_samplerDirty[1]) ? 1u : 0u);
}

void RenderStateManager::Reset()
{
    for (int32_t i = 0; i < RS_COUNT; ++i) {
        const bool keep = kRenderDefaults[i] == kKeep;
        // Kept states return to the last value sent, which drops a change that was still waiting
        // for Flush.
        m_current.renderStates[i] = keep ? m_applied.renderStates[i] : RenderDefault(i);
        if (!keep) m_applied.renderStates[i] = m_current.renderStates[i];
    }
    for (int32_t i = 0; i < SS_COUNT; ++i)
        m_current.samplerStates[i] = m_applied.samplerStates[i] = SamplerDefault(i % SS_PER_STAGE);
    // m_applied was only assigned above and nothing was sent, so all states are marked to go out
    // with the next Flush.
    MarkAllDirty();
}

void RenderStateManager::MarkAllDirty()
{
    // Bits beyond the last state do no harm: Flush stops at RS_COUNT and then clears the whole
    // word.
    m_renderDirty = ~0ull;
    m_samplerDirty[0] = m_samplerDirty[1] = ~0ull;
    m_anyDirty = ~0ull;
}

// The index must lie in 0 to RS_COUNT - 1, as it is used for both the arrays and the shift without
// a check.
void RenderStateManager::SetRenderState(int32_t index, uint32_t value)
{
    if (m_current.renderStates[index] == value) return;
    const uint64_t bit = 1ull << index;
    // Going back to the value the device already has cancels the change: with 5 applied, setting 6
    // sets the bit and setting 5 again clears it, so Flush sends nothing.
    if (m_applied.renderStates[index] == value) {
        m_renderDirty &= ~bit;
    } else {
        m_renderDirty |= bit;
    }
    m_current.renderStates[index] = value;
    UpdateAnyDirty();
}

void RenderStateManager::SetRenderStateFloat(int32_t index, float value) { SetRenderState(index, FloatBits(value)); }

void RenderStateManager::SetSamplerState(int32_t stage, int32_t state, uint32_t value)
{
    // Out-of-range stages and states are ignored without a message.
    if (stage < 0 || stage >= SS_STAGES || state < 0 || state >= SS_PER_STAGE) return;
    const int32_t flat = stage * SS_PER_STAGE + state;
    if (m_current.samplerStates[flat] == value) return;
    // The dirty bits span two words: flat index 70 is bit 6 of word 1.
    const uint64_t bit = 1ull << (flat % 64);
    uint64_t& word = m_samplerDirty[flat / 64];
    if (m_applied.samplerStates[flat] == value) {
        word &= ~bit;
    } else {
        word |= bit;
    }
    m_current.samplerStates[flat] = value;
    UpdateAnyDirty();
}

void RenderStateManager::Flush()
{
    if (m_renderDirty) {
        for (int32_t i = 0; i < RS_COUNT; ++i) {
            if (!(m_renderDirty & (1ull << i))) continue;
            Graphics::SetRenderState(i, m_current.renderStates[i]);
            m_applied.renderStates[i] = m_current.renderStates[i];
        }
        m_renderDirty = 0;
    }
    if (m_samplerDirty[0] | m_samplerDirty[1]) {
        for (int32_t flat = 0; flat < SS_COUNT; ++flat) {
            if (!(m_samplerDirty[flat / 64] & (1ull << (flat % 64)))) continue;
            const int32_t stage = flat / SS_PER_STAGE, state = flat % SS_PER_STAGE;
            // Mip enabling has no word in the device state, so it is only recorded as applied.
            if (state != SS_MIPENABLE) {
                WriteDeviceSampler(stage, state, m_current.samplerStates[flat]);
                // The sampler words are stored in any case, but a stage is marked for update only
                // while a texture is bound to it.
                if (Graphics::BoundDeviceTexture(stage)) g_DeviceDirty |= DIRTY_SAMPLER0 << stage;
            }
            m_applied.samplerStates[flat] = m_current.samplerStates[flat];
        }
        m_samplerDirty[0] = m_samplerDirty[1] = 0;
    }
    m_anyDirty = 0;
}

void RenderStateManager::SaveState()
{
    // Records the wanted values, including those not yet flushed.
    RenderStateBlock& record = m_stack[m_count];
    memcpy(record.renderStates, m_current.renderStates, sizeof record.renderStates);
    memcpy(record.samplerStates, m_current.samplerStates, sizeof record.samplerStates);
    memcpy(record.textures, m_bound, sizeof record.textures);
    // The count stops at kStackSize - 1, which keeps the write above inside m_stack.
    if (m_count < kStackSize - 1) {
        ++m_count;
    } else {
        g_DebugConsole.Output("GPU state stack has run out of space\n");
    }
}

void RenderStateManager::RestoreState(bool restoreTextures)
{
    if (m_count > 0) {
        --m_count;
    } else {
        g_DebugConsole.Output("Attempting to drop below bottom of GPU state stack\n");
    }
    const RenderStateBlock& record = m_stack[m_count];
    // Only values that differ from the current ones change a dirty bit, so restoring an identical
    // state costs no device calls.
    for (int32_t i = 0; i < RS_COUNT; ++i) SetRenderState(i, record.renderStates[i]);
    for (int32_t flat = 0; flat < SS_COUNT; ++flat)
        SetSamplerState(flat / SS_PER_STAGE, flat % SS_PER_STAGE, record.samplerStates[flat]);
    if (!restoreTextures) return;
    // Batched vertices must be drawn with the textures they were queued under, before the bindings
    // change.
    Graphics::Flush();
    for (int32_t stage = 0; stage < SS_STAGES; ++stage) {
        m_bound[stage] = record.textures[stage];
        Graphics::SetTexture(stage, record.textures[stage], false);
    }
}

// Reads the record RestoreState would take next without removing it. An empty stack gives 0, which
// is also a valid state value.
uint32_t RenderStateManager::PeekPrevState(int32_t index) const
{
    if (m_count <= 0) {
        g_DebugConsole.Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    return m_stack[m_count - 1].renderStates[index];
}

// Clears the texture from the saved records as well as from the current bindings, so that a later
// RestoreState does not bind a texture that is gone.
void RenderStateManager::ForgetTexture(NativeTexture* texture)
{
    if (!texture) return;
    for (int32_t stage = 0; stage < SS_STAGES; ++stage) {
        if (m_bound[stage] == texture) m_bound[stage] = nullptr;
        for (int32_t r = 0; r < m_count; ++r) {
            if (m_stack[r].textures[stage] == texture) m_stack[r].textures[stage] = nullptr;
        }
    }
}

// Changes only the magnify and minify filters of each stage; the mip filter keeps its value. Like
// other sampler changes, it waits for Flush.
void RenderStateManager::SetAllFilters(bool linear)
{
    for (int32_t stage = 0; stage < SS_STAGES; ++stage) {
        SetSamplerState(stage, SS_MAGFILTER, linear ? 1 : 0);
        SetSamplerState(stage, SS_MINFILTER, linear ? 1 : 0);
    }
}
