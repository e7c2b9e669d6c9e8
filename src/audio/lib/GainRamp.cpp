/*
 * Moves gains linearly over time: Set records a start value, a difference and an end time and
 * lists the ramp, and GainRamp_UpdateAll recomputes each listed value from the clock until its end
 * time has passed.
 */
#include "audio/lib/GainRamp.h"

#include "audio/lib/Library.h"

#include <algorithm>
#include <vector>

namespace {

// Newest first.
std::vector<GainRamp*> g_active;

}  // namespace

GainRamp::~GainRamp() { Leave(); }

void GainRamp::Leave() { g_active.erase(std::remove(g_active.begin(), g_active.end(), this), g_active.end()); }

void GainRamp::Set(float newTarget, int32_t millis)
{
    // Leaving first keeps a ramp in the list at most once.
    Leave();
    target = newTarget;
    const int64_t now = Audio_Now();
    if (millis <= 0) {
        current = newTarget;
        endTime = now;
        return;
    }
    startValue = current;
    delta = newTarget - current;
    startTime = now;
    const int64_t duration = static_cast<int64_t>(millis) * 1000000;
    endTime = now + duration;
    rate = 1.0f / static_cast<float>(duration);
    g_active.insert(g_active.begin(), this);
}

bool GainRamp::Update()
{
    const int64_t now = Audio_Now();
    // The end assigns the target itself, so no rounding from the multiplication remains.
    if (now >= endTime) {
        current = target;
        return false;
    }
    const float x = std::clamp(static_cast<float>(now - startTime) * rate, 0.0f, 1.0f);
    current = startValue + x * delta;
    return true;
}

void GainRamp_UpdateAll()
{
    // Walks a copy, because Leave erases from g_active during the loop.
    std::vector<GainRamp*> moving = g_active;
    for (GainRamp* ramp : moving)
        if (!ramp->Update()) ramp->Leave();
}

bool GainRamp_IsActive(const GainRamp* ramp)
{
    return std::find(g_active.begin(), g_active.end(), ramp) != g_active.end();
}
