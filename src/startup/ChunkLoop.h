// The two passes over the game data file's chunks: the pre-pass (`Code_Load`:
// strings, header, code, variable names) before the window exists, and the
// chunk loop (`LoadGameData`) that hands every chunk to its owner.
// Main thread only.
#pragma once

#include <cstdint>

struct WadChunk;

// What the passes ask of parts above the loader; an unfilled entry means the
// part is not there.
struct LoadHooks {
    // Registers every built-in function (after the header; default: the
    // table stays as it is).
    void (*registerBuiltins)() = nullptr;
    // Reads the EXTN chunk in the pre-pass and loads its libraries; false on
    // damage (default: the chunk is passed over).
    bool (*extensionChunk)(const WadChunk& chunk) = nullptr;
    // The options file's pre-graphics library call (file list, argument;
    // default: nothing is loaded).
    void (*preGraphicsInit)(const char* files, const char* argument) = nullptr;
    // Points the skeleton runtime's memory hooks at the engine allocator,
    // before the chunk loop reads its first chunk (default: they stay on the
    // C heap).
    void (*skeletonMemory)() = nullptr;
};
LoadHooks& Load_Hooks();

struct WadChunk;
// The chunk owners above the loader (the world's objects, ...) register
// their loader for a tag; the loop hands them the chunk. False from a loader
// means damage (with its failure text). A tag without a registered owner is
// passed over when the loop knows it. Registering a tag again replaces its
// loader; null removes it.
using ChunkLoader = bool (*)(const WadChunk& chunk);
void Load_SetChunkOwner(uint32_t tag, ChunkLoader load);

// The pre-pass over the image (g_WadFile). False when the container or a
// chunk it reads is damaged or a variable name cannot be resolved; the
// failure's text is g_WadFile.error.
bool Code_Load();

// The chunk loop. False when there is no image, the container or a chunk is
// damaged, or a tag was not recognised (the later chunks are still read).
bool LoadGameData();


// Forgets everything the loaders keep about the current image.
void Load_Reset();
