// What a UI layer node carries: its elements' data as the UILR chunk (or a
// script struct) gives them. Each element keeps its order (10, 20, ...
// depth-first across a layer) and, once on a room layer, the id of its room
// layer element; it puts that element on the layer, measures itself for a
// leaf node and places the element in its node's box after each layout.
#pragma once

#include "layers/LayerUIHooks.h"

#include <cstdint>
#include <string>
#include <variant>

struct UIFlexFlags {
    bool visible = true;
    int32_t anchor = 0;  // 0 TopLeft .. 8 BottomRight, 9 Custom
    bool stretchWidth = false;
    bool stretchHeight = false;
    bool tileHorizontal = false;
    bool tileVertical = false;
    bool keepAspect = false;
};

class CScriptObject;
struct CLayer;
struct FlexNode;
struct RValue;

// A box, both corners inclusive: x2 = x1 + width - 1.
struct UIRect {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct UIInstanceData {
    int32_t order = 0;
    int32_t objectIndex = -1;
    int32_t instanceId = -1;  // negative: a new id when the instance is made
    CScriptObject* variables = nullptr;  // a collector root while held
    int32_t preCreateCode = -1;  // run-time code slots
    int32_t creationCode = -1;
    float x = 0, y = 0, xScale = 1, yScale = 1, imageSpeed = 1, imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
    UIFlexFlags flex;
};

// A sequence or a sprite element; `headOrImage` is the sequence's head
// position or the sprite's image index.
struct UIAssetData {
    int32_t order = 0;
    const char* name = nullptr;  // into the data file, or none
    int32_t asset = -1;
    float x = 0, y = 0, xScale = 1, yScale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float headOrImage = 0;
    float angle = 0;
    UIFlexFlags flex;
};

// The offsets, font, scales and angle are the text source the text
// element built-ins change.
struct UITextData : CUITextSource {
    int32_t order = 0;
    const char* name = nullptr;
    uint32_t colour = 0xFFFFFFFF;
    float originX = 0, originY = 0;
    std::string text;
    int32_t alignment = 0;
    float charSpacing = 0, lineSpacing = 0, frameWidth = 0, frameHeight = 0;
    bool wrap = false;
    UIFlexFlags flex;
};

enum class UIElementKind { Instance, Sequence, Sprite, Text };

struct UISize {
    float w = 0, h = 0;
};

struct UILayerElement {
    UILayerElement() = default;
    UILayerElement(const UILayerElement&) = delete;
    UILayerElement& operator=(const UILayerElement&) = delete;
    // Takes the room element (and an instance element's instance) away.
    ~UILayerElement();

    UIElementKind kind;
    std::variant<UIInstanceData, UIAssetData, UITextData> data;
    int32_t roomElementId = -1;
    int32_t instanceId = -1;  // the instance an instance element made

    int32_t Order() const
    {
        return std::visit([](const auto& d) { return d.order; }, data);
    }
    void SetOrder(int32_t order)
    {
        std::visit([order](auto& d) { d.order = order; }, data);
    }
    const UIFlexFlags& Flags() const
    {
        return std::visit([](const auto& d) -> const UIFlexFlags& { return d.flex; }, data);
    }

    // Puts the matching element on the room layer (once).
    void CreateOnLayer(CLayer* layer, bool runEvents);
    // The content size offered the available width and height.
    UISize Measure(FlexNode* node, float availableWidth, float availableHeight);
    // Places the room element in the box.
    void Position(const UIRect& box, const UIRect& clip, bool clipOn);
    // The element as a new struct (the struct form).
    void ToStruct(RValue* out) const;
    // A text element's size for a width limit; (0, 0) without its room element.
    UISize MeasureText(float maxWidth);
};

// The anchor point of the box plus the offsets; anchor 9 ("Custom") and
// anything outside 0 to 9 take the offsets as they are.
struct UIPoint {
    float x = 0, y = 0;
};
UIPoint UIAnchor_Resolve(const UIRect& box, float dx, float dy, int32_t anchor);
