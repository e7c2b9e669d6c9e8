// UI layers: a tree of flex nodes with layer elements, living on a room
// layer of the running room and laid out over the GUI or over each view.
// Layers loaded from the UILR chunk are owned through their root node;
// records added by hand are only listed. Main thread only.
#pragma once

#include "flex/UILayerNode.h"

#include <cstdint>
#include <string>

struct CLayer;

// Area codes of Layout: the room layer kind that answers them.
constexpr int32_t kUIAreaView = 2;
constexpr int32_t kUIAreaGui = 4;

struct CUILayer : UILayerNode {
    ~CUILayer() override;
    bool IsLayerRoot() const override { return true; }

    const char* name = nullptr;  // ownName's text for loaded layers
    std::string ownName;
    int32_t mode = 0;  // 1 GUI space, 2 view space, other: a room layer
    bool visible = true;
    uint8_t style[64] = {};  // the common style block as loaded
    CLayer* layer = nullptr;
    float x = 0, y = 0;
    int32_t rootNode = -1;  // id of the root flex node

    // Makes the room layer of the mode's kind in the running room at the
    // depth and puts the elements on it (without their events).
    void CreateRoomLayer(int32_t depth);
    void DestroyRoomLayer();
    // Lays the tree out over the area when the room layer is visible and
    // of the kind the code names, then places every element.
    void Layout(const UIRect& area, int32_t code);
    // Layout over the area the layer's mode calls for (mode 1 the GUI,
    // mode 2 the view size; other modes not at all).
    void LayoutByMode();
};

// The global list: a record joins and leaves it with its UI layer.
void UILayer_Add(CUILayer* record);
void UILayer_Remove(CUILayer* record);
// Exact, case-sensitive name; null when none.
CUILayer* UILayer_FindByName(const char* name);
CUILayer* UILayer_FindByLayer(const CLayer* layer);
// Every listed layer in order.
void UILayer_ForEach(void (*fn)(CUILayer* layer, void* context), void* context);
// The area view-space UI layers are laid out in: the first visible view's
// camera size (or surface or port), else the room's size.
UIRect UILayer_GetLayoutSize();
// The visible GUI rectangle.
UIRect UILayer_GuiRect();
// The UI layer whose root owns a node up the node's owner chain (the
// node itself first); null when none.
CUILayer* UILayer_OfNode(FlexNode* node);
