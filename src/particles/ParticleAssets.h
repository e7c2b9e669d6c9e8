// Particle-system assets of the data file: the emitter templates (each
// with the particle type it made) and the system assets that list them;
// their instantiation into live systems; the data file's replacements for
// the built-in shape images. Main thread only.
#pragma once

#include "particles/ParticleSystem.h"

#include <cstdint>
#include <string>
#include <vector>

struct CLayerParticleElement;
struct WadChunk;
struct WadEmbeddedImage;

struct CParticleSystemAsset {
    std::string name;
    bool hasName = false;
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t drawOrder = 0;  // 0 old to new
    bool globalSpace = false;
    int32_t index = -1;
    std::vector<int32_t> templates;  // indices into the template table
};

// Null for an index outside the table or an empty slot.
CParticleSystemAsset* ParticleAsset_Get(int32_t index);
int32_t ParticleAsset_Count();
// The template in a slot, or null (no entry, or outside the table).
const CParticleEmitter* ParticleTemplate_Get(int32_t index);
// Frees templates and assets (game end, tests).
void ParticleAssets_Free();
// Into an empty type table: the templates' types again, as the data file
// made them (a game restart).
void ParticleAssets_RemakeTypes();

// The chunk loaders: false (with a message naming chunk and entry) when an
// offset, count, name or template index leaves the chunk or its tables.
bool PSEM_Load(const WadChunk& chunk);
bool PSYS_Load(const WadChunk& chunk);

// A live system made from the asset: on the element when given, else on a
// new element of that layer (-1: the managed depth-0 layer). -1 on failure.
int32_t ParticleAsset_Instantiate(int32_t asset, int32_t layerId, bool persistent, CLayerParticleElement* element);
// Every enabled template of the asset bursts once into the system, moved by (x, y).
void ParticleSystem_BurstAsset(int32_t system, float x, float y, int32_t asset);

// The embedded image replacing each built-in shape, or null.
const WadEmbeddedImage* ParticleShapes_Embedded(int32_t shape);
// Looks each shape's key up among the data file's embedded images.
void ParticleShapes_FindEmbedded(const std::vector<WadEmbeddedImage>& images);
