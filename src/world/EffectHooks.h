// Where the game, the frame and the room changes reach the layer effects
// above the world. Unfilled entries: no layer carries an effect.
#pragma once

struct WorldEffectHooks {
    // Game start, before the first room starts: the rooms' layer effects are made.
    void (*gameStart)() = nullptr;
    // Game end, after the last room ended: the layers let go of their effects.
    void (*gameEnd)() = nullptr;
    // The update's effects step, after the input passes.
    void (*step)() = nullptr;
    // The end of room start, after the instances' Room Start events.
    void (*roomStart)() = nullptr;
    // The beginning of room end, before the instances' Room End events.
    void (*roomEnd)() = nullptr;
};
WorldEffectHooks& World_EffectHooks();
