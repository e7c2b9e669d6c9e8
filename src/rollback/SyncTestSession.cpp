/*
 * Checks that the simulation is deterministic by running frames twice. GetFrameInputs hands out
 * and remembers the inputs, the game steps, and FinishFrame saves the result, loads the frame
 * before it and calls AdvanceFrame to step again with the recorded inputs. That nested step has to
 * come back through the same two methods, which act differently while m_rollingBack is set.
 * VerifyRollback then compares the checksums of both results.
 */
#include "rollback/SyncTestSession.h"

#include "os/Debugger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SyncTestSession::SyncTestSession(RollbackCallbacks* callbacks, int32_t players, int32_t inputSize, bool manualStart,
                                 bool prefsExpected)
    : m_callbacks(callbacks),
      m_gate(callbacks, manualStart, prefsExpected),
      m_players(std::clamp(players, 1, 4)),
      m_inputSize(std::clamp(inputSize, 0, GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS)),
      m_current(static_cast<size_t>(m_players)),
      m_last(static_cast<size_t>(m_players))
{
    // players and inputSize stay 0, so Sync creates no input queues; this session keeps the inputs
    // in m_current, m_last and m_recorded.
    Sync::Config config;
    config.callbacks = callbacks;
    config.predictionFrames = 8;
    m_sync.Init(config);
}

RollbackResult SyncTestSession::Poll()
{
    m_gate.Poll();
    return Ok;
}

RollbackResult SyncTestSession::AddPlayer(const RollbackPlayer& player, int32_t* handle)
{
    if (player.number < 1 || player.number > m_players) return PlayerOutOfRange;
    if (handle) *handle = player.number - 1;
    return Ok;
}

RollbackResult SyncTestSession::SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    if (!m_gate.Running()) return NotRunning;
    if (handle < 0 || handle >= m_players) return PlayerOutOfRange;
    const int32_t n = std::clamp(size, 0, GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
    uint8_t* bits = m_current[static_cast<size_t>(handle)].bits;
    // Bits are or-ed in, so several submissions for one player in a frame add up until FinishFrame
    // erases them.
    for (int32_t i = 0; i < n; ++i) bits[i] |= bytes[i];
    return Ok;
}

RollbackResult SyncTestSession::GetFrameInputs(uint8_t* bytes, int32_t, int32_t* disconnectFlags)
{
    if (m_rollingBack) {
        m_last = m_recorded;
    } else {
        // Frame 0 has no FinishFrame before it, so its state is saved here, ahead of the first
        // step.
        if (m_sync.m_frameCount == 0) m_sync.SaveCurrentFrame();
        if (m_randomInput && m_players >= 2) {
            for (int32_t p = 1; p < m_players; ++p) {
                for (int32_t b = 0; b < m_inputSize; ++b) m_current[p].bits[b] = static_cast<uint8_t>(std::rand());
            }
        }
        m_last = m_current;
    }
    for (int32_t p = 0; p < m_players; ++p) {
        std::memcpy(bytes + p * m_inputSize, m_last[p].bits, static_cast<size_t>(m_inputSize));
    }
    if (disconnectFlags) *disconnectFlags = 0;
    return Ok;
}

RollbackResult SyncTestSession::FinishFrame()
{
    const int32_t previous = m_sync.m_frameCount;
    ++m_sync.m_frameCount;
    m_sync.SaveCurrentFrame();
    for (GameInput& input : m_current) input.Erase();
    // The replayed frame ends here; going on would start another replay inside it.
    if (m_rollingBack) return Ok;

    m_checkFrame = m_sync.m_frameCount;
    m_recorded = m_last;
    const SavedFrame& forward = m_sync.LastSaved();
    // Copied because the replay saves the same frame number into the same ring slot, which
    // releases this buffer.
    m_forwardState.assign(forward.state, forward.state + (forward.state ? forward.state_size : 0));
    m_forwardChecksum = forward.checksum;

    // After SyncOnFrame at frame 10, frames 11 and 12 are accepted without a replay; frame 13 is
    // checked again, starting from 12.
    if (previous == m_syncFrame || previous == m_syncFrame + 1) {
        m_lastVerified = m_checkFrame;
        return Ok;
    }
    if (m_checkFrame <= m_lastVerified) return Ok;

    m_sync.LoadFrame(m_lastVerified);
    // Set before AdvanceFrame, as the nested step would otherwise take fresh inputs and start a
    // check of its own.
    m_rollingBack = true;
    m_callbacks->AdvanceFrame();
    VerifyRollback();
    m_rollingBack = false;
    m_lastVerified = m_checkFrame;
    return Ok;
}

void SyncTestSession::VerifyRollback()
{
    if (m_sync.m_frameCount != m_checkFrame) {
        std::fprintf(stderr, "Frame number %d does not match saved frame number %d\n", m_sync.m_frameCount,
                     m_checkFrame);
        os::Debugger_Break();
    }
    SavedFrame& again = m_sync.LastSaved();
    if (again.checksum == m_forwardChecksum) return;
    const int32_t forwardSize = static_cast<int32_t>(m_forwardState.size());
    m_callbacks->LogState("state-original.log", m_forwardState.data(), forwardSize);
    m_callbacks->LogState("state-rollback.log", again.state, again.state_size);
    m_callbacks->CompareStates(m_forwardState.data(), forwardSize, again.state, again.state_size);
    std::fprintf(stderr, "Checksum for frame %d does not match saved (%d != %d)\n", m_checkFrame,
                 static_cast<int32_t>(again.checksum), static_cast<int32_t>(m_forwardChecksum));
    os::Debugger_Break();
}

RollbackResult SyncTestSession::SetRandomInput(bool on)
{
    m_randomInput = on;
    return Ok;
}

RollbackResult SyncTestSession::SyncOnFrame(bool)
{
    m_syncFrame = m_sync.m_frameCount;
    return Ok;
}

int32_t SyncTestSession::GetConfirmedFrame()
{
    // With the counter at 12 this gives 12 during a replay and 11 otherwise.
    const int32_t frame = m_rollingBack ? m_sync.m_frameCount : m_sync.m_frameCount - 1;
    return frame < 0 ? 0 : frame;
}
