// Kinds of typed references.
//
// A typed reference is a value of kind 15 holding the kind's code in its
// high 32 bits and an index in its low 32 bits. The code's high byte is the
// family: 0x01 assets (the low 24 bits are the asset kind), 0x02 data
// structures, 0x04 run-time objects, 0x08 GPU and system objects.
#pragma once

#include <cstdint>

enum RefKind : int32_t {
    REFKIND_INSTANCE = 0x4000001,
    REFKIND_DS_LIST = 0x2000001,
    REFKIND_DS_MAP = 0x2000002,
    REFKIND_DS_GRID = 0x2000004,
    REFKIND_DS_QUEUE = 0x2000008,
    REFKIND_DS_STACK = 0x2000010,
    REFKIND_DS_PRIORITY = 0x2000020,
    REFKIND_OBJECT = 0x1000000,
    REFKIND_SPRITE = 0x1000001,
    REFKIND_SOUND = 0x1000002,
    REFKIND_ROOM = 0x1000003,
    REFKIND_PATH = 0x1000004,
    REFKIND_SCRIPT = 0x1000005,
    REFKIND_FONT = 0x1000006,
    REFKIND_TIMELINE = 0x1000007,
    REFKIND_SHADER = 0x1000008,
    REFKIND_SEQUENCE = 0x1000009,
    REFKIND_ANIMCURVE = 0x100000A,
    REFKIND_PARTICLE_SYSTEM_RESOURCE = 0x100000B,
    REFKIND_DBGREF = 0x4000002,
    REFKIND_PARTICLE_SYSTEM_INSTANCE = 0x4000004,
    REFKIND_PARTICLE_EMITTER = 0x4000008,
    REFKIND_PARTICLE_TYPE = 0x4000010,
    REFKIND_BUFFER = 0x8000001,
    REFKIND_VERTEX_BUFFER = 0x8000002,
    REFKIND_VERTEX_FORMAT = 0x8000003,
    REFKIND_SURFACE = 0x8000004,
    REFKIND_TIME_SOURCE = 0x8000005,
    REFKIND_LAYER = 0x8000006,
    REFKIND_FLEXPANEL = 0x8000007,
    REFKIND_TILEMAP = 0x100000C,
    REFKIND_TILESET = 0x100000D,
};

// Families (the code's high byte).
enum : int32_t {
    REFFAMILY_ASSET = 0x01,
    REFFAMILY_DS = 0x02,
    REFFAMILY_RUNTIME = 0x04,
    REFFAMILY_SYSTEM = 0x08,
};

inline int32_t RefKind_Family(int32_t code) { return static_cast<int32_t>(static_cast<uint32_t>(code) >> 24); }

// The asset kind of an asset reference code (its low 24 bits).
inline int32_t RefKind_AssetKind(int32_t code) { return code & 0xFFFFFF; }

// The kind's name ("sprite", "ds_list", ...), or "unknown".
const char* RefKind_GetName(int32_t code);

// The code of the kind with exactly that name, or -1.
int32_t RefKind_FromName(const char* name);

// A typed reference's two halves.
inline int64_t RefKind_MakeHandle(int32_t code, int32_t index)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(code)) << 32 |
                                static_cast<uint32_t>(index));
}
inline int32_t RefKind_CodeOf(int64_t handle) { return static_cast<int32_t>(static_cast<uint64_t>(handle) >> 32); }
inline int32_t RefKind_IndexOf(int64_t handle) { return static_cast<int32_t>(static_cast<uint32_t>(handle)); }
