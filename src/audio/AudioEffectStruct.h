// The script structs of bus effects: one class per effect type, whose
// members are the effect's parameters. The struct keeps each value (clamped
// against its type's table) and forwards it to every library effect made
// for it: one per bus slot or EQ band that holds it. Main thread only.
#pragma once

#include "core/ScriptObject.h"

#include <cstdint>
#include <vector>

struct AudioParamRow {
    const char* name;
    double minimum;
    double maximum;
    double defaultValue;
    bool integral;  // floored after clamping
};

class AudioEffectStruct : public CScriptObject {
public:
    static constexpr int32_t kTypes = 12;
    static constexpr int32_t kBands = 8;

    // Null for a type outside 0..11. Missing members of params take the
    // type's defaults; an EQ without params gets its tilted band defaults.
    static AudioEffectStruct* Create(int32_t type, CScriptObject* params);

    ~AudioEffectStruct() override;
    AudioEffectStruct(const AudioEffectStruct&) = delete;
    AudioEffectStruct& operator=(const AudioEffectStruct&) = delete;

    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    // A new library effect from the current values, listed; -1 on failure.
    int32_t CreateLibraryEffect();
    // Clamps (the filters' cutoff against the output's rate), stores and
    // forwards to every library effect of the struct.
    void SetParameter(int32_t index, double value);
    // Releases one library effect of the struct (its slot was cleared).
    void ReleaseLibraryEffect(int32_t handle);

    int32_t GetType() const { return m_type; }
    double GetValue(int32_t index) const { return m_values[index]; }
    const std::vector<int32_t>& LibraryEffects() const { return m_handles; }
    AudioEffectStruct* Band(int32_t band) const { return m_bands[band]; }

private:
    explicit AudioEffectStruct(int32_t type);
    void InitEQ(CScriptObject* params);
    void Store(int32_t index, double value);

    int32_t m_type;
    std::vector<double> m_values;
    std::vector<int32_t> m_handles;
    AudioEffectStruct* m_bands[kBands] = {};
};

// The parameter table of an effect type (row 0 bypass).
const AudioParamRow* AudioEffectStruct_Params(int32_t type, int32_t* count);
// Clamps to a row: the maximum above it, then the minimum at or below it
// (NaN included), floored when the row is integral.
double AudioParam_Clamp(const AudioParamRow& row, double value);

// The guarded constructor scripts reach.
AudioEffectStruct* Audio_EffectStructCreate(int32_t type, CScriptObject* params);
