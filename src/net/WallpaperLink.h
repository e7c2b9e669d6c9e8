// The live-wallpaper link: one TCP connection from the program to its
// companion on the local machine, carrying JSON messages behind a 4-byte
// little-endian length. The manager pings the companion every interval
// (reconnecting when the link is gone), reads whole messages across reads
// and hands each to the message handler. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSocket;

constexpr int32_t kWallpaperPort = 38183;
// Messages announcing more than this are refused and the link is dropped.
constexpr uint32_t kWallpaperMessageLimit = 16u << 20;
// One frame reads at most this much and handles at most this many
// messages; the rest waits for the next frame.
constexpr size_t kWallpaperReadBudget = 256u << 10;
constexpr int32_t kWallpaperMessageBudget = 256;
// A message is shown up to this many bytes.
constexpr size_t kWallpaperShownText = 256;

class NetworkManager {
public:
    NetworkManager(const char* host = "127.0.0.1", int32_t port = kWallpaperPort);
    ~NetworkManager();

    // Makes and connects the socket when there is none (without waiting).
    void Connect();
    // One message: the bytes sent or -1 (no socket, or the send failed).
    int Send(const char* text, size_t length);
    // The per-frame step: the ping at each interval, then every message
    // that arrived whole.
    void Process();
    bool Connected() const { return m_socket != nullptr; }

    int32_t receiveSize = 65536;
    int64_t lastAttempt = 0;   // microseconds on the engine clock
    int64_t interval = 10000000;

private:
    void Drop();
    // Whole messages held, up to what the frame's budget has left.
    void TakeMessages(int32_t* budget);

    std::unique_ptr<CSocket> m_socket;
    std::string m_host;
    int32_t m_port;
    std::vector<uint8_t> m_held;  // bytes of messages not yet whole
    std::vector<uint8_t> m_read;
};

// Where each whole message goes (the config side fills it); a handler
// reports problems itself and never raises. Unfilled: messages are dropped.
struct WallpaperLinkHooks {
    void (*message)(const char* text, size_t length) = nullptr;
};
WallpaperLinkHooks& WallpaperLink_Hooks();

// Takes whole messages from the front of `held` (a 4-byte little-endian
// length, then the text) to `message`, at most *budget of them (counted
// down; none: all), keeping the rest; false (held emptied) when a length is over the
// limit.
bool Wallpaper_TakeMessages(std::vector<uint8_t>& held, void (*message)(const char* text, size_t length),
                            int32_t* budget = nullptr);

// The program's one manager in live-wallpaper mode; none otherwise.
NetworkManager* Wallpaper_Manager();
// Sends a message text when the manager exists (logged when it fails).
void Wallpaper_SendText(const std::string& text);
// Fills the start-up step that makes the manager.
void WallpaperLink_Install();
