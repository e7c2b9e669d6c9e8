// Typed calls of native exports: one call per signature that the binding
// allows (up to four arguments each a real or a text, with a real or a text
// result; five to sixteen reals), in the platform's calling convention.
// For this folder only.
#pragma once

#include <cstdint>

// Left uninitialised on purpose: calls fill only the slots they pass.
struct ExternalSlot {
    double real;
    const char* text;
};

// argKinds[i] is 1 for a text argument, else real; argc 0..16 (texts only
// below five arguments: the binding refuses the rest).
double ExternalCall_Real(void* entry, int32_t argc, const int32_t* argKinds, const ExternalSlot* slots);
const char* ExternalCall_Text(void* entry, int32_t argc, const int32_t* argKinds, const ExternalSlot* slots);
