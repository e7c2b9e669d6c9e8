// The dbg_* built-ins with which games build their debug views, sections
// and controls, ref_create, the overlay's input queries and the font
// requests of dbg_add_font_glyphs. Main thread only.
#pragma once

#include <cstdint>

// One font queued by dbg_add_font_glyphs; the newest request first.
struct DbgFontRequest {
    DbgFontRequest* next = nullptr;
    uint8_t* data = nullptr;  // the file's bytes (MemoryManager::Free)
    int32_t size = 0;
    int32_t pixelSize = 8;
    int32_t rangeKind = -1;
};

// Hands the queued requests over (newest first) and empties the queue;
// the caller frees them with DbgFontRequest_FreeAll.
DbgFontRequest* DbgFontRequests_Take();
void DbgFontRequest_FreeAll(DbgFontRequest* list);

// The registrar (graphics category) and its installation.
void DbgBuiltins_Register();
void DbgBuiltins_Install();
