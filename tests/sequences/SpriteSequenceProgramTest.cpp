// Sprites' own sequences through the real program: the data file's block
// (origin, speed, messages and frame timing as sprite_get_info reports
// them), a sequence without messages, none at all, the one texturegroup_add
// defines, and a damaged block that stops the load.
#include "draw/PNGWriter.h"
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "builder/GameBuilder.h"
#include "startup/WadFile.h"

#include <fstream>

namespace program_test {
namespace sprite_sequence_program_test {
namespace {

// Writes small games whose create code prints what sprite_get_info says about each sprite, then
// runs the real program and compares the output. Member(), At() and Info() build script
// expressions as text, Report() and Entries() turn them into printed lines, and Said() picks a
// line out of the output by its tag. The last test instead overwrites words in a built file and
// expects the program to stop with a message.
std::string Member(const std::string& value, const char* name) { return Call("variable_struct_get", {value, S(name)}); }
std::string At(const std::string& array, int index) { return Call("array_get", {array, N(index)}); }
std::string Info(const char* sprite) { return Call("sprite_get_info", {Call("asset_get_index", {S(sprite)})}); }

// "speed type ox oy" of a sprite, then its messages' and frame timings'
// entries as "frame:message" and "frame:duration:image".
std::string Report(const char* sprite)
{
    // Messages and frame timing are reported by type only, because a sprite may lack them and
    // reading entries would then fail to make sense.
    const std::string info = Info(sprite);
    std::vector<std::string> values = {Member(info, "frame_speed"), Member(info, "frame_type"),
                                       Member(info, "xoffset"), Member(info, "yoffset"),
                                       Call("typeof", {Member(info, "messages")}),
                                       Call("typeof", {Member(info, "frame_info")})};
    return Say(sprite, values);
}

std::string Entries(const char* tag, const char* sprite, const char* member, std::vector<const char*> fields, int count)
{
    // Lists the fields entry by entry, so two messages print as "0 hello 2 a". The array's length
    // is not checked: count has to fit the sprite's data.
    std::vector<std::string> values;
    for (int i = 0; i < count; ++i)
        for (const char* f : fields) values.push_back(Member(At(Member(Info(sprite), member), i), f));
    return Say(tag, values);
}

// spr_seq has an origin of 9, 9 of its own and 2, 3 in its sequence, so the report shows which one
// wins. Its second message line puts two messages on frame 2. spr_quiet has a sequence without
// messages, and spr_plain has none.
const char* kSprites =
    "sprite spr_seq 4 4 frames=3 ox=9 oy=9\n"
    "sprite-sequence 12 1 2 3\nsprite-message 0 hello\nsprite-message 2 a b\nsprite-frame-info 0 2 1\n"
    "sprite spr_quiet 4 4 frames=2\nsprite-sequence 5 0 0 0\n"
    "sprite spr_plain 4 4 frames=2\n";

std::string Game(const std::string& create)
{
    // The checks run in the create event of the room's only instance, and game_end follows them so
    // that the program exits by itself.
    return std::string("project Test\nspeed 60\n") + kSprites + "code e0\n" + create + Do(Call("game_end")) +
           "end\nobject o\nevent 0 0 e0\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

std::string Said(const std::string& out, const std::string& tag)
{
    // The added newline makes the tag match only at the start of a line, and cancels out so that
    // the position is also right in out. A missing tag gives an empty string, which fails the
    // comparison in the test.
    const size_t at = ("\n" + out).find("\n" + tag + " ");
    if (at == std::string::npos) return "";
    const size_t from = at + tag.size() + 1;
    return out.substr(from, out.find('\n', from) - from);
}

TEST_F(ProgramTest, SpritesReportTheirOwnSequences)
{
    const std::string create = Report("spr_seq") + Report("spr_quiet") + Report("spr_plain") +
                               Entries("messages", "spr_seq", "messages", {"frame", "message"}, 3) +
                               Entries("frames", "spr_seq", "frame_info", {"frame", "duration", "image_index"}, 1);
    Write("g.win", Game(create));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("12 1 2 3 array array", Said(run.out, "spr_seq")) << "the origin is the sequence's";
    EXPECT_EQ("5 0 0 0 number undefined", Said(run.out, "spr_quiet")) << "no messages: 0; no track: undefined";
    EXPECT_EQ("30 0 0 0 undefined undefined", Said(run.out, "spr_plain"));
    // The keyframe at frame 2 holds two messages, and each becomes an entry of its own with the
    // same frame.
    EXPECT_EQ("0 hello 2 a 2 b", Said(run.out, "messages"));
    EXPECT_EQ("0 2 1", Said(run.out, "frames"));
}

TEST_F(ProgramTest, TexturegroupAddAttachesASequence)
{
    std::vector<uint8_t> png;
    // 32 pixels fill the 8 by 4 image.
    PNG_EncodeRGBA(std::vector<uint32_t>(32, 0xFF0000FFu).data(), 8, 4, &png, nullptr);
    std::ofstream(Path("a.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    const std::string definition =
        "{'sprites':{'s':{'width':8,'height':4,'frames':[{'w':8},{'w':8},{'w':8}],'frame_speed':7,"
        "'messages':[{'frame':0,'message':'a'},{'frame':0,'message':'b'},{'frame':2,'message':'c'}]}}}";
    // The JSON is written with single quotes to keep double quotes out of the script's string
    // literal. The script swaps them for character 34, the double quote, at run time.
    const std::string json = Call("string_replace_all", {S(definition), S("'"), Call("chr", {N(34)})});
    // The group has to be added first, because Info() looks the sprite up by name and "s" exists
    // only after that call.
    const std::string create = Do(Call("texturegroup_add", {S("g"), S("a.png"), json})) +
                               Entries("added", "s", "messages", {"frame", "message"}, 3) +
                               Entries("timing", "s", "frame_info", {"frame", "image_index"}, 3) +
                               Say("speed", {Member(Info("s"), "frame_speed")});
    Write("g.win", Game(create));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("0 a 0 b 2 c", Said(run.out, "added")) << "one keyframe at 0 carries both of its messages";
    // The fields print as frame then image, so three frames without timing data give the pairs 0
    // 0, 1 1 and 2 2.
    EXPECT_EQ("0 0 1 1 2 2", Said(run.out, "timing")) << "without frame info, one keyframe per frame";
    EXPECT_EQ("7", Said(run.out, "speed"));
}

TEST_F(ProgramTest, ADamagedSpriteSequenceStopsTheLoad)
{
    GameDescription game;
    std::string error;
    // The description is parsed and built here rather than written straight out, because the test
    // needs the offsets that the builder records.
    ASSERT_TRUE(Game_ParseDescription(Game(""), &game, &error)) << error;
    BuiltGame built;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    // The message count lies 44 bytes into the block: 4 for the unread word, then 40 for ten
    // words, of which the name is the first.
    const uint32_t block = built.spriteAt.at(0).sequenceAt;
    // After the unread word: name, playback words, then the message count.
    const char* outside = "Damaged SPRT chunk: entry 0 is outside the file\n";
    struct Case {
        const char* what;
        uint32_t at, value;
        const char* line;
    } cases[] = {
        {"block offset past the file", built.spriteAt.at(0).at + 76, 0xFFFFFF00u,
         "sprite 0 (spr_seq): sequence offset points outside the file"},
        {"message count too large", block + 4 + 40, 0x10000000u, outside},
        {"name past the end", block + 4, 0xFFFFFFF0u, outside},
    };
    for (const Case& k : cases) {
        // Each case starts from a fresh copy of the intact file, so only one word is damaged at a
        // time.
        std::vector<uint8_t> bytes = built.bytes;
        Wad_WriteU32(&bytes[k.at], k.value);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the program opens it.
        std::ofstream(Path("bad.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const ProgramRun run = Run({"-game", "bad.win"});
        EXPECT_EQ(1, run.exitCode) << k.what << "\n" << run.out << run.err;
        // Both output streams are searched, so the test does not depend on which one carries the
        // message.
        EXPECT_NE(std::string::npos, (run.out + run.err).find(k.line)) << k.what << "\n" << run.out << run.err;
    }
}

}  // namespace
}  // namespace sprite_sequence_program_test
}  // namespace program_test
