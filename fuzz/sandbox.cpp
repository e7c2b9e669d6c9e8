// Arbitrary names through both resolvers: every result is empty or lies in
// the bundle (reading) or the save area (writing), with no step out of it.
#include "FuzzFolder.h"
#include "platform/Files.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_bundle;
std::string g_save;

// The folder itself (with or without its last slash) or a path below it.
bool Inside(const std::string& path, const std::string& folder)
{
    const std::string base = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    if (path.compare(0, base.size(), base) != 0) return false;
    if (path.size() > base.size() && path[base.size()] != '/') return false;
    const std::string rest = "/" + path.substr(base.size()) + "/";
    return rest.find("/../") == std::string::npos && rest.find("/./") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        const std::string root = FuzzFolder("sandbox");
        std::filesystem::create_directories(root + "/game/inner");
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        g_GameHeader.projectName = "Fuzz";
        // The header's default (every option set, as old files have it)
        // turns the sandbox off: what is tried here is the sandbox.
        g_GameHeader.optionFlags &= ~(uint64_t{1} << OPTION_NO_SANDBOX);
        g_ProgramOptions.gameFile = root + "/game/game.win";
        std::filesystem::current_path(root + "/game/inner");
        g_bundle = Game_GetBundleDirectory();
        g_save = Game_GetSavePrePend();
        return true;
    }();
    (void)started;
    const std::string name(reinterpret_cast<const char*>(data), size);
    std::string read, write;
    File_ResolveBundlePath(read, name.c_str());
    File_ResolveSavePath(write, name.c_str());
    if (!read.empty() && !Inside(read, g_bundle)) abort();
    if (!write.empty() && !Inside(write, g_save)) abort();
    return 0;
}
