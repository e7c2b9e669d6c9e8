// Where the frame and the room changes reach the particle systems above
// the world. Unfilled entries: there are no particle systems.
#pragma once

struct WorldParticleHooks {
    // The update's particle step: after End Step and its deferred changes,
    // while no room change is pending.
    void (*update)() = nullptr;
    // At every application of deferred changes (systems moving depth).
    void (*applyDeferred)() = nullptr;
    // The very beginning of room start (the built-in effects' particles go).
    void (*roomBegin)() = nullptr;
    // Room start, after the room's layers exist and before their runtime is made.
    void (*roomStart)() = nullptr;
    // Room end, before the room's layers go away.
    void (*roomEnd)() = nullptr;
    // A game restart, between the end of the game and its new start: the
    // particle types and systems of the run before go.
    void (*gameRestart)() = nullptr;
};
WorldParticleHooks& World_ParticleHooks();
