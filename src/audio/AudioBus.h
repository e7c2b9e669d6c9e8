// Buses as scripts see them: an "AudioBus" struct per library bus with
// "bypass", "gain" and eight "effects" slots that hold effect structs, and
// the guarded wrappers that create, destroy, route and query buses. The
// main bus's struct is made at start-up and never collected. Main thread
// only.
#pragma once

#include "core/ScriptObject.h"

#include <cstdint>
#include <vector>

class AudioEffectStruct;
struct AudioParamRow;

class AudioBus : public CScriptObject {
public:
    static constexpr int32_t kSlots = 8;

    explicit AudioBus(int32_t handle);
    // The library bus goes with it (never the main one).
    ~AudioBus() override;
    AudioBus(const AudioBus&) = delete;
    AudioBus& operator=(const AudioBus&) = delete;

    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    // Puts the struct (or nothing) into a slot: the slot's previous library
    // effect is released and a new one made from the struct's values. Also
    // called by the sequence player; silent while the library is not running.
    void SetEffect(int32_t slot, AudioEffectStruct* effect);
    AudioEffectStruct* GetEffect(int32_t slot) const { return m_slots[slot]; }

    int32_t GetHandle() const { return m_handle; }
    void StoreParameter(int32_t index, double value) { m_values[index] = value; }

private:
    int32_t m_handle;
    double m_values[2];
    AudioEffectStruct* m_slots[kSlots] = {};
};

// The main bus struct; null while the library is not running.
extern CScriptObject* g_AudioMainBus;

// The audio_bus_main variable: the bus struct, undefined while there is none.
void Audio_InstallVariables();
// Start-up and shutdown of the main bus struct (rooted while it exists).
void Audio_CreateMainBus();
void Audio_ForgetMainBus();

// A new bus and its struct; null when refused.
AudioBus* Audio_BusCreate();
void Audio_BusDestroy(AudioBus* bus);
// The active emitters routed to the bus, in the library's order.
std::vector<int32_t> Audio_BusGetEmitterIds(const AudioBus* bus);
// The struct of the emitter's bus; null when there is none.
AudioBus* Audio_EmitterGetBus(int32_t emitter);
// 0 bypass, 1 gain; 0.0 when refused.
double Audio_BusGetParameter(const AudioBus* bus, int32_t index);
// The bus's parameter table: 0 bypass, 1 gain.
const AudioParamRow* AudioBus_Params(int32_t* count);
// Clamped and kept on the struct even when the library call is refused.
void Audio_BusSetParameter(AudioBus* bus, int32_t index, double value);
void Audio_BusClearEmitters(int32_t handle);

// A built-in's bus argument; anything but an AudioBus struct raises the
// argument's type error and gives null.
AudioBus* Audio_BusArgument(const RValue* args, int32_t index);
