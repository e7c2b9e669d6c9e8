/*
 * Moves an instance towards a goal step by step, and builds whole paths by repeating those steps.
 * A step tests its end position with PositionFree and then really sets the instance's direction
 * and position. The path planners therefore run on the live instance: KeepPlace remembers where it
 * stood and restores it on every return, while PlannedPoints gathers the positions and hands them
 * to the path when it goes out of scope. The potential steps share one set of settings, so a
 * change to it affects every later step and path.
 */
#include "world/MotionPlanning.h"

#include "startup/Path.h"
#include "world/Instance.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kPlannedPointSpeed = 100.0f;
// Lets a blocked instance turn on the spot for a while before the path is given up.
constexpr int32_t kMostStalls = 100;

PotentialSettings g_settings;

bool PositionFree(CInstance* instance, float x, float y, int32_t target, bool checkAll)
{
    // checkAll matters only for kPlanAll; a single target is tested the same way with or without
    // it.
    if (target == kPlanAll) return checkAll ? CInstance::PlaceEmpty(instance, x, y) : CInstance::PlaceFree(instance, x, y);
    return CInstance::PlaceMeeting(instance, x, y, target, nullptr) == nullptr;
}

float Distance(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

float WrapDegrees(float degrees)
{
    // fmod keeps the sign of its input, so -30 stays -30 and needs the full turn added to become
    // 330.
    const float d = std::fmod(degrees, 360.0f);
    return d < 0 ? d + 360.0f : d;
}

// Faces the point and moves there.
void StepTo(CInstance* instance, float x, float y)
{
    // The direction is taken from the old position, so it has to be set before the move.
    instance->SetDirection(MP_PointDirection(instance->m_x, instance->m_y, x, y));
    instance->SetPosition(x, y);
}

// One candidate direction of the potential planner: within the largest
// turn, with the step and the look-ahead free.
bool TryDirection(CInstance* instance, float direction, float stepSize, int32_t target, bool checkAll)
{
    const float wanted = WrapDegrees(direction);
    float turn = std::fabs(wanted - WrapDegrees(instance->m_direction));
    // The shorter way round counts: from 350 to 10 degrees the difference is 340, the turn 20.
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > g_settings.maxRotation) return false;
    const float r = wanted * kWorldPi / 180.0f;
    const float dx = std::cos(r), dy = -std::sin(r);
    const float x = instance->m_x, y = instance->m_y;
    // With a step of 4 and ahead at 3, the places 12 and 4 pixels away are tested, but none
    // between them.
    const float ahead = stepSize * g_settings.ahead;
    if (!PositionFree(instance, x + dx * ahead, y + dy * ahead, target, checkAll)) return false;
    if (!PositionFree(instance, x + dx * stepSize, y + dy * stepSize, target, checkAll)) return false;
    instance->SetDirection(wanted);
    instance->SetPosition(x + dx * stepSize, y + dy * stepSize);
    return true;
}

// Puts the instance back where a path planner found it.
class KeepPlace {
public:
    explicit KeepPlace(CInstance* instance)
        : m_instance(instance), m_x(instance->m_x), m_y(instance->m_y), m_direction(instance->m_direction)
    {
    }
    ~KeepPlace()
    {
        // The planners leave the speed alone, so SetDirection also derives the velocity again from
        // the restored direction.
        m_instance->SetPosition(m_x, m_y);
        m_instance->SetDirection(m_direction);
    }
    // A copy would put the instance back a second time, at a moment nobody expects.
    KeepPlace(const KeepPlace&) = delete;
    KeepPlace& operator=(const KeepPlace&) = delete;

private:
    CInstance* m_instance;
    float m_x, m_y, m_direction;
};

// The points of a planned path, handed to the path once at the end.
class PlannedPoints {
public:
    explicit PlannedPoints(CPath* path) : m_path(path)
    {
        // The path loses its old points at once, even if planning then fails.
        path->Clear();
        path->kind = 0;
        path->closed = false;
    }
    // Runs on failure as well, so the path then holds the points reached so far.
    ~PlannedPoints() { m_path->SetPoints(m_points.data(), static_cast<int32_t>(m_points.size())); }
    PlannedPoints(const PlannedPoints&) = delete;
    PlannedPoints& operator=(const PlannedPoints&) = delete;

    void Add(float x, float y)
    {
        // The first point has nothing before it and adds no length.
        if (!m_points.empty()) {
            const PathPoint& last = m_points.back();
            m_length += Distance(x - last.x, y - last.y);
        }
        m_points.push_back({x, y, kPlannedPointSpeed});
    }
    float Length() const { return m_length; }

private:
    CPath* m_path;
    std::vector<PathPoint> m_points;
    float m_length = 0;
};

}  // namespace

// Returns the shared settings themselves, so writing through the reference changes them for all
// planning.
PotentialSettings& MP_PotentialSettings() { return g_settings; }

float MP_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx != 0) {
        // atan2 works with y growing downwards, so its sign is flipped: a point up and to the
        // right gives -45 there and 45 here. Equal points fall through to 0 below.
        const float a = std::atan2(dy, dx) * 180.0f / kWorldPi;
        return a <= 0 ? -a : 360.0f - a;
    }
    return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
}

bool MP_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t target, bool checkAll)
{
    const float dx = x - instance->m_x, dy = y - instance->m_y;
    if (dx == 0 && dy == 0) return true;
    const float d = Distance(dx, dy);
    // The last step lands on the goal itself instead of overshooting it.
    const bool arrives = d <= stepSize;
    const float stepX = arrives ? x : instance->m_x + dx / d * stepSize;
    const float stepY = arrives ? y : instance->m_y + dy / d * stepSize;
    if (PositionFree(instance, stepX, stepY, target, checkAll)) StepTo(instance, stepX, stepY);
    // True even when the goal was blocked and the instance stayed where it was.
    return arrives;
}

bool MP_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t target, bool checkAll)
{
    const float dx = x - instance->m_x, dy = y - instance->m_y;
    if (dx == 0 && dy == 0) return true;
    if (Distance(dx, dy) <= stepSize) {
        if (PositionFree(instance, x, y, target, checkAll)) StepTo(instance, x, y);
        return true;
    }
    const float goal = MP_PointDirection(instance->m_x, instance->m_y, x, y);
    // Fans out from the goal's direction, clockwise side first: for 90 degrees and a step of 10 it
    // tries 90, 80, 100, 70, 110 and so on. The first free one is taken, so the nearest wins.
    for (float o = 0; o < 180.0f; o += g_settings.rotationStep) {
        if (TryDirection(instance, goal - o, stepSize, target, checkAll)) return false;
        if (TryDirection(instance, goal + o, stepSize, target, checkAll)) return false;
    }
    // Turning brings directions within reach of the next call that maxRotation ruled out in this
    // one.
    if (g_settings.onSpot) instance->SetDirection(instance->m_direction + g_settings.maxRotation);
    return false;
}

bool MP_LinearPath(CPath* path, CInstance* instance, float xGoal, float yGoal, float stepSize, int32_t target,
                   bool checkAll)
{
    // Written as a negation so that NaN is refused too. The path is still untouched at this point.
    if (!(stepSize > 0)) return false;
    KeepPlace keep(instance);
    // Declared after keep and so destroyed before it: the path gets its points first, then the
    // instance goes back.
    PlannedPoints points(path);
    for (;;) {
        const float x = instance->m_x, y = instance->m_y;
        points.Add(x, y);
        if (MP_LinearStep(instance, xGoal, yGoal, stepSize, target, checkAll)) {
            points.Add(xGoal, yGoal);
            return true;
        }
        // A blocked step would be blocked again in the same way, so standing still means failure;
        // without this test the loop would not end.
        if (instance->m_x == x && instance->m_y == y) return false;
    }
}

bool MP_PotentialPath(CPath* path, CInstance* instance, float xGoal, float yGoal, float stepSize, float factor,
                      int32_t target, bool checkAll)
{
    if (!(factor >= 1) || !(stepSize > 0)) return false;
    KeepPlace keep(instance);
    // Measured before the first step moves the instance. A goal 200 pixels away with factor 3
    // allows a path of 600.
    const float limit = Distance(xGoal - instance->m_x, yGoal - instance->m_y) * factor;
    PlannedPoints points(path);
    points.Add(instance->m_x, instance->m_y);
    int32_t stalls = 0;
    for (;;) {
        if (MP_PotentialStep(instance, xGoal, yGoal, stepSize, target, checkAll)) {
            points.Add(xGoal, yGoal);
            return true;
        }
        const float before = points.Length();
        points.Add(instance->m_x, instance->m_y);
        if (points.Length() > limit) return false;
        // A step that only turned adds the same point again and no length, so it counts as a
        // stall; any real movement starts the count afresh.
        stalls = points.Length() != before ? 0 : stalls + 1;
        if (stalls > kMostStalls) return false;
    }
}
