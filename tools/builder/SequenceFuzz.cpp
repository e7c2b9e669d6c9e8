/*
 * Loads a SEQN payload inside the curve container, walks and plays the sequences it made, and
 * generates random payloads of the same form. A run visits the keyframe stores and track trees,
 * plays each sequence for six frames with settings taken from payload bytes, and then empties the
 * global sequence and curve lists for the next input. SeedMaker fills in descriptions, and
 * Sequences_WriteChunk turns them into bytes behind the same container. The container is then cut
 * off, so the offsets in a seed hold only at that position.
 */
#include "builder/SequenceFuzz.h"

#include "builder/CurveFuzz.h"
#include "builder/FuzzPayload.h"
#include "builder/SequenceWriter.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "sequences/AnimCurve.h"
#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceEvents.h"
#include "sequences/SequenceTrack.h"
#include "sequences/SequenceUpdate.h"
#include "sequences/TrackPath.h"
#include "layers/Layer.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <cstdlib>
#include <iterator>
#include <string>

namespace {

using FuzzTrack = GameSequenceTrackDesc;

// Every keyframe's channels in order, and the curve each real or colour
// channel follows, sampled.
void WalkStore(const SequenceKeyframeStore* store)
{
    if (!store) return;
    for (const SequenceKeyframe* k : store->Keyframes())
        for (SequenceKeyframeData* data : k->SortedChannels()) {
            const auto* curveData = dynamic_cast<const SequenceCurveKeyframeData*>(data);
            const AnimationCurve* curve = curveData ? curveData->Curve() : nullptr;
            if (!curve) continue;
            for (AnimationCurveChannel* channel : curve->channels) channel->Evaluate(0.5);
        }
}

// Handles one list of siblings and recurses into each track's sub-tracks. A track may have no
// store; WalkStore returns on null.
void WalkTracks(SequenceTrack* first)
{
    SequenceTrack_ForEach(first, [](SequenceTrack* t) {
        t->GetLinkedTrack();
        WalkStore(t->ResolveKeyframeStore());
        WalkTracks(t->firstSubTrack);
    });
}

struct TypeLayout {
    const char* model;
    int32_t type;
};

// Ties the model text written to the file to the type that picks the channel layout in
// RandomChannel. RandomTrack draws from this table, so a type takes part only when it has a row
// here.
constexpr TypeLayout kTypes[] = {
    {"VXGraphicTrack", TRACK_GRAPHIC},        {"VXAudioTrack", TRACK_AUDIO},
    {"VXRealTrack", TRACK_REAL},              {"VXColourTrack", TRACK_COLOUR},
    {"VXBoolTrack", TRACK_BOOL},              {"VXStringTrack", TRACK_STRING},
    {"VXSequenceTrack", TRACK_SEQUENCE},      {"VXClipMaskTrack", TRACK_CLIP_MASK},
    {"VXClipMask_Mask", TRACK_CLIP_MASK_MASK}, {"VXGroupTrack", TRACK_GROUP},
    {"VXSpriteFramesTrack", TRACK_SPRITE_FRAMES}, {"VXInstanceTrack", TRACK_INSTANCE},
    {"VXTextTrack", TRACK_TEXT},              {"VXParticleTrack", TRACK_PARTICLE},
    {"VXAudioEffectTrack", TRACK_AUDIO_EFFECT},
};

// Draws its values from one generator, so adding, dropping or moving a draw changes what follows
// it. The same seed repeats its payloads within one build; the standard leaves the distributions'
// algorithms and the order in which call arguments are evaluated to the implementation.
class SeedMaker {
public:
    explicit SeedMaker(uint32_t seed) : m_rng(seed) {}

    GameSequenceDesc Sequence(int32_t n)
    {
        GameSequenceDesc q{"seq" + std::to_string(n), Real(0, 60)};
        q.playbackType = Int(0, 2);
        for (int32_t i = Int(0, 3); i > 0; --i) q.messages.emplace_back(Real(0, 60), Texts(Int(0, 3)));
        for (int32_t i = Int(0, 3); i > 0; --i) q.tracks.push_back(RandomTrack(0));
        for (int32_t i = Int(0, 2); i > 0; --i) q.events.emplace_back(Int(-1, 7), Int(0, 1) ? "a" : "");
        for (int32_t i = Int(0, 2); i > 0; --i) q.moments.emplace_back(Real(0, 60), Int(0, 1) ? "a" : "");
        return q;
    }

private:
    int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(m_rng); }
    float Real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }
    uint32_t Word() { return static_cast<uint32_t>(m_rng()); }

    std::vector<std::string> Texts(int32_t n)
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < n; ++i) texts.push_back("m" + std::to_string(Int(0, 99)));
        return texts;
    }

    // The channel words after the channel number, by the track type.
    FuzzTrack::Channel RandomChannel(int32_t type, int32_t channel)
    {
        FuzzTrack::Channel c{{static_cast<uint32_t>(channel)}};
        switch (type) {
        case TRACK_AUDIO: c.words.insert(c.words.end(), {Word() % 8, Word() % 4, Word() % 3}); break;
        case TRACK_REAL:
        case TRACK_COLOUR:
        case TRACK_AUDIO_EFFECT: {
            const bool embedded = Int(0, 3) == 0;
            // The words are a value, the embedded flag and a curve index, where -1 is written as
            // 0xFFFFFFFF. About one channel in four embeds its curve, and only then does the
            // writer add a curve body.
            c.words.insert(c.words.end(), {Word(), embedded ? 1u : 0u, static_cast<uint32_t>(Int(-1, 3))});
            if (embedded) c.curve = CurveFuzz_RandomCurve(m_rng, channel);
            break;
        }
        case TRACK_STRING: c.text = Int(0, 1) ? "text" : ""; break;
        case TRACK_TEXT:
            c.text = "hello";
            c.wordsAfterText = {Word() % 2, Word() % 0x303, static_cast<uint32_t>(Int(-1, 2))};
            break;
        default: c.words.push_back(static_cast<uint32_t>(Int(-1, 4))); break;
        }
        return c;
    }

    // Sub-tracks stop at depth 2, so a top track brings at most 1 + 2 + 4 = 7 tracks. Keyframes
    // are drawn for types without a store too; the writer leaves them out when keyframeSection is
    // false.
    FuzzTrack RandomTrack(int32_t depth)
    {
        const TypeLayout& layout = kTypes[Int(0, static_cast<int32_t>(std::size(kTypes)) - 1)];
        FuzzTrack t{.model = layout.model, .name = Int(0, 1) ? "position" : ""};
        t.paramId = Int(0, 20);
        t.keyframeSection = Track_HasStore(layout.type);
        t.interpolated = Track_IsInterpolated(layout.type);
        t.interpolation = Word() % 2;
        for (int32_t i = Int(0, 2); i > 0; --i) t.tags.emplace_back(Int(0, 3), static_cast<uint32_t>(Int(0, 12)));
        if (Int(0, 3) == 0) {
            t.owned.push_back("VXAnimCurve");
            t.ownedCurves.push_back(CurveFuzz_RandomCurve(m_rng, depth));
        }
        if (depth < 2)
            for (int32_t i = Int(0, 2); i > 0; --i) t.subTracks.push_back(RandomTrack(depth + 1));
        for (int32_t k = Int(0, 3); k > 0; --k) {
            FuzzTrack::Keyframe keyframe{Real(0, 60), Real(0, 4), Int(0, 1) == 1, {}};
            // c counts down, so two channels are written as 1, then 0.
            for (int32_t c = Int(0, 2); c > 0; --c) keyframe.channels.push_back(RandomChannel(layout.type, c - 1));
            t.keyframes.push_back(keyframe);
        }
        return t;
    }

    std::mt19937 m_rng;
};

}  // namespace

namespace {

// A few frames of each sequence, played by an element of no layer at heads,
// speeds and directions the payload's bytes pick; the path stack must be
// empty after every frame.
void Play(Sequence* s, const uint8_t* payload, size_t size)
{
    CLayerSequenceElement element;
    element.instanceId = SequenceInstance_Create(s->index);
    SequenceInstance* instance = SequenceInstance_Get(element.instanceId);
    for (size_t frame = 0; frame < 6; ++frame) {
        // Picks one byte per frame, shifted by the sequence's index; an empty payload gives 0 and
        // avoids a modulo by zero. Byte 23 has bits 1, 2, 4 and 16 set: head 23 - 64 = -41, speed
        // 23 % 5 - 1 = 2, direction -1, paused, changed 0, and true for the update call.
        const uint8_t b = size ? payload[(frame * 7 + static_cast<size_t>(s->index)) % size] : 0;
        if (b & 1) instance->headPosition = static_cast<float>(b) - 64.0f;
        instance->speedScale = static_cast<float>(b % 5) - 1.0f;
        instance->headDirection = b & 2 ? -1.0f : 1.0f;
        if (b & 4) instance->Pause();
        else instance->Resume();
        element.changed = b & 8 ? 0x4000 : 0;
        SequenceInstance_Update(&element, (b & 16) != 0);
        // A path left on the stack becomes a crash, which a fuzzer reports.
        if (Sequence_TrackPathDepth() != 0) std::abort();
    }
    // Entries the frames queued are dropped, so they do not reach the next sequence. What the
    // tracks made is released before SequenceInstance_Destroy, after which the instance pointer
    // must not be used.
    for (SequenceQueue q : {QUEUE_SEQUENCE_MESSAGES, QUEUE_MOMENTS, QUEUE_SPRITE_MESSAGES}) Sequence_ClearQueue(q);
    instance->DestroyTrackInstances();
    instance->FreeTrackAudio();
    instance->DestroyTrackParticles();
    SequenceInstance_Destroy(element.instanceId);
}

}  // namespace

bool SequenceFuzz_Run(const uint8_t* payload, size_t size, bool collect)
{
    Thread_MarkMainThread();
    Load_SetChunkOwner(Wad_Tag("SEQN"), SEQN_Load);
    const std::vector<uint8_t> image = FuzzPayload_Container(CurveFuzz_Container(), "SEQN", payload, size);
    WadFile_SetImage(image.data(), image.size());
    const bool loaded = Code_Load() && LoadGameData() && Sequence_PrepareAll();
    // Runs after a failed load too, so whatever sequences the payload got registered are walked
    // and played.
    for (int32_t i = 0; i < Sequence_Count(); ++i) {
        Sequence* s = Sequence_Get(i);
        if (!s) continue;
        WalkStore(s->messages);
        WalkStore(s->moments);
        WalkTracks(s->firstTrack);
        Play(s, payload, size);
    }
    SequenceManager_Clear();
    AnimCurve_FreeAll();
    if (collect) GC_CollectAll();  // the unlisted sequences, tracks and curve caches do not pile up across inputs
    LoadCheck_Unload();
    return loaded;
}

std::vector<std::vector<uint8_t>> SequenceFuzz_Seeds(uint32_t seed, int32_t count)
{
    SeedMaker maker(seed);
    // This second generator picks only the number of sequences, one to three; maker advances its
    // own.
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> seeds;
    for (int32_t s = 0; s < count; ++s) {
        std::vector<GameSequenceDesc> sequences;
        for (int32_t n = std::uniform_int_distribution<int32_t>(1, 3)(rng); n > 0; --n)
            sequences.push_back(maker.Sequence(n));
        // Written in place, so that the texts' offsets count from the file's start.
        std::vector<uint8_t> out = CurveFuzz_Container();
        Sequences_WriteChunk(&out, sequences);
        // Drops the container and the 8 bytes of chunk tag and length.
        seeds.emplace_back(out.begin() + CurveFuzz_PayloadAt(), out.end());
    }
    return seeds;
}
