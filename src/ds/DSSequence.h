// ds_stack (last in, first out) and ds_queue (first in, first out).
#pragma once

#include "ds/DSCore.h"

#include <cstdint>

class CDSStack : public CDSContainer {
public:
    CDSStack() : CDSContainer(DSTYPE_STACK) {}
    ~CDSStack() override;
    void VisitValues(void (*visit)(const RValue*)) const override;
    void Push(const RValue* value);
    void Clear();
    void Assign(const CDSStack* source);
    void WriteTo(RValue& out) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_entries = nullptr;
};

class CDSQueue : public CDSContainer {
public:
    CDSQueue() : CDSContainer(DSTYPE_QUEUE) {}
    ~CDSQueue() override;
    void VisitValues(void (*visit)(const RValue*)) const override;
    void Enqueue(const RValue* value);
    // Moves the oldest entry into out; false when empty.
    bool Dequeue(RValue* out);
    void Clear();
    void Assign(const CDSQueue* source);
    void WriteTo(RValue& out) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    RValue* m_entries = nullptr;
    // Slots the array really holds: Clear keeps the array but zeroes the
    // capacity, and the next growth keeps what is there.
    int32_t m_allocated = 0;
};

void DSStack_Register();
void DSQueue_Register();

// Grows or shrinks a cell array to n cells (new cells zeroed); raises on failure.
RValue* DS_ResizeCells(RValue* cells, int64_t n);
// Frees n values and leaves each undefined.
void DS_ReleaseCells(RValue* cells, int64_t n);
