// Games run by the real ravlin program against tests/support/httpd.py on
// 127.0.0.1: requests of every built-in, their progress and final events,
// the eight-worker limit, request headers and bodies both ways, failures.
#include "net/HttpThreads.h"
#include "program/ScriptText.h"
#include "support/PythonCheck.h"
#include "support/PythonPeer.h"
#include "support/WallpaperPortLock.h"

#include <fstream>
#include <regex>

namespace program_test {
namespace http_games_test {
namespace {

std::string Key(const char* key) { return Loaded(key); }
std::string Ends() { return Do(Call("game_end")); }
std::string Header(const char* name) { return Call("ds_map_find_value", {Key("response_headers"), S(name)}); }

// A game whose create code starts requests; its HTTP event prints each
// progress event (then runs `onProgress`) and each result, and the game
// ends after `results` results (or prints "timeout" after `frames`).
std::string HttpGame(const std::string& create, int results, const std::string& onResult = "", int frames = 1200,
                     const std::string& onProgress = "")
{
    const std::string onEvent =
        If(Key("status"), N(1),
           Say("progress", {Key("id"), Key("contentLength"), Key("sizeDownloaded"), Var("frame")}) + onProgress +
               "exit.i\n") +
        Say("result", {Key("id"), Key("status"), Key("http_status"), Key("result")}) + onResult +
        SetVar("left", Call("real", {Add(Var("left"), N(-1))})) + When("left", 0, Ends());
    return "project Test\nspeed 60\ncode c\n" + SetVar("left", N(results)) + SetVar("frame", N(0)) + create +
           Do(Call("alarm_set", {N(0), N(frames)})) + "end\ncode a\n" + onEvent + "end\ncode q\n" + Say("timeout") +
           Ends() + "end\ncode s\n" + SetVar("frame", Add(Var("frame"), N(1))) +
           "end\nobject o\nevent 0 0 c\nevent 7 62 a\nevent 2 0 q\nevent 3 0 s\nroom r0\ninstance 0 100001 x=0 "
           "y=0\nroom-order 0\n";
}

class HttpGames : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        root = PythonCheckFile("httpd-root");
        std::filesystem::create_directories(root);
        server = std::make_unique<PythonPeer>("--root " + root, "httpd.py");
        ASSERT_GT(server->port, 0);
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server->port) + path;
    }
    ProgramRun Play(const std::string& game, const std::vector<std::string>& extra = {})
    {
        Write("http.win", game);
        std::vector<std::string> args = {"-game", "http.win"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }

    std::string root;
    std::unique_ptr<PythonPeer> server;
};

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST_F(HttpGames, AGetDeliversTheFileWithItsStatusHeadersAndProgressBefore)
{
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + "\n";
    std::ofstream(root + "/page.txt") << text;
    const std::string create = Say("id", {Call("http_get", {S(Url("/file/page.txt"))})}) +
                               Say("id", {Call("http_get", {S(Url("/slow?pieces=5"))})});
    const std::string onResult = Say("length", {Call("string_length", {Key("result")})}) +
                                 Say("header", {Header("Content-Length")});
    const ProgramRun run = Play(HttpGame(create, 2, onResult));
    EXPECT_EQ(0, run.exitCode) << run.err;
    // Two requests in a row take consecutive ids.
    EXPECT_TRUE(Has(run.out, "id 0\nid 1\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "result 0 0 200 " + text)) << run.out;
    EXPECT_TRUE(Has(run.out, "length " + std::to_string(text.size()) + "\nheader " + std::to_string(text.size())))
        << run.out;
    // The command-line client sees the same body and length.
    FILE* curl = popen(("curl -s -D - " + Url("/file/page.txt")).c_str(), "r");
    ASSERT_NE(nullptr, curl);
    std::string seen;
    char piece[4096];
    for (size_t n; (n = fread(piece, 1, sizeof piece, curl)) > 0;) seen.append(piece, n);
    pclose(curl);
    EXPECT_TRUE(Has(seen, "Content-Length: " + std::to_string(text.size()) + "\r\n"));
    EXPECT_EQ(text, seen.substr(seen.find("\r\n\r\n") + 4));
    // The slow body reports its announced size and what arrived, frame by frame.
    EXPECT_TRUE(Has(run.out, "result 1 0 200 " + std::string(500, 's'))) << run.out;
    EXPECT_TRUE(Has(run.out, "progress 1 500 ")) << run.out;
    EXPECT_FALSE(Has(run.out, "timeout")) << run.out;
}

TEST_F(HttpGames, NineRequestsRunEightAtOnceAndEachHoldsAMapWhileItLives)
{
    std::string create = SetVar("before", Call("ds_map_create")) + Do(Call("ds_map_destroy", {Var("before")}));
    for (int i = 0; i < 9; ++i) create += Do(Call("http_get", {S(Url("/count?ms=1000"))}));
    // Nine live requests hold nine maps: a new one lands past them.
    create += SetVar("during", Call("ds_map_create")) + Say("maps", {Var("before"), Var("during")});
    // After the ninth count, ask the server how many it held at once.
    const std::string onResult = When("left", 2, Do(Call("http_get", {S(Url("/peak"))})));
    const ProgramRun run = Play(HttpGame(create, 10, onResult));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Has(run.out, "maps ref ds_map 0 ref ds_map 9\n")) << run.out;
    // Never more than eight at once (fewer only when a worker was slow to start).
    std::smatch peak;
    ASSERT_TRUE(std::regex_search(run.out, peak, std::regex("result [0-9]+ 0 200 ([0-9]+)\n"))) << run.out;
    EXPECT_LE(std::stoi(peak[1]), 8) << run.out;
    EXPECT_GE(std::stoi(peak[1]), 2) << run.out;
}

TEST_F(HttpGames, UrlsOfOtherSchemesAreRefusedAndTimeoutsAreClamped)
{
    const std::string create =
        Say("ftp", {Call("http_get", {S("ftp://x")})}) + Say("caps", {Call("http_get", {S("HTTP://x")})}) +
        Say("post", {Call("http_post_string", {S("file:///etc/passwd"), S("a")})}) +
        Say("timeout", {Call("http_get_connect_timeout")}) + Do(Call("http_set_connect_timeout", {N(0)})) +
        Say("timeout", {Call("http_get_connect_timeout")}) + Do(Call("http_set_connect_timeout", {N(1e9)})) +
        Say("timeout", {Call("http_get_connect_timeout")}) +
        Say("origin", {Call("http_get_request_crossorigin")}) + Ends();
    const ProgramRun run = Play(HttpGame(create, 1));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Has(run.out, "ftp -1\ncaps -1\npost -1\ntimeout 60000\ntimeout 1\ntimeout 600000\norigin \n"))
        << run.out;
    EXPECT_FALSE(Has(run.out, "result")) << run.out;
}

TEST_F(HttpGames, GenericRequestsSendTheirMethodHeadersAndBody)
{
    const auto request = [this](const char* method, const std::string& headers, const std::string& body) {
        return Do(Call("http_request", {S(Url(std::string("/echo/") + method + "?q=1")), S(method), headers, body}));
    };
    const std::string map = SetVar("h", Call("ds_map_create")) +
                            Do(Call("ds_map_add", {Var("h"), S("content-length"), S("5")})) +
                            SetVar("h2", Call("ds_map_create")) +
                            Do(Call("ds_map_add", {Var("h2"), S("Content-Length"), S("100")})) +
                            Do(Call("ds_map_add", {Var("h2"), S("Cookie"), S("mine=2")}));
    const std::string buffer = SetVar("b", Call("buffer_create", {N(10), N(0), N(1)})) +
                               Do(Call("buffer_write", {Var("b"), N(11), S("abcdefghi")}));
    const std::string create = map + buffer + request("PUT", Var("h"), Var("b")) +
                               request("DELETE", N(-1), S("")) + request("PATCH", Var("h2"), Var("b")) +
                               request("POST", N(-1), S("text body"));
    const ProgramRun run = Play(HttpGame(create, 4));
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The header's own smaller length is sent, its line as the map wrote it;
    // a longer header gives way to the buffer's ten bytes.
    for (const char* seen : {"PUT /echo/PUT?q=1\n", "content-length: 5\n", "\n\nabcde\n", "DELETE /echo/DELETE?q=1\n",
                             "PATCH /echo/PATCH?q=1\n", "Content-Length: 10\n", "Cookie: mine=2\n", "\n\nabcdefghi",
                             "POST /echo/POST?q=1\n", "\n\ntext body\n"})
        EXPECT_TRUE(Has(run.out, seen)) << seen << "\n" << run.out;
    EXPECT_TRUE(Has(run.out, "User-Agent: Vantorix HTTP\n")) << run.out;
}

TEST_F(HttpGames, StoredCookiesGoOutUnlessTheRequestNamesItsOwn)
{
    const std::string own = SetVar("h", Call("ds_map_create")) +
                            Do(Call("ds_map_add", {Var("h"), S("cookie"), S("mine=2")}));
    // Once the cookie is stored, one plain request and one with its own.
    const std::string onResult =
        When("left", 3, own + Do(Call("http_request", {S(Url("/echo/own")), S("GET"), Var("h"), S("")})) +
                            Do(Call("http_get", {S(Url("/echo/plain"))})));
    const ProgramRun run = Play(HttpGame(Do(Call("http_get", {S(Url("/set-cookie"))})), 3, onResult));
    EXPECT_EQ(0, run.exitCode) << run.err;
    const size_t plain = run.out.find("GET /echo/plain\n"), mine = run.out.find("GET /echo/own\n");
    ASSERT_NE(std::string::npos, plain) << run.out;
    ASSERT_NE(std::string::npos, mine) << run.out;
    const auto block = [&run](size_t at) { return run.out.substr(at, run.out.find("\n\n", at) - at); };
    EXPECT_TRUE(Has(block(plain), "Cookie: jar=1")) << block(plain);
    EXPECT_TRUE(Has(block(mine), "cookie: mine=2")) << block(mine);
    EXPECT_FALSE(Has(block(mine), "jar=1")) << block(mine);
}

TEST_F(HttpGames, AnEmptyBufferReceivesTheResponseAndCannotBeDeletedMeanwhile)
{
    const std::string create = SetVar("b", Call("buffer_create", {N(4), N(1), N(1)})) +
                               Say("id", {Call("http_request", {S(Url("/dup")), S("GET"), N(-1), Var("b")})}) +
                               Try(Do(Call("buffer_delete", {Var("b")})), "refused");
    const std::string onResult = Say("sizes", {Key("contentLength"), Key("sizeDownloaded"), Header("X-Dup")}) +
                                 Do(Call("buffer_seek", {Var("b"), N(0), N(0)})) +
                                 Say("text", {Call("buffer_read", {Var("b"), N(11)})});
    const ProgramRun run = Play(HttpGame(create, 1, onResult));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Has(run.out, "refused") && Has(run.out, "Cannot delete buffer, it's in use by 1 others")) << run.out;
    // "result" is the position after the copy; the first of two lines of one name.
    EXPECT_TRUE(Has(run.out, "result 0 0 200 3\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "sizes 3 3 first\ntext dup\n")) << run.out;
}

// A grow buffer without used bytes is let go by its request before the
// response is copied in, so it is enlarged to hold all of it.
TEST_F(HttpGames, AnEmptyGrowBufferIsEnlargedForTheResponse)
{
    const std::string create = SetVar("g", Call("buffer_create", {N(1), N(1), N(1)})) +
                               Do(Call("http_request", {S(Url("/bytes?n=300000")), S("GET"), N(-1), Var("g")}));
    const std::string onResult = Say("tell", {Call("buffer_tell", {Var("g")})}) +
                                 Say("last", {Call("buffer_peek", {Var("g"), N(299999), N(1)})}) +
                                 Do(Call("buffer_delete", {Var("g")})) + Say("deleted");
    const ProgramRun run = Play(HttpGame(create, 1, onResult));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Has(run.out, "result 0 0 200 300000\ntell 300000\nlast 98\ndeleted\n")) << run.out;
}

TEST_F(HttpGames, ChunkedBodiesRedirectsAndFailures)
{
    PythonPeer free("free");
    const std::string refused = "http://127.0.0.1:" + std::to_string(free.port) + "/";
    free.Finish(true);
    // The chunked body holds its second piece until the game has seen the
    // first as progress: a loaded machine cannot hand it over all at once.
    const std::string create =
        SetVar("released", N(0)) + Do(Call("http_get", {S(Url("/chunked?hold=1"))})) +
        Do(Call("http_get", {S(Url("/redirect?code=302&to=/dup"))})) +
        Do(Call("http_get", {S(Url("/hops?n=11"))})) + Do(Call("http_get", {S(Url("/hops?n=10"))})) +
        Do(Call("http_get", {S(Url("/redirect?code=302&to=ftp://127.0.0.1/x"))})) +
        Do(Call("http_get", {S(Url("/redirect?code=303&to=file:///etc/passwd"))})) +
        Do(Call("http_get", {S(refused)})) + Do(Call("http_get", {S(Url("/nothing-here"))}));
    const std::string release = If(Var("released"), N(0),
                                   SetVar("released", N(1)) + Do(Call("http_get", {S(Url("/release"))})));
    const ProgramRun run = Play(HttpGame(create, 9, "", 1200, If(Key("id"), N(0), release)));
    EXPECT_EQ(0, run.exitCode) << run.err;
    // Too many hops and targets of other schemes fail with the status of the
    // redirect that came; when nothing answered the status stays 200 and the
    // failure is logged.
    for (const char* seen : {"result 0 0 200 hello chunked world\n", "progress 0 -1 ", "result 1 0 200 dup\n",
                             "result 2 -1 302 ", "result 3 0 200 landed\n", "result 4 -1 302 ", "result 5 -1 303 ",
                             "result 6 -1 200 \n", "HttpError:InternetConnect: ", "result 7 0 404 not found\n"})
        EXPECT_TRUE(Has(run.out, seen)) << seen << "\n" << run.out;
}

TEST_F(HttpGames, GetFileWritesIntoTheSaveAreaAndAFailedTransferSaysSo)
{
    std::ofstream(root + "/data.bin") << "file body";
    PythonPeer free("free");
    const std::string refused = "http://127.0.0.1:" + std::to_string(free.port) + "/";
    free.Finish(true);
    const std::string create = Do(Call("http_get_file", {S(Url("/file/data.bin")), S("down/got.txt")})) +
                               Do(Call("http_get_file", {S(refused), S("failed.txt")}));
    const std::string read = Call("file_text_read_string", {Call("file_text_open_read", {S("down/got.txt")})});
    const ProgramRun run = Play(HttpGame(create, 2, When("left", 1, Say("read", {read}))));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Has(run.out, "result 0 0 200 ")) << run.out;
    EXPECT_TRUE(Has(run.out, "down/got.txt\n")) << "the name as resolved:\n" << run.out;
    EXPECT_TRUE(Has(run.out, "result 1 -1 200 ")) << run.out;
    EXPECT_TRUE(Has(run.out, "read file body\n")) << run.out;
}

// Answers that would make the game hold more than it asked for: a
// transfer-coding nobody requested (a small answer that decodes to 64 MB),
// to memory and to a file. Each ends its request at once with status -1
// and hands the script no body; the file's part file is gone with it. (The
// in-memory bounds are shown in process, tests/net/HttpTransferTest.cpp:
// a 256 MB body is too slow for a sanitizer build on a loaded machine.)
TEST_F(HttpGames, AnswersPastTheBoundsEndTheirRequestsWithoutABody)
{
    struct Case {
        const char* call;
        const char* path;
        const char* logged;
    };
    const Case cases[] = {
        {"http_get", "/te-gzip", "HttpError:InternetReadFile: unrequested transfer-coding 'gzip' refused"},
        {"http_get_file", "/te-gzip", "HttpError:InternetReadFile: unrequested transfer-coding 'gzip' refused"},
    };
    std::string create;
    for (const Case& c : cases) {
        const std::string url = S(Url(c.path));
        create += std::string(c.call) == "http_get" ? Do(Call("http_get", {url}))
                                                    : Do(Call("http_get_file", {url, S("dl/bomb.bin")}));
    }
    const std::string onResult = Say("length", {Key("id"), Call("string_length", {Key("result")})});
    const ProgramRun run = Play(HttpGame(create, 2, onResult));
    EXPECT_EQ(0, run.exitCode) << run.err;
    for (int id = 0; id < 2; ++id) {
        const Case& c = cases[id];
        const std::string i = std::to_string(id);
        EXPECT_TRUE(Has(run.out, "result " + i + " -1 200 ")) << c.path << "\n" << run.out.substr(0, 4000);
        EXPECT_TRUE(Has(run.out, c.logged)) << c.path << "\n" << run.out.substr(0, 4000);
        if (std::string(c.call) == "http_get") {
            EXPECT_TRUE(Has(run.out, "length " + i + " 0\n")) << c.path << "\n" << run.out.substr(0, 4000);
        }
    }
    const std::string folder = dir + "/save/Test/dl";
    EXPECT_FALSE(Has(run.out, "passes the limit")) << "refused before any byte was decoded";
    EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder))
        << std::filesystem::directory_iterator(folder)->path();
}

// Ten bodies that drip a byte every half second, then a request to the
// same server: the drips do not hold every worker, so its answer comes
// first (the game ends with it).
TEST_F(HttpGames, DrippingBodiesDoNotHoldUpALaterRequest)
{
    std::string create;
    for (int i = 0; i < 10; ++i) create += Do(Call("http_get", {S(Url("/drip?secs=120"))}));
    create += Do(Call("http_get", {S(Url("/dup"))}));
    const ProgramRun run = Play(HttpGame(create, 1, "", 3600));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Has(run.out, "result 10 0 200 dup\n")) << run.out;
    EXPECT_FALSE(Has(run.out, "timeout")) << run.out;
}

// Thirty-two dripping bodies, then a request to the same server: the
// drips that turn slow once the workers kept for slow transfers are all
// taken end to make room, so the later request is answered.
TEST_F(HttpGames, SlowTransfersDoNotTakeEveryWorker)
{
    std::string create;
    for (int i = 0; i < kHttpWorkerLimit; ++i) create += Do(Call("http_get", {S(Url("/drip?secs=120"))}));
    create += Do(Call("http_get", {S(Url("/dup"))}));
    const ProgramRun run = Play(HttpGame(create, kHttpWorkerLimit + 1, If(Key("id"), N(32), Ends()), 3600));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Has(run.out, "result 32 0 200 dup\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "HttpError:InternetReadFile: fewer than 8192 bytes in 3 s while every worker for slow "
                             "transfers was taken and requests waited\n"))
        << run.out;
    EXPECT_FALSE(Has(run.out, "timeout")) << run.out;
}

// http_get_file writes a fresh part file beside its target: a link planted
// at NAME.download is never written through, two downloads to one name do
// not share a part file, and a target named X.download keeps its file when
// X is downloaded after it.
TEST_F(HttpGames, GetFileMakesAFreshPartFileForEachDownload)
{
    for (const char* name : {"a", "five", "seven"}) std::ofstream(root + "/" + name) << "body " << name;
    const std::string save = dir + "/save/Test/";
    std::filesystem::create_directories(save);
    std::ofstream(Path("victim.txt")) << "precious";
    std::filesystem::create_symlink(Path("victim.txt"), save + "dl.txt.download");
    const std::string create = Do(Call("http_get_file", {S(Url("/file/a")), S("dl.txt")})) +
                               Do(Call("http_get_file", {S(Url("/slow?pieces=5")), S("same.txt")})) +
                               Do(Call("http_get_file", {S(Url("/slow?pieces=5")), S("same.txt")})) +
                               Do(Call("http_get_file", {S(Url("/file/five")), S("ok.txt.download")}));
    const std::string onResult =
        If(Key("id"), N(3), Do(Call("http_get_file", {S(Url("/file/seven")), S("ok.txt")})));
    const ProgramRun run = Play(HttpGame(create, 5, onResult));
    EXPECT_EQ(0, run.exitCode) << run.err;
    const std::regex done("result [0-9]+ 0 200 ");
    EXPECT_EQ(5, std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), done), std::sregex_iterator()))
        << run.out;
    EXPECT_EQ("precious", ReadFile(Path("victim.txt")));
    EXPECT_FALSE(std::filesystem::is_symlink(save + "dl.txt"));
    EXPECT_EQ("body a", ReadFile(save + "dl.txt"));
    EXPECT_EQ(std::string(500, 's'), ReadFile(save + "same.txt"));
    EXPECT_EQ("body five", ReadFile(save + "ok.txt.download"));
    EXPECT_EQ("body seven", ReadFile(save + "ok.txt"));
    // No part file is left: the five names and the planted link.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(save)) ++entries;
    EXPECT_EQ(5u, entries);
}

TEST_F(HttpGames, TheGameEndsCleanlyWithEightTransfersStalled)
{
    std::string create;
    for (int i = 0; i < 8; ++i) create += Do(Call("http_get", {S(Url("/stall"))}));
    const std::string game = "project Test\nspeed 60\ncode c\n" + create + Do(Call("alarm_set", {N(0), N(20)})) +
                             "end\ncode q\n" + Say("ending") + Ends() +
                             "end\nobject o\nevent 0 0 c\nevent 2 0 q\nroom r0\ninstance 0 100001 x=0 y=0\n"
                             "room-order 0\n";
    const ProgramRun run = Play(game);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Has(run.out, "ending\n")) << run.out;
}

TEST_F(HttpGames, EveryBuiltinIsRefusedInALiveWallpaper)
{
    const WallpaperPortLock portLock;
    const std::vector<std::pair<const char*, std::vector<std::string>>> calls = {
        {"http_get", {S("http://x/")}},
        {"http_get_file", {S("http://x/"), S("f")}},
        {"http_post_string", {S("http://x/"), S("b")}},
        {"http_request", {S("http://x/"), S("GET"), N(-1), S("")}},
        {"http_get_request_crossorigin", {}},
        {"http_set_request_crossorigin", {N(1)}},
        {"http_get_connect_timeout", {}},
        {"http_set_connect_timeout", {N(5)}},
    };
    std::string create;
    for (const auto& [name, args] : calls) create += Try(Do(Call(name, args)), "refused");
    const ProgramRun run = Play(HttpGame(create + Ends(), 1), {"-wallpaper"});
    for (const auto& [name, args] : calls)
        EXPECT_TRUE(Has(run.out, std::string("Error :: ") + name + " invalid in a Live Wallpaper")) << name << run.out;
}

}  // namespace
}  // namespace http_games_test
}  // namespace program_test
