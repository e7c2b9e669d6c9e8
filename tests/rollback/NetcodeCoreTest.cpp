// The netcode core: the checksum (known values, a python reading of 1 MB,
// signed words), the session result codes, the sync-test ring (when it rolls
// back and what it loads, sync frames, random input replayed in the
// re-simulation, a mismatch reported) and the assertion that ends a child
// process with status 1.
#include "rollback/RollbackLog.h"
#include "rollback/SyncTestSession.h"

#include "support/CaptureFd.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace netcode_core_test {

namespace {

// The expected values follow from two sums that both start at 0xFFFF, take the bytes as
// little-endian 16-bit words and fold carries back in. For "abc" the words are 0x6261 and 0x0063
// (the odd last byte stands alone): the first sum folds to 0x62C4, the second to 0xC525, giving
// 0xC52562C4. With no input both sums keep their start value.
TEST(RollbackChecksum, KnownValuesAndSignedWords)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t expected;
    } cases[] = {
        {{}, 0xFFFFFFFFu},
        {{'a', 'b', 'c'}, 0xC52562C4u},
        // 0x8000 is -32768: an unsigned reading would give 0x80007FFF... elsewhere.
        {{0x00, 0x80}, 0x7FFF7FFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Sync::ComputeChecksum(c.bytes.data(), static_cast<int32_t>(c.bytes.size())))
            << c.bytes.size() << " bytes";
    }
}

TEST(RollbackChecksum, AgreesWithAnIndependentReading)
{
    // The fixed seed gives the same bytes on every run, so a disagreement can be reproduced.
    std::mt19937 random(83);
    std::vector<std::vector<uint8_t>> blocks;
    blocks.emplace_back(1 << 20);
    for (uint8_t& b : blocks.back()) b = static_cast<uint8_t>(random());
    // Long runs of large words push the sums towards their limits; odd sizes
    // and a block boundary.
    blocks.emplace_back(720 * 50 + 1, 0x7F);
    // 721 and 719 lie one byte either side of 720, so both end in a half word. Pairs of 0xFF read
    // as -1 and pairs of 0x80 as -32640, which covers small and large negative words.
    blocks.emplace_back(721, 0xFF);
    blocks.emplace_back(719, 0x80);
    const std::string path = PythonCheckFile("rollback-checksums.bin");
    std::ofstream out(path, std::ios::binary);
    for (const auto& block : blocks) {
        // One record is the size, our checksum and then the raw bytes, the two numbers in the
        // machine's own byte order. The script is also given the number of records, four here.
        const uint32_t header[2] = {static_cast<uint32_t>(block.size()),
                                    Sync::ComputeChecksum(block.data(), static_cast<int32_t>(block.size()))};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    // Closing flushes the stream. Without it the script could read a file whose tail is still in
    // the buffer.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/support/rollback_checksum.py", path, static_cast<int>(blocks.size())));
}

// A game of one counter and the inputs it saw. Its state is the frame
// counter it was saved at and the counter; drift makes every simulation of
// a frame differ (a nondeterministic game).
class FakeGame : public RollbackCallbacks {
public:
    RollbackSession* session = nullptr;
    int32_t counter = 0;
    int32_t inputBytes = 0;
    bool drift = false;
    // Saved with the state but not restored by LoadState, so a re-simulated frame saves another
    // value than the forward one did.
    int32_t drifted = 0;
    std::vector<int32_t> loads;  // the counter each loaded state held
    std::vector<std::vector<uint8_t>> inputs;  // per simulated frame
    std::vector<bool> resimulated;
    std::vector<int32_t> events;
    std::vector<std::string> logged;
    int32_t compares = 0;

    // Simulates one frame: fetch inputs, change the state, then FinishFrame. FinishFrame may load
    // an earlier state and call AdvanceFrame, which enters Step again, so the records are pushed
    // before it. That keeps inputs and resimulated at matching indexes, with a nested frame right
    // after its forward frame.
    void Step()
    {
        std::vector<uint8_t> in(static_cast<size_t>(inputBytes));
        int32_t flags = -1;
        session->GetFrameInputs(in.data(), inputBytes, &flags);
        // The cast holds only while session points to a SyncTestSession. The single-player tests
        // therefore drive their session directly and do not call Step.
        resimulated.push_back(static_cast<SyncTestSession*>(session)->RollingBack());
        inputs.push_back(in);
        ++counter;
        if (drift) ++drifted;
        session->FinishFrame();
    }

    bool SaveState(uint8_t** state, int32_t* size, uint8_t** aux, int32_t* auxSize) override
    {
        // Two 32-bit values make the 8 bytes that the saved frame info line reports in the last
        // test.
        const int32_t data[2] = {counter, drifted};
        *state = static_cast<uint8_t*>(std::malloc(sizeof data));
        // The buffer comes from malloc because FreeBuffer hands it to free; the two must stay a
        // pair.
        std::memcpy(*state, data, sizeof data);
        *size = sizeof data;
        *aux = nullptr;
        *auxSize = 0;
        return true;
    }
    bool LoadState(const uint8_t* state, int32_t, const uint8_t*, int32_t) override
    {
        // Takes only the first four bytes, the counter. The drifted value behind it is left alone
        // on purpose, or the mismatch test would find equal states.
        std::memcpy(&counter, state, 4);
        loads.push_back(counter);
        return true;
    }
    bool LogState(const char* name, const uint8_t*, int32_t) override
    {
        logged.push_back(name);
        return true;
    }
    bool CompareStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override
    {
        ++compares;
        return true;
    }
    void FreeBuffer(void* p) override { std::free(p); }
    bool AdvanceFrame() override
    {
        Step();
        return true;
    }
    bool OnEvent(const RollbackEvent& e) override
    {
        events.push_back(e.code);
        return true;
    }
};

// A running sync test with its game. The game is declared before the session, so it is built first
// and destroyed last, and the pointer the session holds stays valid throughout.
struct Session {
    explicit Session(int32_t players, int32_t inputSize = 2, bool manual = false, bool prefs = false)
        : sync(&game, players, inputSize, manual, prefs)
    {
        game.session = &sync;
        // A frame's inputs hold all players side by side: 3 players of 2 bytes make 6.
        game.inputBytes = players * inputSize;
        // With neither manual start nor preferences asked for, this first poll gets the session
        // running, so tests can submit input and step at once.
        sync.Poll();
    }
    FakeGame game;
    SyncTestSession sync;
};

TEST(RollbackSessions, ResultCodes)
{
    FakeGame game;
    SyncTestSession three(&game, 3, 2, false, false);
    SinglePlayerSession single(&game, false, false);
    int32_t handle = -1;
    // One byte more than the accepted 800, so the oversized call still passes a real buffer of the
    // size it claims.
    uint8_t prefs[801] = {};
    struct Row {
        const char* what;
        RollbackResult got;
        RollbackResult expected;
    };
    // The calls run in order while this table is built, before either session has been polled,
    // which is why input is answered with NotRunning.
    const Row before[] = {
        {"player 0", three.AddPlayer({0, 0}, &handle), PlayerOutOfRange},
        {"player 4 of 3", three.AddPlayer({0, 4}, &handle), PlayerOutOfRange},
        {"single player 2", single.AddPlayer({0, 2}, &handle), PlayerOutOfRange},
        {"input before running", three.SubmitLocalInput(0, prefs, 1), NotRunning},
        {"single input before running", single.SubmitLocalInput(0, prefs, 1), NotRunning},
        {"input delay", three.SetInputDelay(2), Unsupported},
        {"single input delay", single.SetInputDelay(2), Unsupported},
        {"prefs not expected", three.SetPlayerPrefs(prefs, 4), InvalidRequest},
        {"single random input", single.SetRandomInput(true), Unsupported},
        {"extra latency", three.SetExtraLatency(10), Unsupported},
    };
    for (const Row& r : before) EXPECT_EQ(r.expected, r.got) << r.what;
    EXPECT_EQ(Ok, three.AddPlayer({0, 1}, &handle));
    EXPECT_EQ(0, handle);
    EXPECT_EQ(0, three.GetConfirmedFrame());

    FakeGame prefGame;
    // Waiting for preferences holds the session back: polling raises no event and StartGame is
    // refused until SetPlayerPrefs has succeeded. The refused 801 bytes do not count as a success.
    SyncTestSession expecting(&prefGame, 2, 2, false, true);
    expecting.Poll();
    EXPECT_TRUE(prefGame.events.empty()) << "preferences are expected first";
    EXPECT_EQ(InvalidRequest, expecting.StartGame());
    EXPECT_EQ(TooLarge, expecting.SetPlayerPrefs(prefs, 801));
    EXPECT_EQ(Ok, expecting.SetPlayerPrefs(prefs, 800));
    EXPECT_EQ(Ok, expecting.StartGame());
    expecting.Poll();
    EXPECT_EQ((std::vector<int32_t>{ROLLBACK_EVENT_PREFS, ROLLBACK_EVENT_RUNNING}), prefGame.events);
    EXPECT_EQ(InvalidRequest, expecting.SetPlayerPrefs(prefs, 4)) << "the session runs";
}

TEST(RollbackSessions, ManualStartRaisesNothingUntilStarted)
{
    FakeGame game;
    SinglePlayerSession single(&game, true, false);
    single.Poll();
    single.Poll();
    EXPECT_TRUE(game.events.empty());
    EXPECT_EQ(Ok, single.StartGame());
    single.Poll();
    single.Poll();
    EXPECT_EQ(std::vector<int32_t>{ROLLBACK_EVENT_RUNNING}, game.events);
    const uint8_t bits[2] = {0x01, 0x80};
    EXPECT_EQ(Ok, single.SubmitLocalInput(0, bits, 2));
    uint8_t got[2] = {};
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int32_t flags = -1;
    single.GetFrameInputs(got, 2, &flags);
    EXPECT_EQ(0x80, got[1]);
    EXPECT_EQ(0, flags);
    single.FinishFrame();
    EXPECT_EQ(0, single.GetConfirmedFrame());
}

// Step one leaves the counter at 1 and loads nothing. Step two raises it to 2, then its
// FinishFrame loads the state holding 1 and a nested Step brings it back to 2.
TEST(RollbackSyncTest, TheFirstRollbackComesInTheSecondFinishFrame)
{
    Session s(1);
    s.game.Step();
    EXPECT_TRUE(s.game.loads.empty());
    s.game.Step();
    EXPECT_EQ(std::vector<int32_t>{1}, s.game.loads) << "the state saved at frame counter 1";
    EXPECT_EQ(2, s.sync.LastVerifiedFrame());
    EXPECT_EQ(2, s.sync.GetSync().m_frameCount);
    EXPECT_EQ(2, s.game.counter) << "the re-simulation ends where the forward frame did";
    EXPECT_EQ(1, s.sync.GetConfirmedFrame());
}

TEST(RollbackSyncTest, SyncOnFrameSkipsTwoChecks)
{
    Session s(1);
    for (int k = 0; k < 3; ++k) s.game.Step();
    ASSERT_EQ(3, s.sync.GetSync().m_frameCount);
    // The next two steps, to frames 4 and 5, load nothing yet still move the last verified frame
    // on. Step six rolls back again and loads the state holding 5.
    s.sync.SyncOnFrame(true);
    const size_t loadsBefore = s.game.loads.size();
    s.game.Step();
    EXPECT_EQ(4, s.sync.LastVerifiedFrame());
    s.game.Step();
    EXPECT_EQ(5, s.sync.LastVerifiedFrame());
    EXPECT_EQ(loadsBefore, s.game.loads.size());
    s.game.Step();
    EXPECT_EQ(loadsBefore + 1, s.game.loads.size()) << "the frame after is checked again";
    EXPECT_EQ(5, s.game.loads.back());
}

TEST(RollbackSyncTest, RandomInputIsReplayedInTheResimulation)
{
    Session s(3, 2);
    const uint8_t local[2] = {0x11, 0x22};
    std::vector<uint8_t> forwardInputs;
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(Ok, s.sync.SubmitLocalInput(0, local, 2));
        s.game.Step();
    }
    int randomFrames = 0;
    // Six forward steps leave 11 entries, as all but the first are followed by a re-simulation.
    // Entry 0 is a forward frame, so n - 1 does not underflow.
    for (size_t n = 0; n < s.game.inputs.size(); ++n) {
        const auto& in = s.game.inputs[n];
        EXPECT_EQ(0x11, in[0]);
        EXPECT_EQ(0x22, in[1]);
        if (s.game.resimulated[n]) {
            // The re-simulated frame is the one simulated just before it (its
            // own FinishFrame nests inside the forward one).
            EXPECT_EQ(s.game.inputs[n - 1], in) << n;
        } else if (in[2] || in[3] || in[4] || in[5]) {
            ++randomFrames;
        }
    }
    EXPECT_GE(randomFrames, 5) << "players 2 and 3 get random bytes forward";
    Session one(1, 2);
    one.game.Step();
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), one.game.inputs[0]) << "one player: random input changes nothing";
}

TEST(RollbackSyncTest, AMismatchIsLoggedComparedAndReported)
{
    Session s(1);
    // Step two saves {2, 2} going forward. The rollback restores only the counter, so the
    // re-simulation saves {2, 3} and the checksums differ.
    s.game.drift = true;
    CaptureFd err(STDERR_FILENO);
    s.game.Step();
    s.game.Step();
    const std::string text = err.Finish();
    EXPECT_EQ((std::vector<std::string>{"state-original.log", "state-rollback.log"}), s.game.logged);
    EXPECT_EQ(1, s.game.compares);
    EXPECT_NE(std::string::npos, text.find("Checksum for frame 2 does not match saved (")) << text;
    EXPECT_EQ(2, s.sync.LastVerifiedFrame()) << "the session carries on";
}

TEST(RollbackSyncTest, LoadingAFrameThatLeftTheRingEndsTheProcess)
{
    int out[2];
    ASSERT_EQ(0, pipe(out));
    // The assertion ends the whole process, so it has to fire in a child whose exit status the
    // parent can check.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        setenv("ggpo_log", "1", 1);
        unsetenv("ggpo_log_file");
        // Comes after the environment changes so the log picks them up and writes to stdout, which
        // is now the pipe.
        GGPO_ResetLog();
        Session s(1);
        for (int k = 0; k < 23; ++k) s.game.Step();
        // After 23 steps this asks for frame 1, whose place in the ring a later frame has taken.
        s.sync.GetSync().LoadFrame(s.sync.GetSync().m_frameCount - 22);
        // Reached only if LoadFrame returns; status 0 then fails the check for 1. _Exit also keeps
        // the child from running the parent's exit handlers.
        std::_Exit(0);
    }
    // While the parent holds a write end, read would not report end of file and the loop below
    // would hang.
    close(out[1]);
    std::string text;
    char chunk[4096];
    // Drains the pipe before waitpid, since a child blocked on a full pipe would not exit.
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status)) << "an assertion is a failure";
    EXPECT_NE(std::string::npos, text.find("Assertion: state->frame == frame @ ")) << text;
    EXPECT_NE(std::string::npos, text.find("=== Saved frame info 23 (size: 8  checksum: ")) << text;
}

}  // namespace

}  // namespace netcode_core_test
