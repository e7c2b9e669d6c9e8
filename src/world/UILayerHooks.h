// Where room start and game end reach the UI layers above the world.
// Unfilled entries: the game has no UI layers.
#pragma once

struct CRoom;

struct WorldUILayerHooks {
    // Room start, once the room's layers are bound: the first room start of
    // a game gives the UI layers their room layers.
    void (*roomStart)(CRoom* room) = nullptr;
    // Game end, after the last room ended: the UI layers are shut down so
    // that a restart builds them again.
    void (*gameEnd)() = nullptr;
};
WorldUILayerHooks& World_UILayerHooks();
