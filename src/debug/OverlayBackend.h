// The overlay's renderer: the widget library's draw data drawn through the
// engine's vertex batch, one flush and scissor per clipped command, indexed
// triangles expanded into plain triangle lists of the 24-byte textured vertex.
// Main thread only.
#pragma once

#include <cstdint>

struct ImDrawList;
struct ImDrawCmd;
struct ImDrawData;
struct Vertex24;

struct OverlayScissor {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// A command's clip rectangle in back-buffer pixels; false when it is empty
// (the command draws nothing and leaves the scissor alone).
bool OverlayBackend_ClipRect(const ImDrawCmd& cmd, float originX, float originY, float scaleX, float scaleY,
                             OverlayScissor* out);

// Writes the command's ElemCount vertices, taken through its index range from
// its own vertex range and scaled, into out (z 0). Indices or vertices beyond
// the list's buffers give false and write nothing.
bool OverlayBackend_ExpandCommand(const ImDrawList& list, const ImDrawCmd& cmd, float scaleX, float scaleY,
                                  Vertex24* out);

// Sets the overlay's matrices (window pixels, y down, world identity) and
// render states; also what a command's ImDrawCallback_ResetRenderState does.
void ImGuiImpl_SetupRenderState();

// Bracket drawing in window pixels: the GPU state pushed, the render states
// remembered, the window-pixel matrices, states and viewport set; afterwards
// states, matrices and viewport back, the state popped without touching the
// bound textures, the scissor the whole window.
void OverlayBackend_BeginDraw();
void OverlayBackend_EndDraw();

// Draws one frame of widget output.
void ImGuiImpl_RenderDrawData(ImDrawData* drawData);
