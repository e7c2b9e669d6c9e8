/*
 * Carries a whole-file read to a job in a heap record, which Read deletes once the callback
 * returns.
 */
#include "platform/FileAsync.h"

#include "core/JobManager.h"
#include "platform/Files.h"

namespace {

struct FileLoad {
    std::string path;
    FileLoadedCallback callback;
    void* userData;
};

void Read(void* argument)
{
    auto* load = static_cast<FileLoad*>(argument);
    int32_t size = 0;
    uint8_t* data = File_LoadWhole(load->path, &size);
    load->callback(data, data ? size : 0, load->userData);
    delete load;
}

}  // namespace

bool File_LoadWholeAsync(const std::string& path, FileLoadedCallback callback, void* userData)
{
    if (!callback) return false;
    auto* load = new FileLoad{path, callback, userData};
    if (!g_pJobManager) {
        Read(load);
        return true;
    }
    if (g_pJobManager->AddJob(Read, load) >= 0) return true;
    // Read will not run for a job that was not queued, so the record is freed here and the
    // callback is not called.
    delete load;
    return false;
}
