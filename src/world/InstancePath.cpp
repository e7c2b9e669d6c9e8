// Instances following paths: starting one, and the per-step walk along it
// with its end actions.
#include "startup/Path.h"
#include "world/Instance.h"

#include <algorithm>
#include <cmath>

namespace {


enum PathEndAction : int32_t {
    PATH_END_STOP = 0,
    PATH_END_RESTART = 1,
    PATH_END_CONTINUE = 2,
    PATH_END_REVERSE = 3,
};

struct Point {
    float x, y;
};

Point PointAt(const CPath& path, float position, float* speed = nullptr)
{
    Point p;
    float s;
    path.GetPosition(position, &p.x, &p.y, speed ? speed : &s);
    return p;
}

// A path offset turned by the record's orientation and scaled.
Point Placed(const CInstancePathRecord& r, Point p)
{
    const float o = r.orientation * kWorldPi / 180.0f;
    const float c = std::cos(o), s = std::sin(o);
    return Point{(p.y * s + p.x * c) * r.scale, (p.y * c - p.x * s) * r.scale};
}

// At an end, moving past it: what the end action does.
void ApplyEndAction(CInstancePathRecord& r, const CPath& path)
{
    const bool atStart = r.position == 0 && r.speed < 0;
    const bool atEnd = r.position == 1 && r.speed > 0;
    switch (r.endAction) {
    case PATH_END_STOP:
        if (atStart || atEnd) r.pathIndex = -1;
        break;
    case PATH_END_CONTINUE:
        if (atStart || atEnd) {
            const Point start = PointAt(path, 0), end = PointAt(path, 1);
            const Point shift = Placed(r, Point{end.x - start.x, end.y - start.y});
            const float sign = atEnd ? 1.0f : -1.0f;
            r.xOrigin += sign * shift.x;
            r.yOrigin += sign * shift.y;
        }
        [[fallthrough]];
    case PATH_END_RESTART:
        if (atStart) r.position = 1;
        if (atEnd) r.position = 0;
        break;
    case PATH_END_REVERSE:
        if (atStart) {
            r.position = -r.position;
            r.speed = std::fabs(r.speed);
        } else if (atEnd) {
            r.speed = -r.speed;
            r.position = 2 - r.position;
        }
        break;
    default:
        r.position = 1;
        r.pathIndex = -1;
        break;
    }
}

// The velocity a path step moved by: each component that changed turns the
// direction and speed to it, the horizontal first. The vertical turn sets
// the speed and, unless the velocity has no way (both 0, or no number), the
// direction as well, so the horizontal one is left out then.
void TurnToVelocity(CInstance* i, float hspeed, float vspeed)
{
    const bool horizontal = hspeed != i->m_hspeed, vertical = vspeed != i->m_vspeed;
    const bool hasWay = hspeed != 0 || vspeed > 0 || vspeed < 0;
    if (horizontal) {
        i->m_hspeed = hspeed;
        if (!vertical || !hasWay) i->UpdateDirectionFromVelocity();
    }
    if (vertical) i->m_vspeed = vspeed, i->UpdateDirectionFromVelocity();
}

}  // namespace

void CInstance::StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction)
{
    CInstancePathRecord& r = *PathRecord();
    const CPath* p = path < 0 ? nullptr : Path_Get(path);
    if (!p || !(p->length > 0)) {
        r.pathIndex = -1;
        return;
    }
    r.pathIndex = path;
    r.speed = speed;
    r.position = speed >= 0 ? 0.0f : 1.0f;
    r.previousPosition = r.position;
    r.scale = scale;
    if (scale < 0) return;
    r.orientation = orientation;
    r.endAction = endAction;
    if (relative) {
        r.xOrigin = m_x, r.yOrigin = m_y;
        return;
    }
    const Point at = PointAt(*p, r.position);
    SetPosition(at.x, at.y);
    const Point start = PointAt(*p, 0);
    r.xOrigin = start.x, r.yOrigin = start.y;
}

bool CInstance::StepPath()
{
    if (!m_path) return false;
    CInstancePathRecord& r = *m_path;
    const CPath* path = Path_Get(r.pathIndex);
    if (!path || !(path->length > 0)) return false;
    float pointSpeed;
    PointAt(*path, r.position, &pointSpeed);
    // A scale of 0 makes the step infinite; times a speed of 0 that is not
    // a number, and the instance stays where it is.
    const float step = pointSpeed / (r.scale * 100.0f) * r.speed / path->length;
    if (!std::isnan(step)) r.position = std::clamp(r.position + step, 0.0f, 1.0f);
    bool ended = false;
    if (r.position == 0 || r.position == 1) {
        ended = r.speed != 0;
        ApplyEndAction(r, *path);
    }
    const Point at = PointAt(*path, r.position), start = PointAt(*path, 0);
    const Point offset = Placed(r, Point{at.x - start.x, at.y - start.y});
    const float x = offset.x + r.xOrigin, y = offset.y + r.yOrigin;
    // The path moves the instance, not its speed: the velocity turns the
    // direction to the way it went and then drops to 0.
    TurnToVelocity(this, x - m_x, y - m_y);
    if (m_speed != 0) m_speed = 0, UpdateVelocityFromDirection();
    SetPosition(x, y);
    return ended;
}
