// Zip archives: extraction into the save area (at once or on a job
// worker) and archives built from files in the background. Every extracted
// file goes through the write resolver; entries whose names step out of
// the target folder are skipped.
#pragma once

#include <cstdint>
#include <string>

struct zip;

// What the zip built-ins ask of the buffers above this layer, which fill
// the record.
struct ZipHooks {
    // True between buffer_async_group_begin and buffer_async_group_end,
    // where background zip work is refused. Unfilled: never.
    bool (*inBufferGroup)() = nullptr;
};
ZipHooks& Zip_Hooks();

// Extracts every entry of an open archive into a resolved target folder;
// allWritten is given by the background form only and tells whether every
// kept entry with data was written. The number of entries in the archive.
int32_t Zip_ExtractAll(zip* archive, const std::string& target, bool* allWritten);

// Extracts the archive (lookup for reading) into the target folder (write
// resolver). The number of entries in the archive, 0 when it does not open.
int32_t Zip_Unzip(const char* archiveName, const char* targetName);
