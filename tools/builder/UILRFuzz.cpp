/*
 * Wraps a UILR payload in a container image, loads it, runs layout and struct conversion over the
 * resulting layers and tears everything down again. Offsets inside a payload count from the start
 * of the whole file, so the seeds are written behind the same container bytes and then cut free,
 * and the lattice adds the payload's position to its own offsets. All three therefore depend on
 * CurveFuzz_PayloadAt() naming the same place. The random seeds come from one generator, and the
 * lattice is assembled word by word without the writer.
 */
#include "builder/UILRFuzz.h"

#include "builder/ByteWriter.h"
#include "builder/CurveFuzz.h"
#include "builder/FuzzPayload.h"
#include "builder/UILRWriter.h"
#include "core/EngineThread.h"
#include "flex/FlexPanelStruct.h"
#include "flex/UILRLoad.h"
#include "flex/UILayer.h"
#include "flex/engine/FlexCalculate.h"
#include "startup/WadFile.h"

#include <random>
#include <stdexcept>
#include <string>

namespace {

struct LayerCount {
    int32_t n = 0;
};

void LayOut(CUILayer* u, void* context)
{
    // Counted before the check for a node, so a layer without a flex tree still adds to the
    // result.
    ++static_cast<LayerCount*>(context)->n;
    if (!u->flexNode) return;
    try {
        u->PrepareMeasure();
        // The layout has to be computed before the elements are placed from it. The rectangles end
        // at 639 and 479, the last pixels of a 640 by 480 area.
        FlexNode_CalculateLayout(u->flexNode, 640, 480, FlexLayoutDirection::LTR);
        u->PositionElements({0, 0, 639, 479}, {0, 0, 639, 479}, false);
    } catch (const std::logic_error&) {
        // a refused style (an enum byte out of range) ends that layout only
    }
}

// All values are drawn from one generator in the order of the code, so adding, removing or moving
// a draw changes what every later call produces for the same seed.
class UILRSeedMaker {
public:
    explicit UILRSeedMaker(uint32_t seed) : m_rng(seed) {}

    UILayerDesc Layer(int32_t n)
    {
        UILayerDesc l;
        l.name = "ui" + std::to_string(n);
        l.mode = Int(1, 3);
        l.style = Style();
        for (int32_t i = Int(0, 4); i > 0; --i) l.children.push_back(Node(0));
        return l;
    }

private:
    int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(m_rng); }
    float Real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }
    UILength Length() { return {Real(-10, 300), Int(0, 3)}; }

    UIStyleDesc Style()
    {
        UIStyleDesc s;
        s.alignItems = Int(0, 8), s.flexDirection = Int(0, 3), s.flexWrap = Int(0, 2), s.alignContent = Int(0, 8);
        s.gapRow = Real(0, 20), s.gapColumn = Real(0, 20);
        for (UILength& p : s.padding) p = Length();
        s.justifyContent = Int(0, 5), s.direction = Int(0, 2);
        return s;
    }

    UINodeDesc Node(int32_t depth)
    {
        UINodeDesc n;
        // At depths 0 to 2 about half the nodes are containers; from depth 3 on there are only
        // other types, which ends the recursion. Type 2 has no record layout in the writer and
        // comes out as a bare type word.
        n.type = depth < 3 && Int(0, 1) ? 1 : static_cast<uint32_t>(Int(2, 6));
        n.name = Int(0, 1) ? "n" + std::to_string(Int(0, 9)) : "";
        if (n.type == 1) {
            // Two draws out of three leave the length undefined, so set and unset sides are mixed
            // within one container.
            for (UILength& l : n.lengths) l = Int(0, 2) ? UILength{} : Length();
            for (UILength& l : n.margins) l = Int(0, 2) ? UILength{} : Length();
            n.clipContent = Int(0, 1), n.flexGrow = Real(0, 2), n.flexShrink = Real(0, 2);
            n.style = Style();
            for (int32_t i = Int(0, 3); i > 0; --i) n.children.push_back(Node(depth + 1));
            return n;
        }
        n.asset = Int(-1, 2), n.x = Int(-5, 5), n.y = Int(-5, 5), n.angle = Real(-180, 180);
        n.xScale = Real(0, 3), n.yScale = Real(0, 3), n.text = "text", n.wrap = Int(0, 1);
        n.frameWidth = Real(0, 100);
        n.flex = {true, Int(0, 10), Int(0, 1) != 0, Int(0, 1) != 0, Int(0, 1) != 0, Int(0, 1) != 0, Int(0, 1) != 0};
        return n;
    }

    std::mt19937 m_rng;
};

}  // namespace

int32_t UILRFuzz_Run(const uint8_t* payload, size_t size)
{
    Thread_MarkMainThread();
    // This buffer has to live until the layers are destroyed and the file is released, as the file
    // is set from its memory.
    const std::vector<uint8_t> image = FuzzPayload_Container(CurveFuzz_Container(), "UILR", payload, size);
    WadFile_SetImage(image.data(), image.size());
    UILR_LoadPayload(image.data() + CurveFuzz_PayloadAt(), static_cast<uint32_t>(size));
    LayerCount count;
    UILayer_ForEach(LayOut, &count);
    // A second walk, so that the conversion sees the trees after the layouts have run, including
    // those whose layout was cut short by an exception.
    UILayer_ForEach(
        [](CUILayer* u, void*) {
            if (!u->flexNode) return;
            RValue out{};
            FlexPanel_NodeToStruct(u->flexNode, &out);
            RValue_Free(&out);
        },
        nullptr);
    UILayer_DestroyLoaded();
    WadFile_Free();
    return count.n;
}

std::vector<std::vector<uint8_t>> UILRFuzz_Seeds(uint32_t seed, int32_t count)
{
    UILRSeedMaker maker(seed);
    std::vector<std::vector<uint8_t>> seeds;
    for (int32_t s = 0; s < count; ++s) {
        std::vector<UILayerDesc> layers;
        // Seeds hold one, two or three layers in turn, numbered downwards: the third seed has ui3,
        // ui2 and ui1.
        for (int32_t n = 1 + s % 3; n > 0; --n) layers.push_back(maker.Layer(n));
        // Written in place, so that the offsets count from the file's start.
        std::vector<uint8_t> out = CurveFuzz_Container();
        UILR_Write(&out, layers);
        seeds.emplace_back(out.begin() + CurveFuzz_PayloadAt(), out.end());
    }
    return seeds;
}

// The bytes grow with the depth, but the expanded tree grows as a power of the fanout. Depth 20
// with fanout 2 needs 392 bytes of entries, yet has 2^19 = 524288 paths to the last container.
std::vector<uint8_t> UILRFuzz_Lattice(int32_t depth, int32_t fanout)
{
    const uint32_t base = CurveFuzz_PayloadAt();
    std::vector<uint8_t> b;
    auto here = [&] { return base + Bytes_Pos(&b); };
    Bytes_Put(&b, 1);
    Bytes_Put(&b, 0);  // the layer entry, set below
    const uint32_t name = here();
    // Read low byte first, this word is the text "ui" followed by its terminating zeros.
    Bytes_Put(&b, 'u' | 'i' << 8);
    const uint32_t layerData = here();
    for (uint32_t word : {name, 1u, 1u}) Bytes_Put(&b, word);
    // Zeros for the style block: 16 words, the size PutStyle writes. A change to the style layout
    // has to be repeated here and in the container record.
    b.resize(b.size() + 64);
    const uint32_t containerData = here();
    // One zeroed container record of 50 words, as WriteContainer lays it out: name 1, lengths 20,
    // three settings, margins 8, grow and shrink 2, style 16.
    b.resize(b.size() + 200);
    // Fills in the layer entry reserved at byte 4. The entry itself is four words long, so its
    // single child starts 16 bytes after it.
    Bytes_Set(&b, 4, here());
    for (uint32_t word : {0u, layerData, 1u, here() + 16}) Bytes_Put(&b, word);
    const uint32_t entryBytes = 12 + 4 * static_cast<uint32_t>(fanout);
    for (int32_t i = 0; i < depth; ++i) {
        const bool last = i + 1 == depth;
        // Entries before the last have equal size, so the next one starts entryBytes further on.
        // The last entry lists no children and does not use this offset.
        const uint32_t next = here() + entryBytes;
        for (uint32_t word : {1u, containerData, last ? 0u : static_cast<uint32_t>(fanout)}) Bytes_Put(&b, word);
        for (int32_t k = 0; k < fanout && !last; ++k) Bytes_Put(&b, next);
    }
    return b;
}
