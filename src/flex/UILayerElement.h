// What a UI layer node carries: its elements' data as the UILR chunk gives
// them. Each element keeps its order (10, 20, ... depth-first across a
// layer) and, once on a room layer, the id of its room layer element.
#pragma once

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

struct UIInstanceData {
    int32_t order = 0;
    int32_t objectIndex = -1;
    int32_t instanceId = -1;  // negative: a new id when the instance is made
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

struct UITextData {
    int32_t order = 0;
    const char* name = nullptr;
    float x = 0, y = 0;
    int32_t font = -1;
    float xScale = 1, yScale = 1, angle = 0;
    uint32_t colour = 0xFFFFFFFF;
    float originX = 0, originY = 0;
    std::string text;
    int32_t alignment = 0;
    float charSpacing = 0, lineSpacing = 0, frameWidth = 0, frameHeight = 0;
    bool wrap = false;
    UIFlexFlags flex;
};

enum class UIElementKind { Instance, Sequence, Sprite, Text };

struct UILayerElement {
    UIElementKind kind;
    std::variant<UIInstanceData, UIAssetData, UITextData> data;
    int32_t roomElementId = -1;
    int32_t instanceId = -1;  // the instance an instance element made

    int32_t Order() const
    {
        return std::visit([](const auto& d) { return d.order; }, data);
    }
};
