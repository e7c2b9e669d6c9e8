// A remembered id look-up: the instance the id map gave for an id and the
// map's removal count at that time. Adding instances never changes what an
// id already finds (a later taker of a taken id queues behind the first),
// so while no instance has left the map the remembered answer is the map's
// own, and a check replaces the hash look-up. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

struct InstanceHandle {
    CInstance* instance = nullptr;  // null: nothing remembered
    uint64_t removals = 0;
    int32_t id = -1;
};
