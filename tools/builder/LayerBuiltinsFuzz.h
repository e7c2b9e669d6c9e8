// Hostile calls of the layer built-ins: the layer_builtins fuzz target's
// routine, shared with the test that runs it over fixed inputs in CI.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds and loads a small game once (a sprite, a tile set, a font), then
// per input fills the running room with layers and elements of every kind
// and makes random calls of the registered layer built-ins: any of them,
// with any argument count from none to one more than registered, and
// arguments of random kinds (ids that name something, names, references,
// undefined, NaN and huge numbers). Each call gets an argument array of
// exactly its count. Raised errors are expected; nothing else is.
void LayerBuiltinsFuzz_Run(const uint8_t* data, size_t size);
