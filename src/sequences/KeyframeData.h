// The keyframe data of each track type's store: what one channel of a
// keyframe holds. Real and colour data may own an embedded curve (index
// -1, reachable only through the data).
#pragma once

#include "sequences/KeyframeStore.h"

class AnimationCurve;

// Graphic, nested sequence, sprite frames, instance and particle data: one
// asset index (sprite, sequence, image, object or particle system).
class SequenceIndexKeyframeData : public SequenceKeyframeData {
public:
    int32_t index = -1;
};

class SequenceAudioKeyframeData : public SequenceKeyframeData {
public:
    int32_t soundIndex = -1, emitterIndex = -1, playbackMode = 0;
};

// Real and colour data (audio-effect tracks use the real layout): the value,
// or the curve that drives it (embedded, or a listed curve's index).
class SequenceCurveKeyframeData : public SequenceKeyframeData {
public:
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void SetCurve(AnimationCurve* embedded);

    float value = 0;     // real
    uint32_t colour = 0;  // colour: red in the low byte, then green, blue, alpha
    bool embeddedCurve = false;
    int32_t curveIndex = -1;
    AnimationCurve* curve = nullptr;
};

class SequenceBoolKeyframeData : public SequenceKeyframeData {
public:
    bool value = false;
};

class SequenceStringKeyframeData : public SequenceKeyframeData {
public:
    std::optional<std::string> value;
};

class SequenceTextKeyframeData : public SequenceKeyframeData {
public:
    std::optional<std::string> text;
    bool wrap = false;
    int32_t alignment = 0;  // horizontal in the low byte, vertical above
    int32_t fontIndex = -1;
};
