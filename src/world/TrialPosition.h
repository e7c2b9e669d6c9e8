// An instance stood at a trial position for a test: its box is brought up
// to date, the instance moves and its box is recomputed (without the tree
// learning of it); leaving the scope puts position and box back, on every
// exit, a raised error included. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

class TrialPosition {
public:
    // Raises the box's invalid-bound error when the trial box is not finite
    // (the instance is back in place by the time the error leaves).
    TrialPosition(CInstance* instance, float x, float y);
    ~TrialPosition();
    TrialPosition(const TrialPosition&) = delete;
    TrialPosition& operator=(const TrialPosition&) = delete;

private:
    void Restore();

    CInstance* m_instance;
    float m_x, m_y;
    float m_bbox[4];
    uint32_t m_staleBit;
};
