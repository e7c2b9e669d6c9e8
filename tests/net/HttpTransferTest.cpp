// HTTP transfers in process against tests/support/httpd.py: certificates
// checked against a test authority, stalled bodies ended at the stall
// limit, hostile answers that end cleanly, and the headers of a request
// block built from a map.
#include "support/PythonCheck.h"
#include "support/PythonPeer.h"
#include "support/WaitFor.h"

#include "ds/DSCore.h"
#include "ds/DSMap.h"
#include "net/HttpHeaders.h"
#include "net/HttpRequest.h"
#include "net/HttpThreads.h"
#include "net/HttpTransfer.h"
#include "world/AsyncDispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace http_transfer_test {

namespace {

struct Outcome {
    bool done = false;
    bool finished = false;
    int32_t status = 0;
    std::string body;
    std::string error;
};
Outcome g_outcome;

int32_t Keep(AsyncRequest* r, void*, int32_t*)
{
    g_outcome.done = true;
    g_outcome.finished = r->m_finished;
    g_outcome.status = r->m_status;
    if (r->m_data) g_outcome.body.assign(reinterpret_cast<const char*>(r->m_data), size_t(r->m_dataLength));
    g_outcome.error = static_cast<HttpRequest*>(r)->m_error;
    return 0;
}

struct Ended {
    bool finished = false;
    bool written = false;
    std::string error;
};
std::vector<Ended> g_ended;

int32_t Collect(AsyncRequest* r, void*, int32_t*)
{
    const auto* http = static_cast<const HttpRequest*>(r);
    g_ended.push_back({r->m_finished, http->m_streamWritten, http->m_error});
    return 0;
}

class HttpTransfer : public testing::Test {
protected:
    void SetUp() override
    {
        Async_NetHooks().serviceThreads = HTTP_ServiceThreads;
        HttpRequest_Install();
        g_outcome = {};
    }
    void TearDown() override
    {
        HTTP_JoinThreads();
        AsyncRequest_ResetList();
        HTTP_TestSettings() = {};
        Async_NetHooks() = {};
    }

    // Runs the frame's asynchronous step until the request completed.
    static Outcome Get(const std::string& url)
    {
        g_outcome = {};
        EXPECT_TRUE(HTTP_Get(url.c_str(), Keep, nullptr, nullptr));
        WaitFor([] {
            Async_DispatchAll();
            return g_outcome.done;
        });
        EXPECT_TRUE(g_outcome.done) << url;
        return g_outcome;
    }
};

// One folder of certificates for the whole program.
const std::string& Certificates()
{
    static const std::string folder = [] {
        const std::string path = PythonCheckFile("certs");
        std::filesystem::create_directories(path);
        const std::string command = "sh " RAVLIN_SOURCE_DIR "/tests/support/make_certs.sh " + path + " >/dev/null";
        EXPECT_EQ(0, system(command.c_str()));
        return path;
    }();
    return folder;
}

TEST_F(HttpTransfer, CertificatesAreCheckedAgainstTheAuthorities)
{
    const std::string& certs = Certificates();
    HTTP_TestSettings().caFile = certs + "/ca.pem";
    struct Case {
        const char* name;
        bool accepted;
    };
    for (const Case& c : {Case{"good", true}, Case{"self", false}, Case{"expired", false}, Case{"wronghost", false}}) {
        const std::string cert = certs + "/" + c.name;
        PythonPeer server("--cert " + cert + ".pem --key " + cert + ".key", "httpd.py");
        ASSERT_GT(server.port, 0);
        const Outcome got = Get("https://127.0.0.1:" + std::to_string(server.port) + "/dup");
        EXPECT_EQ(c.accepted, got.finished) << c.name << ": " << got.error;
        if (c.accepted) {
            EXPECT_EQ("dup", got.body);
            EXPECT_EQ(200, got.status);
        } else {
            EXPECT_EQ(0u, got.error.rfind("HttpSendRequest: ", 0)) << c.name << ": " << got.error;
        }
    }
}

TEST_F(HttpTransfer, AStalledBodyFailsAtTheStallLimitAndHostileAnswersEndCleanly)
{
    PythonPeer server("", "httpd.py");
    ASSERT_GT(server.port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
    HTTP_TestSettings().stallSeconds = 1;
    const Outcome stalled = Get(base + "/stall");
    EXPECT_FALSE(stalled.finished);
    EXPECT_EQ("0123456789", stalled.body) << "what arrived stays";
    EXPECT_EQ(0u, stalled.error.rfind("InternetReadFile: ", 0)) << stalled.error;
    // A length no server has, a status line that is none, a header too long.
    for (const char* path : {"/huge-length", "/garbage", "/long-header"}) {
        const Outcome got = Get(base + path);
        EXPECT_FALSE(got.finished) << path;
        EXPECT_FALSE(got.error.empty()) << path;
    }
    EXPECT_EQ("landed", Get(base + "/hops?n=2").body) << "and the next request is served";
}

struct FileOutcome {
    bool done = false;
    bool written = false;
    int32_t capacity = 0;  // of the data block at the end
    int32_t length = 0;
};
FileOutcome g_file;

int32_t KeepFile(AsyncRequest* r, void*, int32_t*)
{
    g_file = {true, static_cast<HttpRequest*>(r)->m_streamWritten, r->m_dataCapacity, r->m_dataLength};
    return 0;
}

TEST_F(HttpTransfer, ABodyKeptInMemoryEndsPastItsLimitAndAFileBodyStreamsToItsFile)
{
    PythonPeer server("", "httpd.py");
    ASSERT_GT(server.port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
    constexpr int kBody = 300000;  // more than the data block a request starts with
    const std::string url = base + "/bytes?n=" + std::to_string(kBody);
    HTTP_TestSettings().bodyLimit = kBody;
    EXPECT_TRUE(Get(url).finished) << "at the limit";
    HTTP_TestSettings().bodyLimit = kBody - 1;
    const Outcome over = Get(url);
    EXPECT_FALSE(over.finished);
    EXPECT_NE(std::string::npos, over.error.find("body passes the limit of " + std::to_string(kBody - 1) + " bytes"))
        << over.error;
    EXPECT_EQ("", over.body) << "no part of it is kept";
    // A file's body passes through memory a block at a time, whatever the limit.
    HTTP_TestSettings().bodyLimit = 1000;
    const std::string path = PythonCheckFile("streamed.bin");
    g_file = {};
    ASSERT_TRUE(HTTP_GetFile(url.c_str(), path, KeepFile, nullptr, nullptr));
    WaitFor([] {
        Async_DispatchAll();
        return g_file.done;
    });
    EXPECT_TRUE(g_file.written);
    EXPECT_EQ(kBody, g_file.length);
    EXPECT_LT(g_file.capacity, kBody);
    EXPECT_EQ(uintmax_t(kBody), std::filesystem::file_size(path));
}

// Requests that wait for a worker hold no data block: a game that makes a
// thousand requests at once grows only by what the running ones receive.
TEST_F(HttpTransfer, RequestsThatWaitForAWorkerHoldNoDataBlock)
{
    PythonPeer server("", "httpd.py");
    ASSERT_GT(server.port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/count?ms=1000";
    g_ended.clear();
    constexpr int kRequests = 24;
    for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(HTTP_Get(url.c_str(), Collect, nullptr, nullptr));
    int waiting = 0;
    {
        AsyncListLockScope lock;
        for (AsyncRequest* r = AsyncRequest_Head(); r; r = r->m_next) {
            if (r->m_state != HTTP_WAIT_GET) continue;
            ++waiting;
            EXPECT_EQ(nullptr, r->m_data);
            EXPECT_EQ(0, r->m_dataCapacity);
        }
    }
    EXPECT_EQ(kRequests - kHttpThreadLimit, waiting);
    WaitFor([] {
        Async_DispatchAll();
        return g_ended.size() == kRequests;
    });
    for (const Ended& e : g_ended) EXPECT_TRUE(e.finished) << e.error;
}

// A server that answers before it reads the body: the answer never lands
// on bytes of the body that are yet to go out.
TEST_F(HttpTransfer, AnAnswerThatComesWhileTheBodyGoesOutLeavesTheBodyWhole)
{
    PythonPeer server("", "httpd.py");
    ASSERT_GT(server.port, 0);
    constexpr int kBody = 16 << 20, kAnswer = 8 << 20;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/early?n=" + std::to_string(kAnswer);
    const std::string body(kBody, 'p');
    g_outcome = {};
    ASSERT_TRUE(HTTP_Request(url.c_str(), "POST", "", body.data(), Keep, nullptr, nullptr, 60000, kBody, false));
    WaitFor([] {
        Async_DispatchAll();
        return g_outcome.done;
    });
    EXPECT_TRUE(g_outcome.finished) << g_outcome.error;
    EXPECT_EQ(size_t(kAnswer), g_outcome.body.size());
    EXPECT_EQ(std::string::npos, g_outcome.body.find_first_not_of('e'));
    EXPECT_EQ("early body " + std::to_string(kBody) + " intact\n", server.Finish(true));
}

// A file's transfer that breaks off leaves the file it would replace as it
// was, and no part file beside it.
TEST_F(HttpTransfer, AFileTransferThatFailsLeavesTheOldFile)
{
    PythonPeer server("", "httpd.py");
    ASSERT_GT(server.port, 0);
    const std::string path = PythonCheckFile("kept.txt");
    std::ofstream(path) << "old";
    g_file = {};
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/huge-length";
    ASSERT_TRUE(HTTP_GetFile(url.c_str(), path, KeepFile, nullptr, nullptr));
    WaitFor([] {
        Async_DispatchAll();
        return g_file.done;
    });
    EXPECT_FALSE(g_file.written);
    std::ifstream in(path);
    EXPECT_EQ("old", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    EXPECT_FALSE(std::filesystem::exists(path + ".download"));
}

// The bodies of all running requests share one bound (given back as each
// transfer ends); a file's body has a bound of its own, and a file that
// passes it leaves no part file.
TEST_F(HttpTransfer, BodiesPastTheSharedLimitAndFilesPastTheirsFail)
{
    PythonPeer server("", "httpd.py");
    ASSERT_GT(server.port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
    HTTP_TestSettings().allBodiesLimit = 150000;
    const Outcome shared = Get(base + "/bytes?n=150001");
    EXPECT_FALSE(shared.finished);
    EXPECT_EQ("", shared.body);
    EXPECT_NE(std::string::npos, shared.error.find("the bodies of all requests pass the limit of 150000 bytes"))
        << shared.error;
    EXPECT_TRUE(Get(base + "/bytes?n=150000").finished) << "the first request's bytes were given back";
    HTTP_TestSettings().fileLimit = 150000;
    const std::string folder = PythonCheckFile("limited");
    std::filesystem::create_directories(folder);
    g_file = {};
    const std::string url = base + "/bytes?n=150001";
    ASSERT_TRUE(HTTP_GetFile(url.c_str(), folder + "/f.bin", KeepFile, nullptr, nullptr));
    WaitFor([] {
        Async_DispatchAll();
        return g_file.done;
    });
    EXPECT_FALSE(g_file.written);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << std::filesystem::directory_iterator(folder)->path();
}

// Three transfers at once whose bodies pass a shared total together, while
// two of them fit: the server holds each body's last byte until the client
// closed one of the three, so all three are in flight when the total is
// crossed. Only the transfer whose chunk crossed it fails, and gives its
// bytes back at once; the other two finish, in memory and to files alike.
TEST_F(HttpTransfer, CrossingASharedTotalFailsOnlyTheTransferThatCrossedIt)
{
    PythonPeer server("", "httpd.py");
    ASSERT_GT(server.port, 0);
    constexpr int64_t kBody = 1 << 20;
    struct Case {
        const char* group;
        bool toFile;
        const char* refused;
    };
    for (const Case& c : {Case{"memory", false, "the bodies of all requests pass the limit of 2621440 bytes"},
                          Case{"files", true, "the files of all requests pass the limit of 2621440 bytes"}}) {
        HTTP_TestSettings().allBodiesLimit = c.toFile ? kHttpAllBodiesLimit : kBody * 5 / 2;
        HTTP_TestSettings().allFilesLimit = c.toFile ? kBody * 5 / 2 : kHttpAllFilesLimit;
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/together?size=" +
                                std::to_string(kBody) + "&group=" + c.group;
        const std::string folder = PythonCheckFile(c.group);
        std::filesystem::create_directories(folder);
        g_ended.clear();
        for (int i = 0; i < 3; ++i) {
            const std::string path = folder + "/" + std::to_string(i);
            ASSERT_TRUE(c.toFile ? HTTP_GetFile(url.c_str(), path, Collect, nullptr, nullptr)
                                 : HTTP_Get(url.c_str(), Collect, nullptr, nullptr));
        }
        WaitFor([] {
            Async_DispatchAll();
            return g_ended.size() == 3;
        });
        int finished = 0;
        for (const Ended& e : g_ended) {
            finished += e.finished;
            EXPECT_EQ(e.finished && c.toFile, e.written) << c.group;
            if (!e.finished) {
                EXPECT_NE(std::string::npos, e.error.find(c.refused)) << c.group << ": " << e.error;
            }
        }
        EXPECT_EQ(2, finished) << c.group;
        EXPECT_EQ(0, HTTP_BodiesInMemory().Bytes() + HTTP_FilesBeingWritten().Bytes()) << "all given back";
    }
}

// Three transfers' shares of one total: a chunk that would pass the bound
// is not counted, and the transfer it came with gives its share back in
// the same step, so the other two fill the total up to its bound.
TEST(HttpTotal, ARefusedChunkIsNotCountedAndItsTransferGivesItsShareBack)
{
    HttpTotal total;
    int64_t a = 0, b = 0, c = 0;
    for (int64_t* share : {&a, &b, &c}) EXPECT_TRUE(total.Take(*share, 30, 100));
    EXPECT_FALSE(total.Take(c, 20, 100));
    EXPECT_EQ(60, total.Bytes());
    EXPECT_EQ(0, c);
    EXPECT_TRUE(total.Take(a, 20, 100));
    EXPECT_TRUE(total.Take(b, 20, 100));
    EXPECT_EQ(100, total.Bytes());
    EXPECT_FALSE(total.Take(a, 1, 100));
    total.GiveBack(a);
    total.GiveBack(b);
    EXPECT_EQ(0, total.Bytes());
}

TEST(HttpHeaderBlock, ContentLengthAndCookieFollowTheirCaseRules)
{
    const DSMapPair pairs[] = {{"content-length", 0, "5"}, {"Cookie", 0, "a=1"}, {"X-Number", 7, nullptr}};
    const int32_t map = DSMap_CreateFromPairs(3, pairs);
    int32_t length = 10;
    bool cookie = false;
    // Lines in the map's own order, whatever it is.
    const std::string block = HTTP_BuildRequestHeaders(map, &length, &cookie);
    EXPECT_EQ(45u, block.size()) << block;
    for (const char* line : {"content-length: 5\r\n", "Cookie: a=1\r\n", "X-Number: 7\r\n"})
        EXPECT_NE(std::string::npos, block.find(line)) << block;
    EXPECT_EQ(5, length);
    EXPECT_TRUE(cookie);
    // Only the exact name's line carries the length; a larger one gives way;
    // a length no body can have is passed over.
    const DSMapPair exact[] = {{"Content-Length", 0, "100"}, {"CONTENT-LENGTH", 0, "-4"}};
    const int32_t second = DSMap_CreateFromPairs(2, exact);
    length = 10;
    const std::string exactBlock = HTTP_BuildRequestHeaders(second, &length, nullptr);
    EXPECT_NE(std::string::npos, exactBlock.find("Content-Length: 10\r\n")) << exactBlock;
    EXPECT_NE(std::string::npos, exactBlock.find("CONTENT-LENGTH: -4\r\n")) << exactBlock;
    EXPECT_EQ(10, length);
    EXPECT_EQ("", HTTP_BuildRequestHeaders(-1, &length, nullptr));
    DSMap_Destroy(map);
    DSMap_Destroy(second);
}

}  // namespace

}  // namespace http_transfer_test
