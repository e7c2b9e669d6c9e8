// Interpolated tracks' values over time: real and audio-effect tracks read
// one channel as a float, colour tracks four (alpha, red, green, blue) as a
// packed colour. Points are built from the keyframes on the first read and
// after a change below the track, and read by bisection in between. Also
// the integral behind image-speed tracks and sprite-frames tracks' image
// index. Main thread only.
#pragma once

#include <cstdint>

class SequenceTrack;
struct AudioParamRow;

// Rebuilds channel c's points from the keyframes of the track's store (at
// the end of its links).
void BuildChannelCache(SequenceTrack* track, int32_t channel, float sequenceLength);
// Channel c at the time, rebuilding first when needed; false (out
// unchanged) when the channel holds no points.
bool SampleCachedChannel(SequenceTrack* track, int32_t channel, float time, float sequenceLength, float* out);
// As above, but false too for a disabled track or one without keyframes.
bool SampleChannel(SequenceTrack* track, int32_t channel, float time, float sequenceLength, float* out);
// A colour track: red in the low byte, then green, blue, alpha; each
// channel scaled by 255, a product outside 0..255 packs as 255.
bool SampleChannel(SequenceTrack* track, float time, float sequenceLength, uint32_t* out);
// An audio-effect track's parameter c against the parameter table of its
// effect (or bus): before the first point the row's default (blended
// towards the first point from time 0 when interpolating), bypass (c 0)
// never blended, a blended value of an integral row rounded down. Two
// points at one time leave out unchanged (true when the earlier is not 0).
bool SampleAudioEffectChannel(SequenceTrack* track, int32_t channel, float time, float sequenceLength,
                              const AudioParamRow* rows, int32_t rowCount, float* out);
bool RefreshStoreIfStale(SequenceTrack* track, int32_t sinceId);
int32_t GetStoreChangeId(SequenceTrack* track);
// The exact integral of channel 0 over [from, to] (linear pieces, or steps
// without interpolation; the end points' values hold outside them), at
// least 0. False when the channel was never built or is empty.
bool InterpolatedTrack_Integrate(SequenceTrack* track, float from, float to, float* out);
// The image index at the time, interpolated towards the next keyframe's;
// -1 when no keyframe holds the time.
float SpriteFramesTrack_GetFrameAtTime(SequenceTrack* track, float time);
