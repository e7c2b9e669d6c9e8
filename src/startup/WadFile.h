// The game data file in memory ("wad file"): the image, the state the chunk
// loaders keep about it for the run, and the checked readers every loader
// uses on it.
//
// The image comes from outside: every offset, size and count in it is
// checked once, when the record holding it is first read; records that
// passed keep pointers into the image and later readers trust them. The
// image is writable (reference chains are patched in place) and never moves
// while a game runs. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One embedded image of EMBI: its name and its texture page entry.
struct WadEmbeddedImage {
    const char* name;
    const uint8_t* tpe;
};

struct WadFile {
    uint8_t* image = nullptr;  // first byte; every u32 offset counts from here
    uint32_t size = 0;
    uint8_t* end = nullptr;

    // STRG and CODE: u32 count and the offset list after it.
    uint32_t stringCount = 0;
    const uint8_t* stringList = nullptr;
    uint32_t codeCount = 0;
    const uint8_t* codeList = nullptr;
    bool hasCode = false;

    const uint8_t* header = nullptr;        // GEN8 chunk data
    const uint8_t* texturePages = nullptr;  // TPAG chunk data
    // GLOB and VXEN: counts and their u32 code indices. The game-end count
    // becomes -1 once the list has run.
    uint32_t globalScriptCount = 0;
    const uint8_t* globalScripts = nullptr;
    int32_t gameEndCount = 0;
    const uint8_t* gameEndCode = nullptr;

    std::vector<WadEmbeddedImage> embeddedImages;
    std::vector<const char*> features;
    const WadEmbeddedImage* fallbackTexture = nullptr;

    // Why the last pass failed ("" when it did not).
    std::string error;
    // The same in the player's terms, when the failure is about the file as
    // a whole ("is empty"); "" otherwise (see Wad_Problem).
    std::string problem;
};

extern WadFile g_WadFile;

// Takes a copy of the bytes as the image (the state is reset first). The
// copy has one NUL byte after its end, so no text in it runs off the buffer.
void WadFile_SetImage(const uint8_t* bytes, size_t size);
// Reads the file whole as the image. False (with error()) when it cannot be
// read or is larger than 4 GB.
bool WadFile_Read(const char* path);
// Frees the image and resets the state.
void WadFile_Free();

// Records a load failure: the first one's text is kept in error and shown on
// the output console. Always returns false.
bool Wad_Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the failure in the player's terms ("is empty").
bool Wad_FailAs(const char* problem, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Records why the file cannot be played, in the player's terms, where no
// damage was found (the first reason is kept; error stays as it is).
void Wad_NoteProblem(const char* problem);
// Why the file did not load, in the player's terms: the recorded problem,
// else "damaged: ..." for a damaged record, else "".
std::string Wad_Problem();
// Checks the container: "FORM" and a body size that matches the file.
bool Wad_CheckContainer();

// --- Checked reading --------------------------------------------------------

inline uint32_t Wad_ReadU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}
inline int32_t Wad_ReadI32(const uint8_t* at) { return static_cast<int32_t>(Wad_ReadU32(at)); }
inline float Wad_ReadF32(const uint8_t* at)
{
    const uint32_t bits = Wad_ReadU32(at);
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
}
inline void Wad_WriteU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// True when `bytes` bytes from the address lie inside the image.
inline bool Wad_Contains(const uint8_t* at, uint64_t bytes)
{
    const WadFile& w = g_WadFile;
    return at >= w.image && at <= w.end && bytes <= static_cast<uint64_t>(w.end - at);
}
// True when `bytes` bytes from the file offset lie inside the image.
inline bool Wad_HasRange(uint64_t offset, uint64_t bytes)
{
    return offset <= g_WadFile.size && bytes <= g_WadFile.size - offset;
}
// The address of a file offset that starts `bytes` readable bytes, or null.
inline uint8_t* Wad_At(uint64_t offset, uint64_t bytes)
{
    return Wad_HasRange(offset, bytes) ? g_WadFile.image + offset : nullptr;
}
// The NUL-terminated text at a file offset. Offset 0 gives null with ok set;
// text that is not terminated inside the image clears ok.
const char* Wad_Text(uint32_t offset, bool* ok);

// The chunk data of one chunk with checked reads relative to it.
struct WadChunk {
    uint32_t tag = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t offset = 0;  // of the chunk header in the file

    // False (and a failure naming the chunk) when `bytes` from `at` leave it.
    bool Need(uint64_t at, uint64_t bytes, const char* what) const;
    // The four letters of the tag, non-printable bytes as '?'.
    std::string Name() const;
};

// The four letters of a tag as text.
std::string Wad_TagName(uint32_t tag);
constexpr uint32_t Wad_Tag(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Walks the chunk list from offset 8 to the end: calls visit(chunk) for each
// chunk (size 0 included) until it returns false. False (with a failure)
// when a chunk header or its data runs past the end of the image.
template <class Visit>
bool Wad_WalkChunks(Visit&& visit)
{
    const WadFile& w = g_WadFile;
    for (uint64_t at = 8; at < w.size;) {
        if (w.size - at < 8) return Wad_Fail("Damaged game file: a chunk header at %llu runs past the end of the file\n",
                                             static_cast<unsigned long long>(at));
        WadChunk chunk;
        chunk.offset = static_cast<uint32_t>(at);
        chunk.tag = Wad_ReadU32(w.image + at);
        chunk.size = Wad_ReadU32(w.image + at + 4);
        chunk.data = w.image + at + 8;
        if (chunk.size > w.size - at - 8)
            return Wad_Fail("Damaged game file: chunk %s runs past the end of the file (at %llu, size %u)\n",
                            chunk.Name().c_str(), static_cast<unsigned long long>(at), chunk.size);
        if (!visit(chunk)) return false;
        at += 8 + static_cast<uint64_t>(chunk.size);
    }
    return true;
}
