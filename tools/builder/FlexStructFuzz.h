// Hostile flexpanel descriptions: the bytes as JSON text, and the bytes
// read as a tree of structs with the style keys and random values, each
// through FlexPanel_NodeFromStruct, a layout and FlexPanel_NodeToStruct.
// Shared by fuzz/flexpanel_struct.cpp and the flex tests.
#pragma once

#include <cstddef>
#include <cstdint>

void FlexStructFuzz_Run(const uint8_t* data, size_t size);
