// The frame's asynchronous step: once per frame the request list is walked
// on the main thread, finished requests fire their asynchronous event with
// async_load naming the payload map, and are deleted.
#pragma once

#include "world/AsyncRequest.h"

#include <cstdint>

class AsyncRequest;

// One key of a payload map: a number, or a text when text is not null.
struct AsyncMapPair {
    const char* key;
    double number;
    const char* text;
};

// What the walk asks of the data structures above it: the payload maps and
// the buffers events own live there.
struct AsyncPayloadHooks {
    // The map id async_load reads. Unfilled: a slot of the walk's own,
    // which no script sees.
    int32_t* payloadSlot = nullptr;
    // A new map of the pairs, or -1. Unfilled: -1 (no map).
    int32_t (*createMap)(int32_t count, const AsyncMapPair* pairs) = nullptr;
    // Destroys the map; false when no map has that id. Unfilled: false.
    bool (*destroyMap)(int32_t map) = nullptr;
    // Deletes a buffer an event owned. Unfilled: nothing.
    void (*freeBuffer)(int32_t buffer) = nullptr;
    // A new empty map for a request's own use (its headers), or -1; freed
    // with destroyMap. Unfilled: -1.
    int32_t (*createEmptyMap)() = nullptr;
};
AsyncPayloadHooks& Async_PayloadHooks();

// The map id of the event being dispatched; -1 outside a dispatch.
int32_t& Async_PayloadSlot();

// What the step asks of the networking above it.
struct AsyncNetHooks {
    // Finishes the requests whose HTTP workers ended. Unfilled: no workers.
    void (*serviceThreads)() = nullptr;
    // Starts a GET whose completion runs on the main thread in the walk;
    // false when it cannot start. Unfilled: no HTTP, false.
    bool (*httpGet)(const char* url, AsyncCompletion completion, AsyncCallback freeCallback, void* userData) = nullptr;
};
AsyncNetHooks& Async_NetHooks();

// What the step asks of the graphics above it.
struct AsyncLoadHooks {
    // Advances the background sprite loads once a frame before the walk
    // (their events are posted for this walk). Unfilled: none.
    void (*stepLoads)() = nullptr;
};
AsyncLoadHooks& Async_LoadHooks();

// The frame's asynchronous step: ended HTTP workers are serviced; then,
// under the list lock, the overlay's queued calls run and the list is
// walked once: every enabled request has its tick, transfers in progress
// report event 62, complete ones are unlinked, completed, their event
// fired, their payload map destroyed, freed and deleted. Requests posted
// during the walk wait for the next frame.
void Async_DispatchAll();

// Fills the frame loop's asynchronous step and the game end's reset.
void Async_Install();
