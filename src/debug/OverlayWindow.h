// The overlay's built-in windows: a fixed list of records whose open and
// collapsed states follow the overlay's window and collapsed masks. Each
// window draws itself (its own widget window, Begin to End) through its draw
// operation; the windows are singletons, so what a window keeps between
// frames lives in its own file. Main thread only.
#pragma once

#include <cstdint>

struct OverlayWindow {
    OverlayWindow* next = nullptr;
    char* name = nullptr;      // owned; the label in the "Debug" menu
    bool open = false;
    uint32_t windowBit = 0;    // 0: not tied to the masks
    void (*draw)(OverlayWindow& window) = nullptr;
};

// open = the window's bit is set in the window mask (bit-less windows keep
// their flag).
void OverlayWindow_SyncOpen(OverlayWindow& window);
// Prepares the next widget window: collapsed as the collapsed mask says
// (imposed every frame) and the overlay's background alpha.
void OverlayWindow_BeforeBegin(OverlayWindow& window);
// Called by a window's draw while its widget window is current: records
// whether the user collapsed it.
void OverlayWindow_RecordCollapsed(OverlayWindow& window);
// Writes the open flag back into the window mask.
void OverlayWindow_StoreOpen(OverlayWindow& window);

// The draw operations of the eight windows, in list order.
void DebugOverlay_FpsWindow(OverlayWindow& window);
void DebugOverlay_ConsoleWindow(OverlayWindow& window);
void DebugOverlay_AudioWindow(OverlayWindow& window);
void DebugOverlay_MemoryWindow(OverlayWindow& window);
void DebugOverlay_TextureGroupsWindow(OverlayWindow& window);
void DebugOverlay_TexturesWindow(OverlayWindow& window);
void DebugOverlay_FlexPanelWindow(OverlayWindow& window);
void DbgViews_DrawAll(OverlayWindow& window);

// The "Views" menu's items: one per debug view, ticked while it is visible;
// choosing one toggles it. Called inside the open "Views" menu.
void DbgViews_MenuItems();
