// Local play for one to four players that proves the game deterministic:
// after every frame it rolls back one frame, re-runs it on the same inputs
// and compares the checksum of the re-simulated state with the first one.
// A mismatch is reported (the two states logged and compared), not
// repaired. Main thread.
#pragma once

#include "rollback/GameInput.h"
#include "rollback/RollbackSession.h"
#include "rollback/Sync.h"

#include <vector>

class SyncTestSession : public RollbackSession {
public:
    SyncTestSession(RollbackCallbacks* callbacks, int32_t players, int32_t inputSize, bool manualStart,
                    bool prefsExpected);

    RollbackResult Poll() override;
    RollbackResult AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    RollbackResult SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    RollbackResult GetFrameInputs(uint8_t* bytes, int32_t size, int32_t* disconnectFlags) override;
    RollbackResult FinishFrame() override;
    RollbackResult SetRandomInput(bool on) override;
    RollbackResult SyncOnFrame(bool) override;
    RollbackResult StartGame() override { return m_gate.StartGame(); }
    RollbackResult SendChat(const char* text, int32_t addressee) override { return m_gate.SendChat(text, addressee); }
    RollbackResult SetPrefsForPlayer(const uint8_t* bytes, int32_t size, int32_t player) override
    {
        return m_gate.SendPrefs(bytes, size, player);
    }
    RollbackResult SetPlayerPrefs(const uint8_t* bytes, int32_t size) override { return m_gate.SendPrefs(bytes, size, 0); }
    int32_t GetConfirmedFrame() override;

    Sync& GetSync() { return m_sync; }
    int32_t LastVerifiedFrame() const { return m_lastVerified; }
    bool RollingBack() const { return m_rollingBack; }

private:
    // The checks after the rollback: the frame reached and the checksum.
    void VerifyRollback();

    RollbackCallbacks* m_callbacks;
    Sync m_sync;
    StartGate m_gate;
    int32_t m_players;
    int32_t m_inputSize;
    int32_t m_lastVerified = 0;
    int32_t m_syncFrame = -1;
    bool m_rollingBack = false;
    bool m_randomInput = true;
    std::vector<GameInput> m_current, m_last, m_recorded;
    int32_t m_checkFrame = 0;
    uint32_t m_forwardChecksum = 0;
    std::vector<uint8_t> m_forwardState;
};
