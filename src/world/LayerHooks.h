// The world's calls into the layer subsystem, which sits above it. Every
// entry left unfilled means "no layers": instances stay on no layer, and a
// room whose record lists layers is refused at load.
#pragma once

#include <cstdint>

class CInstance;
struct CRoom;

struct LayerHooks {
    // A new instance joins the room: its layer by id, else a managed layer
    // at its depth (made when missing).
    void (*placeInstance)(CRoom* room, CInstance* instance) = nullptr;
    // That many instances are about to be placed in the room one after
    // another (a load reading a room).
    void (*reserveInstances)(CRoom* room, int32_t count) = nullptr;
    // The name of the instance's layer when that is a named layer that is
    // not managed; null otherwise. Read when the instance is carried.
    const char* (*instanceLayerName)(CRoom* room, CInstance* instance) = nullptr;
    // A carried instance joins the room: on the layer of that name (found
    // case-insensitively, or made at the instance's depth), else on a
    // managed layer at its depth.
    void (*placeCarried)(CRoom* room, CInstance* instance, const char* layerName) = nullptr;
    // Takes the instance off whatever layer it is on.
    void (*removeInstance)(CRoom* room, CInstance* instance) = nullptr;
    // The deferred depth change of one instance.
    void (*applyDepthChange)(CRoom* room, CInstance* instance) = nullptr;
    // Empties the room's layers and frees its layer storage.
    void (*clearRoom)(CRoom* room) = nullptr;
    // Copies the template's layers into a running room.
    void (*copyRoom)(CRoom* destination, const CRoom* source) = nullptr;
    // Builds the layer list at a file offset into a room template; false
    // (the load failed, with its message) when the list is damaged.
    bool (*buildRoomLayers)(CRoom* room, uint32_t roomIndex, uint32_t listOffset) = nullptr;
    // The room's own sequence list (asset indices): a "Sequence" layer with
    // an element per sequence that exists. Unfilled: a room with a
    // non-empty list is refused at load.
    void (*addRoomSequences)(CRoom* room, const int32_t* sequences, uint32_t count) = nullptr;
    // Room start: binds the room's elements and places the instances still
    // on no layer.
    void (*roomStartRuntime)(CRoom* room) = nullptr;
    // Room end: unbinds the instances from the room's layer elements.
    void (*roomEndRuntime)(CRoom* room) = nullptr;
    // The deferred changes: removes the elements scripts marked for removal.
    void (*processRemovals)(CRoom* room) = nullptr;
    // The step's animation: layer scrolling and element frames.
    void (*stepAnimation)(CRoom* room) = nullptr;
};
LayerHooks& Layer_Hooks();
