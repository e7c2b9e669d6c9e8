// The debug overlay's call queue: its controls queue callables, and the
// frame's asynchronous step calls each once with the global object as self
// and other and the argument 0. Main thread only.
#pragma once

struct RValue;

// Queues a copy of the value; an object in it stays alive while queued.
void ValueList_Append(const RValue& value);
// Calls and releases what was queued before the call; what those calls
// queue waits for the next time.
void ValueList_RunAll();
bool ValueList_Empty();
// Releases the queue without calling anything (game end).
void ValueList_Clear();
