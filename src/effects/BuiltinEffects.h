// The ready-made particle effects (explosion, ring, smoke, rain, snow, ...).
// Their numbers are tuned for 30 frames per second and scaled for faster
// games by the rate scale below.
#pragma once

#include <cstdint>

// The scale s for a game speed (frames per second, truncated) and the
// frames counted in the last whole second: 1 at 30 or less, else 30 / speed
// while the game keeps near its speed, 30 / measured when it falls behind.
float Effect_FrameRateScale(int32_t gameSpeed, int32_t measuredFps);
// The same for the running game.
float Effect_FrameRateScale();
// A life tuned for 30 frames per second, at the scale (rounded, halves to even).
int32_t Effect_ScaledLife(float life, float scale);
