// Arbitrary bytes as an archive extracted into a temporary save area:
// nothing may crash, and nothing may land outside the target folder.
#include "platform/Zip.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string g_root;

// Every file below the root: the game, the archive, or inside save/out.
void CheckAllInside(const std::string& save)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(g_root)) {
        if (entry.is_directory()) continue;
        const std::string path = entry.path().string();
        if (path == save + "in.zip" || path.rfind(save + "out/", 0) == 0) continue;
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        g_root = std::filesystem::temp_directory_path() / ("ravlin-fuzz-zip-" + std::to_string(getpid()));
        std::filesystem::create_directories(g_root + "/cwd");
        setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
        g_GameHeader.projectName = "Fuzz";
        g_ProgramOptions.gameFile = g_root + "/cwd/game.win";
        std::filesystem::current_path(g_root + "/cwd");
        return true;
    }();
    (void)started;
    const std::string save = Game_GetSavePrePend();
    std::filesystem::create_directories(save);
    std::ofstream(save + "in.zip", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    Zip_Unzip("in.zip", "out");
    CheckAllInside(save);
    std::filesystem::remove_all(save + "out");
    return 0;
}
