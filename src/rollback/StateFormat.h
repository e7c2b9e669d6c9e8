// What the rollback state writer and reader agree on: object header
// markers and the extra kind word of references that do not name an
// instance.
#pragma once

#include <cstdint>

enum : uint8_t {
    HEADER_FIRST = 0,     // s32 new index, then the body
    HEADER_REPEATED = 1,  // s32 the index of its first occurrence
    HEADER_SELF = 2,      // the instance whose record is being read
    HEADER_NULL_ARRAY = 3,  // s32 0
};

// A typed reference that names no instance (a sprite, a ds_map, ...) keeps
// its reference kind: this bit on the kind word, then s32 kind code and s32
// index. Instance references are mapped through the saved ids instead.
constexpr uint32_t kKindWordForeignRef = 0x20000000u;

// The instance flags a record carries, less the bits of the holding lists.
constexpr uint32_t kRecordFlagMask = ~(0x400u | 0x8000u);
