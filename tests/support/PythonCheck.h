// Runs a check script of the source tree with the system Python (the one
// with numpy and shapely) on a file the test wrote. The scripts print
// "ok N" for N checked records, else the first mismatch.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Files and folders handed out below go when the test program ends, so
// repeated runs do not fill the temporary folder.
struct PythonCheckFiles {
    std::vector<std::string> paths;
    ~PythonCheckFiles()
    {
        std::error_code ignored;
        for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
    }
};

// A file for the records in the test's temporary folder, named apart for
// each process (the world's tests run twice at once).
inline std::string PythonCheckFile(const std::string& name)
{
    static PythonCheckFiles files;
    std::string path = testing::TempDir() + std::to_string(getpid()) + "-" + name;
    files.paths.push_back(path);
    return path;
}

inline testing::AssertionResult PythonCheckPasses(const std::string& script, const std::string& argument,
                                                  int checked)
{
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/" + script + " " + argument + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return testing::AssertionFailure() << "cannot run " << script;
    std::string printed;
    char line[512];
    while (fgets(line, sizeof line, pipe)) printed += line;
    const int status = pclose(pipe);
    if (status == 0 && printed == "ok " + std::to_string(checked) + "\n") return testing::AssertionSuccess();
    return testing::AssertionFailure() << script << " (status " << status << "): " << printed;
}
