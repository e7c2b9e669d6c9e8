// Runs a check script of the source tree with the system Python (the one
// with numpy and shapely) on a file the test wrote, and gives what it
// printed, with its exit status.
#pragma once

#include <cstdio>
#include <string>

struct PythonCheck {
    int status = -1;
    std::string printed;
};

inline PythonCheck RunPythonCheck(const std::string& script, const std::string& argument)
{
    PythonCheck result;
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/" + script + " " + argument + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char line[512];
    while (fgets(line, sizeof line, pipe)) result.printed += line;
    result.status = pclose(pipe);
    return result;
}
