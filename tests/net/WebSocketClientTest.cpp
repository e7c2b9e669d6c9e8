// The WebSocket client in process: its connection wait counts the engine's
// (virtual) clock, and wss goes through an nginx TLS front to a node-ws
// echo server, trusting the test's own authority and nothing else.
#include "net/ClientStream.h"
#include "net/WebSocketClient.h"
#include "os/Clock.h"
#include "support/PythonPeer.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace web_socket_client_test {

namespace {

int64_t g_nanos = 0;

// A listener on 127.0.0.1 that takes connections and never answers.
struct SilentServer {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentServer()
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        listen(fd, 4);
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~SilentServer() { close(fd); }
};

WebSocketUrl Url(bool secure, int port, const char* path = "/")
{
    WebSocketUrl url;
    url.secure = secure;
    url.host = "127.0.0.1";
    url.port = port;
    url.path = path;
    return url;
}

TEST(WebSocketClient, WaitForConnectionCountsTheEngineClock)
{
    SilentServer server;
    os::Clock_Hooks().nanos = [] { return g_nanos; };
    os::Clock_Hooks().sleepUntilNanos = [](int64_t deadline) {
        if (deadline > g_nanos) g_nanos = deadline;
    };
    g_nanos = 1'000'000'000;
    auto client = WebSocketClient_Create(3, Url(false, server.port), nullptr);
    EXPECT_EQ(0, client->WaitForConnection(50));
    EXPECT_GE(g_nanos, 1'050'000'000);
    EXPECT_LT(g_nanos, 1'052'000'000);
    EXPECT_EQ(0, client->PollState());
    EXPECT_FALSE(client->Send(reinterpret_cast<const uint8_t*>("x"), 1, true));
    os::Clock_Hooks() = {};
    // A protocol too long for the request header fails the client at once.
    const std::string longProtocol(600, 'p');
    EXPECT_EQ(kWsFailed, WebSocketClient_Create(4, Url(false, server.port), &longProtocol)->PollState());
}

// nginx in front of a node-ws echo server: one TLS port with a certificate
// of the test's authority, one with a self-signed certificate.
class TlsFront : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/ravlin-wss-XXXXXX";
        m_dir = mkdtemp(name);
        ASSERT_EQ(0, system(("sh " RAVLIN_SOURCE_DIR "/tests/support/make_certs.sh " + m_dir + " >/dev/null").c_str()));
        m_echo = std::make_unique<PythonPeer>("serve", "wsnode.js");
        ASSERT_GT(m_echo->port, 0);
        trusted = FreePort();
        untrusted = FreePort();
        std::ofstream(m_dir + "/nginx.conf")
            << "pid " << m_dir << "/nginx.pid;\nerror_log " << m_dir << "/error.log;\nevents {}\nhttp {\n"
            << "access_log off;\n"
            << Server(trusted, "good") << Server(untrusted, "self") << "}\n";
        m_nginx = fork();
        if (m_nginx == 0) {
            execlp("nginx", "nginx", "-p", m_dir.c_str(), "-c", (m_dir + "/nginx.conf").c_str(), "-g",
                   "daemon off; master_process off;", nullptr);
            _exit(127);
        }
        // Until the server listens, however long a loaded machine takes, or
        // until it has ended without listening.
        while (!Listening(trusted)) {
            if (waitpid(m_nginx, nullptr, WNOHANG) == m_nginx) {
                m_nginx = -1;
                FAIL() << "nginx ended without listening";
            }
            usleep(20000);
        }
        ClientStream_SetExtraAuthority((m_dir + "/ca.pem").c_str());
    }
    void TearDown() override
    {
        ClientStream_SetExtraAuthority(nullptr);
        if (m_nginx > 0) {
            kill(m_nginx, SIGTERM);
            waitpid(m_nginx, nullptr, 0);
        }
        m_echo.reset();
        std::filesystem::remove_all(m_dir);
    }

    std::string Server(int port, const char* cert)
    {
        return "server {\nlisten 127.0.0.1:" + std::to_string(port) + " ssl;\nssl_certificate " + m_dir + "/" + cert +
               ".pem;\nssl_certificate_key " + m_dir + "/" + cert + ".key;\nlocation / {\nproxy_pass http://127.0.0.1:" +
               std::to_string(m_echo->port) +
               ";\nproxy_http_version 1.1;\nproxy_set_header Upgrade $http_upgrade;\n"
               "proxy_set_header Connection \"upgrade\";\n}\n}\n";
    }
    static int FreePort()
    {
        SilentServer probe;
        return probe.port;
    }
    static bool Listening(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(port));
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        close(fd);
        return ok;
    }

    int trusted = 0, untrusted = 0;

private:
    std::string m_dir;
    std::unique_ptr<PythonPeer> m_echo;
    pid_t m_nginx = -1;
};

// Polls a client until it has a message (giving up only after a minute, which
// only a stuck peer reaches).
std::string NextMessage(WebSocketClient& client, bool* text)
{
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    for (int i = 0; i < 6000; ++i) {
        if (client.Receive(&bytes, &count, text)) return std::string(reinterpret_cast<const char*>(bytes), count);
        usleep(10000);
    }
    return "(nothing)";
}

// The handshakes are waited for until they end either way, as long as a
// loaded machine takes: a time limit would only turn slowness into a
// failure (a stuck handshake is stopped by CTest's per-test timeout).
TEST_F(TlsFront, SecureClientTrustsOnlyTheGivenAuthority)
{
    auto client = WebSocketClient_Create(5, Url(true, trusted), nullptr);
    ASSERT_EQ(kWsConnected, client->WaitForConnection(-1));
    const std::string words[] = {"one", "two", "three"};
    for (const std::string& word : words)
        EXPECT_TRUE(client->Send(reinterpret_cast<const uint8_t*>(word.data()), word.size(), true));
    for (const std::string& word : words) {
        bool text = false;
        EXPECT_EQ(word, NextMessage(*client, &text));
        EXPECT_TRUE(text);
    }
    const std::string big(200000, 'b');
    EXPECT_TRUE(client->Send(reinterpret_cast<const uint8_t*>(big.data()), big.size(), false));
    bool text = true;
    EXPECT_EQ(big, NextMessage(*client, &text));
    EXPECT_FALSE(text);
    EXPECT_EQ(kWsFailed, WebSocketClient_Create(6, Url(true, untrusted), nullptr)->WaitForConnection(-1));
}

}  // namespace

}  // namespace web_socket_client_test
