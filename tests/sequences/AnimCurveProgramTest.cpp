// Animation curves from the ACRV chunk through the real program: slots,
// channel lookup, evaluation, destroying and reusing slots, and damaged
// chunks that must stop the load with a clear line.
#include "program/ScriptText.h"

#include "startup/WadFile.h"

namespace program_test {
namespace anim_curve_program_test {
namespace {

// The entries take slots in the order given: 0 is c_lin, 1 the empty one, 2 c_curved. Channel b
// has a single point on purpose, too few for its type to be evaluated.
const char* kCurves =
    "curve c_lin\ncurve-channel x 0 16\ncurve-point 0 0\ncurve-point 1 10\n"
    "unused-curve\n"
    "curve c_curved\ncurve-channel a 1 16\ncurve-point 0 0\ncurve-point 1 1\ncurve-channel b 2 16\ncurve-point 0 5\n";

// These helpers return script source, not results, so their calls can be nested as arguments of
// other calls before the program runs.
std::string Channel(double curve, const char* name) { return Call("animcurve_get_channel", {N(curve), S(name)}); }
std::string Exists(double curve) { return Call("animcurve_exists", {N(curve)}); }

// Wraps the given code in the create event of the one object placed in the room. The code ends
// with game_end so that the program stops by itself.
std::string Game(const std::string& create)
{
    return std::string("project Test\nspeed 60\n") + kCurves + "code ctl_create\n" + create + Do(Call("game_end")) +
           "end\nobject o\nevent 0 0 ctl_create\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

// What the lines "tag ..." printed after the tag.
std::string Said(const std::string& out, const std::string& tag)
{
    // The leading newline ties the tag to the start of a line, so callers must put one in front of
    // the output or a tag on its first line is missed.
    const size_t at = out.find("\n" + tag + " ");
    if (at == std::string::npos) return "";
    // Skips the newline, the tag and the space: for "eval" that is 4 + 2 characters.
    const size_t from = at + tag.size() + 2;
    // If the last line has no newline, the computed length is larger than the rest, and substr
    // stops at the end of the text.
    return out.substr(from, out.find('\n', from) - from);
}

TEST_F(ProgramTest, CurvesFromTheDataFile)
{
    // The statements depend on their order: the slots are printed before anything is destroyed,
    // and slot 1 must be freed before animcurve_create can take it. Destroying slot 0 is expected
    // to raise, so it is wrapped in Try to let the script go on.
    const std::string create =
        Say("eval", {Call("animcurve_channel_evaluate", {Channel(0, "x"), N(0.25)}),
                     Call("animcurve_channel_evaluate", {Channel(0, "x"), N(2)})}) +
        Say("missing", {Channel(0, "missing"), Call("animcurve_get_channel_index", {N(2), S("b")})}) +
        Say("slots", {Exists(0), Exists(1), Exists(2), Exists(3)}) +
        Say("named", {Call("asset_get_index", {S("c_curved")}), Call("asset_get_type", {S("c_curved")})}) +
        Try(Do(Call("animcurve_destroy", {N(0)})), "ide") +
        // The empty entry made a script-deletable curve: its slot is the next one given out.
        Do(Call("animcurve_destroy", {N(1)})) + Say("freed", {Exists(1)}) + Do(Call("animcurve_create")) +
        Say("reused", {Exists(1), Exists(3)}) +
        Say("bezier", {Call("animcurve_channel_evaluate", {Channel(2, "b"), N(0.5)})});
    Write("g.win", Game(create));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string out = "\n" + run.out;
    // A quarter of the way from 0 to 10 is 2.50, and position 2 is clamped to the last point.
    EXPECT_EQ("2.50 10", Said(out, "eval"));
    EXPECT_EQ("-1 1", Said(out, "missing"));
    EXPECT_EQ("1 1 1 0", Said(out, "slots"));
    EXPECT_EQ("ref animcurve c_curved 10", Said(out, "named")) << "the asset tables know the curves by name";
    EXPECT_NE(std::string::npos, (run.out + run.err).find("animcurve_destroy() - can't delete a curve created in the IDE"));
    EXPECT_EQ("0", Said(out, "freed"));
    // The new curve took slot 1 and was not appended as slot 3.
    EXPECT_EQ("1 0", Said(out, "reused"));
    // An evaluation that cannot be made gives 0 and a console line, and the script carries on.
    EXPECT_EQ("0", Said(out, "bezier"));
    EXPECT_NE(std::string::npos, run.out.find("Cannot evaluate bezier animation curve, a minimum of 2 points is required\n"));
}

TEST_F(ProgramTest, DamagedCurveChunksStopTheLoad)
{
    GameDescription game;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(Game(""), &game, &error)) << error;
    BuiltGame built;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    const uint32_t chunk = built.chunks.at("ACRV");
    // The chunk holds the entry count at 4 and the offset of the first entry at 8. From that
    // record on, the channel starts after three words, at 12, which puts its point count at 24.
    const uint32_t first = Wad_ReadU32(&built.bytes[chunk + 8]);
    // Offsets into the first curve record: name, unread word, channel count,
    // then the channel: name, type, iterations, point count.
    struct Case {
        const char* what;
        uint32_t at, value;
        // The entry the message must name. With the count raised, the three real entries still
        // read well and the first one beyond them, 3, is reported.
        int32_t entry;
    } cases[] = {
        {"entry offset past the chunk", chunk + 8, 0xFFFFFF00u, 0},
        {"entry count too large", chunk + 4, 0x10000000u, 3},
        {"name past the end", first, 0xFFFFFFF0u, 0},
        {"channel count too large", first + 8, 0x7FFFFFFFu, 0},
        {"point count too large", first + 24, 0x40000000u, 0},
    };
    for (const Case& k : cases) {
        // A fresh copy for each case, so that only one word is damaged at a time.
        std::vector<uint8_t> bytes = built.bytes;
        Wad_WriteU32(&bytes[k.at], k.value);
        std::ofstream(Path("bad.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const ProgramRun run = Run({"-game", "bad.win"});
        EXPECT_EQ(1, run.exitCode) << k.what << "\n" << run.out << run.err;
        const std::string line = "Damaged ACRV chunk: entry " + std::to_string(k.entry) + " is outside the file\n";
        EXPECT_NE(std::string::npos, (run.out + run.err).find(line)) << k.what << "\n" << run.out << run.err;
    }
}

}  // namespace
}  // namespace anim_curve_program_test
}  // namespace program_test
