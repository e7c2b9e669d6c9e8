// Drawing particle systems: sprites, the data file's shape images or the
// built-in shape textures, with additive runs switching the blend states
// only at their edges. Main thread only.
#pragma once

#include <cstdint>

struct CLayerParticleElement;

// The particles of the system's enabled emitters, tinted by colour and alpha.
void ParticleSystem_Draw(int32_t index, uint32_t colour, float alpha);
// part_system_drawit: the system drawn once under its own matrix.
void ParticleSystem_DrawIt(int32_t index);
// A layer's particle element: its system with the element's blend.
void ParticleSystem_DrawElement(const CLayerParticleElement* element);

// The program's own 64 x 64 shape images ("RAW " header, white, shape in
// alpha), one per shape; made by the build.
struct ParticleShapeImage {
    const uint8_t* data;
    int32_t size;
};
const ParticleShapeImage* ParticleShapes_Images();
// The shape textures from those images (start-up, after the device exists).
void ParticleShapes_CreateTextures();
void ParticleShapes_FreeTextures();
// Blend-state changes made by drawing since start (tests read it).
int64_t ParticleDraw_BlendSwitches();
