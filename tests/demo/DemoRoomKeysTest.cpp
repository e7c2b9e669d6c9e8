// The demo's room keys, pressed by a watcher that goes along from room to
// room: P leads to the crates' room and R to the rollback round from every
// room, and Backspace leads back from both to the demo room, kept as it was
// left; a second round starts as the first did.
#include "demo/DemoWatcher.h"
#include "games/GameScript.h"

namespace program_test {
namespace demo_room_keys_test {
namespace {

constexpr int32_t kControl = 100001, kWatcher = 100998;
constexpr int32_t kPilot = 31;

std::string Say(const std::string& tag, const std::string& value)
{
    return "push.s \"" + tag + " \"\nconv.s.v\n" + value + "call.i string {argc=1}\nadd.v.v\n" +
           "call.i show_debug_message {argc=1}\npopz.v\n";
}

std::string Key(const char* call, int32_t key)
{
    return "push.d " + std::to_string(key) + "\nconv.d.v\ncall.i " + call + " {argc=1}\npopz.v\n";
}

const std::string kRoomName = "push.v $room$ {builtin}\ncall.i room_get_name {argc=1}\n";

// In frame N (of the watcher's count): say the room, then press the key,
// released in the next frame.
struct Press {
    int32_t frame;
    int32_t key;
    std::string more;  // run before the key
};

std::string WatcherStep(const std::vector<Press>& presses, int32_t last, const std::string& atLast)
{
    std::string text = "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n";
    auto at = [&](int32_t frame, const std::string& body) {
        const std::string label = "after" + std::to_string(frame);
        text += "push.v $f$ {self}\npush.d " + std::to_string(frame) + "\nconv.d.v\nset.v.v {eq}\nbf " + label + "\n" +
                body + label + ": push.d 0\nconv.d.v\npopz.v\n";
    };
    for (const Press& p : presses) {
        at(p.frame, Say("room", kRoomName) + p.more + Key("keyboard_key_press", p.key));
        at(p.frame + 1, Key("keyboard_key_release", p.key));
    }
    at(last, Say("room", kRoomName) + atLast + "call.i game_end {argc=0}\npopz.v\n");
    return text;
}

class DemoRoomKeys : public ProgramTest {};

TEST_F(DemoRoomKeys, PAndRLeadOnFromEveryRoomAndBackspaceBackToTheDemoRoomAsItWasLeft)
{
    constexpr int32_t kP = 80, kR = 82, kBackspace = 8;
    const std::string of = "push.i " + std::to_string(kControl) + "\n";
    // The demo room's controller is marked before the first key; the mark
    // is shown whenever the game is back there.
    const std::string mark = "push.d 7\nconv.d.v\n" + of + "conv.i.v\npop.v.v $mark$ {stacktop}\n";
    const std::string shown = Say("mark", of + "push.v $mark$ {stack}\n");
    const std::vector<Press> presses = {
        {5, kP, mark}, {20, kR, ""}, {50, kBackspace, ""}, {60, kR, shown}, {90, kP, ""}, {110, kBackspace, ""},
    };
    const std::string pilots = "push.i " + std::to_string(kPilot) + "\nconv.i.v\ncall.i instance_number {argc=1}\n";
    std::string error;
    ASSERT_TRUE(WriteDemoWithWatcher(dir, 0, WatcherStep(presses, 120, shown + Say("pilots", pilots)), kWatcher, &error,
                                     nullptr, true))
        << error;
    const ProgramRun run = Run({"-game", "demo.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    for (const char* said : {"Error: ", "ERROR"})
        EXPECT_EQ(std::string::npos, (run.out + run.err).find(said)) << run.out;
    // Demo room, crates (P), round (R), demo room (Backspace), round (R),
    // crates (P, the round left), demo room (Backspace).
    const std::vector<std::string> rooms = {"rm_demo",     "rm_crates", "rm_rollback", "rm_demo",
                                            "rm_rollback", "rm_crates", "rm_demo"};
    EXPECT_EQ(rooms, Tagged(run.out, "room")) << run.out;
    EXPECT_EQ((std::vector<std::string>{"7", "7"}), Tagged(run.out, "mark")) << "the demo room as it was left";
    EXPECT_EQ((std::vector<std::string>{"0"}), Tagged(run.out, "pilots")) << "the round's player went with it";
    // Each round started and was left.
    size_t rounds = 0;
    for (size_t at = run.out.find("Starting in single player mode."); at != std::string::npos;
         at = run.out.find("Starting in single player mode.", at + 1))
        ++rounds;
    EXPECT_EQ(2u, rounds) << run.out;
    size_t keyLines = 0;
    for (size_t at = run.out.find("Ravlin demo: "); at != std::string::npos; at = run.out.find("Ravlin demo: ", at + 1))
        ++keyLines;
    EXPECT_EQ(1u, keyLines) << "the demo room was made once";
}

}  // namespace
}  // namespace demo_room_keys_test
}  // namespace program_test
