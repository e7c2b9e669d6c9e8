// The state-saving layer of a session: the ring of the last 22 saved
// frames with their checksums, the frame counter, and the input queues of
// the configured players. Main thread.
#pragma once

#include "rollback/GameInput.h"

#include <cstdint>
#include <vector>

class RollbackCallbacks;

struct SavedFrame {
    uint8_t* state = nullptr;  // owned by the callbacks
    int32_t state_size = 0;
    uint8_t* aux_state = nullptr;  // the written instances' ids
    int32_t aux_state_size = 0;
    int32_t frame = 0;
    uint32_t checksum = 0;
};

class Sync {
public:
    static constexpr int32_t kRingLength = 22;

    struct Config {
        RollbackCallbacks* callbacks = nullptr;
        int32_t predictionFrames = 0;
        int32_t players = 0;
        int32_t inputSize = 0;
    };

    Sync() = default;
    ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void Init(const Config& config);
    // Saves the state of the frame counter into its ring entry.
    void SaveCurrentFrame();
    // Loads the ring entry of the frame; the frame must still be there.
    void LoadFrame(int32_t frame);
    SavedFrame& EntryOf(int32_t frame) { return m_ring[((frame % kRingLength) + kRingLength) % kRingLength]; }
    SavedFrame& LastSaved() { return EntryOf(m_lastSavedFrame); }

    static uint32_t ComputeChecksum(const uint8_t* bytes, int32_t count);

    int32_t m_frameCount = 0;
    int32_t m_lastSavedFrame = -1;

private:
    void Release(SavedFrame& entry);

    Config m_config;
    SavedFrame m_ring[kRingLength];
    std::vector<InputQueue> m_inputQueues;
};
