/*
 * Keeps one function pointer and calls it on request, skipping null.
 */
#include "os/MessagePump.h"

namespace os {

namespace {
MessagePumpFn g_pump = nullptr;
}

void MessagePump_Set(MessagePumpFn pump) { g_pump = pump; }

void MessagePump_Run()
{
    if (g_pump) g_pump();
}

}  // namespace os
