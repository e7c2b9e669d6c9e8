// The builder's particle chunks: PSEM (emitter templates, each with its
// particle type, 0xEC bytes an entry), PSYS (system assets listing
// templates) and EMBI (version 1, named images by page entry). Tests damage
// them through the offsets written into BuiltParticleEntries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameParticleTemplateDesc {
    bool present = true;  // false: an entry offset of 0
    std::string name;
    bool enabled = true;
    int32_t mode = 0;
    float number = 1;
    bool relative = false;
    float delayMin = 0, delayMax = 0;
    int32_t delayUnit = 1;
    float intervalMin = 0, intervalMax = 0;
    int32_t intervalUnit = 1;
    int32_t distribution = 0, regionShape = 0;
    float centreX = 0, centreY = 0, width = 0, height = 0;
    int32_t sprite = -1, shape = 0;
    float frame = 0;
    bool animate = true, stretch = false, random = false;
    uint32_t colours[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};  // 0xAABBGGRR
    bool additive = false;
    float lifeMin = 100, lifeMax = 100;
    float xscale = 1, yscale = 1;
    // size x min, max, y min, max, x incr, y incr, x wiggle, y wiggle; speed
    // min, max, incr, wiggle; gravity amount, direction; direction min, max,
    // incr, wiggle; orientation min, max, incr, wiggle.
    float motion[22] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 270, 0, 0, 0, 0, 0, 0, 0, 0};
    bool angleRelative = false;
    int32_t deathType = 0, deathNumber = 0, stepType = 0, stepNumber = 0;
};

struct GameParticleSystemDesc {
    bool present = true;
    std::string name;
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t drawOrder = 0;
    bool globalSpace = false;
    std::vector<int32_t> templates;
};

struct GameEmbeddedImageDesc {
    std::string name;
    int32_t pageEntry = -1;  // index into the game's page entries; -1 none
};

struct BuiltParticleEntries {
    std::vector<uint32_t> templateAt;  // file offsets of PSEM entries (0: none)
    std::vector<uint32_t> systemAt;    // of PSYS entries
    uint32_t embeddedAt = 0;           // of the EMBI payload
};

// Each writer appends its whole chunk and returns the payload's offset
// (offsets are positions in `out`).
uint32_t ParticleTemplates_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameParticleTemplateDesc>& templates,
                                          BuiltParticleEntries* built);
uint32_t ParticleSystems_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameParticleSystemDesc>& systems,
                                    BuiltParticleEntries* built);
uint32_t EmbeddedImages_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameEmbeddedImageDesc>& images,
                                   const std::vector<uint32_t>& tpeAt, BuiltParticleEntries* built);
