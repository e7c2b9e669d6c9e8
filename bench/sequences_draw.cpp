// Drawing sequence elements: 200 elements of a sequence with 50 graphic
// tracks (each 20 keyframes, with position, rotation, scale and colour
// tracks of 20 keyframes) evaluated once, then drawn frame after frame
// (each node's matrix set on the world transform, which flushes the
// batch), in ms per frame; beside the floor: the same 10,000 sprite
// quads placed by those matrices and drawn through the batch in one go.
// Run under SDL_VIDEODRIVER=offscreen.
#include "GLBench.h"

#include "core/EngineThread.h"
#include "draw/Sprite.h"
#include "draw/SpriteRuntime.h"
#include "gfx/TextureTable.h"
#include "layers/Layer.h"
#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceDraw.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/SequenceInstance.h"
#include "sequences/SequenceUpdate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Each frame draws 200 x 50 = 10,000 graphic nodes, the figure that the tracks/frame counter
// reports.
constexpr int kElements = 200;
constexpr int kTracks = 50;
constexpr int kKeyframes = 20;
constexpr int32_t kSide = 256;

// Keys fall at 0, 5, up to 95, inside the sequence length of 100. Every key gets a map of its own,
// holding one data object for each channel.
void AddKeyframes(SequenceTrack* track, int channels, float value)
{
    for (int i = 0; i < kKeyframes; ++i) {
        auto map = std::make_unique<KeyframeChannelMap>(1);
        for (int c = 0; c < channels; ++c) {
            auto* data = new SequenceCurveKeyframeData(track->type);
            data->channel = c;
            // The value steps with both key and channel, so neighbouring keys differ and
            // interpolation has something to do: with value 4, key 3 and channel 1 give 4 + 4 = 8,
            // and key 4 gives 4 + 0 = 4.
            data->value = value + static_cast<float>((i + c) % 5);
            data->colour = 0xFFC0C0C0u;
            map->Insert(c, data);
        }
        track->GetKeyframeStore()->AddKeyframe(static_cast<float>(i * 5), 1, false, map);
    }
}

// Hands back a raw pointer that is linked nowhere yet; GraphicTrack attaches it to its graphic
// track. The id comes from the name, so the name has to be one that Track_ParamIdFromName knows.
SequenceTrack* Parameter(const char* name, int32_t type, int channels, float value)
{
    auto* t = new SequenceTrack(static_cast<SequenceTrackType>(type));
    t->name = name;
    t->paramId = Track_ParamIdFromName(name);
    t->interpolation = 1;
    AddKeyframes(t, channels, value);
    return t;
}

SequenceTrack* GraphicTrack(int32_t sprite, int n)
{
    auto* track = new SequenceTrack(TRACK_GRAPHIC);
    // All 20 keys show the same sprite. The 5 passed to AddKeyframe equals the key spacing, so the
    // last key at 95 reaches the sequence's end at 100.
    for (int i = 0; i < kKeyframes; ++i) {
        auto map = std::make_unique<KeyframeChannelMap>(1);
        auto* data = new SequenceIndexKeyframeData(TRACK_GRAPHIC);
        data->channel = 0;
        data->index = sprite;
        map->Insert(0, data);
        track->GetKeyframeStore()->AddKeyframe(static_cast<float>(i * 5), 5, false, map);
    }
    // The base values depend on n to spread the tracks out: track 13 gets position base 3 * 4 = 12
    // and rotation base 13. Scale starts from 1, so its keys run from 1 to 5 and never reach zero.
    for (SequenceTrack* p : {Parameter("position", TRACK_REAL, 2, static_cast<float>(n % 10) * 4),
                             Parameter("rotation", TRACK_REAL, 1, static_cast<float>(n)),
                             Parameter("scale", TRACK_REAL, 2, 1), Parameter("blend_multiply", TRACK_COLOUR, 4, 1)})
        track->PrependSubTrack(p);
    return track;
}

struct Scene {
    Scene()
    {
        // The device has to be open before the texture below can be created.
        GLBench_OpenDevice(kSide);
        Thread_MarkMainThread();
        std::vector<uint32_t> pixels(32 * 32, 0xFFC0C0C0u);
        page = GR_Texture_CreateFromMemory(32, 32, pixels.data(), 32 * 32 * 4, TEXFORMAT_RGBA8, 0);
        entry = TPE{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, static_cast<int16_t>(page)};
        // The address of a member is registered here and stored in the sprite below, so the Scene
        // must neither move nor die while sprites are drawn. The static in TheScene sees to that.
        TPE_Register(&entry);
        index = Sprite_AddNew("dot");
        CSprite* s = Sprite_Get(index);
        s->width = s->height = 8;
        // Half of the 8 x 8 size, so the quad turns and scales about its centre.
        s->originX = s->originY = 4;
        s->frameCount = 1;
        s->tpes = {&entry};
        s->cullRadius = Sprite_CullRadius(8, 8, 4, 4);
        Sequence* q = Sequence_Create();
        q->length = 100;
        q->playbackType = SEQUENCE_LOOP;
        q->playbackSpeed = 1;
        q->playbackSpeedType = 1;
        for (int n = 0; n < kTracks; ++n) q->PrependTrack(GraphicTrack(index, n));
        for (int e = 0; e < kElements; ++e) {
            auto* element = new CLayerSequenceElement();
            // Twenty elements to a row: element 37 lands at x = 17 * 12 = 204, y = 1 * 24 = 24.
            // The last one is at 228, 216, within the 256 target.
            element->x = static_cast<float>(e % 20) * 12;
            element->y = static_cast<float>(e / 20) * 24;
            element->sequenceIndex = q->index;
            element->instanceId = SequenceInstance_Create(q->index);
            // The only evaluation. The frame loops never update again, so they time drawing alone,
            // and BM_DrawFloor reads the node matrices that this leaves behind.
            SequenceInstance_Update(element, false);
            elements.push_back(element);
        }
    }
    int32_t page = -1, index = -1;
    TPE entry;
    std::vector<CLayerSequenceElement*> elements;
};

Scene& TheScene()
{
    // Built on the first call and shared by both benchmarks, so the device is opened and the
    // sequence made once, outside the timed loops.
    static Scene scene;
    return scene;
}

void BM_DrawSequenceElements(benchmark::State& state)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        Start_Frame();
        for (CLayerSequenceElement* e : s.elements) Layer_DrawSequenceElement(nullptr, e);
        // Submits what is still batched before the frame ends, so that its cost falls within the
        // timed frame.
        Graphics::Flush();
        End_Frame(true);
    }
    state.counters["tracks/frame"] = kElements * kTracks;
}
BENCHMARK(BM_DrawSequenceElements)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: every graphic track's quad put where its node places it (the
// element's and the node's matrices multiplied here) and drawn in one run
// of the batch.
void BM_DrawFloor(benchmark::State& state)
{
    Scene& s = TheScene();
    CSprite* sprite = Sprite_Get(s.index);
    // Worked out before the timed loop, which leaves the matrix products out of the floor's time.
    std::vector<Matrix> places;
    for (CLayerSequenceElement* e : s.elements) {
        const SequenceInstance* instance = SequenceInstance_Get(e->instanceId);
        float element[16];
        SequenceElement_BuildMatrix(e, *instance->Playing(), element);
        Matrix world, local;
        std::memcpy(world.m, element, sizeof world.m);
        for (auto* node = static_cast<SequenceEvalNode*>(instance->activeTracks); node; node = node->next) {
            std::memcpy(local.m, node->values.matrix, sizeof local.m);
            Matrix m;
            // Node first, then element: translation sits in row 3, so the left operand applies
            // first. Swapping the two would move the element's offset through the node's rotation
            // and scale.
            Matrix_Product(&m, &local, &world);
            places.push_back(m);
        }
    }
    for (auto _ : state) {
        Start_Frame();
        for (const Matrix& m : places) {
            const float x = m.m[3][0], y = m.m[3][1];
            // Sprite::Draw takes position, scale and angle, so the matrix is taken apart again.
            // The factor is -180/pi, turning radians into degrees with the sign flipped: a first
            // row of (0, 2) gives atan2(2, 0) = pi/2, hence -90 degrees, and sx = 2. Lengths are
            // never negative, which suits the positive scales used here.
            const float angle = std::atan2(m.m[0][1], m.m[0][0]) * -57.29578f;
            const float sx = std::hypot(m.m[0][0], m.m[0][1]), sy = std::hypot(m.m[1][0], m.m[1][1]);
            sprite->Draw(0, x, y, sx, sy, angle, 0xC0C0C0, 1);
        }
        Graphics::Flush();
        End_Frame(true);
    }
}
BENCHMARK(BM_DrawFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
