// Between the gesture recognizers and their events (this folder only).
#pragma once

#include "input/Gestures.h"

#include <cstdint>
#include <vector>

// A data map under construction: numbers only, at most 24 keys.
struct GestureMap {
    AsyncMapPair pairs[24];
    int32_t count = 0;
    void Add(const char* key, double value)
    {
        if (count < 24) pairs[count++] = {key, value, nullptr};
    }
    // The map's id, or -1 without the data structures.
    int32_t Create() const;
};

// Positions of a window point in the room (through the view under the
// touch when there is one) and in the GUI.
void Gesture_RoomPoint(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
void Gesture_GuiPoint(double x, double y, double* guiX, double* guiY);
int32_t Gesture_ViewAt(int32_t x, int32_t y);

// Queues an event with the target list as it is now.
void GestureEvents_Add(int32_t kind, int32_t map, const std::vector<int32_t>& targets);
void GestureEvents_Clear();
void GestureEvents_Dispatch();
// Whether any object has a gesture event (decided once a run).
bool GestureEvents_Listened();
void GestureEvents_Forget();
// Fills (or, appending, extends without repeating what was there) the list
// with the listeners of the instance event `number` under the window point.
void Gesture_CollectInstances(float x, float y, int32_t number, std::vector<int32_t>* targets, bool append);
