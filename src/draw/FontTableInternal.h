// The font table's storage, for the chunk loader and the tests of growth.
#pragma once

#include <cstdint>

class CFont;

// Empties the table and makes `count` empty slots (capacity `count`).
void Font_ResizeTable(int32_t count);
// Puts a loaded font into its slot with a copy of its asset name.
void Font_StoreLoaded(int32_t index, CFont* font, const char* assetName);
int32_t Font_Capacity();
