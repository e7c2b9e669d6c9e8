// Evaluation nodes: what one track occurrence produces at the head, kept
// from frame to frame in a tree parallel to the track tree. A node holds its
// transform and matrix, colours, audio and image values, text layout and
// text effects and the per-type ids of its track; scripts read and write
// them through 53 properties. Parameter sub-tracks (real, colour and
// audio-effect tracks named after what they drive) fill the values; audio
// effect tracks also drive the bus of the audio track they hang under.
// Main thread only.
#pragma once

#include "sequences/SequenceObject.h"
#include "sequences/TrackPathSlots.h"

#include <cstdint>
#include <memory>

class Sequence;
class SequenceTrack;

// The parameters a sub-track can drive, by its name; the flag bit of a
// parameter is 1 << id. Ids 0-4, 11 and 19 have no names.
enum EvalParamId : int32_t {
    EVAL_PARAM_NONE = 0,
    EVAL_PARAM_GAIN = 5,
    EVAL_PARAM_PITCH = 6,
    EVAL_PARAM_FALLOFF = 7,
    EVAL_PARAM_ROTATION = 8,
    EVAL_PARAM_BLEND_ADD = 9,
    EVAL_PARAM_BLEND_MULTIPLY = 10,
    EVAL_PARAM_MASK = 12,
    EVAL_PARAM_SUBJECT = 13,
    EVAL_PARAM_POSITION = 14,
    EVAL_PARAM_SCALE = 15,
    EVAL_PARAM_ORIGIN = 16,
    EVAL_PARAM_IMAGE_SPEED = 17,
    EVAL_PARAM_IMAGE_INDEX = 18,
    EVAL_PARAM_FRAME_SIZE = 20,
    EVAL_PARAM_CHARACTER_SPACING = 21,
    EVAL_PARAM_LINE_SPACING = 22,
    EVAL_PARAM_PARAGRAPH_SPACING = 23,
    EVAL_PARAM_TEXT_THICKNESS = 24,
    EVAL_PARAM_TEXT_CORE_COLOUR = 25,
    EVAL_PARAM_TEXT_GLOW_START = 26,
    EVAL_PARAM_TEXT_GLOW_END = 27,
    EVAL_PARAM_TEXT_GLOW_COLOUR = 28,
    EVAL_PARAM_TEXT_OUTLINE_DIST = 29,
    EVAL_PARAM_TEXT_OUTLINE_COLOUR = 30,
    EVAL_PARAM_TEXT_SHADOW_SOFTNESS = 31,
    EVAL_PARAM_TEXT_SHADOW_OFFSET = 32,
    EVAL_PARAM_TEXT_SHADOW_COLOUR = 33,
    EVAL_PARAM_AUDIO_BUS = 34,
    EVAL_PARAM_AUDIO_EFFECT_FIRST = 35,  // 35 bitcrusher .. 45 tremolo
    EVAL_PARAM_AUDIO_EFFECT_LAST = 45,
};

constexpr uint64_t EvalParamBit(int32_t id) { return uint64_t{1} << id; }

// explicitBits: values set by a parameter track or a script in this pass,
// which the sprite's or nested sequence's own values must not overwrite.
enum : uint8_t {
    EVAL_EXPLICIT_XORIGIN = 1,
    EVAL_EXPLICIT_YORIGIN = 2,
    EVAL_EXPLICIT_IMAGE_SPEED = 4,
    EVAL_EXPLICIT_IMAGE_INDEX = 8,
};

// A text track's effects. Colours are the low 24 bits with red in the low
// byte; the alpha of each is the float beside it.
struct TextEffectParams {
    bool effectsEnabled = false;
    float thickness = 0;
    uint32_t coreColour = 0xFFFFFF;
    float coreAlpha = 1;
    bool glowEnabled = false;
    float glowStart = 0;
    float glowEnd = 32;
    uint32_t glowColour = 0xFFFFFF;
    float glowAlpha = 1;
    bool outlineEnabled = false;
    float outlineDist = 1;
    uint32_t outlineColour = 0;
    float outlineAlpha = 1;
    bool dropShadowEnabled = false;
    float shadowSoftness = 0;
    float shadowOffsetX = 0, shadowOffsetY = 0;
    uint32_t shadowColour = 0;
    float shadowAlpha = 1;
};

// The values of one node. Colour arrays are r, g, b, a.
struct EvalValues {
    float matrix[16] = {};
    float lastTime = -1;       // head at which the parameters were last evaluated
    uint8_t explicitBits = 0;  // EVAL_EXPLICIT_*
    uint64_t mask = 0;         // bits already supplied by apply-once tracks
    uint64_t flags = 0;        // bits supplied in this pass
    float posx = 0, posy = 0;
    float rotation = 0;  // degrees
    float scalex = 1, scaley = 1;
    float colourMultiply[4] = {1, 1, 1, 1};
    float colourAdd[4] = {0, 0, 0, 0};
    float xorigin = 0, yorigin = 0;
    float gain = 1, pitch = 1;
    float falloffRef = 100, falloffMax = 10000, falloffFactor = 1;
    float imageIndex = 0, imageSpeed = 1;
    // Images advanced along the image-speed track since the start of the
    // parent track's keyframe under the head; -1 when not computed.
    float speedFrame = 0;
    std::unique_ptr<TextEffectParams> textEffect = std::make_unique<TextEffectParams>();
    // Per track type: graphic (1), audio (2), instance (14), particle (18),
    // nested sequence (7), text (17).
    int32_t spriteIndex = 0;
    int32_t emitterIndex = 0, soundIndex = 0;
    int32_t instanceId = 0;
    int32_t particleSystemId = 0;
    Sequence* sequence = nullptr;
    int32_t sequenceId = 0;
    float frameSizeX = 0, frameSizeY = 0;
    float characterSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
};

// Object kind 18, script class "SequenceEvalNode". Stores into the links
// and the sequence pointer pass the collector's write barrier.
class SequenceEvalNode : public SequenceObject {
public:
    // parentObject: the node's parent when that is a node (else, for a root
    // node, the sequence instance's holder), which becomes `parent`.
    explicit SequenceEvalNode(CScriptObject* parentObject = nullptr);
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;

    SequenceTrack* track = nullptr;
    EvalValues values;
    SequenceEvalNode* next = nullptr;        // the node of the next sibling track
    SequenceEvalNode* parent = nullptr;      // null at the top
    SequenceEvalNode* firstChild = nullptr;  // "activeTracks"
    // The per-occurrence map slots of an instance or audio track's keyframes.
    TrackPathSlots slots;
};

// Links the node to the "SequenceEvalNode" class and its properties.
void SequenceEvalNode_InitClass(SequenceEvalNode* node);

// matrix := matrix x local, row vectors: local = T(-xorigin, -yorigin) x
// S(xscale, yscale) x R(rotation degrees) x T(x, y).
void SequenceEvalNode_ComposeMatrix(float matrix[16], float x, float y, float xscale, float yscale, float rotation,
                                    float xorigin, float yorigin);
// Identity, then composed from the values' transform.
void SequenceEvalNode_RebuildMatrix(EvalValues& values);

// The mask a node's parameter evaluation inherits: all ones at the top,
// else the parent's (NOT flags) OR mask, as 32 bits.
uint32_t SequenceEvalNode_InheritedMask(const SequenceEvalNode* parentNode);

// Evaluates the parameter sub-tracks of the track into the values at the
// head. Audio-effect sub-tracks under an audio track create its bus and
// their effect on first use and drive their parameters; a ninth effect on
// one bus raises "Failed to push effect to bus...". The caller records the
// head in lastTime.
void Sequence_EvaluateParameterTracks(SequenceTrack* track, float time, float sequenceLength, EvalValues& values,
                                      uint32_t inheritedMask);
