#include "core/DebugConsole.h"
#include "core/DebugEvents.h"
#include "core/MemoryUsage.h"
#include "debug/DebugCommands.h"
#include "debug/DebugLink.h"
#include "debug/Profiler.h"
#include "net/NetSocket.h"
#include "net/SocketServer.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "world/FrameLoop.h"
#include "world/GameControl.h"

#include <algorithm>
#include <cerrno>

namespace {

// The connection's reply buffer, kept between requests.
DebugReply g_reply;

enum : int32_t {
    CMD_STATUS = 1,
    CMD_SYMBOLS = 2,
    CMD_PAUSE = 3,
    CMD_RESUME = 4,
    CMD_STEP = 6,
    CMD_INSTANCES = 7,
    CMD_STRUCTS = 8,
    CMD_BREAKPOINTS = 9,
    CMD_WATCHES = 10,
    CMD_GAME_STATE = 11,
    CMD_ARRAYS = 12,
    CMD_DATA_STRUCTURES = 13,
    CMD_RESTART = 14,
    CMD_PICKED = 15,
    CMD_BUFFERS = 16,
    CMD_SET_DS_VALUE = 17,
    CMD_IMAGES = 18,
    CMD_BATCH = 19,
    CMD_QUIT = 20,
    CMD_DEBUG_FILE = 21,
    CMD_FLEX_NODES = 22,
};

// Replies never hold the frame: what the debugger has not read yet waits in
// the connection's send queue, flushed by the server's pass. A debugger that
// lets it pass the limit is dropped.
void SendReply(CSocket& client, const DebugReply& reply)
{
    if (client.SendStream(reply.Bytes().data(), reply.Size(), kDebugReplyQueueLimit)) return;
    g_DebugConsole.Output("Debugger: %zu bytes of replies unread (limit %zu), connection dropped\n",
                          client.SendQueued() + reply.Size(), kDebugReplyQueueLimit);
    CSocketServer::Drop(client, ClientDrop::kGone);
}

void WriteStatus(DebugRequest& request, DebugReply& reply)
{
    DebugLinkState& l = Debug_Link();
    const uint32_t echo = request.U32();
    const int32_t options = request.S32();
    reply.U32(l.paused ? 1 : 0);
    reply.U32(echo);
    reply.U32(uint32_t(l.fpsSamples.size()));
    for (float sample : l.fpsSamples) reply.F32(sample);
    l.fpsSamples.clear();
    reply.S32(g_FrameTiming.fps);
    Debug_WriteMemoryFigures(reply);
    const std::vector<DebugEvent> events = Debug_TakeEvents();
    reply.U16(uint16_t(events.size()));
    for (const DebugEvent& e : events) {
        reply.U16(uint16_t(e.category));
        reply.String(e.text.c_str());
    }
    reply.String("");  // console capture stays off
    Profiler_SendToDebugger(reply);
    l.profilerRequested = (options & 1) != 0;
    if (!l.profilerRequested) l.vm.profilerActive = false;
    // Bit 1: frames stop waiting for their slot, until the debugger goes.
    if (options & 2) g_FrameTiming.frameWaitEnabled = false;
}

void Pause()
{
    DebugLinkState& l = Debug_Link();
    l.vm.profilerSuspended = true;
    l.vm.step.sourceKey = nullptr;
    l.vm.step.words = nullptr;
    l.vm.step.self = nullptr;
    l.vm.profilerActive = false;
    l.paused = true;
    l.vm.step.line = -1;
}

void Restart()
{
    Debug_SuspendBreakpoints();
    g_NewRoom = ROOM_CHANGE_RESTART;
    if (!g_GameHeader.debuggerDisabled) Debug_AddEvent(DEBUG_EVENT_LIFECYCLE, "Game restarted");
    if (Debug_Link().paused) Debug_SetPaused(false);
}

void Quit()
{
    Debug_Link().quitRequested = true;
    g_OutputConsole.Output("Got Debugger quit command\n");
}

void WriteDebugFile(DebugReply& reply)
{
    reply.Begin(CMD_DEBUG_FILE, false);
    const std::string& image = DebugInfo_Image();
    if (image.empty()) reply.U32(0);
    else reply.Raw(image.data(), image.size());
    reply.Finish();
}

// One data command's answer; false for a number it does not know.
bool ReadCommand(int32_t command, DebugRequest& request, DebugReply& reply)
{
    switch (command) {
    case CMD_STATUS: WriteStatus(request, reply); return true;
    case CMD_INSTANCES: Debug_WriteInstances(request, reply); return true;
    case CMD_STRUCTS: Debug_WriteStructs(request, reply); return true;
    case CMD_WATCHES: Debug_EvaluateWatches(request, reply); return true;
    case CMD_GAME_STATE: Debug_WriteGameState(request, reply); return true;
    case CMD_ARRAYS: Debug_WriteArrays(request, reply); return true;
    case CMD_DATA_STRUCTURES: Debug_WriteDataStructures(request, reply); return true;
    case CMD_PICKED: reply.S32(Debug_Link().pickedInstance); return true;
    case CMD_BUFFERS: Debug_WriteBufferBlocks(request, reply); return true;
    case CMD_SET_DS_VALUE: Debug_SetDataStructureValue(request, reply); return true;
    case CMD_IMAGES: Debug_WriteTextureImages(request, reply); return true;
    case CMD_FLEX_NODES: Debug_WriteFlexNodes(request, reply); return true;
    default:
        g_DebugConsole.Output("Debug_ReadCommand: unknown command %d\n", command);
        return false;
    }
}

// Whether a batch goes on to its next sub-command: not past a list cut for
// want of item budget (the rest of the request is unread), nor once the
// reply had no room for something; each sub-command is an item of the budget.
bool BatchGoesOn(DebugRequest& request, DebugReply& reply)
{
    if (request.Truncated() || request.Remaining() < 4 || request.ItemsCut() || reply.LeftOut()) return false;
    if (reply.Full()) {
        reply.NoteLeftOut();
        return false;
    }
    return request.TakeItem();
}

// A batch's sub-commands each carry at least their number: a forged count
// stops where the request ends. An unknown sub-command ends the batch (its
// payload's length is unknown), as do the request's limits; the count sent
// is of those answered.
void ReadBatch(DebugRequest& request, DebugReply& reply)
{
    const uint32_t n = request.Count(4);
    DebugCountScope count(reply);
    for (uint32_t i = 0; i < n && BatchGoesOn(request, reply); ++i) {
        const int32_t sub = request.S32();
        reply.S32(sub);
        count.Add();
        if (!ReadCommand(sub, request, reply)) break;
    }
}

bool SendsDataReply(int32_t command)
{
    switch (command) {
    case CMD_STATUS: case CMD_INSTANCES: case CMD_STRUCTS: case CMD_WATCHES: case CMD_GAME_STATE:
    case CMD_ARRAYS: case CMD_DATA_STRUCTURES: case CMD_BUFFERS: case CMD_SET_DS_VALUE: case CMD_IMAGES:
    case CMD_BATCH:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool Debug_HandleRequest(const uint8_t* bytes, size_t size, DebugReply& reply)
{
    if (size < kDebugRequestHeader) return false;
    DebugRequest request(bytes, size);
    request.Seek(12);
    const int32_t command = request.S32();
    if (SendsDataReply(command)) {
        reply.Begin(command);
        if (command == CMD_BATCH) ReadBatch(request, reply);
        else ReadCommand(command, request, reply);
        reply.Finish();
        if (request.ItemsCut() || reply.LeftOut())
            g_DebugConsole.Output("Debugger: command %d answered in part (limits: %u items, %zu bytes a request)\n",
                                  command, kDebugRequestItemLimit, kDebugReplyLimit);
        return true;
    }
    switch (command) {
    case CMD_SYMBOLS: Debug_WriteSymbolInfo(reply); return true;
    case CMD_PAUSE: Pause(); return false;
    case CMD_RESUME: Debug_SetPaused(false); return false;
    case CMD_STEP: Debug_StartStep(request); return false;
    case CMD_BREAKPOINTS: Debug_SetBreakpoints(request); return false;
    case CMD_RESTART: Restart(); return false;
    case CMD_PICKED:
        reply.Begin(CMD_PICKED);
        reply.S32(Debug_Link().pickedInstance);
        reply.Finish();
        return true;
    case CMD_QUIT: Quit(); return false;
    case CMD_DEBUG_FILE: WriteDebugFile(reply); return true;
    default:
        g_OutputConsole.Output("ProcessDebugPacket called with unknown command %d\n", command);
        return false;
    }
}

void ProcessDebugPacket(CSocket& client, const uint8_t* bytes, size_t size)
{
    DebugReply& reply = g_reply;
    reply.Clear();
    if (!Debug_HandleRequest(bytes, size, reply)) return;
    SendReply(client, reply);
    if (Packet_ReadWord(reply.Bytes().data() + 4) && size >= 16 && Packet_ReadWord(bytes + 12) == CMD_DEBUG_FILE)
        g_DebugConsole.Output("Debug_SendQZDebug: packet size %d\n", int(reply.Size()));
}

// Memory in use, less what the link itself holds: the server's read buffers
// and the reply buffer (there is no console capture buffer).
void Debug_WriteMemoryFigures(DebugReply& reply)
{
    int64_t used = 0, pooled = 0, peak = 0;
    Debug_GetMemoryUsage(&used, &pooled, &peak);
    const CSocketServer* server = Debug_Link().server.get();
    used -= int64_t(g_reply.Capacity() + (server ? server->ReceiveBufferBytes() : 0));
    reply.U32(uint32_t(std::max<int64_t>(used, 0)));
    reply.U64(uint64_t(pooled));
}
