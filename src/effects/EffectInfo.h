// Effect descriptions: what a layer effect or filter is called, whether a
// shader (filter) or a script constructor (effect) makes it, and its
// parameters with types, sizes, defaults and limits. Descriptions come
// from the game file's FEDS chunk, from a global "<name>_info" variable
// holding the same JSON, or are made from the name alone; once stored
// they never change. Main thread.
#pragma once

#include "core/HashMap.h"

#include <cstdint>
#include <string>
#include <vector>

struct WadChunk;

enum EffectKind : int32_t { EFFECT_KIND_NONE = 0, EFFECT_KIND_FILTER = 1, EFFECT_KIND_EFFECT = 2 };

enum EffectParamType : int32_t {
    EFFECT_PARAM_NONE = 0,
    EFFECT_PARAM_FLOAT = 1,
    EFFECT_PARAM_INT = 2,
    EFFECT_PARAM_BOOL = 3,
    EFFECT_PARAM_SAMPLER = 4,
};

// A parameter that needs more values than this cannot fit any shader's
// uniforms; it is reported as malformed instead of being allocated.
constexpr int64_t kEffectMaxParameterValues = 4096;

struct EffectParameter {
    std::string name;  // also the host variable and the shader uniform or sampler
    std::string displayName;
    float period = 0;  // time-modulation period in seconds; 0: none
    EffectParamType type = EFFECT_PARAM_NONE;
    int32_t elementSize = 0;  // bytes per component: float and int 4, bool 1, sampler 8
    int32_t elements = 0;
    int32_t arraySize = 0;  // 0: not an array
    // Raw values (float32, int32 or one byte per bool), value count ×
    // element bytes; empty when the description gives none.
    std::vector<uint8_t> defaults, min, max;
    // A sampler's default sprite names, one per value; empty when none.
    std::vector<std::string> samplerDefaults;
    bool repeat = false;
    bool filter = false;

    // Components × array entries (an array size of 0 counts as 1).
    int32_t ValueCount() const { return elements * (arraySize > 0 ? arraySize : 1); }
    // Bytes of one value buffer (for a sampler, of its pointer form).
    size_t BufferBytes() const { return static_cast<size_t>(ValueCount()) * static_cast<size_t>(elementSize); }
};

struct EffectInfo {
    std::string name;
    std::string displayName;
    std::string targetName;  // a filter's shader, an effect's constructor script
    EffectKind kind = EFFECT_KIND_NONE;
    std::vector<EffectParameter> parameters;

    // Fills this (fresh) record from description text; raises
    // "JSON parse error" when the text is not JSON.
    void ParseJSON(const char* text);
};

// Fills a fresh record from description text; false, with the record left
// empty, when the text is not JSON.
bool EffectInfo_Parse(EffectInfo* info, const char* text);

struct EffectInfoMapOps {
    using Key = const char*;
    struct Entry {
        EffectInfo* value;
        const char* key;  // owned copy
        int32_t hash;     // 0 marks an empty entry
    };
    static int32_t Hash(const char* key);
    static bool Same(const Entry& e, const char* key, int32_t);
};

// Effect name -> description; owns its keys and records.
class EffectInfoMap : public RobinHoodTable<EffectInfoMapOps, true> {
public:
    EffectInfoMap();
    ~EffectInfoMap();
    // Stores the record under a copy of the name, freeing a record already
    // stored under it.
    void Insert(const char* name, EffectInfo* info);
    EffectInfo* Get(const char* name) const { return Find(name); }
    // Frees every key and record (program exit, tests).
    void Empty();
};

EffectInfoMap& EffectInfo_Map();

// The description of an effect: stored, else from the global "<name>_info"
// variable, else made from the name. Never null.
EffectInfo* EffectInfo_Get(const char* name);

// The FEDS chunk: one description per entry, stored under the entry's name.
bool FEDS_Load(const WadChunk& chunk);
