// The video decoder's, HTTP's and zip's libraries are opened by their first use,
// not at start-up: a game runs without them, and using the feature then
// names the library that is missing on the console and fails the call as
// a failed open would, without a crash.
#include "RunProgram.h"

extern "C" {
#include <libavutil/macros.h>
#include <libavutil/version.h>
}

namespace program_test {
namespace lazy_library_program_test {
namespace {

std::string PushText(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string CallWith(const char* name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message {argc=1}\npopz.v\n"; }

class LazyLibraryGames : public ProgramTest {};

TEST_F(LazyLibraryGames, AMissingLibraryIsNamedAndItsFeatureFails)
{
    // Files of the libraries' names that are no libraries, found first.
    const std::string video = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
    std::filesystem::create_directories(Path("libs"));
    for (const std::string& name : {video, std::string("libcurl.so.4"), std::string("libzip.so.4")})
        std::ofstream(Path("libs/" + name)) << "not a library";
    std::ofstream(Path("a.zip")) << "PK";
    std::string code = CallWith("video_open", {PushText("clip.mp4")});
    code += Print(CallWith("zip_unzip", {PushText("a.zip"), PushText("out")}));
    code += Print(CallWith("http_get", {PushText("http://127.0.0.1:9/")}));
    code += Print(PushText("still running"));
    Write("t.win", "project Test\nspeed 60\ncode init\n" + code + "end\nglobal-script init\n");

    const ProgramRun run = Run({"-game", "t.win", "-headless"}, {"LD_LIBRARY_PATH=" + Path("libs")});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const size_t videoLine = run.out.find("Video playback is not available: ");
    ASSERT_NE(std::string::npos, videoLine) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(video, videoLine)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Failed to create media source resolver for file.")) << run.out;
    const size_t zipLine = run.out.find("Zip files are not available: ");
    ASSERT_NE(std::string::npos, zipLine) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("libzip.so.4", zipLine)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Unable to open ", zipLine)) << run.out;
    const size_t httpLine = run.out.find("HTTP is not available: ");
    ASSERT_NE(std::string::npos, httpLine) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("libcurl.so.4", httpLine)) << run.out;
    // The session fails to open, as when its set-up call fails, and the game goes on.
    EXPECT_NE(std::string::npos, run.out.find("InternetOpen: the HTTP library cannot be loaded\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("still running\n")) << run.out;
}

}  // namespace
}  // namespace lazy_library_program_test
}  // namespace program_test
