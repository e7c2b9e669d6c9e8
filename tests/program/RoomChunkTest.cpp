// Games with rooms through the real program: a sound ROOM chunk starts its
// first room, each damaged one ends the start with a message naming the
// room (or the list) before any game code runs.
#include "RunProgram.h"

namespace program_test {
namespace room_chunk_test {
namespace {

// Reads four bytes as a little-endian number, lowest byte first: 10 02 00 00 (hex) gives 0x210, or
// 528. There is no bounds check, so at + 4 must not pass the end of bytes.
uint32_t Get32(const std::vector<uint8_t>& bytes, uint32_t at)
{
    uint32_t v = 0;
    // The cast comes before the shift because a uint8_t would otherwise be promoted to a signed
    // int, and a byte of 0x80 or more shifted by 24 would land in the sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return v;
}

// The inverse of Get32. It overwrites four existing bytes and never inserts, so the file keeps its
// size and the offsets recorded by the builder stay valid after a change.
void Put32(std::vector<uint8_t>* bytes, uint32_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Room r0 (code prints "hello") with two placed instances of obj_a, whose
// Create prints "create"; r1 has one instance.
BuiltGame RoomGame()
{
    GameDescription game;
    std::string error;
    EXPECT_TRUE(Game_ParseDescription("project Test\nspeed 60\n"
                                      "code hello\npush.s \"hello\"\nconv.s.v\ncall.i show_debug_message {argc=1}\n"
                                      "popz.v\nend\n"
                                      "code create\npush.s \"create\"\nconv.s.v\ncall.i show_debug_message {argc=1}\n"
                                      "popz.v\nend\n"
                                      "code place\nexit.i\nend\n"
                                      "object obj_a\nevent 0 0 create\n"
                                      "room r0 code=hello\ninstance 0 100001 code=place precode=place\n"
                                      "instance 0 100002\ncreation-order 100002 100001\n"
                                      "room r1\ninstance 0 100003\nroom-order 0 1\n",
                                      &game, &error))
        << error;
    // The file ends with four letters that the loader skips (DAFL is never
    // read): a name there runs off the end of the file.
    game.extraChunks.push_back({"DAFL", {'a', 'b', 'c', 'd'}});
    // The text above names no view, so one default view is added here. The view cases need it:
    // they damage the first record offset, which follows the list's count.
    game.rooms[0].views.push_back(GameViewDesc{});
    BuiltGame built;
    EXPECT_TRUE(Game_Build(game, &built, &error)) << error;
    return built;
}

TEST_F(ProgramTest, DamagedRoomChunksEndTheStartWithTheirMessage)
{
    const BuiltGame built = RoomGame();
    // The EXPECT checks in RoomGame let the test go on after a failed build, so the test stops
    // here before the lookups below use offsets that don't exist.
    ASSERT_FALSE(built.bytes.empty());
    const std::vector<uint8_t>& b = built.bytes;
    const uint32_t size = static_cast<uint32_t>(b.size());
    const uint32_t chunk = built.chunks.at("ROOM");
    const uint32_t room = built.roomAt[0];
    // This is the file offset of r0's instance list, not the list itself. The word at that offset
    // is the count, and the record offsets follow it: instances + 4 holds the first, instances + 8
    // the second.
    const uint32_t instances = Get32(b, room + 48);
    const uint32_t layers = Get32(b, room + 92);
    const uint32_t unterminated = built.chunks.at("DAFL");
    // One row replaces one 32-bit word at file offset at. A null message marks the undamaged file;
    // its at and value are then unused.
    struct Damage {
        const char* what;
        uint32_t at, value;
        const char* message;
    };
    // Offsets are taken from the sound file. Large counts probe the size arithmetic: 0x40000000
    // entries of 4 bytes make 0x100000000, which wraps to 0 in 32 bits. Offsets such as size - 40
    // start inside the file but leave too little space for a record, since a room has fields up to
    // +96. Code index 3 is the first one outside, because the game has three entries, 0 to 2.
    const Damage damages[] = {
        {"sound", 0, 0, nullptr},
        {"room count", chunk, 0x40000000u, "the room list of chunk ROOM runs past the end of the chunk"},
        {"record outside", chunk + 4, size + 8, "room 0: record lies outside the file"},
        {"record at the end", chunk + 4, size - 40, "room 0: record lies outside the file"},
        {"name unterminated", room, unterminated, "room 0: name is not terminated inside the file"},
        {"caption unterminated", room + 4, unterminated, "room 0 (r0): caption is not terminated inside the file"},
        {"room code index", room + 32, 500, "room 0 (r0): creation code index lies outside CODE"},
        {"negative room code index", room + 32, 0xFFFFFFFEu, "room 0 (r0): creation code index lies outside CODE"},
        {"backgrounds", Get32(b, room + 40), 1, "Background found"},
        {"view list outside", room + 44, size + 4, "room 0 (r0): view list lies outside the file"},
        {"view record outside", Get32(b, room + 44) + 4, size - 20, "room 0 (r0): view record lies outside the file"},
        {"view count", Get32(b, room + 44), 0x10000000u, "room 0 (r0): view list count does not fit in the file"},
        {"instance list outside", room + 48, 0xFFFFFFF0u, "room 0 (r0): instance list lies outside the file"},
        {"instance count", instances, 0x3FFFFFFFu, "room 0 (r0): instance list count does not fit in the file"},
        {"instance record outside", instances + 4, size - 8, "room 0 (r0): instance record lies outside the file"},
        {"instance record at 0", instances + 8, 0, "room 0 (r0): instance record has offset 0"},
        {"instance code index", built.roomInstanceAt[0][0] + 16, 3, "room 0 (r0): instance creation code index lies outside CODE"},
        {"pre-create code index", built.roomInstanceAt[0][0] + 44, 0x80000000u,
         "room 0 (r0): instance pre-create code index lies outside CODE"},
        {"repeated instance id", built.roomInstanceAt[0][1] + 12, 100001, "room 0 (r0): instance id 100001 is repeated"},
        {"tiles", Get32(b, room + 52), 2, "Room tiles found"},
        {"creation order count", Get32(b, room + 56), 0x20000000u,
         "room 0 (r0): creation order count does not fit in the file"},
        {"layer list outside", room + 92, size, "room 0 (r0): layer list lies outside the file"},
        {"layer count", layers, 1, "room 0 (r0): layer 0 record has offset 0"},
        {"layer count past the file", layers, 0x10000000u, "room 0 (r0): layer list count does not fit in the file"},
        {"sequence count past the file", Get32(b, room + 96), 0x10000000u,
         "room 0 (r0): sequence list count does not fit in the file"},
        {"second room's instance", built.roomInstanceAt[1][0] + 16, 77, "room 1 (r1): instance creation code index"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each row starts from a fresh copy, so damage never adds up and the message can be traced
        // to a single word.
        std::vector<uint8_t> bytes = b;
        if (d.message) Put32(&bytes, d.at, d.value);
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the program is started on it.
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const ProgramRun run = Run({"-game", "t.win", "-headless"});
        if (!d.message) {
            EXPECT_EQ(0, run.exitCode) << run.out << run.err;
            // Both Create events must come before the room's code. The instance code entries
            // consist of exit alone, so they print nothing between these lines.
            EXPECT_NE(std::string::npos, run.out.find("create\ncreate\nhello")) << run.out;
            continue;
        }
        EXPECT_NE(std::string::npos, (run.out + run.err).find(d.message)) << run.out << run.err;
        // Whole lines are searched for, with a newline on both sides, because a message may itself
        // contain the word, as in "instance pre-create code index".
        EXPECT_EQ(std::string::npos, run.out.find("\ncreate\n")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("\nhello\n")) << run.out;
        EXPECT_EQ(1, run.exitCode);
    }
}

}  // namespace
}  // namespace room_chunk_test
}  // namespace program_test
