// Archives extracted into a temporary sandbox: the save area, the game's
// folder and the working directory all lie in a folder made for the run,
// three levels down, so that an entry stepping out would be seen. Nothing
// may crash, and nothing may land outside the target folder.
//
// The first byte picks the input's form. Odd: the rest is a list of entries
// (u8 name length, name, u16 data length, data), made into a valid archive
// first, so that every run reaches the entry loop with names of any shape.
// Even: the rest is the archive's bytes as they are.
#include "FuzzFolder.h"
#include "platform/Zip.h"
#include "platform/ZipLibrary.h"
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

std::string g_outer;  // the run's folder: nothing but the sandbox below it
std::string g_save;

void StartSandbox()
{
    g_outer = FuzzFolder("zip");
    const std::string root = g_outer + "/a/b/sandbox";
    std::filesystem::create_directories(root + "/cwd");
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    g_GameHeader.projectName = "Fuzz";
    g_ProgramOptions.gameFile = root + "/cwd/game.win";
    std::filesystem::current_path(root + "/cwd");
    g_save = Game_GetSavePrePend();
    std::filesystem::create_directories(g_save);
}

// Every file of the run's folder is the archive or lies in save/out.
void CheckAllInside()
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(g_outer)) {
        if (entry.is_directory() && !entry.is_symlink()) continue;
        const std::string path = entry.path().string();
        if (path == g_save + "in.zip" || path.rfind(g_save + "out/", 0) == 0) continue;
        abort();
    }
}

// The entries of the structured form as an archive at the path.
void WriteArchive(const std::string& path, const uint8_t* data, size_t size)
{
    const ZipLibrary* z = Zip_Library();
    int error = 0;
    zip_t* archive = z ? z->open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) return;
    size_t at = 0;
    while (at < size) {
        const size_t nameLength = data[at++];
        if (at + nameLength + 2 > size) break;
        const std::string name(reinterpret_cast<const char*>(data + at), nameLength);
        at += nameLength;
        const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        at += 2;
        zip_source_t* source = z->sourceBuffer(archive, data + at, length, 0);
        if (source && z->fileAdd(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW) < 0)
            z->sourceFree(source);
        at += length;
    }
    // The sources point into the input: written before it goes.
    if (z->close(archive) != 0) z->discard(archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (StartSandbox(), true);
    (void)started;
    if (size == 0) return 0;
    const std::string archive = g_save + "in.zip";
    std::filesystem::remove(archive);
    if (data[0] & 1) {
        WriteArchive(archive, data + 1, size - 1);
    } else {
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    Zip_Unzip("in.zip", "out");
    CheckAllInside();
    std::filesystem::remove_all(g_save + "out");
    return 0;
}
