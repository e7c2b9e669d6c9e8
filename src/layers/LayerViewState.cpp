/*
 * Works out the viewport and camera changes that bracket the drawing of a view-space UI layer; it
 * returns them and touches no device state itself. The begin step stores the viewport in use and,
 * with a camera active, its view and angle on the layer, then asks for the scaled port with the
 * camera at (0, 0). The end step turns those stored values into a second change, so it must follow
 * a begin on the same layer. A null layer or one of another kind gets an empty change.
 */
#include "layers/LayerViewState.h"

#include "vm/RealToInt.h"
#include "layers/Layer.h"

#include <cmath>

namespace {

bool InViewSpace(const CLayer* layer) { return layer && layer->kind == LAYER_KIND_VIEW_UI; }

int32_t Scaled(int32_t v, float scale) { return Real_ToInt32Sat(static_cast<double>(v) * scale); }

}  // namespace

LayerViewChange LayerView_BeginState(CLayer* layer, const LayerViewFrame& frame)
{
    LayerViewChange change;
    if (!InViewSpace(layer)) return change;
    for (int i = 0; i < 4; ++i) layer->savedViewport[i] = frame.viewport[i];
    if (frame.cameraActive) {
        for (int i = 0; i < 4; ++i) layer->savedCameraView[i] = frame.cameraView[i];
        layer->savedCameraAngle = frame.cameraAngle;
    }
    // Saving comes before this test because the end step restores an active camera even in a room
    // without views.
    if (!frame.roomUsesViews) return change;
    const float width = frame.cameraActive ? layer->savedCameraView[2] : static_cast<float>(frame.port[2]);
    const float height = frame.cameraActive ? layer->savedCameraView[3] : static_cast<float>(frame.port[3]);
    change.setViewport = true;
    change.viewport[0] = Scaled(frame.port[0], frame.portScaleX);
    change.viewport[1] = Scaled(frame.port[1], frame.portScaleY);
    change.viewport[2] = Scaled(frame.port[2], frame.portScaleX);
    change.viewport[3] = Scaled(frame.port[3], frame.portScaleY);
    change.setupCamera = frame.cameraActive;
    change.camera[2] = width;
    change.camera[3] = height;
    return change;
}

LayerViewChange LayerView_EndState(CLayer* layer, const LayerViewFrame& frame)
{
    LayerViewChange change;
    if (!InViewSpace(layer)) return change;
    if (frame.roomUsesViews) {
        change.setViewport = true;
        for (int i = 0; i < 4; ++i) change.viewport[i] = layer->savedViewport[i];
    }
    if (!frame.cameraActive) return change;
    change.setupCamera = true;
    change.camera[0] = layer->savedCameraView[0];
    change.camera[1] = layer->savedCameraView[1];
    change.camera[2] = std::trunc(layer->savedCameraView[2]);
    change.camera[3] = std::trunc(layer->savedCameraView[3]);
    // The camera's own angle: setting it up at 0 would lose a rotation.
    change.angle = layer->savedCameraAngle;
    return change;
}
