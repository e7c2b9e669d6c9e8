// The mixer: renders one block of the current context's playing sources
// for an output device, and moves the sources on after it. Both run on the
// device's mix thread.
#pragma once

#include "audio/lib/ALSource.h"

#include <cstdint>

struct ALCdevice_struct;
struct QZOpenALContext;

void Mixer_MixSources(ALCdevice_struct* device, void* destination, uint32_t frames);
void Mixer_AdvanceSources(ALCdevice_struct* device, uint32_t frames);

// The resampling step in 1/16384 frames.
int32_t Mixer_Step(const ALsource* source, int32_t bufferFrequency, uint32_t deviceFrequency);
float Mixer_ChannelRouteWeight(const ALCdevice_struct* device, int32_t sourceChannels, int32_t outputChannels,
                               int32_t sourceChannel, int32_t outputChannel);
void Mixer_MixSourceIntoBus(const ALCdevice_struct* device, int32_t sourceChannels, const float* in,
                            int32_t outputChannels, float* bus, const SourceGains& previous,
                            const SourceGains& next, int32_t rampLength, int32_t firstFrame, int32_t frames);

// Spatialisation: per output channel gains and the Doppler ratio.
void Mixer_SourceGains3D(const ALsource* source, const QZOpenALContext* context, const ALCdevice_struct* device,
                         float gain, SourceGains* out, bool panning);
int32_t PanningTableIndex(float front, float right);
void Vec3_Normalize(float* v);
