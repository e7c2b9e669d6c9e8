// Crash reports for unattended runs (-headless, -minidump, -fullminidump):
// on a fatal signal the script call stack goes to standard output, a text
// report (signal, script call stack, native backtrace) named by a new UUID
// with ".dmp" is written into the dump folder, and the process ends with
// exit code 1.
#pragma once

#include <string>

void CrashReport_Install();
// The folder reports go to: -minidumpdir, else the save area, else the
// working directory. Recomputed once the game's name is known.
void CrashReport_UpdateFolder();
