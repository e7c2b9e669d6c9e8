// The start-up splash: "splash.png" from the game's folder, decoded once and
// kept, drawn scaled to fit the window (aspect ratio kept, centred) and
// presented before the game loads. Main thread only.
#pragma once

#include <cstdint>

// A splash file larger than this, or an image wider or taller than this, is
// refused as damaged rather than decoded.
constexpr int32_t kSplashMostBytes = 64 << 20;
constexpr int32_t kSplashMostSide = 8192;
// Every showing after the first (a restarted program) waits this long first.
constexpr int64_t kSplashRepeatWaitMillis = 500;

// The start-up step. Without the file nothing is drawn and nothing waits; a
// file that is no usable PNG is logged once and the start goes on.
void Splash_Show();
