// Touch gestures: a short history of samples for every touch that is down,
// small recognizers that own one or two touches (touch-down, tap, double
// tap, drag, pinch, rotate), and the Gesture events (kind 13) they raise,
// each with a data map that event_data names while it is delivered.
// Distances are inches, times microseconds of the frame clock. Main thread only.
#pragma once

#include "world/AsyncDispatch.h"

#include <cstdint>

// Gesture kinds; instance event k, global event 64 + k.
enum GestureKind : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
    GESTURE_KIND_COUNT = 13,
};
constexpr int32_t kGestureGlobalOffset = 64;

struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
};
extern GestureSettings g_GestureSettings;

// What gestures need of the data structures and the views above input.
// Unfilled: no maps (events carry none), no event_data, 96 dots per inch,
// no views (positions go to the room through the plain window mapping).
// The density is asked once and kept until Gesture_DisplayChanged.
struct GestureHooks {
    int32_t (*createMap)(int32_t count, const AsyncMapPair* pairs) = nullptr;
    void (*destroyMap)(int32_t map) = nullptr;
    int32_t* eventData = nullptr;  // the map event_data names
    void (*dotsPerInch)(float* x, float* y) = nullptr;
    int32_t (*viewAt)(int32_t x, int32_t y) = nullptr;  // -1 for none
    void (*windowToRoomInView)(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) = nullptr;
};
GestureHooks& Gesture_Hooks();

// One gesture step (inside the mouse pass, before the mouse events).
void Gesture_Process();
// Event number of a kind: k, 64 + k, or -1 outside the kinds.
int32_t Gesture_EventNumber(int32_t kind, bool global);
// Frees the queued events and every history and recognizer; forgets the
// listener count (a new run).
void Gesture_Reset();
// The display may have another density now: it is asked again at its next use.
void Gesture_DisplayChanged();
// How many touch histories and recognizers exist (tests, benchmarks).
int32_t Gesture_HistoryCount();
int32_t Gesture_RecognizerCount();

// The gesture_* built-ins (at the end of the interaction registrar).
void InitGestureFunctions();
// Hands the step to the mouse pass and the reset to the exit.
void Gestures_Install();
