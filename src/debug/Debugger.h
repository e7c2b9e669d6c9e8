// The debugger link as the program installs it: every hook record the link
// fills (interpreter, frame loop, socket layer, start-up, dialogs, error
// report). Main thread.
#pragma once

void Debugger_Install();
