// The overlay's font: the widget library's font atlas as an engine texture,
// and the glyph range sets a font request can ask for. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct NativeTexture;

// The renderer's record, held by the widget library as its renderer data.
struct OverlayRendererData {
    NativeTexture* fontTexture = nullptr;  // none until the first widget frame
};
OverlayRendererData& OverlayRenderer();

// A font queued by dbg_add_font_glyphs, merged into the overlay's font at
// the start of its next widget frame.
struct DbgFontRequest {
    std::vector<uint8_t> data;  // the font file
    int32_t pixelSize = 8;
    int32_t rangeKind = -1;     // OverlayFontRanges' kinds
};
// Queues a request; the newest is applied first.
void DebugOverlay_QueueFontRequest(DbgFontRequest request);
// Requests still waiting.
int32_t DebugOverlay_PendingFontRequests();
// Drops the waiting requests unapplied.
void DebugOverlay_DropFontRequests();
// Merges every queued request into the atlas, newest first, and remakes the
// font texture after each. A request whose pixel size is 0 or less, or whose
// data is no font the library can read, is dropped with a console line.
// Needs a current context.
void DebugOverlay_ApplyFontRequests();
// Frees the font textures that requests replaced; called once the frame
// that still drew with them has been drawn.
void OverlayFont_FreeReplaced();

// The glyph ranges for a request's range kind (0 Greek, 1 Korean, 2 Japanese,
// 3 Chinese full, 4 Chinese simplified common, 5 Cyrillic, 6 Thai,
// 7 Vietnamese, any other Basic Latin and Latin-1). Needs a current context.
const uint16_t* OverlayFontRanges(int32_t kind);

// Makes the font texture from the atlas (white with the atlas's alpha) and
// stores it as the atlas's texture id; none when the texture cannot be made.
// Always true.
bool ImGuiImpl_CreateFontTexture();

