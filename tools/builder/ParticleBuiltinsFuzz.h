// Particle built-ins called in sequences made from bytes, with values that
// break arithmetic (NaN, infinities, zero and negative radii, densities and
// counts), in a room world with a static and a dynamic body that steps
// between calls. Errors are suppressed as a script's would be, so every
// path goes on after its message. Nothing may crash.
#pragma once

#include <cstddef>
#include <cstdint>

// The number of particles alive at the end.
int32_t ParticleBuiltinsFuzz_Run(const uint8_t* data, size_t size);
