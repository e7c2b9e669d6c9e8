// The view state around a UI layer drawn in view space (kind 2): in a room
// with views it is drawn from (0, 0) to the view's size in the view's port,
// and the viewport and camera are put back afterwards. The room draw hands
// in the device and camera state, runs the camera scripts and applies the
// changes returned here.
#pragma once

#include <cstdint>

struct CLayer;

struct LayerViewFrame {
    int32_t viewport[4] = {0, 0, 0, 0};  // the viewport in use
    bool cameraActive = false;
    float cameraView[4] = {0, 0, 0, 0};  // the active camera's view x, y, width, height
    float cameraAngle = 0;
    bool roomUsesViews = false;
    int32_t port[4] = {0, 0, 0, 0};  // the current view's port
    float portScaleX = 1, portScaleY = 1;
};

struct LayerViewChange {
    bool setViewport = false;
    int32_t viewport[4] = {0, 0, 0, 0};
    bool setupCamera = false;
    float camera[4] = {0, 0, 0, 0};  // x, y, width, height
    float angle = 0;
};

LayerViewChange LayerView_BeginState(CLayer* layer, const LayerViewFrame& frame);
LayerViewChange LayerView_EndState(CLayer* layer, const LayerViewFrame& frame);
