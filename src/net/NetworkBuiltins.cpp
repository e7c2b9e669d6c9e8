// The seventeen network built-ins: the script face of the socket table.
#include "net/NetworkBuiltins.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "ds/BufferTable.h"
#include "net/ClientConnect.h"
#include "net/Interfaces.h"
#include "net/NetSocket.h"
#include "net/NetworkState.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "net/UdpSend.h"
#include "os/Socket.h"
#include "startup/Options.h"
#include "stdlib/Results.h"
#include "stdlib/StringBuiltins.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <algorithm>
#include <vector>

namespace {

// The signature that the built-ins share. The answer goes into result; the two instances stay
// unnamed because no handler here uses them.
#define NET_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

using Guard = std::lock_guard<std::recursive_mutex>;

// Every built-in is refused in a live wallpaper; true when it was.
bool Refused(const char* name)
{
    if (!g_ProgramOptions.wallpaper) return false;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

void StartNetworking() { Network_WatchInterfaces(); }

// The first `size` bytes of a buffer argument, clipped to the buffer; false
// when the index names no live buffer (the sends answer -1 for it, the
// broadcast raises its own message).
bool BufferBytes(const RValue* args, int32_t index, int32_t size, const uint8_t** bytes, int32_t* count)
{
    // The pointer handed out leads into the buffer's own memory, so it must not be kept beyond the
    // call. The count is clipped at both ends: for a 100-byte buffer, a size of 150 gives 100 and
    // a size of -5 gives 0.
    const int32_t id = QZGRefChecked(args, index, REFKIND_BUFFER, g_BufferCount, nullptr, true, false);
    IBuffer* buffer = id >= 0 && id < g_BufferCount ? Buffer_Get(id) : nullptr;
    if (!buffer) return false;
    *bytes = buffer->m_raw;
    *count = std::clamp(size, 0, buffer->m_size);
    return true;
}

// The socket of an in-use entry that holds one; none otherwise.
CSocket* EntrySocket(int32_t id)
{
    // CreateServer fills the entry's server and listener but not its socket, so connecting or
    // sending through a server's id finds nothing here. Built-ins that accept a server use
    // Network_SlotSocket instead.
    const SocketSlot* slot = Network_UsedSlot(id);
    return slot ? slot->socket : nullptr;
}

int32_t CreateSocket(int32_t kind)
{
    if (kind == kSocketBluetooth) {
        Error_Raise("Error: Bluetooth not yet implemented");
        return -1;
    }
    // The slot is taken before the socket is built, so a full table leaves nothing to free. No OS
    // socket exists yet; opening it is left to the caller.
    const int32_t id = Network_AllocSlot();
    if (id < 0) {
        Error_Raise("Cannot allocate any more sockets");
        return -1;
    }
    auto* socket = new CSocket(kind);
    socket->id = id;
    // Reads land in this buffer, and a socket whose buffer is empty is not read.
    socket->receive.resize(kScriptReceiveSize);
    Network_Slot(id)->socket = socket;
    return id;
}

NET_BUILTIN(F_NetworkCreateSocket)
{
    (void)argc;
    // The failure answer is set first, so the early returns below need not set it.
    Result_Real(result, -1);
    if (Refused("network_create_socket")) return;
    Guard lock(Network_Lock());
    StartNetworking();
    const int32_t id = CreateSocket(QZGI32(args, 0));
    if (id < 0) return;
    CSocket* socket = EntrySocket(id);
    // A datagram socket can be used without a connect, so it is opened now. A stream waits for the
    // connect, which opens it when it has no OS socket.
    if (socket->Datagram()) socket->Open();
    Result_Real(result, id);
}

NET_BUILTIN(F_NetworkCreateSocketExt)
{
    (void)argc;
    Result_Real(result, -1);
    if (Refused("network_create_socket_ext")) return;
    Guard lock(Network_Lock());
    StartNetworking();
    const int32_t id = CreateSocket(QZGI32(args, 0));
    if (id < 0) return;
    CSocket* socket = EntrySocket(id);
    socket->Open();
    // Open makes no OS socket for kind 3, so there is nothing to bind and the id is returned as it
    // is. For the other kinds a failed bind gives the slot back and the answer stays -1.
    if (socket->kind != 3 && socket->Bind(QZGI32(args, 1)) != 0) return FreeSocket(id);
    Result_Real(result, id);
}

void CreateServer(RValue& result, RValue* args, bool raw, const char* name)
{
    Result_Real(result, -1);
    if (Refused(name)) return;
    Guard lock(Network_Lock());
    StartNetworking();
    // The arguments are checked before a slot is taken, so a refused call uses up no entry. The
    // accepted range is 1 to kServerClientLimit, both ends included.
    const int32_t kind = QZGI32(args, 0), port = QZGI32(args, 1), maximum = QZGI32(args, 2);
    if (maximum > kServerClientLimit)
        return Error_Raise("Maximum number of clients for server must be less than %d on this platform",
                           kServerClientLimit);
    if (maximum < 1) return Error_Raise("Maximum number of clients for server cannot be less than 1");
    if (kind == kSocketBluetooth) return Error_Raise("Error: Bluetooth not yet implemented");
    if (kind == kSocketWss) return Error_Raise("Error: WSS not yet implemented");
    const int32_t id = Network_AllocSlot();
    if (id < 0) return Error_Raise("Cannot allocate anymore sockets");
    SocketSlot* slot = Network_Slot(id);
    auto* server = new CSocketServer(raw);
    // The slot gets the server before Start runs, so that FreeSocket can find and release it by id
    // when Start fails.
    slot->server = server;
    if (server->Start(kind, port, maximum) != 0) return FreeSocket(id);
    server->id = id;
    slot->listener = server->Listener();
    // The listening socket carries the server's id, so its log lines name the number the script
    // knows.
    slot->listener->id = id;
    Result_Real(result, id);
}

NET_BUILTIN(F_NetworkCreateServer)
{
    (void)argc;
    CreateServer(result, args, false, "network_create_server");
}

NET_BUILTIN(F_NetworkCreateServerRaw)
{
    (void)argc;
    CreateServer(result, args, true, "network_create_server_raw");
}

// The socket a connect built-in names; raises for anything else.
CSocket* ConnectTarget(int32_t id)
{
    CSocket* socket = EntrySocket(id);
    if (!socket) Error_Raise("Illegal socket index");
    return socket;
}

struct ConnectMode {
    const char* name;
    bool raw;
    bool async;
};

void Connect(RValue& result, int32_t argc, RValue* args, const ConnectMode& mode)
{
    Result_Real(result, -1);
    if (Refused(mode.name)) return;
    if (!mode.raw && argc != 3) return Error_Raise("Illegal argument count");
    Guard lock(Network_Lock());
    StartNetworking();
    const int32_t id = QZGI32(args, 0);
    CSocket* socket = ConnectTarget(id);
    if (!socket) return;
    const char* host = QZGS(args, 1);
    const int32_t port = QZGI32(args, 2);
    // Set before connecting and kept on the socket: the packet reader takes it over, and the send
    // built-ins compare it with the API the script calls.
    socket->raw = mode.raw;
    const bool savedAsync = g_NetworkSettings.asyncConnect;
    // The asynchronous mode is a shared setting, so it is switched on just for this connect and
    // put back before the outcome is looked at. With the setting off, network_connect_async sees
    // it on during the call and leaves it off again.
    if (mode.async) g_NetworkSettings.asyncConnect = true;
    int outcome = 0;
    // The plain TCP or UDP connect, without the wrapper. It follows the saved setting, so
    // network_connect_raw also runs asynchronously once network_set_config option 1 has turned
    // that on.
    if (mode.raw && !mode.async && socket->kind != kSocketWs && socket->kind != kSocketWss)
        outcome = socket->Connect(host, port, savedAsync, g_NetworkSettings.connectTimeoutMillis);
    else
        outcome = Socket_ConnectWrap(*socket, host, port, !mode.raw);
    if (mode.async) g_NetworkSettings.asyncConnect = savedAsync;
    if (outcome < 0) return;
    // The answer depends on the built-in called, not on the shared setting: network_connect gives
    // 0 even when that setting makes it asynchronous, and the async forms give the socket's id.
    Result_Real(result, mode.async ? id : 0);
}

NET_BUILTIN(F_NetworkConnect) { Connect(result, argc, args, {"network_connect", false, false}); }
NET_BUILTIN(F_NetworkConnectAsync) { Connect(result, argc, args, {"network_connect_async", false, true}); }
NET_BUILTIN(F_NetworkConnectRaw) { Connect(result, argc, args, {"network_connect_raw", true, false}); }
NET_BUILTIN(F_NetworkConnectRawAsync) { Connect(result, argc, args, {"network_connect_raw_async", true, true}); }

// The socket and bytes of a stream send; none when the id or buffer is bad.
CSocket* SendSource(RValue* args, const uint8_t** bytes, int32_t* count)
{
    CSocket* socket = EntrySocket(QZGI32(args, 0));
    // The socket is tested first, so with a bad id the buffer argument is not looked at.
    if (!socket || !BufferBytes(args, 1, QZGI32(args, 2), bytes, count)) return nullptr;
    return socket;
}

NET_BUILTIN(F_NetworkSendPacket)
{
    (void)argc;
    Result_Real(result, -1);
    if (Refused("network_send_packet")) return;
    Guard lock(Network_Lock());
    const uint8_t* bytes = nullptr;
    int32_t count = 0;
    CSocket* socket = SendSource(args, &bytes, &count);
    if (!socket) return;
    // Mixing the two APIs is only warned about; the packet still goes out with its header.
    if (socket->Stream() && socket->raw)
        g_DebugConsole.Output(
            "WARNING: network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw APIs.\n");
    Network_DebugDump("WRI : ", bytes, size_t(count));
    // This path reports the payload alone, while the one below counts the header too: 10 bytes
    // give 10 on a WebSocket and 10 + kPacketHeaderSize on a TCP socket.
    if (socket->kind == kSocketWs || socket->kind == kSocketWss)
        return Result_Real(result, socket->SendWebSocket(bytes, size_t(count), true, false));
    // Header and payload form one block, so the send queue takes or refuses them together and the
    // stream cannot be left with a header that has no payload.
    std::vector<uint8_t> packet(size_t(count) + kPacketHeaderSize);
    Packet_WriteHeader(packet.data(), uint32_t(count));
    std::copy(bytes, bytes + count, packet.begin() + kPacketHeaderSize);
    Result_Real(result, double(Socket_SendBytes(*socket, packet.data(), packet.size())));
}

NET_BUILTIN(F_NetworkSendRaw)
{
    Result_Real(result, -1);
    if (Refused("network_send_raw")) return;
    // Bit 1 asks for a binary message and bit 2 for text. Without options the value is 0, which a
    // WebSocket sends as binary; 3 asks for both and is refused, and so is a value above 3.
    const int32_t options = argc > 3 ? QZGI32(args, 3) : 0;
    if ((options & 3) == 3)
        return Error_Raise("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
    if (options > 3) return Error_Raise("network_send_raw() - Invalid 'options' parameter");
    Guard lock(Network_Lock());
    const uint8_t* bytes = nullptr;
    int32_t count = 0;
    CSocket* socket = SendSource(args, &bytes, &count);
    if (!socket) return;
    if (socket->Stream() && !socket->raw)
        g_DebugConsole.Output(
            "WARNING: network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.\n");
    if (socket->kind == kSocketWs || socket->kind == kSocketWss)
        return Result_Real(result, socket->SendWebSocket(bytes, size_t(count), false, (options & 2) != 0));
    // WebSockets have returned above, so a message type that reaches this point was asked of a
    // socket that has none.
    if (options & 1)
        return Error_Raise("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
    if (options & 2)
        return Error_Raise("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
    Result_Real(result, double(Socket_SendBytes(*socket, bytes, size_t(count))));
}

NET_BUILTIN(F_NetworkSendBroadcast)
{
    (void)argc;
    Result_Real(result, -1);
    if (Refused("network_send_broadcast")) return;
    Guard lock(Network_Lock());
    StartNetworking();
    const int32_t id = QZGI32(args, 0), port = QZGI32(args, 1);
    const uint8_t* bytes = nullptr;
    int32_t count = 0;
    // Unlike the other sends, which quietly answer -1, a bad buffer raises an error here.
    if (!BufferBytes(args, 2, QZGI32(args, 3), &bytes, &count)) return Error_Raise("Illegal Buffer ID");
    const SocketSlot* slot = Network_UsedSlot(id);
    if (!slot) {
        g_DebugConsole.Output("network_send_broadcast - invalid socket ID specified (%d)\n", id);
        return;
    }
    // Resolved through the slot, so a UDP server's id works here as well, by way of its listening
    // socket.
    CSocket* socket = Network_SlotSocket(*slot);
    if (!socket || socket->Stream()) {
        g_DebugConsole.Output("network_send_broadcast - can only send broadcast on UDP sockets\n");
        return;
    }
    const int sent = socket->SendBroadcast(port, bytes, count, Network_Interfaces());
    // SendBroadcast gives 0 for success, which becomes the byte count for the script: 64 bytes
    // sent answer 64, while -1, -2 and -3 pass through unchanged.
    Result_Real(result, sent < 0 ? sent : count);
}

void SendUdp(RValue& result, RValue* args, bool framed, const char* name)
{
    Result_Real(result, -1);
    if (Refused(name)) return;
    Guard lock(Network_Lock());
    const uint8_t* bytes = nullptr;
    int32_t count = 0;
    // A bad buffer answers -1; from here on the result is whatever Network_SendUdp reports.
    if (!BufferBytes(args, 3, QZGI32(args, 4), &bytes, &count)) return;
    Result_Real(result, Network_SendUdp(QZGI32(args, 0), QZGS(args, 1), QZGI32(args, 2), bytes, count, framed));
}

NET_BUILTIN(F_NetworkSendUdp)
{
    (void)argc;
    SendUdp(result, args, true, "network_send_udp");
}

NET_BUILTIN(F_NetworkSendUdpRaw)
{
    (void)argc;
    SendUdp(result, args, false, "network_send_udp_raw");
}

NET_BUILTIN(F_NetworkResolve)
{
    (void)argc;
    // The refusal answers with empty text, so the script gets a string on this path too.
    if (Refused("network_resolve")) return Result_Text(result, "", 0);
    sockaddr_in6 address{};
    std::string text;
    // An address that does not resolve or does not fit the text reads as empty.
    if (!Network_ResolveAddress(QZGS(args, 0), &address) || !os::Socket_AddressText(address, &text) || text.size() >= 64)
        text.clear();
    Result_Text(result, text);
}

NET_BUILTIN(F_NetworkDestroy)
{
    (void)argc;
    (void)result;
    if (Refused("network_destroy")) return;
    FreeSocket(QZGI32(args, 0));
}

NET_BUILTIN(F_NetworkSetTimeout)
{
    (void)argc;
    Result_Real(result, 0);
    if (Refused("network_set_timeout")) return;
    Guard lock(Network_Lock());
    const SocketSlot* slot = Network_UsedSlot(QZGI32(args, 0));
    CSocket* socket = slot ? Network_SlotSocket(*slot) : nullptr;
    // An id without a socket answers 0, the same as success. On a socket not yet opened the values
    // are stored and take effect when it opens.
    if (socket) Result_Real(result, socket->SetTimeouts(QZGI32(args, 1), QZGI32(args, 2)));
}

// Options 2 to 7 act on a socket; a server entry is refused for 2, 3 and 5
// with its own message, and acts through its listening socket otherwise.
void ConfigureSocket(RValue& result, int32_t option, RValue* args)
{
    const SocketSlot* slot = Network_UsedSlot(QZGI32(args, 1));
    // An unused id raises nothing, and the answer stays at the 0 set by the caller.
    if (!slot) return;
    static const char* const kServerRefusals[] = {
        nullptr, nullptr, "unable to enable reliable UDP on a server it must be a socket",
        "unable to disable reliable UDP on a server it must be a socket", nullptr,
        "unable to set WS Protocol on a server it must be a socket"};
    // The table ends at index 5, so option <= 5 must be tested before it is indexed. For a server,
    // option 4 finds a null entry and goes on, and 6 and 7 stop at the first test and go on too.
    if (slot->server && option <= 5 && kServerRefusals[option]) return Error_Raise("%s", kServerRefusals[option]);
    CSocket* socket = Network_SlotSocket(*slot);
    switch (option) {
    case 2: socket->reliable = true; break;
    case 3: socket->reliable = false; break;
    // The one option here that writes a result: 0, or -1 when the linger setting was refused.
    case 4: Result_Real(result, socket->SetAbortiveClose()); break;
    case 5:
        socket->webSocketProtocol = QZGS(args, 2);
        socket->webSocketProtocolSet = true;
        break;
    case 6:
    // One call serves both options: 6 switches multicast on and 7 off. Off makes the socket leave
    // the groups it had joined.
    case 7: socket->SetMulticast(option == 6, Network_Interfaces()); break;
    }
}

NET_BUILTIN(F_NetworkSetConfig)
{
    Result_Real(result, 0);
    if (Refused("network_set_config")) return;
    Guard lock(Network_Lock());
    // A call without arguments becomes option -1 and ends as an unknown parameter. A known option
    // given without its value matches no branch below and answers 0.
    const int32_t option = argc > 0 ? QZGI32(args, 0) : -1;
    if (option == 0 && argc > 1) g_NetworkSettings.connectTimeoutMillis = QZGI32(args, 1);
    else if (option == 1 && argc > 1) g_NetworkSettings.asyncConnect = QZGB(args, 1);
    else if (option >= 2 && option <= 7 && argc > 1) ConfigureSocket(result, option, args);
    else if (option < 0 || option > 7) {
        Result_Real(result, -1);
        Error_Raise("network_set_config : unknown parameter");
    }
}

}  // namespace

void InitNetworkingFunctions()
{
    // The table is emptied before the first built-in that could use it is registered.
    Network_ClearSlots();
    Function_Add("network_create_socket", F_NetworkCreateSocket, 1);
    Function_Add("network_create_socket_ext", F_NetworkCreateSocketExt, 2);
    Function_Add("network_create_server", F_NetworkCreateServer, 3);
    Function_Add("network_create_server_raw", F_NetworkCreateServerRaw, 3);
    Function_Add("network_connect", F_NetworkConnect, 3);
    Function_Add("network_connect_raw", F_NetworkConnectRaw, 3);
    Function_Add("network_connect_async", F_NetworkConnectAsync, 3);
    Function_Add("network_connect_raw_async", F_NetworkConnectRawAsync, 3);
    Function_Add("network_send_packet", F_NetworkSendPacket, 3);
    Function_Add("network_send_raw", F_NetworkSendRaw, 3);
    Function_Add("network_send_broadcast", F_NetworkSendBroadcast, 3);
    Function_Add("network_send_udp", F_NetworkSendUdp, 5);
    Function_Add("network_send_udp_raw", F_NetworkSendUdpRaw, 5);
    Function_Add("network_resolve", F_NetworkResolve, 1);
    Function_Add("network_destroy", F_NetworkDestroy, 1);
    Function_Add("network_set_timeout", F_NetworkSetTimeout, 3);
    // The -1 stands where the others give a count, because the options differ in what they take:
    // option 6 needs a socket, option 5 a socket and a protocol. The handler looks at argc itself.
    Function_Add("network_set_config", F_NetworkSetConfig, -1);
}
