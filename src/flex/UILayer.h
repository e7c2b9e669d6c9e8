// UI layers: the records that bind a UI layer of the room to its name,
// its offsets and the root node of its flex layout. Layers loaded from the
// UILR chunk are owned through their root node; records added by hand are
// only listed. Main thread only.
#pragma once

#include "flex/UILayerNode.h"

#include <cstdint>
#include <string>

struct CLayer;

struct CUILayer : UILayerNode {
    bool IsLayerRoot() const override { return true; }

    const char* name = nullptr;  // ownName's text for loaded layers
    std::string ownName;
    int32_t mode = 0;  // 1 GUI space, 2 view space, other: a room layer
    bool visible = true;
    uint8_t style[64] = {};  // the common style block as loaded
    CLayer* layer = nullptr;
    float x = 0, y = 0;
    int32_t rootNode = -1;  // id of the root flex node

    // Lays the layer's elements out in the rectangle.
    void Layout(float left, float top, float width, float height, int32_t kind);
};

// The global list: a record joins and leaves it with its UI layer.
void UILayer_Add(CUILayer* record);
void UILayer_Remove(CUILayer* record);
// Exact, case-sensitive name; null when none.
CUILayer* UILayer_FindByName(const char* name);
CUILayer* UILayer_FindByLayer(const CLayer* layer);
// The area a view UI layer is laid out in.
void UILayer_GetLayoutSize(float* width, float* height);

// What a UI layer's text element was made from: the values its layout
// starts from, which the text built-ins of such an element change.
struct CUITextSource {
    float x = 0, y = 0;
    int32_t font = -1;
    float xScale = 1, yScale = 1;
    float angle = 0;
};
