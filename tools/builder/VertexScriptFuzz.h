// Script vertex buffers for the fuzz target and the test that runs its
// seeds: the bytes are a sequence of vertex format, writer, submit, freeze
// and copy calls (release mode and deleted formats among them) on a few
// buffers, formats and binary buffers. After every call each buffer's write
// position must lie inside its block. Without a device: submits stop at the
// batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Runs the calls; false when a buffer broke its bounds (the target aborts).
bool VertexScriptFuzz_Run(const uint8_t* data, size_t size);
// Sequences that fill, submit, freeze and copy buffers in both modes.
std::vector<std::vector<uint8_t>> VertexScriptFuzz_Seeds();
