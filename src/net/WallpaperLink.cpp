/*
 * Keeps a TCP connection to the companion and turns its byte stream into whole messages. The
 * start-up step makes the one manager, and Process then runs once a frame: it pings or reconnects
 * at each interval, hands over messages held from before, and reads more within the frame's
 * budgets. Received bytes collect in m_held until Wallpaper_TakeMessages finds a complete message
 * at the front. A failed ping or an oversized length drops the socket, and a later interval
 * connects again.
 */
#include "net/WallpaperLink.h"

#include "core/DebugConsole.h"
#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "os/Socket.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kPing[] = "{\"type\": \"ping\"}";

// Made on first use, so it does not depend on the order in which other files' statics are set up.
std::unique_ptr<NetworkManager>& Manager()
{
    static std::unique_ptr<NetworkManager> manager;
    return manager;
}


}  // namespace


namespace {

void StartManager()
{
    Manager() = std::make_unique<NetworkManager>();
    Manager()->Connect();
}

}  // namespace

WallpaperLinkHooks& WallpaperLink_Hooks()
{
    static WallpaperLinkHooks hooks;
    return hooks;
}

NetworkManager::NetworkManager(const char* host, int32_t port) : m_host(host), m_port(port) {}

NetworkManager::~NetworkManager() = default;

void NetworkManager::Connect()
{
    if (m_socket) return;
    m_socket = std::make_unique<CSocket>(kSocketTcp);
    m_read.resize(size_t(receiveSize));
    m_socket->Open();
    g_DebugConsole.Output("Connecting to %s:%i...\n", m_host.c_str(), m_port);
    // A failed attempt throws the socket away, so that the next interval's Connect starts with a
    // new one instead of returning early.
    const int result = m_socket->Connect(m_host.c_str(), m_port, true, 0);
    if (result >= 0) return;
    g_DebugConsole.Output("Error connecting socket to %s:%i. Error code: %i, errno: %i!\n", m_host.c_str(), m_port,
                          result, errno);
    m_socket.reset();
}

int NetworkManager::Send(const char* text, size_t length)
{
    if (!m_socket) return -1;
    std::vector<uint8_t> message(4 + length);
    // The lowest byte goes first: the 16-byte ping is sent as 16, 0, 0, 0 and then its text, 20
    // bytes in all. The result counts those 4 bytes too.
    for (int i = 0; i < 4; ++i) message[size_t(i)] = uint8_t(length >> (8 * i));
    if (length) memcpy(message.data() + 4, text, length);
    const long sent = os::Socket_Send(m_socket->fd, message.data(), message.size());
    if (sent < 0) g_DebugConsole.Output("Error sending packet. Error code: %i!\n", int(sent));
    return int(sent);
}

void NetworkManager::Drop()
{
    m_socket.reset();
    // Half a message from the old connection would be taken for the start of the new one and put
    // every later length out of step.
    m_held.clear();
}

void NetworkManager::Process()
{
    const int64_t now = Timing_Time();
    if (now - lastAttempt >= interval) {
        lastAttempt = now;
        Connect();
        if (!m_socket) return;
        if (Send(kPing, sizeof kPing - 1) < 0) return Drop();
    }
    if (!m_socket) return;
    // Messages held back by the last frame's budget go first.
    int32_t budget = kWallpaperMessageBudget;
    TakeMessages(&budget);
    // TakeMessages may have dropped the socket, so it is checked again before its descriptor is
    // used, here and in the loop below.
    if (!m_socket || budget == 0 || os::Socket_Pending(m_socket->fd) <= 0) return;
    size_t read = 0;
    while (m_socket && budget > 0 && read < kWallpaperReadBudget) {
        // Never reads past the frame's budget: at 65536 bytes a read, the 262144 are used up after
        // four full reads.
        const size_t room = std::min(m_read.size(), kWallpaperReadBudget - read);
        const long n = os::Socket_Receive(m_socket->fd, m_read.data(), room);
        NetLog_Remote("NetworkManager::Process, read %i bytes.\n", int(n));
        if (n <= 0) break;
        read += size_t(n);
        m_held.insert(m_held.end(), m_read.begin(), m_read.begin() + n);
        TakeMessages(&budget);
    }
}

void NetworkManager::TakeMessages(int32_t* budget)
{
    if (!Wallpaper_TakeMessages(m_held, WallpaperLink_Hooks().message, budget)) Drop();
}

bool Wallpaper_TakeMessages(std::vector<uint8_t>& held, void (*message)(const char* text, size_t length),
                            int32_t* budget)
{
    size_t at = 0;
    while (held.size() - at >= 4 && (!budget || *budget > 0)) {
        const uint8_t* head = held.data() + at;
        // Each byte is widened to unsigned before the shift, so a high top byte cannot reach a
        // sign bit.
        const uint32_t length = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                                uint32_t(head[3]) << 24;
        // Checked as soon as the length is known; otherwise the held bytes would grow while
        // waiting for the announced size.
        if (length > kWallpaperMessageLimit) {
            g_DebugConsole.Output("NetworkManager::Process, message of %u bytes refused.\n", length);
            held.clear();
            return false;
        }
        // Cannot wrap, since the loop made sure that 4 bytes are there. With 10 bytes held and a
        // length of 8, only 6 have come and the message waits.
        if (held.size() - at - 4 < length) break;
        const std::string text(reinterpret_cast<const char*>(head + 4), length);
        at += 4 + size_t(length);
        if (budget) --*budget;
        NetLog_Remote("NetworkManager::Process, processing message of %i bytes: %.*s.\n", int(length),
                                  int(std::min(text.size(), kWallpaperShownText)), text.c_str());
        if (message) message(text.data(), text.size());
    }
    // A message that has not arrived whole waits for the rest.
    held.erase(held.begin(), held.begin() + long(at));
    return true;
}

NetworkManager* Wallpaper_Manager() { return Manager().get(); }

void Wallpaper_SendText(const std::string& text)
{
    if (Manager()) Manager()->Send(text.data(), text.size());
}

void WallpaperLink_Install()
{
    Program_Steps().wallpaperNetwork = StartManager;
}
