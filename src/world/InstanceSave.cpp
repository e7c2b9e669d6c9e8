// One instance's record in a game save: written from a live instance, read
// into a constructed one, or walked to check it without reading it in.
#include "world/Instance.h"

#include "core/GCOwnerStack.h"
#include "core/VariableMap.h"
#include "world/PathRecordIO.h"
#include "world/SaveStream.h"

#include <cstring>

namespace {

// The bits that say which lists, layer and tree hold the instance: they
// describe the instance being read into, not the one that was saved.
constexpr uint32_t kSaveHoldingFlags =
    INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE | INSTANCE_ON_PENDING_LIST | INSTANCE_IN_DEACTIVATED_LIST;

constexpr float CInstance::*kImageFloats[] = {&CInstance::m_imageIndex, &CInstance::m_imageSpeed,
                                              &CInstance::m_xScale,     &CInstance::m_yScale,
                                              &CInstance::m_angle,      &CInstance::m_alpha};

constexpr float CInstance::*kMotionFloats[] = {
    &CInstance::m_x,         &CInstance::m_y,        &CInstance::m_xStart,   &CInstance::m_yStart,
    &CInstance::m_xPrevious, &CInstance::m_yPrevious, &CInstance::m_direction, &CInstance::m_speed,
    &CInstance::m_friction,  &CInstance::m_gravityDirection, &CInstance::m_gravity, &CInstance::m_hspeed,
    &CInstance::m_vspeed};

// The box is stored left, right, top, bottom.
constexpr int kBoxOrder[4] = {0, 2, 1, 3};

// The four-byte fields between the sprite index and the path flag, and
// those of the path record.
constexpr int32_t kFieldsAfterSprite = 9 + 13 + 4 + 2 + kAlarmCount;
constexpr int32_t kPathFields = 13;
// The four-byte fields from the id to the path flag.
constexpr int32_t kFixedFields = 4 + kFieldsAfterSprite + 1;

// A record's fixed fields: taken from one block where the buffer holds them
// all, else read one by one (the reader then finds where they end).
class FixedFields {
public:
    explicit FixedFields(SaveReader& r) : m_reader(r), m_at(r.Block(kFixedFields * 4)) {}
    int32_t S32() { return m_at ? Next<int32_t>() : m_reader.S32(); }
    uint32_t U32() { return m_at ? Next<uint32_t>() : m_reader.U32(); }
    float F32() { return m_at ? Next<float>() : m_reader.F32(); }
    bool Bool() { return S32() != 0; }
    void Skip(int32_t fields)
    {
        if (m_at) {
            m_at += fields * 4;
            return;
        }
        for (int32_t n = 0; n < fields; ++n) m_reader.S32();
    }

private:
    template <class T>
    T Next()
    {
        T value;
        memcpy(&value, m_at, sizeof value);
        m_at += sizeof value;
        return value;
    }

    SaveReader& m_reader;
    const uint8_t* m_at;
};

void SetFlagBit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

// The instance's own cell for the id, made when missing.
RValue* OwnCell(CInstance* i, int32_t id)
{
    if (RValue* fixed = i->FixedSlot(id)) return fixed;
    return i->FindOrAddVariable(id);
}

// One variable record into id and value; false, with nothing to free, when
// it is damaged.
bool ReadVariable(SaveReader& r, int32_t* id, RValue* value)
{
    *id = r.S32();
    if (!r.Value(value)) return false;
    if (*id >= 0) return true;
    RValue_Free(value);
    r.Fail();
    return false;
}

void StoreVariable(RValue* cell, RValue* value)
{
    RValue_Copy(cell, value);
    RValue_Free(value);
}

// Up to this many records are read before the instance's map is made for
// all of them at once.
constexpr int32_t kVariablesAhead = 32;

// The records read ahead, in order, up to the first damaged one; their cells
// are made in one pass where the map allows it, else one by one.
void ReadVariablesAhead(SaveReader& r, CInstance* i, int32_t count)
{
    int32_t ids[kVariablesAhead];
    RValue values[kVariablesAhead];
    RValue* cells[kVariablesAhead];
    int32_t read = 0;
    while (read < count && r.Ok() && ReadVariable(r, &ids[read], &values[read])) ++read;
    if (read > 0 && !i->AddNewVariables(ids, read, cells)) {
        for (int32_t n = 0; n < read; ++n) cells[n] = OwnCell(i, ids[n]);
    }
    for (int32_t n = 0; n < read; ++n) StoreVariable(cells[n], &values[n]);
}

void ReadVariables(SaveReader& r, CInstance* i)
{
    const int32_t count = r.Count(8);
    GCOwnerScope owner(i);
    if (count <= kVariablesAhead) {
        ReadVariablesAhead(r, i, count);
        return;
    }
    for (int32_t n = 0; n < count && r.Ok(); ++n) {
        int32_t id;
        RValue value;
        if (!ReadVariable(r, &id, &value)) return;
        StoreVariable(OwnCell(i, id), &value);
    }
}

// Walks the fields of the record after its fixed ones.
void SkipRest(SaveReader& r, int32_t pathFlag)
{
    if (pathFlag == 1) {
        for (int32_t n = 0; n < kPathFields; ++n) r.S32();
    }
    r.S32();  // layer id
    const int32_t count = r.Count(8);
    for (int32_t n = r.SkipVariables(count); n < count && r.Ok(); ++n) {
        if (r.S32() < 0) r.Fail();
        r.SkipValue();
    }
}

}  // namespace

void CInstance::Serialise(IBuffer* buffer)
{
    SaveWriter w(buffer);
    if (m_instanceFlags & INSTANCE_BBOX_STALE) ComputeBoundingBox(true);
    w.S32(m_id);
    w.U32(m_instanceFlags);
    w.S32(m_objectIndex);
    w.S32(m_spriteIndex);
    for (float CInstance::*f : kImageFloats) w.F32(this->*f);
    w.U32(m_blend);
    w.S32(m_maskIndex);
    w.F32(m_depth);
    for (float CInstance::*f : kMotionFloats) w.F32(this->*f);
    for (int side : kBoxOrder) w.F32(m_bbox[side]);
    w.Bool(m_instanceFlags & INSTANCE_PERSISTENT);
    w.Bool(m_instanceFlags & INSTANCE_VISIBLE);
    for (int32_t alarm : m_alarms) w.S32(alarm);
    w.Bool(m_path != nullptr);
    if (m_path) PathRecord_Write(w, *m_path);
    w.S32(m_layerId);
    const int32_t count = m_variables ? m_variables->Count() : 0;
    w.S32(count);
    if (count == 0) return;
    const VariableMapEntry* entries = m_variables->Entries();
    for (int32_t n = 0; n < m_variables->Capacity(); ++n) {
        if (entries[n].hash == 0) continue;
        const RValue* fixed = FixedSlot(entries[n].key);
        w.S32(entries[n].key);
        w.Value(fixed ? *fixed : *entries[n].value);
    }
}

bool CInstance::Deserialise(IBuffer* buffer, bool addToLists)
{
    SaveReader r(buffer);
    FixedFields f(r);
    m_id = f.S32();
    const uint32_t saved = f.U32();
    SetObjectIndex(f.S32(), addToLists && !(saved & INSTANCE_DEACTIVATED));
    // The object type set its own flags: the saved ones stand.
    m_instanceFlags = (saved & ~kSaveHoldingFlags) | (m_instanceFlags & kSaveHoldingFlags);
    m_imageCountCache = -1.0f;
    m_spriteIndex = f.S32();
    for (float CInstance::*field : kImageFloats) this->*field = f.F32();
    m_blend = f.U32();
    m_maskIndex = f.S32();
    m_depth = f.F32();
    for (float CInstance::*field : kMotionFloats) this->*field = f.F32();
    for (int side : kBoxOrder) m_bbox[side] = f.F32();
    SetFlagBit(m_instanceFlags, INSTANCE_PERSISTENT, f.Bool());
    SetFlagBit(m_instanceFlags, INSTANCE_VISIBLE, f.Bool());
    for (int32_t& alarm : m_alarms) alarm = f.S32();
    if (f.S32() == 1) PathRecord_Read(r, this);
    m_layerId = r.S32();
    ReadVariables(r, this);
    return r.Ok();
}

bool CInstance::SkipRecord(IBuffer* buffer)
{
    SaveReader r(buffer);
    FixedFields f(r);
    f.Skip(kFixedFields - 1);
    SkipRest(r, f.S32());
    return r.Ok();
}
