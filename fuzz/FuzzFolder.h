// A folder of the fuzz target's own in the temporary folder, made on the
// first call and removed, with all it holds, when the target ends.
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string FuzzFolder(const char* tag)
{
    // Plain storage, so that it is still there when the exit handler runs.
    static char made[PATH_MAX];
    if (!made[0]) {
        const std::string name = std::filesystem::temp_directory_path() / ("ravlin-fuzz-" + std::string(tag) + "-XXXXXX");
        snprintf(made, sizeof made, "%s", name.c_str());
        if (!mkdtemp(made)) abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
    }
    return made;
}
