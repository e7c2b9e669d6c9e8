// Games with objects through the real program: a sound OBJT chunk starts,
// each damaged one ends the start with its message (as a damaged container
// does) before any game code runs.
#include "RunProgram.h"

namespace program_test {
namespace object_chunk_test {
namespace {

// Writes little endian: 500, which is 0x1F4, becomes the bytes F4 01 00 00 from `at` on. All four
// bytes must already exist, since operator[] neither grows the vector nor checks the index.
void Put32(std::vector<uint8_t>* bytes, uint32_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST_F(ProgramTest, DamagedObjectChunksEndTheStartWithTheirMessage)
{
    GameDescription game;
    std::string error;
    // init prints "hello" and then ends the game, so "hello" in the output is the sign that game
    // code ran. obj_b names object 0, obj_a, as its parent, which the parent pair row below relies
    // on.
    ASSERT_TRUE(Game_ParseDescription("project Test\nspeed 60\n"
                                      "code init\npush.s \"hello\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n"
                                      "call.i game_end {argc=0}\npopz.v\nend\nglobal-script init\n"
                                      "code step\nexit.i\nend\n"
                                      "object obj_a\nevent 3 0 step\nobject obj_b parent=0\n",
                                      &game, &error))
        << error;
    BuiltGame built;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    // A null message marks the undamaged row; its offset and value are then never written.
    struct Damage {
        const char* what;
        uint32_t at, value;
        const char* message;
    };
    const uint32_t size = static_cast<uint32_t>(built.bytes.size());
    // Positions come from what the builder recorded while laying out the file. The last row makes
    // object 1 the parent of obj_a; obj_b already has obj_a as its parent, so the chain runs in a
    // circle.
    const Damage damages[] = {
        {"sound", 0, 0, nullptr},
        {"record outside", built.chunks.at("OBJT") + 4, size + 8, "object 0: record lies outside the file"},
        {"event list 0", built.objectEventsAt[0] + 4, 0, "object 0 (obj_a): event list has offset 0"},
        {"code index", built.actionAt[0][0] + 32, 500, "object 0 (obj_a): event code index lies outside CODE"},
        {"parent pair", built.objectAt[0] + 28, 1, "leads back to it"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each row starts from a fresh copy, so only one damage is present at a time.
        std::vector<uint8_t> bytes = built.bytes;
        if (d.message) Put32(&bytes, d.at, d.value);
        // The stream is a temporary: it closes at the end of this statement, so the file is
        // complete before the program starts.
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const ProgramRun run = Run({"-game", "t.win", "-headless"});
        if (!d.message) {
            EXPECT_EQ(0, run.exitCode) << run.out << run.err;
            EXPECT_NE(std::string::npos, run.out.find("hello")) << run.out;
            continue;
        }
        EXPECT_NE(std::string::npos, (run.out + run.err).find(d.message)) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("hello")) << run.out;
        EXPECT_EQ(1, run.exitCode);
    }
    // A container one byte longer than it says is read as nothing: that is a failed start too.
    std::vector<uint8_t> longer = built.bytes;
    longer.push_back(0);
    std::ofstream(Path("t.win"), std::ios::binary)
        .write(reinterpret_cast<const char*>(longer.data()), static_cast<std::streamsize>(longer.size()));
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_NE(std::string::npos, run.out.find("Error attempting to load wad file with unexpected size")) << run.out;
    EXPECT_EQ(1, run.exitCode);
}

}  // namespace
}  // namespace object_chunk_test
}  // namespace program_test
