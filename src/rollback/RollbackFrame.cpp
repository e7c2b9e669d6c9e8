/*
 * Simulates single frames and turns the game state into bytes and back, which is what lets a
 * session rewind and replay. The state holds, in order, the frame number, room, instances, last
 * input block and random generator; saving, loading and the log summary must agree on that order.
 * A session reaches this code through the callbacks object, and the driver calls
 * Rollback_AdvanceFrame directly, so new and replayed frames take the same path.
 */
#include "rollback/RollbackFrame.h"

#include "core/DebugConsole.h"
#include "core/Random.h"
#include "rollback/RollbackGame.h"
#include "rollback/RollbackPlayers.h"
#include "rollback/RollbackReader.h"
#include "rollback/RollbackWriter.h"
#include "rollback/StateDiff.h"
#include "world/GameControl.h"
#include "world/GameFrame.h"
#include "world/Instance.h"
#include "world/ManagedInstances.h"
#include "world/ObjectType.h"
#include "world/Room.h"
#include "world/RoomFlow.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ReadRandom consumes these words in the same order, so the two must change together.
void WriteRandom(StateBytes& b)
{
    for (uint32_t word : g_Random.state) b.U32(word);
    b.U32(g_Random.index);
    b.U32(g_Random.seed);
}

void ReadRandom(StateReader& r, RandomState* out)
{
    for (uint32_t& word : out->state) word = r.U32();
    // The mask keeps the index within 0 to 15 whatever the bytes say: 17 becomes 1.
    out->index = r.U32() & 15u;
    out->seed = r.U32();
}

// The count comes from the vector's present size, not from the state, so a state has to be read
// with the input size it was written with.
void ReadBytes(StateReader& r, std::vector<uint8_t>& into)
{
    for (uint8_t& byte : into) byte = r.U8();
}

class GameCallbacks final : public RollbackCallbacks {
public:
    bool SaveState(uint8_t** state, int32_t* stateSize, uint8_t** auxState, int32_t* auxSize) override
    {
        StateBytes& b = m_bytes;
        b.Clear();
        b.U64(static_cast<uint64_t>(g_RollbackGame.currentFrame));
        b.S32(g_Rooms.current);
        int32_t count = 0;
        *auxState = nullptr;
        *auxSize = 0;
        if (!Rollback_WriteInstances(b, auxState, auxSize, &count)) return false;
        for (uint8_t byte : g_RollbackGame.inputs.lastFrame) b.U8(byte);
        WriteRandom(b);
        *stateSize = static_cast<int32_t>(b.Size());
        *state = static_cast<uint8_t*>(std::malloc(b.Size() ? b.Size() : 1));
        // The caller receives a malloc block of its own, because m_bytes is reused by the next
        // save; FreeBuffer is the matching release.
        if (!*state) return false;
        std::memcpy(*state, b.Data(), b.Size());
        return true;
    }

    bool LoadState(const uint8_t* state, int32_t stateSize, const uint8_t* auxState, int32_t auxSize) override
    {
        StateReader r(state, static_cast<size_t>(stateSize > 0 ? stateSize : 0));
        const auto frame = static_cast<int64_t>(r.U64());
        const int32_t room = r.S32();
        // The header is checked before any global changes, so a state too short to hold it leaves
        // the game as it was.
        if (r.failed()) return false;
        g_RollbackGame.currentFrame = frame;
        World_CurrentFrame() = frame;
        // Without auxiliary state the instances are rebuilt from nothing: the saved room is
        // entered first, then its managed instances are removed so that the read does not
        // duplicate them.
        if (!auxState) {
            if (room != g_Rooms.current) Room_Switch(room);
            Room_RemoveManagedInstances();
        }
        if (!Rollback_ReadInstances(r, auxState, auxSize)) return false;
        ReadBytes(r, g_RollbackGame.inputs.lastFrame);
        // Read into a copy, so that a state cut short here does not leave a half-written
        // generator.
        RandomState random = g_Random;
        ReadRandom(r, &random);
        if (r.failed()) return false;
        g_Random = random;
        return true;
    }

    bool LogState(const char*, const uint8_t* state, int32_t size) override
    {
        g_OutputConsole.Output("--------------------------\n");
        Rollback_LogStateSummary(state, size);
        g_OutputConsole.Output("\n");
        // One row of 32 bytes a line: a console line holds only so much.
        std::string line;
        for (int32_t k = 0; k < size; ++k) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x ", state[k]);
            line += hex;
            // With 70 bytes, two full rows are printed here and the last 6 bytes after the loop.
            if ((k + 1) % 32 == 0) {
                g_OutputConsole.Output("%s\n", line.c_str());
                line.clear();
            }
        }
        g_OutputConsole.Output("%s", line.c_str());
        g_OutputConsole.Output("\n--------------------------\n");
        return false;
    }

    // The result is true whatever the diff reports, so it does not tell whether the states match.
    bool CompareStates(const uint8_t* a, int32_t sizeA, const uint8_t* b, int32_t sizeB) override
    {
        StateDiff diff;
        diff.Run(a, sizeA, b, sizeB);
        return true;
    }

    // A size of 0 or less still asks for one byte, so null means that the allocation failed.
    void* AllocBuffer(int32_t size) override { return std::malloc(size > 0 ? static_cast<size_t>(size) : 1); }
    void FreeBuffer(void* pointer) override { std::free(pointer); }
    bool AdvanceFrame() override { return Rollback_AdvanceFrame(); }
    bool OnEvent(const RollbackEvent& event) override { return Rollback_OnEvent(event); }
    bool PlayersReady() override { return Rollback_PlayersReady(); }

private:
    StateBytes m_bytes;  // kept between saves: the state is built in one growing block
};

// Splits the joined block into one slice per player: with a size of 4, player 2 owns bytes 8 to
// 11. The previous inputs must be copied before lastFrame is replaced, or pressed and held input
// would look alike.
void ExchangeBlocks()
{
    RollbackInputs& in = g_RollbackGame.inputs;
    const auto size = static_cast<size_t>(in.size);
    for (int32_t i = 0; i < in.playerCount; ++i) {
        const auto p = static_cast<size_t>(i);
        std::memcpy(in.previous[p].data(), in.lastFrame.data() + p * size, size);
        std::memcpy(in.current[p].data(), in.synced.data() + p * size, size);
    }
    in.lastFrame = in.synced;
}

// The synchronised room change: false when it was refused and dropped.
bool SyncRoomChange(RollbackSession* session)
{
    if (g_NewRoom == ROOM_CHANGE_NONE) return true;
    if (!session || session->SyncOnFrame(true) != Ok) {
        g_OutputConsole.Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                              static_cast<long>(g_RollbackGame.currentFrame), g_NewRoom);
        // Dropping the request lets the frame be run again without the room change; the false
        // result stops the caller before it counts the frame.
        g_NewRoom = ROOM_CHANGE_NONE;
        return false;
    }
    g_OutputConsole.Output("Success sync_on_frame: %ld, change room to %d.\n", static_cast<long>(g_RollbackGame.currentFrame),
                          g_NewRoom);
    return true;
}

}  // namespace

RollbackCallbacks* Rollback_Callbacks()
{
    // Never destroyed: a session still held while the program exits frees
    // its saved frames through it.
    static GameCallbacks* callbacks = new GameCallbacks;
    return callbacks;
}

// Fetches the inputs, runs the update, then settles any room change before finishing the frame. A
// false result means that FinishFrame was not reached.
bool Rollback_AdvanceFrame()
{
    RollbackSession* session = g_RollbackGame.Session();
    if (!session) return false;
    RollbackInputs& in = g_RollbackGame.inputs;
    int32_t disconnected = 0;
    if (session->GetFrameInputs(in.synced.data(), static_cast<int32_t>(in.synced.size()), &disconnected) != Ok)
        return false;
    ExchangeBlocks();
    MainLoop_Update();
    // A script may have left the game during the update, so neither the counters nor the session
    // should move on.
    if (g_RollbackGame.leaving) return false;
    if (!SyncRoomChange(session)) return false;
    // Counted after the update, so scripts see the old number during the frame and a state saved
    // afterwards carries the next one.
    ++g_RollbackGame.currentFrame;
    World_CurrentFrame() = g_RollbackGame.currentFrame;
    World_ConfirmedFrame() = session->GetConfirmedFrame();
    if (g_NewRoom != ROOM_CHANGE_NONE) {
        // A true result ends the frame here, before players are created in the new room.
        if (MainLoop_HandleRoomChange()) return false;
        Rollback_CheckManagedReferences();
        Rollback_CreatePlayerObjects();
        Rollback_PerformStartEvent(false, false);
    }
    // Comes last, so the session sees the frame with its counters and room already settled.
    session->FinishFrame();
    return true;
}

// Decodes a saved state for the console without loading it: the instances are read as detached
// objects, which this function must release on both ways out.
void Rollback_LogStateSummary(const uint8_t* state, int32_t size)
{
    const std::vector<uint8_t> copy(state, state + (size > 0 ? size : 0));
    StateReader r(copy.data(), copy.size());
    const auto frame = static_cast<int32_t>(r.U64());
    const int32_t room = r.S32();
    g_OutputConsole.Output("** state summary **\n");
    g_OutputConsole.Output("current frame: %d, current room: %d\n", frame, room);
    g_OutputConsole.Output("size: %d bytes\n\n", size);
    std::vector<CInstance*> instances;
    if (r.failed() || !Rollback_ReadDetachedInstances(r, &instances)) {
        // A failed read may already have produced some instances, so those are released too.
        for (CInstance* i : instances) Instance_ReleaseDetached(i);
        return;
    }
    g_OutputConsole.Output("number of instances: %d\n", static_cast<int32_t>(instances.size()));
    for (CInstance* i : instances)
        g_OutputConsole.Output("- %s, x: %4f, y: %4f\n", Object_GetName(i->m_objectIndex), i->m_x, i->m_y);
    g_OutputConsole.Output("\n");
    std::string bytes = "\ninput data:\n";
    // The byte count is that of the current input block, as in LoadState, so the reader ends up at
    // the generator's words.
    for (size_t k = 0; k < g_RollbackGame.inputs.lastFrame.size(); ++k) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x ", r.U8());
        bytes += hex;
    }
    g_OutputConsole.Output("%s\n", bytes.c_str());
    RandomState random{};
    ReadRandom(r, &random);
    std::string words;
    for (uint32_t w : random.state) {
        char hex[16];
        // Four digits is a minimum width: 1a prints as 001a, and larger words print in full.
        std::snprintf(hex, sizeof hex, "%04x ", w);
        words += hex;
    }
    g_OutputConsole.Output("random state:\nseed: %d\nindex: %d\nstate: %s\n", static_cast<int32_t>(random.seed),
                          static_cast<int32_t>(random.index), words.c_str());
    for (CInstance* i : instances) Instance_ReleaseDetached(i);
}
