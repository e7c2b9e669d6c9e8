/*
 * Holds the whole game file in one memory buffer and checks reads against its bounds. WadFile_Read
 * or WadFile_SetImage installs an image after dropping the previous one, Wad_CheckContainer then
 * tests the header, and Wad_Text and WadChunk::Need guard what the chunk loaders read. Failures
 * meet in FailWith, which keeps the first message until the file is freed; Wad_Problem turns it
 * into a short reason. Texts are handed out as pointers into the image, so they go stale once it
 * is replaced or freed.
 */
#include "startup/WadFile.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

WadFile g_WadFile;

namespace {

// Texts are short; a hostile file can still point many records at one long
// stretch without a NUL. Past one block, the search jumps by the first NUL
// at or after each block start, so no text costs more than a block's scan.
constexpr uint32_t kTextBlock = 4096;
std::vector<uint32_t> g_nextNul;  // per block; the image size when none; built on first need
const uint8_t* g_nextNulImage = nullptr;

// The buffer holds the image and a NUL after it.
uint8_t* NewImage(size_t size)
{
    auto* buffer = static_cast<uint8_t*>(MemoryManager::Alloc(size + 1, __FILE__, __LINE__, false));
    if (buffer) buffer[size] = 0;
    return buffer;
}

// The size is kept in 32 bits, so it must not exceed UINT32_MAX; WadFile_Read tests this before it
// allocates.
void Adopt(uint8_t* buffer, size_t size)
{
    g_WadFile.image = buffer;
    g_WadFile.size = static_cast<uint32_t>(size);
    g_WadFile.end = buffer + size;
}

}  // namespace

void WadFile_Free()
{
    // The NUL index is matched to its image by address, and a later image may get the same
    // address, so it has to be forgotten here.
    g_nextNulImage = nullptr;
    MemoryManager::Free(g_WadFile.image);
    // This also empties the recorded error and problem, so the next failure is recorded and
    // printed again.
    g_WadFile = WadFile();
}

// The old image is freed before the copy, so bytes must not point into it. If the allocation
// fails, no image is loaded.
void WadFile_SetImage(const uint8_t* bytes, size_t size)
{
    WadFile_Free();
    uint8_t* buffer = NewImage(size);
    if (!buffer) return;
    // An empty image may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size) memcpy(buffer, bytes, size);
    Adopt(buffer, size);
}

namespace {

// Why a file cannot be opened, in the player's terms.
const char* OpenProblem(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "not found";
    case EISDIR: return "is a folder";
    default: return "cannot be opened";
    }
}

}  // namespace

bool WadFile_Read(const char* path)
{
    WadFile_Free();
    FILE* file = fopen(path, "rb");
    if (!file) return Wad_FailAs(OpenProblem(errno), "Unable to open the game file %s\n", path);
    struct stat info = {};
    // On Linux, fopen can open a folder for reading, so the failure would otherwise show up later
    // as a vague read error.
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(file);
        return Wad_FailAs("is a folder", "Unable to read the game file %s\n", path);
    }
    bool ok = fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? ftell(file) : -1;
    ok = length >= 0 && static_cast<unsigned long long>(length) <= UINT32_MAX && fseek(file, 0, SEEK_SET) == 0;
    uint8_t* buffer = ok ? NewImage(static_cast<size_t>(length)) : nullptr;
    // A short read counts as a failure, so a partly filled buffer is never adopted.
    ok = buffer && fread(buffer, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
    fclose(file);
    if (!ok) {
        MemoryManager::Free(buffer);
        return Wad_FailAs(length > UINT32_MAX ? "is larger than 4 GB" : "cannot be read",
                          "Unable to read the game file %s\n", path);
    }
    Adopt(buffer, static_cast<size_t>(length));
    return true;
}

bool Wad_CheckContainer()
{
    const WadFile& w = g_WadFile;
    if (!w.image) return Wad_Fail("No game file is loaded\n");
    const uint32_t body = w.size >= 8 ? Wad_ReadU32(w.image + 4) : 0;
    // The word at 4 counts the bytes after the 8-byte header, so a 100-byte file must say 92. The
    // sum is 64-bit because a word near the 32-bit limit would wrap to a small size. On a
    // mismatch, a FORM file saying 192 is reported as 100 bytes of 200, and one saying 42 as not a
    // game data file.
    if (w.size >= 8 && static_cast<uint64_t>(body) + 8 == w.size) return true;
    char problem[96];
    if (w.size == 0) {
        snprintf(problem, sizeof problem, "is empty");
    } else if (w.size < 8 || Wad_ReadU32(w.image) != Wad_Tag("FORM") || static_cast<uint64_t>(body) + 8 < w.size) {
        snprintf(problem, sizeof problem, "is not a game data file");
    } else {
        snprintf(problem, sizeof problem, "is shorter than its header says (%u bytes of %llu)", w.size,
                 static_cast<unsigned long long>(body) + 8);
    }
    return Wad_FailAs(problem, "Error attempting to load wad file with unexpected size %u szFORM %u\n", w.size, body);
}

void Wad_NoteProblem(const char* problem)
{
    // Adds a reason when the failure recorded none; one that is already there stays.
    if (g_WadFile.problem.empty() && problem) g_WadFile.problem = problem;
}

std::string Wad_Problem()
{
    const WadFile& w = g_WadFile;
    if (!w.problem.empty()) return w.problem;
    static const std::string kDamaged = "Damaged game file: ";
    // Without a short reason the console message is reworked: its line breaks are cut and the long
    // prefix becomes "damaged: ". When nothing has failed the result is empty.
    std::string text = w.error;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.rfind(kDamaged, 0) == 0) return "damaged: " + text.substr(kDamaged.size());
    return text.empty() ? std::string() : "damaged: " + text;
}

namespace {

bool FailWith(const char* problem, const char* format, va_list args)
{
    // Later failures usually follow from the first, so they are neither recorded nor printed, but
    // still return false.
    if (!g_WadFile.error.empty()) return false;
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    g_WadFile.error = text;
    g_WadFile.problem = problem ? problem : "";
    // Printed through "%s" because the finished text can hold percent signs, for instance from a
    // path.
    g_OutputConsole.Output("%s", text);
    return false;
}

}  // namespace

bool Wad_Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FailWith(nullptr, format, args);
    va_end(args);
    return false;
}

bool Wad_FailAs(const char* problem, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FailWith(problem, format, args);
    va_end(args);
    return false;
}

namespace {

uint32_t NextNulFromBlock(uint32_t block)
{
    const WadFile& w = g_WadFile;
    if (g_nextNulImage != w.image) {
        const uint32_t blocks = w.size / kTextBlock + 1;
        g_nextNul.assign(blocks, w.size);
        uint32_t next = w.size;
        // Walking backwards lets a block without a NUL take over the answer of the block after it.
        // In a 10000-byte image whose single NUL is at 5000, block 2 gets 10000 (none) and blocks
        // 1 and 0 both get 5000.
        for (uint32_t b = blocks; b-- > 0;) {
            const uint32_t start = b * kTextBlock;
            // When the size is a multiple of the block size, the last block starts at the end and
            // has length 0.
            const uint32_t length = std::min(kTextBlock, w.size - std::min(start, w.size));
            const void* nul = length ? memchr(w.image + start, 0, length) : nullptr;
            if (nul) next = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - w.image);
            g_nextNul[b] = next;
        }
        g_nextNulImage = w.image;
    }
    return g_nextNul[block];
}

// The offset must be inside the image. With that same image, offset 4000 finds nothing up to 4096,
// but block 1's entry of 5000 proves an end. Offset 9000 finds nothing up to the image's end and
// fails, as the extra NUL behind the image doesn't count.
bool TerminatedInImage(uint32_t offset)
{
    const WadFile& w = g_WadFile;
    const uint32_t blockEnd = std::min(w.size, (offset / kTextBlock + 1) * kTextBlock);
    if (memchr(w.image + offset, 0, blockEnd - offset)) return true;
    return blockEnd < w.size && NextNulFromBlock(blockEnd / kTextBlock) < w.size;
}

}  // namespace

const char* Wad_Text(uint32_t offset, bool* ok)
{
    *ok = true;
    // Offset 0 means no text and leaves *ok true, so callers must read *ok to tell an absent text
    // from a damaged one.
    if (offset == 0) return nullptr;
    if (offset >= g_WadFile.size || !TerminatedInImage(offset)) {
        *ok = false;
        return nullptr;
    }
    return reinterpret_cast<const char*>(g_WadFile.image + offset);
}

std::string Wad_TagName(uint32_t tag)
{
    std::string name(4, '?');
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first character; unprintable bytes stay '?' so messages remain
        // readable.
        const char c = static_cast<char>(tag >> (8 * i));
        if (c >= 0x20 && c < 0x7F) name[static_cast<size_t>(i)] = c;
    }
    return name;
}

std::string WadChunk::Name() const { return Wad_TagName(tag); }

bool WadChunk::Need(uint64_t at, uint64_t bytes, const char* what) const
{
    // Subtracting instead of adding at and bytes avoids overflow with huge values. In a chunk of
    // 100 bytes, 8 bytes at 96 fail because 4 are left, while 0 bytes at 100 pass.
    if (at <= size && bytes <= size - at) return true;
    return Wad_Fail("Damaged game file: %s of chunk %s runs past the end of the chunk\n", what, Name().c_str());
}
