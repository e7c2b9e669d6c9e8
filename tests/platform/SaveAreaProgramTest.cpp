// Where a game's writes land, through the real program: a project name that
// climbs out of the save area is flattened into one folder of it, and a
// script widening the write sandbox is said (and refused without an
// absolute path).
#include "program/ScriptText.h"

#include <filesystem>

namespace program_test {
namespace save_area_program_test {
namespace {

std::string Game(const std::string& project, const std::string& create)
{
    return "project " + project + "\nspeed 60\ncode c_create\n" + create + Do(Call("game_end")) +
           "end\nobject o_ctl\nevent 0 0 c_create\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

std::string WriteText(const std::string& path)
{
    return SetVar("f", Call("file_text_open_write", {S(path)})) +
           Do(Call("file_text_write_string", {Var("f"), S("written by game")})) + Do(Call("file_text_close", {Var("f")}));
}

TEST_F(ProgramTest, AProjectNameThatClimbsIsOneFolderOfTheSaveArea)
{
    // The save area's base two folders below the game's: "../.." would be
    // the game's folder, the program's working directory.
    Write("g.win", Game("../..", WriteText(".bashrc")));
    const ProgramRun run = Run({"-game", "g.win"}, {"XDG_DATA_HOME=" + Path("a/b")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_FALSE(std::filesystem::exists(Path(".bashrc"))) << run.out;
    EXPECT_EQ("written by game", ReadFile(Path("a/b/.._../.bashrc"))) << run.out;
    EXPECT_NE(run.out.find("The project name \"../..\" is not a folder name: saving in \".._..\""), std::string::npos)
        << run.out;
}

TEST_F(ProgramTest, WideningTheWriteSandboxIsSaidAndNeedsAnAbsolutePath)
{
    // Outside the game's folder (whose paths go to the save area).
    char name[] = "/tmp/ravlin-wide-XXXXXX";
    const std::string wide = mkdtemp(name);
    const std::string widen = Do(Call("buffer_async_group_option", {S("temprloc"), S(wide)}));
    const std::string relative = Do(Call("buffer_async_group_option", {S("temprloc"), S("rel")}));
    Write("g.win", Game("Test", relative + widen + WriteText(wide + "/w.txt")));
    const ProgramRun run = Run({"-game", "g.win"});
    const std::string written = ReadFile(wide + "/w.txt");
    std::filesystem::remove_all(wide);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("written by game", written) << run.out;
    EXPECT_NE(run.out.find("File sandbox: buffer_async_group_option allows writing under \"" + wide + "\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("buffer_async_group_option refused the write location \"rel\""), std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace save_area_program_test
}  // namespace program_test
