// Views: the per-frame view-state table copied from the running room's
// views, the port scale, window-to-room and room-to-port mappings, the 2D
// camera set-up with its matrix cache, and the matrix of matrix_build.
// Main thread only.
#pragma once

#include "core/Matrix.h"

#include <cstdint>

class CCamera;

struct ViewState {
    bool active = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

constexpr int32_t kViewStateCount = 32;

struct ViewModule {
    ViewState states[kViewStateCount];
    int32_t activeCount = 0;
    float portScaleX = 1, portScaleY = 1;
    int32_t current = 0;  // view_current
};
extern ViewModule g_Views;

void View_UpdateCameras();
// Outputs are left as they are when nothing maps (see each).
void View_WindowToRoomForView(int32_t index, int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera);
void View_WindowToRoom(int32_t wx, int32_t wy, int32_t* outX, int32_t* outY, bool useCamera);
int32_t View_FindAtWindowPos(int32_t wx, int32_t wy);
void View_RoomToPort(float rx, float ry, int32_t* outX, int32_t* outY);
void View_SetupCamera(float x, float y, float w, float h, float angle, CCamera* camera);
// Returns the camera that was active before.
CCamera* View_SetupDefaultCamera(float x, float y, float w, float h, float angle);

// The letterbox bars' widths (x) and heights (y) in window pixels.
void View_LetterboxOffsets(float* ox, float* oy);

// Fills the input, surface and room hooks the views answer, and registers
// the camera and view built-ins and variables.
void Views_Install();
void Camera_RegisterFunctions();
void View_InstallVariables();
