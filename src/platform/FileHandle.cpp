/*
 * Keeps a file's bytes in memory between open and close. File_Open resolves the name, loads the
 * content if the mode reads, and sets the position; Write and WriteString then change the content
 * there, and Close passes all of it to File_SaveWhole. Written bytes reach the disk only in Close,
 * so deleting a handle directly discards them.
 */
#include "platform/FileHandle.h"

#include "core/MemoryManager.h"
#include "platform/Files.h"
#include "vm/ValueMakers.h"

#include <cstring>
#include <limits>

namespace {

// Keeps the content size within what the int32_t cast in Close can hold.
constexpr size_t kMaxContent = std::numeric_limits<int32_t>::max() - 1;

bool HasLetter(const char* mode, char letter) { return std::strchr(mode, letter) != nullptr; }

// The bundle's copy first, then the save area's.
bool LoadInto(CFileHandle& handle, const char* name)
{
    std::string path;
    File_ResolveBundlePath(path, name);
    int32_t size = 0;
    uint8_t* block = File_LoadWhole(path, &size);
    if (!block) {
        File_ResolveSavePath(path, name);
        block = File_LoadWhole(path, &size);
    }
    if (!block) return false;
    handle.content.assign(block, block + size);
    Mem_Free(block);
    return true;
}

bool StartsWithByteOrderMark(const std::vector<uint8_t>& content)
{
    return content.size() >= 3 && content[0] == 0xEF && content[1] == 0xBB && content[2] == 0xBF;
}

}  // namespace

CFileHandle* File_Open(const char* name, const char* mode)
{
    if (!name || !mode) return nullptr;
    const bool reads = HasLetter(mode, 'r') || HasLetter(mode, 'a');
    const bool writes = HasLetter(mode, 'w') || HasLetter(mode, 'a') || HasLetter(mode, '+');
    auto* handle = new CFileHandle;
    handle->text = HasLetter(mode, 't');
    const bool loaded = reads && LoadInto(*handle, name);
    // Failing to load matters only to a pure read: "r" gives null, while "a+" goes on with an
    // empty writable handle.
    if (!loaded && !writes) {
        delete handle;
        return nullptr;
    }
    if (loaded && handle->text && StartsWithByteOrderMark(handle->content)) handle->position = 3;
    if (writes) {
        if (loaded && HasLetter(mode, 'a')) handle->position = handle->content.size();
        handle->writeName = name;
        handle->writable = true;
    }
    return handle;
}

CFileHandle* File_OpenFromBytes(const char* bytes, size_t size)
{
    auto* handle = new CFileHandle;
    handle->content.assign(bytes, bytes + size);
    return handle;
}

bool CFileHandle::Close()
{
    // The save must come before the delete, which frees the content. The caller's pointer is dead
    // afterwards.
    const bool saved = writable && File_SaveWhole(writeName.c_str(), content.data(), static_cast<int32_t>(content.size()));
    delete this;
    return saved;
}

bool CFileHandle::Write(const void* bytes, size_t size)
{
    // The content must stay countable by the int32 sizes of the saves.
    if (position > kMaxContent || size > kMaxContent - position) return false;
    // Grows but never shrinks: 3 bytes at position 2 of 10 leave the size at 10, while 3 bytes at
    // position 12 make it 15, with bytes 10 and 11 zero.
    if (position + size > content.size()) content.resize(position + size);
    if (size) std::memcpy(content.data() + position, bytes, size);
    position += size;
    return true;
}

void CFileHandle::WriteString(const char* text)
{
    if (!text || !*text) return;
    std::string expanded;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n' && (c == text || c[-1] != '\r')) expanded += '\r';
        expanded += *c;
    }
    Write(expanded.data(), expanded.size());
}
