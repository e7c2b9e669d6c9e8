/*
 * Turns random particle descriptions into payloads, and runs payload bytes through the game loader
 * and the particle system. Both halves lean on the same CurveFuzz_Container() bytes: seeds are
 * written behind the container and then cut off it, and a run glues a payload back on, so the
 * offsets inside stay right while the container keeps its length. A run works on global state:
 * chunk owners are registered before loading and cleared at the end, whether or not the load
 * succeeded.
 */
#include "builder/ParticleFuzz.h"

#include "builder/CurveFuzz.h"
#include "builder/FuzzPayload.h"
#include "builder/GameBuilder.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "particles/ParticleAssets.h"
#include "particles/Particles.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <random>
#include <string>

namespace {

// The order of the draws decides what a seed produces, so a draw added in the middle changes the
// values after it. The type range includes its upper end: with 2 templates it gives 0, 1 or 2.
GameParticleTemplateDesc RandomTemplate(std::mt19937& rng, int32_t n, int32_t templates)
{
    std::uniform_int_distribution<int32_t> small(0, 3), type(0, templates), count(-3, 3);
    std::uniform_real_distribution<float> unit(0, 1), number(-4, 6);
    GameParticleTemplateDesc t;
    t.present = rng() % 6 != 0;
    t.name = rng() % 4 ? "pt" + std::to_string(n) : "";
    t.mode = small(rng) % 2;
    t.number = number(rng);
    t.relative = rng() % 3 == 0;
    t.delayMax = static_cast<float>(small(rng));
    t.intervalMin = static_cast<float>(small(rng));
    // Adding to the minimum keeps min <= max, as with the lifetimes below: a minimum of 2 and a
    // draw of 1 give 2 to 3.
    t.intervalMax = t.intervalMin + static_cast<float>(small(rng));
    t.distribution = small(rng) % 3;
    t.regionShape = small(rng);
    t.width = 50 * unit(rng);
    t.height = 50 * unit(rng);
    t.shape = small(rng) * 4;
    t.lifeMin = 1 + 5 * unit(rng);
    t.lifeMax = t.lifeMin + 5 * unit(rng);
    t.motion[9] = 3 * unit(rng);
    t.motion[12] = unit(rng);
    t.deathType = type(rng);
    t.deathNumber = count(rng);
    t.stepType = type(rng);
    // Integer division truncates towards zero, so -3..3 shrinks to -1..1 and the draws -1, 0 and 1
    // all give 0.
    t.stepNumber = count(rng) / 2;
    return t;
}

const char* const kImageNames[] = {"a_pt_shape_star_b", "pt_shape_disk", "other", "pt_shape_snow"};

}  // namespace

uint32_t ParticleFuzz_PayloadAt() { return static_cast<uint32_t>(CurveFuzz_Container().size()); }

bool ParticleFuzz_Run(const uint8_t* payload, size_t size)
{
    Thread_MarkMainThread();
    Load_SetChunkOwner(Wad_Tag("PSEM"), PSEM_Load);
    Load_SetChunkOwner(Wad_Tag("PSYS"), PSYS_Load);
    std::vector<uint8_t> image = CurveFuzz_Container();
    image.insert(image.end(), payload, payload + size);
    // The word at offset 4 counts the bytes behind the first 8, so it has to cover the payload as
    // well: an image of 1000 bytes stores 992.
    FuzzPayload_Put32(&image, 4, static_cast<uint32_t>(image.size()) - 8);
    WadFile_SetImage(image.data(), image.size());
    const bool loaded = Code_Load() && LoadGameData();
    if (loaded) {
        for (int32_t a = 0; a < ParticleAsset_Count(); ++a) {
            const int32_t system = ParticleAsset_Instantiate(a, -1, true, nullptr);
            // A type that steps itself raises a script error, which is the answer.
            try {
                for (int32_t step = 0; step < 3; ++step) ParticleSystem_Update(system);
            } catch (const ZAVOZIrorezedu&) {
            }
            // Reached even after a step threw, because the handler ends just the stepping loop.
            ParticleSystem_BurstAsset(system, 5, 5, a);
        }
        for (int32_t shape = 0; shape < 14; ++shape) ParticleShapes_Embedded(shape);
    }
    Particles_Shutdown();
    ParticleAssets_Free();
    LoadCheck_Unload();
    Load_SetChunkOwner(Wad_Tag("PSEM"), nullptr);
    Load_SetChunkOwner(Wad_Tag("PSYS"), nullptr);
    return loaded;
}

std::vector<std::vector<uint8_t>> ParticleFuzz_Seeds(uint32_t seed, int32_t count)
{
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> seeds;
    for (int32_t s = 0; s < count; ++s) {
        const int32_t templates = std::uniform_int_distribution<int32_t>(1, 4)(rng);
        std::vector<GameParticleTemplateDesc> t;
        for (int32_t n = 0; n < templates; ++n) t.push_back(RandomTemplate(rng, n, templates));
        std::vector<GameParticleSystemDesc> systems(std::uniform_int_distribution<size_t>(1, 3)(rng));
        for (size_t n = 0; n < systems.size(); ++n) {
            systems[n].present = rng() % 5 != 0;
            systems[n].name = "ps" + std::to_string(n);
            systems[n].drawOrder = static_cast<int32_t>(rng() % 2);
            // Adds 0 to 3 indices below the template count; one may repeat or name a template that
            // is not present.
            for (int32_t k = static_cast<int32_t>(rng() % 4); k > 0; --k)
                systems[n].templates.push_back(static_cast<int32_t>(rng() % templates));
        }
        std::vector<GameEmbeddedImageDesc> images;
        for (const char* name : kImageNames)
            if (rng() % 2) images.push_back({name, -1});
        // Written in place, so that the offsets count from the file's start.
        std::vector<uint8_t> out = CurveFuzz_Container();
        BuiltParticleEntries built;
        ParticleTemplates_WriteChunk(&out, t, &built);
        ParticleSystems_WriteChunk(&out, systems, &built);
        EmbeddedImages_WriteChunk(&out, images, {}, &built);
        // Drops the container but leaves the offsets as written.
        seeds.emplace_back(out.begin() + ParticleFuzz_PayloadAt(), out.end());
    }
    return seeds;
}
