// The linear and potential planners: single steps of an instance towards a
// goal that stop at, or turn away from, other instances, and the paths
// made by running those steps on the instance and putting it back. A
// planner's free test is over all instances (target -3: any instance when
// checkAll is set, else solid ones) or over one target. Main thread only.
#pragma once

#include "vm/FunctionTable.h"

#include <cstdint>
#include <span>

class CInstance;
class CPath;

constexpr int32_t kPlanAll = -3;

// How the potential planner turns: at most maxRotation degrees a step,
// trying directions rotationStep degrees apart, needing `ahead` steps free,
// and turning on the spot when nothing is free.
struct PotentialSettings {
    float maxRotation = 30;
    float rotationStep = 10;
    float ahead = 3;
    bool onSpot = true;
};
PotentialSettings& MP_PotentialSettings();

// Degrees counter-clockwise from (x1, y1) to (x2, y2), y growing downwards.
float MP_PointDirection(float x1, float y1, float x2, float y2);

// One step of stepSize towards (x, y), taken only when its end is free.
// True when the goal lay within the step.
bool MP_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t target, bool checkAll);
// One step towards (x, y) along the free direction nearest the goal's
// within the settings. True when the goal lay within the step.
bool MP_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t target, bool checkAll);

// The positions the steps pass through, into the path (straight, open);
// the instance ends where it began. True when the goal was reached.
bool MP_LinearPath(CPath* path, CInstance* instance, float xGoal, float yGoal, float stepSize, int32_t target,
                   bool checkAll);
// As MP_LinearPath with potential steps; fails once the path is longer
// than factor times the straight distance, or after 100 steps in a row
// that did not lengthen it.
bool MP_PotentialPath(CPath* path, CInstance* instance, float xGoal, float yGoal, float stepSize, float factor,
                      int32_t target, bool checkAll);

// The built-ins of the three planners, in their registration order.
std::span<const FunctionEntry> MotionPlanning_Functions();
