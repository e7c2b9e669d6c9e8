/*
 * Makes random animation curves into ACRV payloads and runs a payload through the game loader.
 * Both directions rest on one cached container: CurveFuzz_Seeds writes a chunk behind it and cuts
 * the chunk's header off, and CurveFuzz_Run joins a payload to the same container again. Offsets
 * inside a payload are absolute, so a stored payload fits only a container of the same length.
 */
#include "builder/CurveFuzz.h"

#include "builder/CurveWriter.h"
#include "builder/FuzzPayload.h"
#include "builder/GameBuilder.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "sequences/AnimCurve.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <random>
#include <string>

const std::vector<uint8_t>& CurveFuzz_Container()
{
    static std::vector<uint8_t> base;
    if (base.empty()) {
        GameDescription g;
        g.code.push_back({"a", "exit.i", 0});
        BuiltGame built;
        std::string error;
        Game_Build(g, &built, &error);
        base = built.bytes;
    }
    return base;
}

GameCurveDesc CurveFuzz_RandomCurve(std::mt19937& rng, int32_t n)
{
    std::uniform_int_distribution<int32_t> channels(0, 4), points(0, 12), type(0, 2), iterations(0, 24);
    std::uniform_real_distribution<float> unit(0, 1), value(-100, 100);
    GameCurveDesc curve{"curve" + std::to_string(n), false, {}};
    for (int32_t c = channels(rng); c > 0; --c) {
        GameCurveChannelDesc channel{"ch" + std::to_string(c), type(rng), iterations(rng), {}};
        // x never decreases: each step adds at most 0.25, so twelve points reach 2.75 at most. The
        // braces below evaluate left to right, which fixes the order of the random draws.
        float x = 0;
        for (int32_t p = points(rng); p > 0; --p, x += unit(rng) / 4)
            channel.points.push_back({x, value(rng), -unit(rng) / 8, value(rng), unit(rng) / 8, value(rng)});
        curve.channels.push_back(channel);
    }
    return curve;
}

// The 8 bytes are the chunk's tag and size word.
uint32_t CurveFuzz_PayloadAt() { return static_cast<uint32_t>(CurveFuzz_Container().size()) + 8; }

bool CurveFuzz_Run(const uint8_t* payload, size_t size)
{
    Thread_MarkMainThread();
    Load_SetChunkOwner(Wad_Tag("ACRV"), ACRV_Load);
    // WadFile_SetImage gets a bare pointer, so this vector has to live through loading, evaluation
    // and unloading.
    const std::vector<uint8_t> image = FuzzPayload_Container(CurveFuzz_Container(), "ACRV", payload, size);
    WadFile_SetImage(image.data(), image.size());
    const bool loaded = Code_Load() && LoadGameData();
    // This runs whatever loaded says, so curves left by a failed load are evaluated too.
    for (int32_t i = 0; i < AnimCurve_Capacity(); ++i)
        if (AnimationCurve* curve = AnimCurve_Get(i))
            for (AnimationCurveChannel* channel : curve->channels)
                for (double x : {0.0, 0.3, 1.0}) channel->Evaluate(x);
    AnimCurve_FreeAll();
    LoadCheck_Unload();
    return loaded;
}

std::vector<std::vector<uint8_t>> CurveFuzz_Seeds(uint32_t seed, int32_t count)
{
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> seeds;
    for (int32_t s = 0; s < count; ++s) {
        std::vector<GameCurveDesc> curves;
        for (int32_t n = std::uniform_int_distribution<int32_t>(1, 4)(rng); n > 0; --n) {
            curves.push_back(CurveFuzz_RandomCurve(rng, n));
            // About one curve in five becomes an empty entry, with offset 0 and no record.
            curves.back().unused = rng() % 5 == 0;
        }
        // Written in place, so that the texts' offsets count from the file's start.
        std::vector<uint8_t> out = CurveFuzz_Container();
        Curves_WriteChunk(&out, curves);
        seeds.emplace_back(out.begin() + CurveFuzz_PayloadAt(), out.end());
    }
    return seeds;
}
