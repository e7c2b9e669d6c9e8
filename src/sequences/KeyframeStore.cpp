// Keyframe insertion, marking and change tracking.
#include "sequences/KeyframeStore.h"

#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"

#include <algorithm>

namespace {

// Calls each(data) for the occupied entries of the map in slot order.
template <class Each>
void ForEachData(const KeyframeChannelMap& map, Each each)
{
    const auto* entries = map.Entries();
    for (int32_t i = 0; entries && i < map.Capacity(); ++i)
        if (entries[i].hash > 0 && entries[i].value) each(entries[i].value);
}

}  // namespace

SequenceKeyframe::SequenceKeyframe()
    : SequenceObject(OBJECT_KIND_KEYFRAME), m_channels(std::make_unique<KeyframeChannelMap>(1))
{
}

bool SequenceKeyframe::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    ForEachData(*m_channels, [](SequenceKeyframeData* data) { GC_AddToGrayList(data, false); });
    return true;
}

void SequenceKeyframe::Refresh()
{
    const int32_t since = changeId;
    ForEachData(*m_channels, [this, since](SequenceKeyframeData* data) {
        if (data->RefreshIfStale(since)) changeId = std::max(changeId, data->changeId);
    });
}

SequenceKeyframeData* SequenceKeyframe::GetFirstChannel() const
{
    SequenceKeyframeData* first = nullptr;
    ForEachData(*m_channels, [&first](SequenceKeyframeData* data) {
        if (!first) first = data;
    });
    return first;
}

void SequenceKeyframe::AdoptChannels(std::unique_ptr<KeyframeChannelMap> map)
{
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
    const int32_t since = changeId;
    for (SequenceKeyframe* k : m_keyframes)
        if (k && k->RefreshIfStale(since)) changeId = std::max(changeId, k->changeId);
}

bool SequenceKeyframeStore::AddKeyframe(float frame, float length, bool stretch,
                                        std::unique_ptr<KeyframeChannelMap>& channels)
{
    for (const SequenceKeyframe* k : m_keyframes)
        if (k->frame == frame) return false;
    if (GetCount() + 1 > m_capacity) {
        m_capacity = m_capacity ? m_capacity * 2 : 1;
        m_keyframes.reserve(static_cast<size_t>(m_capacity));
    }
    const auto at = std::find_if(m_keyframes.begin(), m_keyframes.end(),
                                 [frame](const SequenceKeyframe* k) { return k->frame > frame; });
    auto* keyframe = new SequenceKeyframe();
    keyframe->frame = frame;
    keyframe->length = length;
    keyframe->stretch = stretch;
    keyframe->AdoptChannels(std::move(channels));
    m_keyframes.insert(at, keyframe);
    GC_WriteBarrier(this, keyframe);
    keyframe->MarkChanged();
    MarkChanged();
    return true;
}
