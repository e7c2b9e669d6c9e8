// What the layers ask of the UI layers above them (src/flex fills it):
// their layouts at the places of the frame's drawing, their offsets and
// their root flex nodes. Unfilled: nothing is laid out, UI layer offsets
// read 0 and no layer has a root node. Main thread only.
#pragma once

#include <cstdint>

struct CLayer;

// The values a UI layer's text element is placed from; the text element
// built-ins change these on such an element (its `source`), since every
// layout places the room element again.
struct CUITextSource {
    float x = 0, y = 0;
    int32_t font = -1;
    float xScale = 1, yScale = 1;
    float angle = 0;
};

struct LayerUIHooks {
    // At the start of a view's drawing: view-space layers over (0, 0, w, h).
    void (*layoutView)(float width, float height) = nullptr;
    // In the GUI pass, once the window view is set: GUI layers.
    void (*layoutGui)() = nullptr;
    // A UI layer's room layer was made visible: it is laid out again.
    void (*layoutLayer)(const CLayer* layer) = nullptr;
    // The x or y offset of the UI layer living on the room layer; null
    // when no UI layer does.
    float* (*offset)(const CLayer* layer, bool y) = nullptr;
    // The root node id of the UI layer of that name; false when none.
    bool (*rootNode)(const char* name, int32_t* id) = nullptr;
};
LayerUIHooks& Layer_UIHooks();
