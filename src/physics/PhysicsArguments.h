// The checks on the numbers scripts hand the physics world: one value that
// is not finite spreads to every touching body, and a shape of absurd size
// gives an infinite mass. A refused value changes nothing and leaves a
// console line naming the built-in or variable.
#pragma once

#include <initializer_list>

// No shape point, half extent or radius may lie further than this many
// metres from its body's origin.
constexpr float kPhysicsMaxShapeExtent = 100000.0f;

// True when every value is finite; otherwise writes
// "<what>: a value that is not finite was ignored" to the console.
bool Physics_FiniteOrIgnore(const char* what, std::initializer_list<float> values);
// True for finite lengths in (0, kPhysicsMaxShapeExtent]; otherwise a
// console line as above.
bool Physics_ShapeLengthsOrIgnore(const char* what, std::initializer_list<float> values);
// True for finite coordinates within kPhysicsMaxShapeExtent of the origin.
bool Physics_ShapeCoordinates(std::initializer_list<float> values);
