// The debugger link as the program installs it: every hook record the link
// fills (interpreter, frame loop, socket layer, start-up, dialogs, error
// report). Main thread.
#pragma once

void Debugger_Install();
// Program end: the server and the ping socket close.
void Debugger_Shutdown();
