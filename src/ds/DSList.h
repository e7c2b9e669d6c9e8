// ds_list: a growable array of values; entries may carry the nested marks.
#pragma once

#include "ds/DSCore.h"

#include <cstdint>

class CDSList : public CDSContainer {
public:
    CDSList() : CDSContainer(DSTYPE_LIST) {}
    ~CDSList() override;

    void VisitValues(void (*visit)(const RValue*)) const override;

    void Add(const RValue* value);
    void Insert(int32_t position, const RValue* value);
    // False when the position was negative (raised).
    bool Set(int32_t position, const RValue* value, RValue* old);
    void Replace(int32_t position, const RValue* value);
    void Delete(int32_t position);
    void Clear();
    void Assign(const CDSList* source);
    void Shuffle();
    void Sort(bool ascending);
    void WriteTo(RValue& out) const;
    bool ReadFromString(const char* text, bool legacy);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_entries = nullptr;
    uint32_t m_destroyStamp = 0;

private:
    void GrowTo(int32_t capacity);
    void Store(RValue* slot, const RValue* value);
};

void DSList_Destroy(int32_t index);
// The world's collision list forms append to lists through these.
void DSList_InstallWorldHooks();
int32_t DS_AllocListSlot();

// Extension callbacks on lists.
int32_t DSExt_ListCreate();
void DSExt_MapAddList(int32_t map, const char* key, int32_t list);
void DSExt_ListAddMap(int32_t list, int32_t map);
void DSExt_MapClear(int32_t map);
void DSExt_ListClear(int32_t list);
void DSExt_ListAddInt64(int32_t list, int64_t value);

void DSList_Register();
