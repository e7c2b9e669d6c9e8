// Games that use buffers, digests, JSON and secure maps, run headless
// through the real program.
#include "RunProgram.h"

namespace program_test {
namespace buffer_games_test {
namespace {

std::string PushText(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string PushInt(int i) { return "push.i.e " + std::to_string(i) + "\nconv.i.v\n"; }
// Reads what Keep stored. Locals are enough here because a game's whole code is one script.
std::string PushLocal(const char* name) { return std::string("push.l.v $") + name + "$\n"; }
// The last argument is pushed first. Calls can be nested as arguments, since each leaves just its
// result on the stack.
std::string CallWith(const char* name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message {argc=1}\npopz.v\n"; }
std::string Keep(const std::string& pushValue, const char* name) { return pushValue + "pop.v.v $" + name + "$ {local}\n"; }
// The game's options (OPTN) carry the flags.
std::string Game(const std::string& code, uint64_t optionFlags)
{
    // There is no object or room: the global script does the work, and the flags reach the game
    // through the options line.
    return "project Test\nspeed 60\noptions " + std::to_string(optionFlags) + " 0\ncode init\n" + code +
           "end\nglobal-script init\n";
}

class BufferGames : public ProgramTest {};

TEST_F(BufferGames, BuffersDigestsJsonAndSecureMaps)
{
    std::string code = Keep(CallWith("buffer_create", {PushInt(16), PushInt(1), PushInt(1)}), "b");
    // The printed position is 3 after this write, so "abc" goes in without a closing zero byte,
    // and the digests below cover just those letters.
    code += CallWith("buffer_write", {PushLocal("b"), PushInt(13), PushText("abc")}) + "popz.v\n";
    code += Print(CallWith("buffer_tell", {PushLocal("b")}));
    code += Print(CallWith("buffer_md5", {PushLocal("b"), PushInt(0), PushInt(3)}));
    // 3403398717 is the bitwise complement of the usual CRC-32 of "abc", 891568578, so the final
    // inversion is not applied.
    code += Print(CallWith("buffer_crc32", {PushLocal("b"), PushInt(0), PushInt(3)}));
    // A size of -1 stops at the bytes in use: the result is YWJj, three bytes, not the sixteen
    // allocated.
    code += Print(CallWith("buffer_base64_encode", {PushLocal("b"), PushInt(0), PushInt(-1)}));
    code += Keep(CallWith("buffer_compress", {PushLocal("b"), PushInt(0), PushInt(-1)}), "c");
    code += Print(CallWith("buffer_get_used_size", {CallWith("buffer_decompress", {PushLocal("c")})}));
    code += Print(CallWith("buffer_save_async", {PushLocal("b"), PushText("a.dat"), PushInt(0), PushInt(-1)}));
    code += Print(CallWith("base64_decode", {PushText("QUJD")}));
    code += Print(CallWith("sha1_string_utf8", {PushText("abc")}));
    code += Print(CallWith("json_stringify", {CallWith("json_parse", {PushText("[1,2]")})}));
    // An array at the top level has no key of its own, so the map holds it under "default", as the
    // json_encode line of the expected output shows.
    code += Keep(CallWith("json_decode", {PushText("[5]")}), "m");
    code += CallWith("ds_map_secure_save", {PushLocal("m"), PushText("s.sav")}) + "popz.v\n";
    // The map makes a round trip through s.sav, so saving and loading have to agree for the text
    // to match.
    code += Print(CallWith("json_encode", {CallWith("ds_map_secure_load", {PushText("s.sav")})}));
    code += Print(CallWith("json_parse", {PushText("[1] x")}));
    // Bit 30 is what lets the "[1] x" above parse to [ 1 ]; the next test runs the same text with
    // flags 0 and gets an error.
    Write("t.win", Game(code, 1ull << 30));
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out;
    const std::string expected = "3\n900150983cd24fb0d6963f7d28e17f72\n3403398717\nYWJj\n3\n0\nABC\n"
                                 "a9993e364706816aba3e25717850c26c9cd0d89d\n[1.0,2.0]\n{\"default\":[5.0]}\n[ 1 ]\n";
    // One search for the joined lines checks their order and that nothing is printed between them.
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
    EXPECT_TRUE(std::filesystem::exists(Path("save/Test/s.sav")));
}

TEST_F(BufferGames, TrailingJsonTextIsAnErrorWithoutTheOption)
{
    Write("t.win", Game(Print(CallWith("json_parse", {PushText("[1] x")})), 0));
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    // Both streams are joined, so the test does not depend on which one carries the error.
    EXPECT_NE(std::string::npos, (run.out + run.err).find("JSON parse error : extra characters at the end of JSON"))
        << run.out;
}

}  // namespace
}  // namespace buffer_games_test
}  // namespace program_test
