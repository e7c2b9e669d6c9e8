// Where the frame reaches the sequences above the world. Unfilled entries:
// no sequence plays, raises events or queues messages.
#pragma once

#include <cstdint>

class CInstance;

struct WorldSequenceHooks {
    // The sequences' event members of a step (kind 3: number 1 before Begin
    // Step, 0 before Step, 2 before End Step) or of a delivered asynchronous
    // event (kind 7, its number).
    void (*performEventAll)(int32_t kind, int32_t number) = nullptr;
    // The sequence step: every sequence element of the room advanced and
    // evaluated, then the messages and moments the heads crossed.
    void (*updateElements)() = nullptr;
    // After the Step events: the messages of sequences playing in sprites.
    void (*dispatchSpriteMessages)() = nullptr;
    // An instance whose sprite plays its own sequence: the step's animation
    // by the sequence's head (true), or false for any other sprite.
    bool (*stepInstanceAnimation)(CInstance* instance) = nullptr;
    // Moves that head, sets the image index from it and queues (unless
    // quiet) the messages it crossed.
    void (*setInstanceSequenceHead)(CInstance* instance, float head, bool quiet) = nullptr;
    // A new sprite whose frames come from a sequence, shown from its first
    // frame: the head goes to that frame's time.
    void (*rewindInstanceSequence)(CInstance* instance) = nullptr;
};
WorldSequenceHooks& World_SequenceHooks();
