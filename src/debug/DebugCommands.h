// The debugger's commands: the dispatch of one request and the writers of
// each reply. Every writer reads its payload from the request and appends
// its answer to the reply.
#pragma once

#include "debug/DebugWire.h"

#include <cstddef>
#include <cstdint>

class CSocket;
struct RValue;

// The limits of one request's reply, kDebugRequestItemLimit and
// kDebugReplyLimit, are in DebugWire.h.
// Replies waiting for a debugger that does not read; past this it is dropped.
constexpr size_t kDebugReplyQueueLimit = 64u << 20;
// The index or count that a reply sends for none.
constexpr uint32_t kDebugNone = 0xFFFFFFFFu;

// One whole request from the debugger's connection, header included.
void ProcessDebugPacket(CSocket& client, const uint8_t* bytes, size_t size);
// The same against a reply the caller keeps (the fuzz target): true when
// the request wants the reply sent.
bool Debug_HandleRequest(const uint8_t* bytes, size_t size, DebugReply& reply);

// Dumps (DebugDumps.cpp).
void Debug_WriteValue(const RValue& value, DebugReply& reply);
void Debug_WriteInstances(DebugRequest& request, DebugReply& reply);        // 7
void Debug_WriteStructs(DebugRequest& request, DebugReply& reply);          // 8
void Debug_WriteGameState(DebugRequest& request, DebugReply& reply);        // 11
void Debug_WriteArrays(DebugRequest& request, DebugReply& reply);           // 12
void Debug_WriteFlexNodes(DebugRequest& request, DebugReply& reply);        // 22
// Containers, buffers and images (DebugContainers.cpp).
void Debug_WriteDataStructures(DebugRequest& request, DebugReply& reply);   // 13
void Debug_WriteBufferBlocks(DebugRequest& request, DebugReply& reply);     // 16
void Debug_SetDataStructureValue(DebugRequest& request, DebugReply& reply); // 17
void Debug_WriteTextureImages(DebugRequest& request, DebugReply& reply);    // 18
// Breakpoints, steps and watches (DebugBreakpoints.cpp).
void Debug_SetBreakpoints(DebugRequest& request);                           // 9
void Debug_EvaluateWatches(DebugRequest& request, DebugReply& reply);       // 10
void Debug_StartStep(DebugRequest& request);                                // 6
// Symbol information, a packet of its own (DebugSymbols.cpp).
void Debug_WriteSymbolInfo(DebugReply& reply);                              // 2
// Memory in use less the link's own buffers, and pooled memory.
void Debug_WriteMemoryFigures(DebugReply& reply);
