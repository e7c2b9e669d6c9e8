// The per-event lists of object types that the dispatch loops walk, and the
// collision preparation of game start: which object types take part in
// collision events, and the set of type pairs joined by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kEventListKinds = 15;
constexpr int32_t kEventListNumbers = 256;

// The object indices (ascending) whose table has the event; empty for
// kinds and numbers outside the lists.
const std::vector<int32_t>& Event_ObjectList(int32_t kind, int32_t number);
// Game start: fills the lists, then Collision_CreatePairs.
void Event_BuildObjectLists();
void Collision_CreatePairs();
size_t Collision_PairSetSize();
// Calls visit with the two object indices (smaller first) of every pair.
void Collision_ForEachPair(void (*visit)(int32_t low, int32_t high));
// Frees the lists and the pair set.
void Event_FreeObjectLists();
