// Joint built-ins called in sequences made from bytes, in a room world
// with a static body and two instances of boxes (self and other), with
// hostile values (NaN and infinite anchors, limits, ratios and
// frequencies; one instance as both ends; ids of deleted joints). The
// world steps between calls and an instance's body is now and then taken
// away and bound again. Errors are suppressed as a script's would be; by
// the first byte, failed engine checks are ignored or throw as raised
// script errors do. Nothing may crash.
#pragma once

#include <cstddef>
#include <cstdint>

// The number of joints made.
int32_t PhysicsJointsFuzz_Run(const uint8_t* data, size_t size);
