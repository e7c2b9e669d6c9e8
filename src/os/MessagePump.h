// The window message pump as the rest of the program reaches it. Long
// script loops call it so that the window stays responsive; the platform
// layer installs the real pump when it makes the window. Until then
// pumping does nothing.
#pragma once

namespace os {

using MessagePumpFn = void (*)();

// Installs the pump (null: none). Main thread.
void MessagePump_Set(MessagePumpFn pump);
// Runs the installed pump once, if any.
void MessagePump_Run();

}  // namespace os
