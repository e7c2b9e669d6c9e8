// The keyframe data of each track type's store: what one channel of a
// keyframe holds. Real and colour data may own an embedded curve (index
// -1, reachable only through the data).
#pragma once

#include "sequences/KeyframeStore.h"
#include "sequences/SequenceTrack.h"

class AnimationCurve;

// Graphic, nested sequence, sprite frames, instance and particle data: one
// asset index (sprite, sequence, image, object or particle system).
class SequenceIndexKeyframeData : public SequenceKeyframeData {
public:
    explicit SequenceIndexKeyframeData(int32_t trackType)
        : SequenceKeyframeData(trackType), index(trackType == TRACK_SPRITE_FRAMES ? 0 : -1)
    {
    }
    // A nested sequence's data keeps its sequence alive.
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    int32_t index;
};

class SequenceAudioKeyframeData : public SequenceKeyframeData {
public:
    SequenceAudioKeyframeData() : SequenceKeyframeData(TRACK_AUDIO) {}
    int32_t soundIndex = -1, emitterIndex = -1, playbackMode = 0;
};

// Real and colour data (audio-effect tracks use the real layout): the value,
// or the curve that drives it (embedded, or a listed curve's index).
class SequenceCurveKeyframeData : public SequenceKeyframeData {
public:
    explicit SequenceCurveKeyframeData(int32_t trackType) : SequenceKeyframeData(trackType) {}
    // Marks the embedded curve and the listed one.
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    // The curve's changes (a channel or point edited) count as the data's.
    void Refresh() override;
    void SetCurve(AnimationCurve* embedded);
    // Back to the plain value: no curve of either kind.
    void RemoveCurve();
    // The curve that drives the value: the embedded one, else the listed
    // one at the index; null when none.
    AnimationCurve* Curve() const;

    float value = 0;               // real
    uint32_t colour = 0xFFFFFFFF;  // colour: red in the low byte, then green, blue, alpha
    bool embeddedCurve = false;
    int32_t curveIndex = -1;
    AnimationCurve* curve = nullptr;
};

class SequenceBoolKeyframeData : public SequenceKeyframeData {
public:
    SequenceBoolKeyframeData() : SequenceKeyframeData(TRACK_BOOL) {}
    bool value = false;
};

class SequenceStringKeyframeData : public SequenceKeyframeData {
public:
    SequenceStringKeyframeData() : SequenceKeyframeData(TRACK_STRING) {}
    std::optional<std::string> value;
};

class SequenceTextKeyframeData : public SequenceKeyframeData {
public:
    SequenceTextKeyframeData() : SequenceKeyframeData(TRACK_TEXT) {}
    std::optional<std::string> text;
    bool wrap = false;
    int32_t alignment = 0;  // horizontal in the low byte, vertical above
    int32_t fontIndex = -1;
};

// Links a data object to the script class of its data class (made on
// first use).
void KeyframeData_InitClass(SequenceKeyframeData* data);
