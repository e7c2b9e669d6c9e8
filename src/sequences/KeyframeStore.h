// Keyframe stores: the keyframes of a track, or of a sequence's messages
// and moments, sorted by their frame with no two at one frame. Each
// keyframe maps channel numbers to keyframe data objects. Stores and
// keyframes are collected sequence objects; a store's change id follows
// the keyframes it holds. Main thread only.
#pragma once

#include "core/HashMap.h"
#include "sequences/SequenceObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The data of one channel of a keyframe (object kind 16); the classes of
// each track type build on it and pass their track type, which picks the
// script class. A moment keyframe's channel is one of these itself: its
// function name, bound to the "event" member (-1 until then) when the game
// is prepared.
enum : int32_t { KEYFRAME_DATA_MOMENT = 0, KEYFRAME_DATA_MESSAGE = 100 };

class SequenceKeyframeData : public SequenceObject {
public:
    SequenceKeyframeData() : SequenceKeyframeData(KEYFRAME_DATA_MOMENT) {}
    int32_t dataClass;  // the track type, or one of the two above
    int32_t channel = -1;
    std::optional<std::string> functionName;  // moments only

protected:
    explicit SequenceKeyframeData(int32_t dataClassOf);
};

// A broadcast-message keyframe's channel: its messages in order (a message
// the file leaves out stays empty).
class SequenceMessageEventKeyframeData : public SequenceKeyframeData {
public:
    SequenceMessageEventKeyframeData() : SequenceKeyframeData(KEYFRAME_DATA_MESSAGE) {}
    std::vector<std::optional<std::string>> events;
};

// Channel number to data object; entries are only ever data objects.
using KeyframeChannelMap = IntHashMap<SequenceKeyframeData>;

// A script struct whose properties are "frame", "length", "stretch",
// "disabled" and "channels".
class SequenceKeyframe : public SequenceObject {
public:
    SequenceKeyframe();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void Refresh() override;
    // The data of the first occupied channel in slot order; null when none.
    SequenceKeyframeData* GetFirstChannel() const;
    // Takes over the map, recording its data objects for the collector.
    void AdoptChannels(std::unique_ptr<KeyframeChannelMap> map);
    const KeyframeChannelMap& Channels() const { return *m_channels; }
    // The data objects by channel number, smallest first (equal numbers in
    // slot order).
    std::vector<SequenceKeyframeData*> SortedChannels() const;
    // Empties the map and files each object under its own channel number
    // (a later one replaces an earlier one of the same number).
    void SetChannels(const std::vector<SequenceKeyframeData*>& channels);

    float frame = 0;
    float length = 0;
    bool stretch = false;
    bool disabled = false;

private:
    std::unique_ptr<KeyframeChannelMap> m_channels;
};

class SequenceKeyframeStore : public SequenceObject {
public:
    SequenceKeyframeStore();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void Refresh() override;
    // Inserts a keyframe in frame order. False, with nothing changed and the
    // map left to the caller, when a keyframe has exactly this frame.
    bool AddKeyframe(float frame, float length, bool stretch, std::unique_ptr<KeyframeChannelMap>& channels);
    int32_t GetCount() const { return static_cast<int32_t>(m_keyframes.size()); }
    int32_t Capacity() const { return m_capacity; }
    SequenceKeyframe* At(int32_t index) const { return m_keyframes[static_cast<size_t>(index)]; }
    const std::vector<SequenceKeyframe*>& Keyframes() const { return m_keyframes; }
    // Scripts' whole-array assignment: kept in the array's order, unsorted.
    void SetKeyframes(std::vector<SequenceKeyframe*> keyframes);

    // Searches. They assume the keyframes are in frame order; keyframes a
    // script set out of order are searched as they stand, and every search
    // still ends with -1 or an index inside the store.

    // The keyframe covering the time, -1 (null) when none. A keyframe covers
    // [frame, end): end is frame + length, or for a stretching keyframe the
    // next one's frame (a stretching last one never ends). The sequence's end
    // itself belongs to a last keyframe ending exactly there.
    int32_t FindIndexAt(float time, float sequenceLength) const;
    // The data of the first occupied channel of that keyframe (null when
    // none covers the time or it holds none), with its index.
    SequenceKeyframeData* FindFirstDataAt(float time, float sequenceLength, int32_t* index) const;
    SequenceKeyframe* FindKeyframeAt(float time, float sequenceLength) const;
    // The length of the keyframe at the index (0 outside the store); a
    // stretching one lasts until one frame before the next keyframe or the
    // sequence's end.
    float GetKeyframeLength(int32_t index, float sequenceLength) const;
    // The run of keyframes the head passed moving from fromHead to toHead,
    // in the order of travel. Writes first and last only when it finds one.
    bool GetKeyframeSpan(float fromHead, float toHead, int32_t& first, int32_t& last, float travelDirection,
                         bool endInclusive, float sequenceLength) const;
    // The keyframes passed in one step under the playback mode (0 one-shot,
    // 1 loop, 2 ping-pong): up to two runs, first[k]..last[k] in the order
    // of travel, -1 in both for a run not found. inverseStep is the
    // reciprocal of the head's advance per game frame; headWrapped says the
    // head wrapped or turned during the step; endInclusive lets a keyframe
    // starting exactly at the sequence end, or ending exactly at 0, count.
    bool GetKeyframesInRange(int32_t playbackMode, float inverseStep, float sequenceLength, float fromHead,
                             float toHead, float travelDirection, int32_t first[2], int32_t last[2],
                             bool endInclusive, bool headWrapped) const;

private:
    // The last FindIndexAt of a shared-search span: its span, the bits of
    // its time and length, its answer, and that keyframe's first data once
    // asked for.
    struct LastSearch {
        uint64_t span = 0;
        uint32_t timeBits = 0, lengthBits = 0;
        int32_t index = -1;
        bool firstKnown = false;
        SequenceKeyframeData* first = nullptr;
    };

    int32_t SearchIndexAt(float time, float sequenceLength) const;
    float EndOf(int32_t index) const;
    // The last index whose frame is at or before the time (below it when
    // atOrBefore is false), by bisection; 0 when every frame is later.
    int32_t LastStartingBefore(float time, bool atOrBefore) const;

    std::vector<SequenceKeyframe*> m_keyframes;
    int32_t m_capacity = 0;  // doubles when full (0 becomes 1)
    mutable LastSearch m_lastSearch;
};

// A shared-search span: while one is open, each store answers a repeat of
// its last FindIndexAt (the same time and length, bit for bit) from memory,
// so elements playing one sequence at one head search each store once
// (and read that keyframe's first data once).
// Scripts edit keyframes without the store learning of it, so no script
// may run inside a span: the room's sequence step opens one around its
// elements, and a gap closes it around any step that runs game code.
class KeyframeSearchSpan {
public:
    KeyframeSearchSpan();
    ~KeyframeSearchSpan();
    KeyframeSearchSpan(const KeyframeSearchSpan&) = delete;
    KeyframeSearchSpan& operator=(const KeyframeSearchSpan&) = delete;
};

// The open span's number; 0 when none is open.
uint64_t KeyframeSearchSpan_Open();

// Closes the open span, if any, while it lives; a new span, remembering
// nothing from before, follows it.
class KeyframeSearchGap {
public:
    KeyframeSearchGap();
    ~KeyframeSearchGap();
    KeyframeSearchGap(const KeyframeSearchGap&) = delete;
    KeyframeSearchGap& operator=(const KeyframeSearchGap&) = delete;

private:
    bool m_wasOpen;
};

// The "keyframes" assignment of a store from a script value: an index is
// refused by the caller; a value that is not an array is ignored; every
// entry must be a keyframe struct, else "Invalid value found in keyframe
// array passed to keyframes property" is raised and nothing changes.
void KeyframeStore_SetFromValue(SequenceKeyframeStore* store, const RValue* value);
