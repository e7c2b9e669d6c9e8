// The netcode library's session interface: result codes, events, the
// callbacks through which it reaches the game, and the session base whose
// defaults the two session kinds override. No session talks to a network:
// online operations answer Unsupported. Main thread.
#pragma once

#include "rollback/GameInput.h"

#include <cstdint>

// Numeric result codes with gaps between them; Ok is zero, so a nonzero result means the call was
// refused.
enum RollbackResult : int32_t {
    Ok = 0,
    PlayerOutOfRange = 3,
    Unsupported = 5,
    NotRunning = 6,
    InvalidRequest = 11,
    TooLarge = 14,
};

// Event codes the library raises.
enum : int32_t {
    ROLLBACK_EVENT_RUNNING = 1003,
    ROLLBACK_EVENT_CHAT = 1013,
    ROLLBACK_EVENT_PREFS = 1014,
};

// Capacity of an event's payload. SendPrefs refuses anything larger instead of cutting it.
constexpr int32_t kRollbackPayloadBytes = 800;
// Chat limit including the terminating zero, so 127 bytes of text get through. It must stay within
// kRollbackPayloadBytes, as chat is copied into the same payload.
constexpr int32_t kRollbackChatBytes = 128;

struct RollbackPlayer {
    int32_t kind = 0;  // 0 local, 1 remote
    // Players count from 1, whereas the handle a single-player session gives out for player 1 is
    // 0.
    int32_t number = 1;
};

// One event as handed to OnEvent. The fields start at zero, and senders rely on that: a running
// event sets just its code, and chat text gets its terminator from the zeroed payload.
struct RollbackEvent {
    int32_t code = 0;
    int32_t player = 0;
    int32_t value = 0;  // a chat's addressee, or the preference bytes' size
    uint8_t payload[kRollbackPayloadBytes] = {};
};

struct RollbackStats;

// What the library calls in the game, in slot order.
class RollbackCallbacks {
public:
    // Saving hands out two blocks, the state and an auxiliary one, and LoadState takes both back
    // with their sizes. The instance ids travel in the auxiliary block, so the two have to be kept
    // as a pair.
    virtual bool SaveState(uint8_t** state, int32_t* stateSize, uint8_t** auxState, int32_t* auxSize) = 0;
    virtual bool CompressState() { return false; }
    virtual bool LoadState(const uint8_t* state, int32_t stateSize, const uint8_t* auxState, int32_t auxSize) = 0;
    virtual bool DecompressState() { return false; }
    virtual bool LogState(const char* fileName, const uint8_t* state, int32_t size) = 0;
    virtual bool CompareStates(const uint8_t* a, int32_t sizeA, const uint8_t* b, int32_t sizeB) = 0;
    // The default supplies no buffer and returns null, while FreeBuffer has no default and must be
    // implemented.
    virtual void* AllocBuffer(int32_t) { return nullptr; }
    virtual void FreeBuffer(void* pointer) = 0;
    virtual bool AdvanceFrame() = 0;
    virtual bool OnEvent(const RollbackEvent& event) = 0;
    virtual bool PlayersReady() { return true; }
    virtual ~RollbackCallbacks() = default;
};

// Base with an answer for most calls, so a session kind overrides what it supports. Adding
// players, submitting input and reading frame inputs have no default, as no session works without
// them.
class RollbackSession {
public:
    virtual ~RollbackSession() = default;
    // Succeeds without doing anything. A session that uses a StartGate has to override this and
    // poll the gate, or its running event is not raised.
    virtual RollbackResult Poll() { return Ok; }
    virtual RollbackResult AddPlayer(const RollbackPlayer& player, int32_t* handle) = 0;
    virtual RollbackResult SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) = 0;
    virtual RollbackResult GetFrameInputs(uint8_t* bytes, int32_t size, int32_t* disconnectFlags) = 0;
    virtual RollbackResult FinishFrame() { return Ok; }
    virtual RollbackResult Reserved6() { return Ok; }
    virtual RollbackResult Reserved7() { return Ok; }
    virtual RollbackResult SetInputDelay(int32_t) { return Unsupported; }
    virtual RollbackResult Reserved9() { return Unsupported; }
    virtual RollbackResult Reserved10() { return Unsupported; }
    virtual RollbackResult Reserved11() { return Unsupported; }
    virtual RollbackResult SetRandomInput(bool) { return Unsupported; }
    virtual RollbackResult SyncOnFrame(bool) { return Unsupported; }
    virtual RollbackResult StartGame() { return Unsupported; }
    virtual RollbackResult SendChat(const char*, int32_t) { return Unsupported; }
    virtual RollbackResult SetPrefsForPlayer(const uint8_t*, int32_t, int32_t) { return Unsupported; }
    virtual RollbackResult SetPlayerPrefs(const uint8_t*, int32_t) { return Unsupported; }
    virtual RollbackResult Reserved18() { return Unsupported; }
    virtual RollbackResult SetExtraLatency(int32_t) { return Unsupported; }
    // -1 stands for no confirmed frame, the same value the script variable gives when there is no
    // session.
    virtual int32_t GetConfirmedFrame() { return -1; }
    virtual void UpdateStats(RollbackStats*) {}
};

// The start-up state both session kinds share: the start gate, the start
// request, preferences and chat.
class StartGate {
public:
    // callbacks is stored as a plain pointer and used without a null check, so it must be valid
    // and outlive the gate.
    StartGate(RollbackCallbacks* callbacks, bool manualStart, bool prefsExpected)
        : m_callbacks(callbacks), m_manualStart(manualStart), m_prefsExpected(prefsExpected)
    {
    }

    // Raises the running event once the session may run.
    void Poll();
    // Records the request; the running event follows at the next Poll. Answers InvalidRequest
    // while expected preferences have not been sent.
    RollbackResult StartGame();
    // Accepted while preferences are expected and the session is not yet running. Sending again
    // before the start raises another event with the new bytes.
    RollbackResult SendPrefs(const uint8_t* bytes, int32_t size, int32_t player);
    RollbackResult SendChat(const char* text, int32_t addressee);
    bool Running() const { return m_running; }

    RollbackCallbacks* m_callbacks;

private:
    // With both settings false the first Poll starts the session. If either is true, Poll waits
    // for StartGame, and with preferences expected the order is SendPrefs, StartGame, Poll.
    bool m_manualStart;
    bool m_prefsExpected;
    // Goes from false to true once and is not reset, which keeps Poll from raising the running
    // event twice.
    bool m_running = false;
    bool m_started = false;
    bool m_prefsSent = false;
};

// The local session for one player. What it does not override, such as SetInputDelay, keeps the
// base's Unsupported answer.
class SinglePlayerSession : public RollbackSession {
public:
    SinglePlayerSession(RollbackCallbacks* callbacks, bool manualStart, bool prefsExpected);

    RollbackResult Poll() override;
    RollbackResult AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    RollbackResult SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    RollbackResult GetFrameInputs(uint8_t* bytes, int32_t size, int32_t* disconnectFlags) override;
    RollbackResult FinishFrame() override;
    // Accepted without effect: there is no other player to synchronize with.
    RollbackResult SyncOnFrame(bool) override { return Ok; }
    RollbackResult StartGame() override { return m_gate.StartGame(); }
    RollbackResult SendChat(const char* text, int32_t addressee) override { return m_gate.SendChat(text, addressee); }
    // The local player's preferences are reported under player 0, matching the handle from
    // AddPlayer.
    RollbackResult SetPlayerPrefs(const uint8_t* bytes, int32_t size) override { return m_gate.SendPrefs(bytes, size, 0); }
    int32_t GetConfirmedFrame() override { return m_frame; }

private:
    StartGate m_gate;
    // Last finished frame: -1 before any, 0 after the first FinishFrame. It also serves as the
    // confirmed frame, since no remote input can change a finished one.
    int32_t m_frame = -1;
    // Input gathered for the current frame, read by GetFrameInputs and erased by FinishFrame.
    GameInput m_input;
};
