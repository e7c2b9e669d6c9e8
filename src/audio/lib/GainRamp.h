// A gain that can move linearly to a target over a time. Moving ramps sit
// in one active list that the library tick advances; game thread only.
#pragma once

#include <cstdint>

struct GainRamp {
    explicit GainRamp(float initial = 1.0f) : current(initial), startValue(initial), target(initial) {}
    ~GainRamp();
    GainRamp(const GainRamp&) = delete;
    GainRamp& operator=(const GainRamp&) = delete;

    // Restarts from the current value; 0 ms or less sets the target at once.
    void Set(float newTarget, int32_t millis);
    // Advances to now; false once the end time is reached.
    bool Update();
    // Takes the ramp out of the active list (owners do this before freeing).
    void Leave();

    float current;
    float startValue;
    float target;
    float delta = 0.0f;
    int64_t startTime = 0;
    int64_t endTime = 0;
    float rate = 0.0f;
};

// Advances every moving ramp once; finished ones leave the list.
void GainRamp_UpdateAll();
bool GainRamp_IsActive(const GainRamp* ramp);
