// What the game save and load need from the subsystems above the world:
// the buffers and files a save is written to and read from, the layers and
// cameras of its rooms and the virtual keys. Each part is filled by its
// owner when it installs. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class IBuffer;
struct CRoom;
struct RValue;

struct GameSaveHooks {
    // --- The buffers (the data structures). Unfilled: no buffer exists, so
    // nothing is saved or loaded.
    // The buffer with the index, or null.
    IBuffer* (*findBuffer)(int32_t index) = nullptr;
    // A growable buffer of the size with alignment 1 in a free slot; its index.
    int32_t (*newBuffer)(int32_t size) = nullptr;
    void (*freeBuffer)(int32_t index) = nullptr;
    // The save area's file of the name, else the bundle's, read into a new
    // buffer; its index, or -1 with `resolved` empty when neither exists.
    int32_t (*loadFile)(const char* name, std::string* resolved) = nullptr;
    // The bytes from the start up to the position, into the save area.
    void (*saveFile)(IBuffer* buffer, const char* name) = nullptr;
    // Typed access at the position, with the buffer's alignment: s32, u32,
    // f32 and f64 as numbers; a read is false past the end.
    void (*write)(IBuffer* buffer, int32_t type, double value) = nullptr;
    bool (*read)(IBuffer* buffer, int32_t type, double* value) = nullptr;
    // The n bytes at the position (which moves past them) of a buffer read
    // without alignment or wrapping; null where `read` must decide.
    const uint8_t* (*take)(IBuffer* buffer, int32_t n) = nullptr;
    void (*writeString)(IBuffer* buffer, const char* text) = nullptr;
    // False when no NUL ends the text before the end.
    bool (*readString)(IBuffer* buffer, std::string* text) = nullptr;
    int32_t (*position)(IBuffer* buffer) = nullptr;
    void (*seek)(IBuffer* buffer, int32_t position) = nullptr;
    int32_t (*bytesLeft)(IBuffer* buffer) = nullptr;
    // One value's record; the global variables' section.
    void (*writeValue)(const RValue* value, IBuffer* buffer) = nullptr;
    bool (*readValue)(RValue* out, IBuffer* buffer) = nullptr;
    // Walks one value record without making its value; false when damaged.
    bool (*skipValue)(IBuffer* buffer) = nullptr;
    // Walks up to count variable records (an id that is not negative, then
    // a value record) that it can vouch for whole, stopping before the first
    // it cannot; how many it walked. Unfilled: none, each record is walked
    // field by field.
    int32_t (*skipVariables)(IBuffer* buffer, int32_t count) = nullptr;
    void (*saveGlobals)(IBuffer* buffer) = nullptr;
    bool (*loadGlobals)(IBuffer* buffer) = nullptr;

    // --- The layers and cameras (the layers). Unfilled: rooms have no
    // layers and there are no cameras, so both are saved as the count 0 and
    // a save that lists any is damaged.
    // The room's layer count and layers.
    void (*writeLayers)(CRoom* room, IBuffer* buffer) = nullptr;
    bool (*readLayers)(CRoom* room, IBuffer* buffer, bool currentRoom) = nullptr;
    bool (*skipLayers)(IBuffer* buffer) = nullptr;
    // The camera slot count and the cameras; reading replaces every camera.
    void (*writeCameras)(IBuffer* buffer) = nullptr;
    bool (*readCameras)(IBuffer* buffer) = nullptr;
    bool (*skipCameras)(IBuffer* buffer) = nullptr;
    // The cursor_sprite variable; the application surface fitted to the room.
    int32_t (*cursorSprite)() = nullptr;
    void (*setCursorSprite)(int32_t sprite) = nullptr;
    void (*fitApplicationSurface)() = nullptr;

    // --- The virtual keys' block (the data structures, which carry input's
    // table). Unfilled: the section is left out.
    void (*saveKeys)(IBuffer* buffer) = nullptr;
    bool (*loadKeys)(IBuffer* buffer) = nullptr;
    bool (*skipKeys)(IBuffer* buffer) = nullptr;
};
GameSaveHooks& Game_SaveHooks();
