// Starting another program and watching it end, for a program that hands
// its place over to a new process of itself.
#pragma once

#include <string>
#include <vector>

namespace os {

// Starts `program` with `args` (the first is the new process's own name) in
// `directory`, with the current environment. The new process keeps the
// standard streams and the descriptor `keep` (-1: none); every other
// descriptor is closed in it. 0 and *pid on success, else the error number
// (a folder that cannot be entered included).
int Process_Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                  int keep, int* pid);

// Whether the process has ended, without waiting; when it has, it is reaped
// and *status holds its exit code (128 + the signal that ended it).
bool Process_Ended(int pid, int* status);

}  // namespace os
