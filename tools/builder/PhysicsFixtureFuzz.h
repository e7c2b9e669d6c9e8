// Fixture definitions built from bytes: shapes of every kind with points
// that may be NaN, infinite, repeated or huge, built into a body of a room
// world and stepped. Errors are suppressed as a script's would be, so every
// path goes on after its message. Nothing may crash or leave a body that is
// not finite.
#pragma once

#include <cstddef>
#include <cstdint>

// The number of bodies made.
int32_t PhysicsFixtureFuzz_Run(const uint8_t* data, size_t size);
