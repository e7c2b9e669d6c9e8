/*
 * Holds back a session's running event until its start conditions are met, and plays a one-player
 * session without any network. SinglePlayerSession passes Poll and the start, chat and preference
 * calls to its StartGate, and refuses local input until the gate runs. Each frame then goes in
 * order: submit input, read it back, FinishFrame.
 */
#include "rollback/RollbackSession.h"

#include <algorithm>
#include <cstring>

void StartGate::Poll()
{
    if (m_running) return;
    if ((!m_manualStart && !m_prefsExpected) || m_started) {
        RollbackEvent event;
        event.code = ROLLBACK_EVENT_RUNNING;
        // The event goes out before m_running is set, so input submitted from inside this callback
        // still gets NotRunning.
        m_callbacks->OnEvent(event);
        m_running = true;
    }
}

RollbackResult StartGate::StartGame()
{
    if (m_prefsExpected && !m_prefsSent) return InvalidRequest;
    m_started = true;
    return Ok;
}

RollbackResult StartGate::SendPrefs(const uint8_t* bytes, int32_t size, int32_t player)
{
    if (!m_prefsExpected || m_running) return InvalidRequest;
    // The unsigned cast turns a negative size into a huge one, so -1 is refused along with 801,
    // while 800 fits.
    if (static_cast<uint32_t>(size) > static_cast<uint32_t>(kRollbackPayloadBytes)) return TooLarge;
    RollbackEvent event;
    event.code = ROLLBACK_EVENT_PREFS;
    event.player = player;
    event.value = size;
    if (bytes && size > 0) std::memcpy(event.payload, bytes, static_cast<size_t>(size));
    m_callbacks->OnEvent(event);
    m_prefsSent = true;
    return Ok;
}

RollbackResult StartGate::SendChat(const char* text, int32_t addressee)
{
    RollbackEvent event;
    event.code = ROLLBACK_EVENT_CHAT;
    event.value = addressee;
    // At most 127 bytes are copied into the zeroed payload, so longer text is cut and stays
    // terminated.
    if (text) std::strncpy(reinterpret_cast<char*>(event.payload), text, kRollbackChatBytes - 1);
    m_callbacks->OnEvent(event);
    return Ok;
}

SinglePlayerSession::SinglePlayerSession(RollbackCallbacks* callbacks, bool manualStart, bool prefsExpected)
    : m_gate(callbacks, manualStart, prefsExpected)
{
}

RollbackResult SinglePlayerSession::Poll()
{
    m_gate.Poll();
    return Ok;
}

RollbackResult SinglePlayerSession::AddPlayer(const RollbackPlayer& player, int32_t* handle)
{
    if (player.number != 1) return PlayerOutOfRange;
    if (handle) *handle = 0;
    return Ok;
}

RollbackResult SinglePlayerSession::SubmitLocalInput(int32_t, const uint8_t* bytes, int32_t size)
{
    if (!m_gate.Running()) return NotRunning;
    const int32_t n = std::clamp(size, 0, static_cast<int32_t>(sizeof m_input.bits));
    // Bits are merged, so several submissions in one frame add up until FinishFrame erases them.
    for (int32_t i = 0; i < n; ++i) m_input.bits[i] |= bytes[i];
    return Ok;
}

RollbackResult SinglePlayerSession::GetFrameInputs(uint8_t* bytes, int32_t size, int32_t* disconnectFlags)
{
    const int32_t n = std::clamp(size, 0, static_cast<int32_t>(sizeof m_input.bits));
    std::memcpy(bytes, m_input.bits, static_cast<size_t>(n));
    if (disconnectFlags) *disconnectFlags = 0;
    return Ok;
}

RollbackResult SinglePlayerSession::FinishFrame()
{
    ++m_frame;
    m_input.Erase();
    return Ok;
}
