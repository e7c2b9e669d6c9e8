// The UILR chunk from UI layer trees described in code: layers, containers,
// the four element kinds, style blocks, lengths with units and flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UILength {
    float value = 0;
    int32_t unit = 0;  // 0 undefined, 1 point, 2 percent, 3 auto
};

struct UIStyleDesc {
    int32_t alignItems = 4;  // stretch
    int32_t flexDirection = 0;
    int32_t flexWrap = 0;
    int32_t alignContent = 1;
    float gapRow = 0, gapColumn = 0;
    UILength padding[4];  // left, right, top, bottom
    int32_t justifyContent = 0;
    int32_t direction = 0;
};

struct UIFlexFlagsDesc {
    bool visible = true;
    int32_t anchor = 0;
    bool stretchWidth = false, stretchHeight = false;
    bool tileHorizontal = false, tileVertical = false;
    bool keepAspect = false;
};

// type 1 container; 3 instance, 4 sequence, 5 sprite, 6 text; any other
// type is written as a bare word (a broken entry).
struct UINodeDesc {
    uint32_t type = 1;
    std::string name;
    // Container.
    UILength lengths[10];  // width, height, min/max width/height, position l r t b
    bool clipContent = false;
    int32_t positionType = 1;
    int32_t alignSelf = 0;
    UILength margins[4];
    float flexGrow = 0, flexShrink = 0;
    UIStyleDesc style;
    std::vector<UINodeDesc> children;
    // Elements.
    int32_t asset = -1;  // object, sequence or sprite index
    int32_t instanceId = -1, creationCode = -1, preCreateCode = -1;
    int32_t x = 0, y = 0;
    float xScale = 1, yScale = 1, imageSpeed = 1, angle = 0, imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    int32_t font = -1;
    std::string text;
    float frameWidth = 0, frameHeight = 0;
    bool wrap = false;
    UIFlexFlagsDesc flex;
};

struct UILayerDesc {
    std::string name;
    int32_t mode = 1;  // 1 GUI, 2 view
    bool visible = true;
    UIStyleDesc style{};
    std::vector<UINodeDesc> children{};
};

// Appends the chunk (header and payload) to the file image.
void UILR_Write(std::vector<uint8_t>* out, const std::vector<UILayerDesc>& layers);
// Appends only the payload; returns where it starts.
uint32_t UILR_WritePayload(std::vector<uint8_t>* out, const std::vector<UILayerDesc>& layers);
