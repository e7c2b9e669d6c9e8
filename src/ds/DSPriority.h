// ds_priority: unordered (value, priority) pairs in two parallel arrays,
// searched linearly; the lowest slot wins ties.
#pragma once

#include "ds/DSCore.h"

#include <cstdint>

class CDSPriority : public CDSContainer {
public:
    CDSPriority() : CDSContainer(DSTYPE_PRIORITY) {}
    ~CDSPriority() override;
    void VisitValues(void (*visit)(const RValue*)) const override;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    void DeleteValue(const RValue* value);
    // The result is the number 0 when empty, else the removed pair's value.
    void DeleteMin(RValue& result) { DeleteExtreme(result, -1); }
    void DeleteMax(RValue& result) { DeleteExtreme(result, 1); }
    // Slot of the first pair whose value equals value, or -1.
    int32_t Find(const RValue* value) const;
    // Slot of the smallest (sign -1) or largest (sign 1) priority; -1 when empty.
    int32_t Extreme(int32_t sign) const;
    void Clear();
    void Assign(const CDSPriority* source);
    void WriteTo(RValue& out) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t m_count = 0;
    int32_t m_capacity = 0;  // of both arrays
    RValue* m_values = nullptr;
    RValue* m_priorities = nullptr;

private:
    void DeleteExtreme(RValue& result, int32_t sign);
    void RemoveAt(int32_t slot);
    void Store(RValue* slot, const RValue* value);
};

extern DSTable<CDSPriority> g_DSPriorities;

void DSPriority_Register();
