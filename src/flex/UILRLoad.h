// The UILR chunk: UI layers, their node trees and element data.
#pragma once

#include <cstdint>

struct CUILayer;
struct FlexNode;
struct WadChunk;

// The most node entries (containers and elements) one chunk may hold; a
// layer past it is refused. Depth is bounded by kFlexMaxTreeDepth.
constexpr uint32_t kUILRMaxNodes = 100000;

// Builds a UI layer for every valid layer entry (offsets count from the
// start of the data file image) and remembers the payload for a restart.
// Entries that leave the image, or name no layer, are reported and skipped.
bool UILR_Load(const WadChunk& chunk);
bool UILR_LoadPayload(const uint8_t* payload, uint32_t size);
// Builds the remembered chunk's layers again when UILayer_DestroyLoaded
// destroyed them since the last load.
void UILR_Reload();
// Destroys every loaded UI layer and takes it off the list.
void UILayer_DestroyLoaded();
// An instance element entry of the remembered chunk as the chunk holds it.
struct UILRInstanceEntry {
    int32_t objectIndex;
    int32_t creationCode;  // code chunk entry index, -1 none
};
// Walks every child of every layer entry of the remembered chunk,
// depth-first in entry order, calling `fn` for each instance element
// entry. Entries that leave the image, repeat or nest too deep are not
// followed; unknown node types are reported on the debug console.
void UILR_ForEachInstanceEntry(void (*fn)(const UILRInstanceEntry& entry, void* context), void* context);
// Applies a 64-byte common style block; values equal to the node's are
// not stored, so they leave it clean.
void UILR_ApplyStyleBlock(FlexNode* node, const uint8_t* block);
