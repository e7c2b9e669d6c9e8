/*
 * Drives the engine's effect code with generated or damaged input in two ways. One wraps a FEDS
 * payload in a container, runs the normal load and looks up the descriptions left in the map. The
 * other parses one JSON description, applies its defaults to a filter host and uploads the values
 * into a counting sink. Both seed makers use the same random helpers, so a seed number gives
 * repeatable inputs.
 */
#include "builder/EffectFuzz.h"

#include "builder/CurveFuzz.h"
#include "builder/EffectWriters.h"
#include "builder/FuzzPayload.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "effects/EffectInfo.h"
#include "effects/EffectHost.h"
#include "effects/FilterHost.h"
#include "effects/FilterPass.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <random>

namespace {

// Running total for the counting sink; EffectParamsFuzz_Run zeroes it before an upload and returns
// it afterwards.
int32_t g_uploaded = 0;

void CountFloats(int32_t, int32_t count, const float*) { g_uploaded += count; }
void CountInts(int32_t, int32_t count, const int32_t*) { g_uploaded += count; }
void CountSampler(int32_t, int32_t, bool, bool) { ++g_uploaded; }

const char* const kTypes[] = {"\"float\"", "\"int\"", "\"bool\"", "\"sampler\"", "\"matrix\"", "3", "null", "[]"};
const char* const kCounts[] = {"0", "1", "2", "4", "-1", "4096", "2147483647", "1e300", "\"4\"", "null", "[2]"};
const char* const kValues[] = {"0.5", "-2", "true", "\"spr_a\"", "[1, 2]", "[1, 2, 3, 4, 5, 6, 7, 8, 9]",
                               "[[1], {}]", "{}", "null", "1e400", "[\"a\", 3, null]", "[]"};

template <size_t N>
const char* Pick(std::mt19937& rng, const char* const (&table)[N])
{
    return table[rng() % N];
}

std::string RandomParameter(std::mt19937& rng, int32_t n)
{
    std::string p = "{\"name\": \"p" + std::to_string(n) + "\", \"type\": " + Pick(rng, kTypes);
    if (rng() % 4) p += std::string(", \"elements\": ") + Pick(rng, kCounts);
    if (rng() % 3 == 0) p += std::string(", \"arraysize\": ") + Pick(rng, kCounts);
    for (const char* key : {"default", "min", "max"})
        if (rng() % 2) p += std::string(", \"") + key + "\": " + Pick(rng, kValues);
    if (rng() % 3 == 0) p += ", \"convertValueToTimeModulated\": " + std::to_string(rng() % 3);
    if (rng() % 4 == 0) p += ", \"options\": \"filter|repeat\"";
    return p + "}";
}

std::string RandomDescription(std::mt19937& rng, int32_t n)
{
    std::string d = "{\"name\": \"_filter_f" + std::to_string(n) + "\", \"type\": \"" + (rng() % 2 ? "filter" : "effect") +
                    "\", \"parameters\": [";
    // Counts down so that the comma goes after each parameter but the last: k = 2 gives p2, then
    // p1, and k = 0 leaves an empty array.
    for (int32_t k = static_cast<int32_t>(rng() % 5); k > 0; --k) d += RandomParameter(rng, k) + (k > 1 ? ", " : "");
    return d + "]}";
}

}  // namespace

// The container's bytes come first, then 8 bytes of chunk tag and size.
uint32_t FedsFuzz_PayloadAt() { return static_cast<uint32_t>(CurveFuzz_Container().size()) + 8; }

bool FedsFuzz_Run(const uint8_t* payload, size_t size)
{
    Thread_MarkMainThread();
    Load_SetChunkOwner(Wad_Tag("FEDS"), FEDS_Load);
    const std::vector<uint8_t> image = FuzzPayload_Container(CurveFuzz_Container(), "FEDS", payload, size);
    WadFile_SetImage(image.data(), image.size());
    const bool loaded = Code_Load() && LoadGameData();
    EffectInfoMap& map = EffectInfo_Map();
    // Slots with a zero hash are skipped. The lookups run even after a failed load, on whatever
    // entries it had already added.
    if (EffectInfoMapOps::Entry* e = map.Entries())
        for (int32_t i = 0; i < map.Capacity(); ++i)
            if (e[i].hash != 0) EffectInfo_Get(e[i].key);
    map.Empty();
    LoadCheck_Unload();
    Load_SetChunkOwner(Wad_Tag("FEDS"), nullptr);
    return loaded;
}

std::vector<std::vector<uint8_t>> FedsFuzz_Seeds(uint32_t seed, int32_t count)
{
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> seeds;
    for (int32_t s = 0; s < count; ++s) {
        std::vector<GameEffectDesc> effects;
        // Names repeat by n % 3 while the JSON keeps n itself: of four effects, n = 4 and n = 1
        // are both stored as _filter_f1, which covers duplicate names.
        for (int32_t n = static_cast<int32_t>(rng() % 4) + 1; n > 0; --n)
            effects.push_back({"_filter_f" + std::to_string(n % 3), RandomDescription(rng, n)});
        std::vector<uint8_t> out = CurveFuzz_Container();
        std::vector<uint32_t> entryAt;
        Effects_WriteChunk(&out, effects, &entryAt);
        // Cuts off the container and the chunk header. Offsets in the payload stay valid because
        // FedsFuzz_Run puts it back behind the same container.
        seeds.emplace_back(out.begin() + FedsFuzz_PayloadAt(), out.end());
    }
    return seeds;
}

int32_t EffectParamsFuzz_Run(const uint8_t* text, size_t size)
{
    Thread_MarkMainThread();
    GC_CreateRootHolder();  // the struct prototype the descriptions' structs share must survive the collection below
    // The copy supplies the ending NUL that the raw bytes may lack; a zero byte inside the input
    // ends the text early.
    const std::string json(reinterpret_cast<const char*>(text), size);
    EffectInfo info;
    if (!EffectInfo_Parse(&info, json.c_str())) return -1;
    // Put back after the try block, so the error caught there cannot leave the counting sink
    // installed.
    const FilterUniformSink saved = FilterPass_Sink();
    FilterPass_Sink() = {CountFloats, CountInts, CountSampler};
    g_uploaded = 0;
    auto* host = new CFilterHost(-1, &info);
    for (size_t k = 0; k < host->parameterHandles.size(); ++k) host->parameterHandles[k] = static_cast<int32_t>(k);
    host->elapsed = 1250000;
    try {
        EffectHost_ApplyDefaults(host, info);
        FilterPass_UploadParameters(host);
    } catch (const ZAVOZIrorezedu&) {
        // A default that is no sprite reference is raised: that is the answer.
    }
    FilterPass_Sink() = saved;
    GC_CollectAll();  // the host and its values do not pile up across inputs
    return g_uploaded;
}

std::vector<std::string> EffectParamsFuzz_Seeds(uint32_t seed, int32_t count)
{
    std::mt19937 rng(seed);
    std::vector<std::string> seeds;
    for (int32_t s = 0; s < count; ++s) seeds.push_back(RandomDescription(rng, s));
    return seeds;
}
