// The debugger link: the listening debug server, the link state every
// command reads, the per-frame link step, the pause loop and the picking of
// an instance while paused. Everything runs on the main thread except the
// dialog poll thread (DebugPollThread), which processes the server while a
// modal dialog blocks the main thread.
#pragma once

#include "vm/InterpreterDebug.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSocket;
class CSocketServer;

constexpr uint32_t kDebuggerDefaultPort = 6502;
constexpr int32_t kServerAttempts = 5;
constexpr int32_t kFpsSampleCapacity = 128;
constexpr int64_t kPingIntervalMicros = 500000;

struct DebugLinkState {
    std::unique_ptr<CSocketServer> server;  // null: no link (or killed)
    bool networkReady = true;
    uint32_t port = kDebuggerDefaultPort;  // ends as the port bound
    bool waiting = false;
    bool startupWait = false;  // start-up holds until the debugger's breakpoints came
    bool breakpointsReceived = false;
    bool connected = false;
    bool quitRequested = false;
    bool paused = false;
    bool profilerRequested = false;
    // Ping target from "debugIP"; empty host: none.
    std::string pingHost;
    int32_t pingPort = 0;
    int32_t pingSocket = -1;
    bool pingActive = false;
    int64_t lastPingMicros = 0;
    std::vector<float> fpsSamples;  // at most kFpsSampleCapacity
    int32_t pickedInstance = -1;
    bool lastButton = false;
    std::string pendingError;
    bool hasPendingError = false;
    // 100000 + the variable names sent with the last symbol information; 0 before.
    int32_t nameThreshold = 0;
    // What the interpreter shares (breakpoints, step, profiler flags).
    VMDebugLink vm;
};

DebugLinkState& Debug_Link();

// Creates the listening server (up to five ports from the current one).
bool DbgServer();
// The link step: commands, pings, fps samples, the server's end after a quit.
void Debug_UpdateServer();
// Holds the game inside running code: 1 when the debugger asked for a step,
// 0 when it resumed or the program is quitting.
int32_t Debug_WaitWhilePaused();
void Debug_SetPaused(bool paused);
bool Debug_IsConnected();
void Debug_UpdateMousePick();
// Processes the server's sockets once (commands arrive and run here).
void Debug_ProcessServer();

// Start-up and the connection.
void Debug_StartPing(const std::string& host, int32_t port);
void Debug_OpenPingSocket();
void Debug_Connected();
void Debug_Disconnected();
void Debug_ShutdownLink();
// Around a modal dialog: the poll thread serves the link meanwhile (DebugPollThread.cpp).
void Debug_ModalDialogOpening();
void Debug_ModalDialogClosed();

// Breakpoint table (DebugBreakpoints.cpp).
void Debug_ClearBreakpoints();
// Restart: breakpoints out of the code and held back until the new game runs.
void Debug_SuspendBreakpoints();
void Debug_ResumeBreakpoints();
void Debug_InstallBreakpointHooks();

// The link's whole set-up: hook records of the interpreter, the frame loop,
// the socket layer, start-up and the dialogs.
void Debugger_Install();
