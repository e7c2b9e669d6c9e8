/*
 * Extracts the entries of a zip archive as files under a target folder. Zip_Unzip resolves both
 * names, opens the archive and hands it to Zip_ExtractAll, which also serves callers that already
 * hold an open archive. ExtractEntry then screens an entry's name and size, has ReadEntry load it
 * into memory and saves it in one go. A failed entry does not stop the ones after it. An open
 * archive implies a loaded library, so the code past the opening uses Zip_Library() without a null
 * test.
 */
#include "platform/Zip.h"

#include "core/DebugConsole.h"
#include "platform/Files.h"
#include "platform/ZipLibrary.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Entries are read in pieces as their data really arrives, never past this.
constexpr uint64_t kMaxEntryBytes = uint64_t{1} << 30;
constexpr size_t kReadPiece = size_t{1} << 20;
constexpr size_t kMaxTargetPath = 1022;

// Discards instead of closing, since an archive opened for reading has no changes to write back.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { Zip_Library()->discard(archive); }  // loaded: it was opened
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Screened after '\' became '/', so "..\x" is caught too.
bool IsSuspicious(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    // The added slash lets one search catch a leading step out as well: "../a" becomes "/../a".
    // The second test catches names that end in "..", while "a..b" passes both.
    const std::string text = "/" + name;
    return text.find("/../") != std::string::npos || (text.size() >= 3 && text.compare(text.size() - 3, 3, "/..") == 0);
}

// The entry's bytes; false when it cannot be read whole.
bool ReadEntry(const ZipLibrary& z, zip_t* archive, zip_uint64_t index, uint64_t declared, std::vector<uint8_t>* bytes)
{
    zip_file_t* file = z.openEntry(archive, index, 0);
    if (!file) return false;
    bytes->clear();
    // Memory grows with the data read, not with the declared size, so a large declaration alone
    // reserves at most one piece.
    bytes->reserve(static_cast<size_t>(std::min<uint64_t>(declared, kReadPiece)));
    while (bytes->size() < declared) {
        const size_t at = bytes->size();
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(declared - at, kReadPiece));
        bytes->resize(at + piece);
        const zip_int64_t n = z.readEntry(file, bytes->data() + at, piece);
        // Cuts the buffer back to what arrived, counting an error (-1) as 0 bytes. A short read is
        // logged but the loop goes on from there; a read of nothing or an error ends it.
        bytes->resize(at + static_cast<size_t>(std::max<zip_int64_t>(n, 0)));
        if (n < static_cast<zip_int64_t>(piece)) {
            g_DebugConsole.Output("read underflow detected\n");
            if (n <= 0) break;
        }
    }
    z.closeEntry(file);
    return bytes->size() == declared;
}

// False when a kept entry with data was not written. Background
// extraction reports a refused file by its path, as its saves do.
bool ExtractEntry(const ZipLibrary& z, zip_t* archive, zip_uint64_t index, const std::string& target, bool background)
{
    const char* name = z.entryName(archive, index, ZIP_FL_ENC_RAW);
    if (!name) return false;
    const std::string path = target + "/" + name;
    if (path.size() > kMaxTargetPath) return false;
    if (IsSuspicious(name)) {
        g_DebugConsole.Output("UNZIP: Suspicious zip entry file will be ignored: %s\n", path.c_str());
        // Skipping counts as success, so such an entry does not make the extraction report a
        // failure.
        return true;
    }
    zip_stat_t stat;
    // The size is required because ReadEntry reads up to it and compares against it.
    if (z.statIndex(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return false;
    if (stat.size == 0) return true;  // a folder or an empty file: nothing is made
    std::vector<uint8_t> bytes;
    // The limit of 2^30 bytes also keeps the size within the int32_t that File_SaveWhole is given.
    const bool read = stat.size <= kMaxEntryBytes && ReadEntry(z, archive, index, stat.size, &bytes);
    if (read && File_SaveWhole(path.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()))) return true;
    if (background && read) g_DebugConsole.Output("Couldn't write file: %s\n", path.c_str());
    else g_DebugConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
    return false;
}

}  // namespace

ZipHooks& Zip_Hooks()
{
    static ZipHooks hooks;
    return hooks;
}

int32_t Zip_ExtractAll(zip_t* archive, const std::string& target, bool* allWritten)
{
    const ZipLibrary& z = *Zip_Library();  // loaded: the archive is open
    const zip_int64_t count = z.entryCount(archive, 0);
    bool written = true;
    // ExtractEntry is called for later entries even after a failure. A negative count runs no pass
    // and is returned as it is.
    for (zip_int64_t i = 0; i < count; ++i)
        written &= ExtractEntry(z, archive, static_cast<zip_uint64_t>(i), target, allWritten != nullptr);
    if (allWritten) *allWritten = written;
    return static_cast<int32_t>(std::min<zip_int64_t>(count, INT32_MAX));
}

int32_t Zip_Unzip(const char* archiveName, const char* targetName)
{
    std::string archivePath = File_FindForReading(archiveName);
    if (archivePath.empty()) File_ResolveSavePath(archivePath, archiveName);
    std::string target;
    File_ResolveSavePath(target, targetName);
    int error = 0;
    const ZipLibrary* z = Zip_Library();
    Archive archive(archivePath.empty() || !z ? nullptr : z->open(archivePath.c_str(), ZIP_RDONLY, &error));
    if (!archive) {
        g_DebugConsole.Output("Unable to open %s for decompression\n", archivePath.c_str());
        return 0;
    }
    // With no resolved target nothing is extracted, yet the entry count is still the answer.
    return target.empty() ? static_cast<int32_t>(z->entryCount(archive.get(), 0))
                          : Zip_ExtractAll(archive.get(), target, nullptr);
}
