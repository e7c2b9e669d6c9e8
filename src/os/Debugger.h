// Native debugger presence and breakpoints of the platform layer.
#pragma once

namespace os {

// True when a debugger (a tracer) is attached to the process.
bool Debugger_IsAttached();
// Stops in the attached debugger. Without one it does nothing: a trap with
// no debugger to catch it would end the process.
void Debugger_Break();

}  // namespace os
