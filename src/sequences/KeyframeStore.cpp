// Keyframe insertion, marking and change tracking.
#include "sequences/KeyframeStore.h"

#include "core/GCObjects.h"
#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"
#include "sequences/SequenceProperties.h"
#include "vm/Conversions.h"

#include <algorithm>
#include <iterator>

namespace {

// Calls each(data) for the occupied entries of the map in slot order.
template <class Each>
void ForEachData(const KeyframeChannelMap& map, Each each)
{
    // A null table counts as empty, because the pointer is tested before any slot is read.
    const auto* entries = map.Entries();
    // The walk covers the whole capacity, so callers see slot order, not channel order. It can't
    // be stopped early.
    for (int32_t i = 0; entries && i < map.Capacity(); ++i)
        if (entries[i].hash > 0 && entries[i].value) each(entries[i].value);
}

CScriptObject* g_keyframePrototype = nullptr;

// Holds only while self really is a keyframe. The accessors below are listed only in
// kKeyframeProperties, which the keyframe constructor installs.
SequenceKeyframe* KeyframeSelf(CInstance* self) { return reinterpret_cast<SequenceKeyframe*>(self); }

// The field is a template argument, so each instantiation is a plain function that fits a row of
// the property table.
template <float SequenceKeyframe::*Field>
void GetFloat(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_Unindexed(Property_Index(argc, args, 0))) RValue_SetReal(result, KeyframeSelf(self)->*Field);
}

template <float SequenceKeyframe::*Field>
void SetFloat(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    // A setter's value is argument 0, so the index is looked for at 1, where the getters look at
    // 0. Writing "frame" doesn't move the keyframe within its store.
    if (Property_Unindexed(Property_Index(argc, args, 1))) KeyframeSelf(self)->*Field = static_cast<float>(RValue_ToReal(args[0]));
}

template <bool SequenceKeyframe::*Field>
void GetFlag(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_Unindexed(Property_Index(argc, args, 0))) RValue_SetReal(result, KeyframeSelf(self)->*Field ? 1.0 : 0.0);
}

template <bool SequenceKeyframe::*Field>
void SetFlag(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (Property_Unindexed(Property_Index(argc, args, 1))) KeyframeSelf(self)->*Field = RValue_ToBool(args[0]);
}

void GetKeyframeChannels(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    Property_GetObjects(result, KeyframeSelf(self)->SortedChannels(), Property_Index(argc, args, 0), ListWording::INDEX);
}

void SetKeyframeChannels(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    std::vector<CScriptObject*> objects;
    // Leaving here on a refused value keeps the keyframe's present map untouched.
    if (!Property_TakeObjects(args[0], Property_Index(argc, args, 1), OBJECT_KIND_KEYFRAME_DATA, "channels",
                              "an keyframe channel", &objects))
        return;
    std::vector<SequenceKeyframeData*> channels;
    // The cast relies on Property_TakeObjects having been asked for OBJECT_KIND_KEYFRAME_DATA.
    for (CScriptObject* o : objects) channels.push_back(static_cast<SequenceKeyframeData*>(o));
    KeyframeSelf(self)->SetChannels(channels);
}

const NativePropertyDef kKeyframeProperties[] = {
    {"frame", GetFloat<&SequenceKeyframe::frame>, SetFloat<&SequenceKeyframe::frame>},
    {"length", GetFloat<&SequenceKeyframe::length>, SetFloat<&SequenceKeyframe::length>},
    {"stretch", GetFlag<&SequenceKeyframe::stretch>, SetFlag<&SequenceKeyframe::stretch>},
    {"disabled", GetFlag<&SequenceKeyframe::disabled>, SetFlag<&SequenceKeyframe::disabled>},
    {"channels", GetKeyframeChannels, SetKeyframeChannels},
};

}  // namespace

// The map is made with the keyframe, so the other methods use m_channels without a null check.
SequenceKeyframe::SequenceKeyframe()
    : SequenceObject(OBJECT_KIND_KEYFRAME), m_channels(std::make_unique<KeyframeChannelMap>(1))
{
    Property_InitClass(this, &g_keyframePrototype, "SequenceKeyframe", "SequenceKeyframePrototype", kKeyframeProperties);
}

bool SequenceKeyframe::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    // The data objects are queued for the collector rather than marked on the spot.
    ForEachData(*m_channels, [](SequenceKeyframeData* data) { GC_AddToGrayList(data, false); });
    return true;
}

void SequenceKeyframe::Refresh()
{
    // The old id is kept aside because changeId grows during the walk. With 5 at the start and
    // data ids 9 and 7, both are asked against 5 and the keyframe ends at 9.
    const int32_t since = changeId;
    ForEachData(*m_channels, [this, since](SequenceKeyframeData* data) {
        if (data->RefreshIfStale(since)) changeId = std::max(changeId, data->changeId);
    });
}

SequenceKeyframeData* SequenceKeyframe::GetFirstChannel() const
{
    SequenceKeyframeData* first = nullptr;
    ForEachData(*m_channels, [&first](SequenceKeyframeData* data) {
        // The walk goes on after the first hit, so later entries have to be ignored here.
        if (!first) first = data;
    });
    return first;
}

std::vector<SequenceKeyframeData*> SequenceKeyframe::SortedChannels() const
{
    std::vector<SequenceKeyframeData*> sorted;
    ForEachData(*m_channels, [&sorted](SequenceKeyframeData* data) { sorted.push_back(data); });
    // The sort reads each object's channel member, not the key it was filed under. Slots holding
    // channels 2, 0, 1 come out as 0, 1, 2.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SequenceKeyframeData* a, const SequenceKeyframeData* b) { return a->channel < b->channel; });
    return sorted;
}

void SequenceKeyframe::SetChannels(const std::vector<SequenceKeyframeData*>& channels)
{
    // The callback is empty because the data objects belong to the collector; emptying the map
    // must not delete them.
    m_channels->Clear([](SequenceKeyframeData*) {});
    for (SequenceKeyframeData* data : channels) {
        m_channels->Insert(data->channel, data);
        // The collector has to hear of each new reference, since it may already have scanned this
        // keyframe.
        GC_WriteBarrier(this, data);
    }
}

void SequenceKeyframe::AdoptChannels(std::unique_ptr<KeyframeChannelMap> map)
{
    // The map must not be null: the walk on the next line reads it at once.
    m_channels = std::move(map);
    ForEachData(*m_channels, [this](SequenceKeyframeData* data) { GC_WriteBarrier(this, data); });
}

SequenceKeyframeStore::SequenceKeyframeStore() : SequenceObject(OBJECT_KIND_KEYFRAME_STORE) {}

bool SequenceKeyframeStore::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    for (SequenceKeyframe* k : m_keyframes)
        if (k) GC_AddToGrayList(k, false);
    return true;
}

void SequenceKeyframeStore::Refresh()
{
    // Ids climb in two steps: a keyframe takes the highest id of its data, then the store the
    // highest of its keyframes. As there, all are asked against the id from before the walk.
    const int32_t since = changeId;
    for (SequenceKeyframe* k : m_keyframes)
        if (k && k->RefreshIfStale(since)) changeId = std::max(changeId, k->changeId);
}

bool SequenceKeyframeStore::AddKeyframe(float frame, float length, bool stretch,
                                        std::unique_ptr<KeyframeChannelMap>& channels)
{
    // The match is exact, so 10 and 10.5 can both be stored but a second 10 is refused. Testing
    // first means a refusal has touched neither the capacity nor the map.
    for (const SequenceKeyframe* k : m_keyframes)
        if (k->frame == frame) return false;
    if (GetCount() + 1 > m_capacity) {
        // Capacity goes 0, 1, 2, 4, 8: the fifth keyframe finds 4 and makes it 8.
        m_capacity = m_capacity ? m_capacity * 2 : 1;
        m_keyframes.reserve(static_cast<size_t>(m_capacity));
    }
    // Looked up after the reserve, which may move the array and invalidate iterators. With frames
    // 0, 10, 30, a new 20 goes in before 30; a frame later than all others goes at the end.
    const auto at = std::find_if(m_keyframes.begin(), m_keyframes.end(),
                                 [frame](const SequenceKeyframe* k) { return k->frame > frame; });
    auto* keyframe = new SequenceKeyframe();
    keyframe->frame = frame;
    keyframe->length = length;
    keyframe->stretch = stretch;
    // From here on the caller's pointer is null.
    keyframe->AdoptChannels(std::move(channels));
    m_keyframes.insert(at, keyframe);
    GC_WriteBarrier(this, keyframe);
    keyframe->MarkChanged();
    MarkChanged();
    return true;
}

void SequenceKeyframeStore::SetKeyframes(std::vector<SequenceKeyframe*> keyframes)
{
    m_keyframes = std::move(keyframes);
    // Capacity never shrinks: 5 keyframes raise 2 to 8 but leave 16 alone.
    m_capacity = std::max(m_capacity, RoundUpPow2(GetCount()));
    for (SequenceKeyframe* k : m_keyframes) GC_WriteBarrier(this, k);
}

void KeyframeStore_SetFromValue(SequenceKeyframeStore* store, const RValue* value)
{
    if (RValue_GetKind(value) != RV_ARRAY || !value->arr || !value->arr->items) return;
    // Entries gather in a local list and reach the store only once all have passed, so a bad last
    // entry leaves the old keyframes in place.
    std::vector<SequenceKeyframe*> keyframes;
    for (int32_t i = 0; i < value->arr->length; ++i) {
        auto* k = static_cast<SequenceKeyframe*>(SequenceObject_FromValue(&value->arr->items[i], OBJECT_KIND_KEYFRAME));
        if (!k) return Error_Raise("Invalid value found in keyframe array passed to keyframes property");
        keyframes.push_back(k);
    }
    store->SetKeyframes(std::move(keyframes));
}
