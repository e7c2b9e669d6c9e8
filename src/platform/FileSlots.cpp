// The numbered text and binary files of scripts: each slot holds an open
// file whose content lives in memory until the close writes it back.
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "platform/FileBuiltinsInternal.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t kSlotCount = 32;  // slot 0 is never used

enum TextMode : int32_t { TEXT_FREE = 0, TEXT_READ = 1, TEXT_WRITE = 2 };

// A slot owns its handle, which ends in one of two ways: CloseSlot writes it back, DropHandle
// throws it away. Both then reset the slot, so no stale pointer stays behind.
struct FileSlot {
    int32_t mode = TEXT_FREE;  // text: TextMode; binary: as given to file_bin_open
    bool used = false;         // binary only
    std::string name;
    CFileHandle* handle = nullptr;
};

// Text and binary files are numbered separately, so slot 1 can be open in both tables at once.
FileSlot g_text[kSlotCount];
FileSlot g_binary[kSlotCount];

// Deletes the handle without its Close, so content not yet written back is lost.
void DropHandle(FileSlot& slot)
{
    delete slot.handle;
    slot = FileSlot();
}

// Closes what the slot holds; true when its write-back succeeded.
bool CloseSlot(FileSlot& slot)
{
    // Close deletes the handle, so the slot must be reset right after. An empty slot and a
    // read-only handle both give false, as neither writes anything back.
    const bool saved = slot.handle && slot.handle->Close();
    slot = FileSlot();
    return saved;
}

// The lowest free slot; -1 (after the raise, which may return) when all
// are taken.
int32_t FreeSlot(const FileSlot* slots, bool binary)
{
    for (int32_t i = 1; i < kSlotCount; ++i) {
        // Binary slots need their own flag because their mode 0 means open for reading, the same
        // value that marks a text slot as free.
        if (binary ? !slots[i].used : slots[i].mode == TEXT_FREE) return i;
    }
    Error_Raise("Cannot open another file (maximum exceeded).");
    return -1;
}

// Slot numbers come from scripts and index the tables directly, so this check has to come before
// the access. Valid numbers are 1 to 31.
bool InRange(int32_t slot) { return slot > 0 && slot < kSlotCount; }

void OpenFailed(RValue& result, const std::string& shown)
{
    g_DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", shown.c_str());
    File_ResultReal(result, -1);
}

// Puts an opened text handle in the slot; -1 when it did not open.
void TakeTextSlot(RValue& result, int32_t slot, CFileHandle* handle, const std::string& name, int32_t mode)
{
    // The name is set even when the open failed, but the mode stays TEXT_FREE, so FreeSlot still
    // hands this slot out next time.
    g_text[slot].name = name;
    if (!handle) return OpenFailed(result, name);
    g_text[slot].handle = handle;
    g_text[slot].mode = mode;
    File_ResultReal(result, slot);
}

// The open file of the slot argument; null (after the raise, which may
// return) when the slot is not open that way.
CFileHandle* TextFile(const RValue* args, int32_t wanted, const char* error)
{
    const int32_t slot = QZGI32(args, 0);
    // The mode must match exactly: a file opened for writing or appending cannot be read through
    // its slot, nor a reading one written.
    if (InRange(slot) && g_text[slot].mode == wanted && g_text[slot].handle) return g_text[slot].handle;
    Error_Raise("%s", error);
    return nullptr;
}
CFileHandle* ReadingFile(const RValue* args) { return TextFile(args, TEXT_READ, "File is not opened for reading."); }
CFileHandle* WriteFile(const RValue* args) { return TextFile(args, TEXT_WRITE, "File not opened for writing."); }

// Gives the slot rather than the handle, since callers also need its mode and name, and a rewrite
// replaces its handle.
FileSlot* BinaryFile(const RValue* args, const char* error)
{
    const int32_t slot = QZGI32(args, 0);
    if (InRange(slot) && g_binary[slot].used && g_binary[slot].handle) return &g_binary[slot];
    Error_Raise("%s", error);
    return nullptr;
}
FileSlot* OpenBinary(const RValue* args) { return BinaryFile(args, "File is not opened."); }

void MakeFolderOf(const std::string& path)
{
    const std::string folder = Path_GetDirectory(path, false);
    if (!folder.empty()) File_CreateDirectoryChain(folder);
}

// --- Text files --------------------------------------------------------------------------

FILE_BUILTIN(F_FileTextOpenRead)
{
    (void)argc;
    const int32_t slot = FreeSlot(g_text, false);
    if (slot < 0) return File_ResultReal(result, -1);
    const char* name = QZGS(args, 0);
    // The save area's copy wins over the bundle's here, so a game reads back its own changed
    // version of a bundled file.
    const std::string path = File_FindForReading(name);
    if (path.empty()) return OpenFailed(result, name ? name : "");
    TakeTextSlot(result, slot, File_Open(path.c_str(), "rt"), path, TEXT_READ);
}

FILE_BUILTIN(F_FileTextOpenWrite)
{
    (void)argc;
    const int32_t slot = FreeSlot(g_text, false);
    if (slot < 0) return File_ResultReal(result, -1);
    std::string path;
    File_ResolveSavePath(path, QZGS(args, 0));
    if (path.empty()) return OpenFailed(result, path);
    MakeFolderOf(path);
    // Mode "w" loads nothing, so the content starts empty. A file already at this path keeps its
    // old bytes until the close replaces them.
    TakeTextSlot(result, slot, File_Open(path.c_str(), "w"), path, TEXT_WRITE);
}

// A bundle file appended to is first copied whole into the save area.
void CopyBundleFileTo(const char* name, const std::string& savePath)
{
    std::string bundlePath;
    File_ResolveBundlePath(bundlePath, name);
    // A file already in the save area is left alone, or each append would start again from the
    // bundle's version and lose the earlier additions.
    if (File_ExistsAtPath(savePath) || !File_ExistsAtPath(bundlePath)) return;
    int32_t size = 0;
    uint8_t* block = File_LoadWhole(bundlePath, &size);
    if (block) File_SaveWhole(savePath.c_str(), block, size);
    Mem_Free(block);
}

FILE_BUILTIN(F_FileTextOpenAppend)
{
    (void)argc;
    const int32_t slot = FreeSlot(g_text, false);
    if (slot < 0) return File_ResultReal(result, -1);
    const char* name = QZGS(args, 0);
    std::string path;
    File_ResolveSavePath(path, name);
    if (path.empty()) return OpenFailed(result, path);
    // The copy must exist before File_Open, which loads the content at once and puts the position
    // at its end.
    CopyBundleFileTo(name, path);
    MakeFolderOf(path);
    TakeTextSlot(result, slot, File_Open(path.c_str(), "a+"), path, TEXT_WRITE);
}

FILE_BUILTIN(F_FileTextOpenFromString)
{
    (void)argc;
    const int32_t slot = FreeSlot(g_text, false);
    if (slot < 0) return File_ResultReal(result, -1);
    if (RValue_GetKind(&args[0]) != RV_STRING) {
        g_DebugConsole.Output("ERROR!!! :: wrong type for filename\n");
        return File_ResultReal(result, -1);
    }
    const char* text = QZGS(args, 0);
    // The handle takes its own copy of the bytes, so it does not depend on the script's string
    // staying alive. It is not writable, so closing it gives 0.
    TakeTextSlot(result, slot, File_OpenFromBytes(text, std::char_traits<char>::length(text)), "FileFromString",
                 TEXT_READ);
}

FILE_BUILTIN(F_FileTextClose)
{
    (void)argc;
    const int32_t slot = QZGI32(args, 0);
    if (!InRange(slot)) return Error_Raise("Trying to close text file that has not been opened.");
    // Gives 1 only when a write-back succeeded. Closing a file opened for reading gives 0, and so
    // does a valid slot number that is not open.
    File_ResultReal(result, g_text[slot].mode != TEXT_FREE && CloseSlot(g_text[slot]) ? 1 : 0);
    g_text[slot] = FileSlot();
}

bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

// Needs from <= to <= content.size(), as the iterators are not checked. The text readers keep to
// this by advancing the position only within the content.
std::string Slice(const CFileHandle& file, size_t from, size_t to)
{
    return std::string(file.content.begin() + static_cast<ptrdiff_t>(from),
                       file.content.begin() + static_cast<ptrdiff_t>(to));
}

FILE_BUILTIN(F_FileTextReadString)
{
    (void)argc;
    CFileHandle* file = ReadingFile(args);
    if (!file) return;
    // Stops in front of the line end and does not consume it. With "ab", CR LF, "cd" the first
    // call gives "ab", a second gives "", and only after file_text_readln does a call give "cd".
    const size_t start = file->position;
    while (!file->AtEnd() && !IsLineEnd(file->content[file->position])) ++file->position;
    File_ResultText(result, Slice(*file, start, file->position));
}

FILE_BUILTIN(F_FileTextReadLn)
{
    (void)argc;
    CFileHandle* file = ReadingFile(args);
    if (!file) return;
    const size_t start = std::min(file->position, file->content.size());
    // The line feed is consumed and becomes part of the returned text. A lone carriage return does
    // not end the line here, although it stops file_text_read_string.
    while (!file->AtEnd() && file->content[file->position++] != '\n') {
    }
    File_ResultText(result, Slice(*file, start, std::max(start, file->position)));
}

// Letters are let through so that strtod sees exponents, hexadecimal digits and words such as
// "inf"; strtod itself decides where the number ends.
bool IsNumberByte(uint8_t c) { return std::isalnum(c) || c == '.' || c == '+' || c == '-'; }

FILE_BUILTIN(F_FileTextReadReal)
{
    (void)argc;
    CFileHandle* file = ReadingFile(args);
    if (!file) return;
    while (!file->AtEnd() && std::isspace(file->content[file->position])) ++file->position;
    // The white space skipped above includes line ends, so a number may be found on a later line.
    size_t end = file->position;
    while (end < file->content.size() && IsNumberByte(file->content[end])) ++end;
    // Parsed from a terminated copy of the run that can belong to a number.
    const std::string run = Slice(*file, file->position, end);
    char* stop = nullptr;
    const double value = std::strtod(run.c_str(), &stop);
    // Moves on only by what strtod used: "12.5abc" gives 12.5 and advances 4 bytes, leaving "abc".
    // If no number is there, the value is 0 and the position stays at the first byte after the
    // white space.
    file->position += static_cast<size_t>(stop - run.c_str());
    File_ResultReal(result, value);
}

FILE_BUILTIN(F_FileTextEof)
{
    (void)argc;
    const CFileHandle* file = ReadingFile(args);
    if (file) File_ResultReal(result, file->AtEnd() ? 1 : 0);
}

FILE_BUILTIN(F_FileTextEoln)
{
    (void)argc;
    const CFileHandle* file = ReadingFile(args);
    // AtEnd must be tested first, as there is no byte to look at once the position reaches the
    // end.
    if (file) File_ResultReal(result, file->AtEnd() || IsLineEnd(file->content[file->position]) ? 1 : 0);
}

FILE_BUILTIN(F_FileTextWriteString)
{
    (void)argc;
    (void)result;
    if (CFileHandle* file = WriteFile(args)) file->WriteString(QZGS(args, 1));
}

FILE_BUILTIN(F_FileTextWriteReal)
{
    (void)argc;
    (void)result;
    CFileHandle* file = WriteFile(args);
    if (!file) return;
    char text[1024];
    // Six significant digits are kept, so 3.14159265 is stored as "3.14159" and 1234567 as
    // "1.23457e+06". The trailing space separates it from the next number, and file_text_read_real
    // skips it.
    std::snprintf(text, sizeof text, "%g ", QZGR(args, 1));
    file->WriteString(text);
}

FILE_BUILTIN(F_FileTextWriteLn)
{
    (void)argc;
    (void)result;
    // WriteString turns this into CR LF.
    if (CFileHandle* file = WriteFile(args)) file->WriteString("\n");
}

// --- Binary files ------------------------------------------------------------------------

enum BinaryMode : int32_t { BIN_READ = 0, BIN_WRITE = 1 };

FILE_BUILTIN(F_FileBinOpen)
{
    (void)argc;
    const int32_t slot = FreeSlot(g_binary, true);
    if (slot < 0) return File_ResultReal(result, -1);
    const char* name = QZGS(args, 0);
    // Mode 0 needs an existing file and mode 1 starts empty. Other values open with "rw", which
    // loads the content if there is any and allows both reading and writing from position 0.
    const int32_t mode = QZGI32(args, 1);
    std::string path = File_FindForReading(name);
    // A name found nowhere is a new file, which belongs in the save area.
    if (path.empty()) File_ResolveSavePath(path, name);
    if (mode != BIN_READ && !path.empty()) MakeFolderOf(path);
    // A refused name opens nothing: what was written to it would be stored nowhere.
    CFileHandle* handle =
        path.empty() ? nullptr : File_Open(path.c_str(), mode == BIN_READ ? "rb" : mode == BIN_WRITE ? "wb" : "rw");
    if (!handle) {
        g_DebugConsole.Output("Error opening binary file %s\n", name ? name : "");
        return File_ResultReal(result, -1);
    }
    // The resolved path is kept because file_bin_rewrite needs it after the old handle is gone.
    g_binary[slot] = FileSlot{mode, true, path, handle};
    File_ResultReal(result, slot);
}

FILE_BUILTIN(F_FileBinRewrite)
{
    (void)argc;
    (void)result;
    FileSlot* slot = BinaryFile(args, "Trying to rewrite unopened file.");
    if (!slot) return;
    // Writes back the old content if the handle was writable, then deletes it, so slot->handle
    // dangles until the next line. The new handle starts empty and replaces the file at its own
    // close.
    slot->handle->Close();
    slot->handle = File_Open(slot->name.c_str(), "wb+");
    slot->mode = BIN_WRITE;
}

FILE_BUILTIN(F_FileBinClose)
{
    (void)argc;
    FileSlot* slot = BinaryFile(args, "Trying to close unopened file.");
    if (slot) File_ResultReal(result, CloseSlot(*slot) ? 1 : 0);
}

FILE_BUILTIN(F_FileBinSize)
{
    (void)argc;
    // Counts the content in memory, including bytes written since the open but not yet on the
    // disk.
    if (const FileSlot* slot = OpenBinary(args)) File_ResultReal(result, static_cast<double>(slot->handle->content.size()));
}

FILE_BUILTIN(F_FileBinPosition)
{
    (void)argc;
    if (const FileSlot* slot = OpenBinary(args)) File_ResultReal(result, static_cast<double>(slot->handle->position));
}

FILE_BUILTIN(F_FileBinSeek)
{
    (void)argc;
    (void)result;
    const FileSlot* slot = OpenBinary(args);
    if (!slot) return;
    const int32_t position = QZGI32(args, 1);
    // Negative positions become 0, but one past the end is kept: reading there raises the error,
    // while writing fills the gap with zero bytes.
    slot->handle->position = position < 0 ? 0 : static_cast<size_t>(position);
}

FILE_BUILTIN(F_FileBinReadByte)
{
    (void)argc;
    // Set first so that the script still gets 0 when a raise returns.
    File_ResultReal(result, 0);
    const FileSlot* slot = OpenBinary(args);
    if (!slot) return;
    CFileHandle& file = *slot->handle;
    // Besides reporting the error, this keeps the index below inside the content. A mode 1 file
    // cannot be read, not even the bytes just written to it.
    if (slot->mode == BIN_WRITE || file.AtEnd()) return Error_Raise("Error reading byte.");
    File_ResultReal(result, file.content[file.position++]);
}

FILE_BUILTIN(F_FileBinWriteByte)
{
    (void)argc;
    (void)result;
    const FileSlot* slot = OpenBinary(args);
    // Only the low eight bits are kept: 300 is written as 44 and -1 as 255.
    const auto byte = static_cast<uint8_t>(QZGI32(args, 1));
    // A write to a file opened with mode 0 is ignored without an error.
    if (slot && slot->mode != BIN_READ) slot->handle->Write(&byte, 1);
}

void DropAllFiles()
{
    for (FileSlot& slot : g_binary) DropHandle(slot);
    for (FileSlot& slot : g_text) DropHandle(slot);
}


// The number beside each function equals the arguments it reads. The functions ignore argc, so
// keep the two in step.
constexpr FileFunctionEntry kFileSlotFunctions[] = {
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadLn, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteLn, 1},
};

}  // namespace

void File_CloseAllFiles()
{
    // Only binary files are written back here. Text files still open are dropped by the next call,
    // so their text reaches the disk only through file_text_close.
    for (FileSlot& slot : g_binary) CloseSlot(slot);
    DropAllFiles();
}

void File_RegisterSlotFunctions()
{
    // Starts with empty tables; whatever is still open is discarded unsaved, so File_CloseAllFiles
    // has to run earlier if it is to be kept.
    DropAllFiles();
    File_AddFunctions(kFileSlotFunctions);
}
