/*
 * Keeps saved states in a ring and moves the frame counter. SaveCurrentFrame stores the state of
 * m_frameCount with its checksum; LoadFrame brings a stored frame back and sets the counter to it.
 * Init has to come first, as both go through the callbacks it stores.
 */
#include "rollback/Sync.h"

#include "rollback/RollbackLog.h"
#include "rollback/RollbackSession.h"

#include <cstring>

Sync::~Sync()
{
    for (SavedFrame& entry : m_ring) Release(entry);
}

void Sync::Init(const Config& config)
{
    m_config = config;
    m_frameCount = 0;
    m_inputQueues.clear();
    m_inputQueues.resize(static_cast<size_t>(config.players > 0 ? config.players : 0));
    for (size_t i = 0; i < m_inputQueues.size(); ++i) {
        m_inputQueues[i].Init(static_cast<int32_t>(i), config.inputSize);
    }
}

void Sync::Release(SavedFrame& entry)
{
    if (!m_config.callbacks) return;
    if (entry.state) m_config.callbacks->FreeBuffer(entry.state);
    entry.state = nullptr;
    if (entry.aux_state) m_config.callbacks->FreeBuffer(entry.aux_state);
    entry.aux_state = nullptr;
}

void Sync::SaveCurrentFrame()
{
    SavedFrame& entry = EntryOf(m_frameCount);
    // Slots repeat every 22 frames: frame 25 goes into slot 3 and drops frame 3. The old buffers
    // are freed first, as SaveState is handed the addresses of these pointers to fill.
    Release(entry);
    entry.frame = m_frameCount;
    m_config.callbacks->SaveState(&entry.state, &entry.state_size, &entry.aux_state, &entry.aux_state_size);
    entry.checksum = ComputeChecksum(entry.state, entry.state_size);
    GGPO_Log("=== Saved frame info %d (size: %d  checksum: %08x).\n", entry.frame, entry.state_size, entry.checksum);
    m_lastSavedFrame = m_frameCount;
}

void Sync::LoadFrame(int32_t frame)
{
    SavedFrame* state = &EntryOf(frame);
    // The slot may hold a later frame by now, so its number is checked before use.
    GGPO_Assert(state->frame == frame);
    GGPO_Log("=== Loading frame info %d (size: %d  checksum: %08x).\n", state->frame, state->state_size,
             state->checksum);
    GGPO_Assert(state->state && state->state_size);
    m_config.callbacks->LoadState(state->state, state->state_size, state->aux_state, state->aux_state_size);
    m_frameCount = frame;
    m_lastSavedFrame = frame;
}

namespace {

// Arithmetic shift of the 32-bit sum, as the sums are signed.
inline uint32_t Fold(uint32_t sum)
{
    // 0xFFFF0005 folds to 5 - 1 = 4; an unsigned shift would give 0x10004.
    return (sum & 0xFFFF) + static_cast<uint32_t>(static_cast<int32_t>(sum) >> 16);
}

}  // namespace

// Two running sums of the data read as signed little-endian 16-bit words,
// folded every 360 words. The sums wrap in 32 bits.
uint32_t Sync::ComputeChecksum(const uint8_t* bytes, int32_t count)
{
    uint32_t sum1 = 0xFFFF, sum2 = 0xFFFF;
    // Null or negative input sums nothing and gives 0xFFFFFFFF.
    if (!bytes || count < 0) count = 0;
    int32_t words = count / 2;
    const uint8_t* p = bytes;
    while (words > 0) {
        const int32_t block = words > 360 ? 360 : words;
        words -= block;
        for (int32_t i = 0; i < block; ++i, p += 2) {
            int16_t word;
            std::memcpy(&word, p, 2);
            sum1 += static_cast<uint32_t>(static_cast<int32_t>(word));
            sum2 += sum1;
        }
        sum1 = Fold(sum1);
        sum2 = Fold(sum2);
    }
    if (count & 1) {
        // An odd last byte is added unsigned, unlike the words.
        sum1 += bytes[count - 1];
        sum2 += sum1;
    }
    return (Fold(sum2) << 16) | Fold(sum1);
}
