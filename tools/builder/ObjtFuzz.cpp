/*
 * Writes OBJT payloads and loads them as a chunk behind a small cached game. The payload's offset
 * follows from that game's size, and both the seed writer and the run use the same base, so
 * pointers written into a seed hold as file offsets. Seeds are written front to back: pointer
 * tables are reserved as zeros and patched once the position of their target is known.
 */
#include "builder/ObjtFuzz.h"

#include "builder/FuzzPayload.h"
#include "builder/GameBuilder.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"
#include "world/ObjectLoad.h"
#include "world/ObjectType.h"

#include <string>

namespace {

const std::vector<uint8_t>& Base()
{
    // Kept for the life of the process, since ObjtFuzz_PayloadAt is computed from its size and
    // seeds written earlier depend on that offset.
    static std::vector<uint8_t> base;
    if (base.empty()) {
        GameDescription g;
        g.code.push_back({"a", "exit.i", 0});
        g.code.push_back({"b", "exit.i", 0});
        BuiltGame built;
        std::string error;
        Game_Build(g, &built, &error);
        base = built.bytes;
    }
    return base;
}

struct PayloadWriter : FuzzPayloadWriter {
    PayloadWriter() : FuzzPayloadWriter{ObjtFuzz_PayloadAt(), {}} {}
};

struct SeedObject {
    const char* name;
    int32_t parent;
    std::vector<std::pair<uint32_t, uint32_t>> events;  // kind, number (code alternates a, b, -1)
};

void Record(PayloadWriter& w, const SeedObject& o, uint32_t nameAt)
{
    w.Word(nameAt);
    w.Word(0xFFFFFFFFu);  // sprite
    for (uint32_t v : {1u, 0u, 0u, 0u, 0u}) w.Word(v);  // visible, managed, solid, depth, persistent
    w.Word(static_cast<uint32_t>(o.parent));
    w.Word(0xFFFFFFFFu);  // mask
    for (int i = 0; i < 9; ++i) w.Word(0);  // physics block, no vertices
    for (int i = 0; i < 3; ++i) w.Word(1);  // friction bits, awake, kinematic
    constexpr uint32_t kKinds = 15;
    w.Word(kKinds);
    // This is an offset within the payload, as Patch takes it, while Here gives the file offset to
    // store. The table follows 22 words, so in a record starting at R it lies at R + 88 and the
    // slot of kind 3 at R + 100.
    const uint32_t lists = static_cast<uint32_t>(w.out.size());
    for (uint32_t k = 0; k < kKinds; ++k) w.Word(0);
    uint32_t code = 0;
    for (uint32_t k = 0; k < kKinds; ++k) {
        w.Patch(lists + 4 * k, w.Here());
        std::vector<uint32_t> numbers;
        for (const auto& [kind, number] : o.events)
            if (kind == k) numbers.push_back(number);
        // A kind without events still gets a list, with a count of zero.
        w.Word(static_cast<uint32_t>(numbers.size()));
        const uint32_t records = static_cast<uint32_t>(w.out.size());
        for (size_t i = 0; i < numbers.size(); ++i) w.Word(0);
        for (size_t i = 0; i < numbers.size(); ++i) {
            w.Patch(records + 4 * static_cast<uint32_t>(i), w.Here());
            w.Word(numbers[i]);
            w.Word(1);
            // Here is the position of this very word, so adding 4 points just behind it, where the
            // action starts.
            w.Word(w.Here() + 4);
            for (int j = 0; j < 8; ++j) w.Word(0);
            // The counter runs over all events of one object in order of kind: the first gets code
            // entry 0, the second 1, the third none, then it starts over. 0 and 1 are the two
            // entries that Base makes.
            w.Word(code % 3 == 2 ? 0xFFFFFFFFu : code % 3);
            ++code;
        }
    }
}

// The table has one slot more than there are objects, and the slot at unusedIndex stays zero.
// Later objects move up by one: with unusedIndex 1, three objects get the indices 0, 2 and 3, and
// parents must be given in those numbers. unusedIndex may be at most objects.size().
std::vector<uint8_t> Seed(const std::vector<SeedObject>& objects, uint32_t unusedIndex)
{
    PayloadWriter w;
    const uint32_t count = static_cast<uint32_t>(objects.size()) + 1;
    w.Word(count);
    for (uint32_t i = 0; i < count; ++i) w.Word(0);
    std::vector<uint32_t> names;
    for (const SeedObject& o : objects) names.push_back(w.Text(o.name));
    for (uint32_t i = 0, o = 0; i < count; ++i) {
        if (i == unusedIndex) continue;
        w.Patch(4 + 4 * i, w.Here());
        Record(w, objects[o], names[o]);
        ++o;
    }
    return w.out;
}

}  // namespace

uint32_t ObjtFuzz_PayloadAt() { return static_cast<uint32_t>(Base().size()) + 8; }

bool ObjtFuzz_Run(const uint8_t* payload, size_t size)
{
    Thread_MarkMainThread();
    Load_SetChunkOwner(Wad_Tag("OBJT"), OBJT_Load);
    const std::vector<uint8_t> image = FuzzPayload_Container(Base(), "OBJT", payload, size);
    WadFile_SetImage(image.data(), image.size());
    const bool loaded = Code_Load() && LoadGameData();
    // Runs after failed loads too, and while the image is still alive.
    Object_FreeAll();
    LoadCheck_Unload();
    return loaded;
}

std::vector<std::vector<uint8_t>> ObjtFuzz_Seeds()
{
    return {
        Seed({{"obj_a", -1, {{3, 0}, {0, 0}}}, {"obj_b", 0, {{3, 0}, {2, 4}}}}, 2),
        Seed({{"obj_a", -1, {{4, 1}, {7, 10}}}, {"obj_b", -1, {}}, {"obj_b1", 2, {{3, 2}}}}, 1),
    };
}
