// Separating-axis tests of an instance's rotated box against another box, a
// point, an ellipse and a segment. Shapes are apart as soon as their
// projections on one axis leave a gap; touching counts as overlapping.
#include "world/OrientedBox.h"

#include <cmath>

namespace {

struct Axis {
    double x, y;
};

struct Span {
    double min, max;
};

// The box's corners in double precision, x optionally stretched (the
// ellipse test turns its ellipse into a circle that way).
struct Quad {
    double x[4], y[4];
};

Quad QuadOf(const OrientedBox& box, double xStretch = 1.0)
{
    Quad q;
    for (int i = 0; i < 4; ++i) q.x[i] = box.x[i] * xStretch, q.y[i] = box.y[i];
    return q;
}

// The unit normals of the top and right edges. A box squeezed flat by a
// zero scale has an edge of no length, whose normal is then the other
// edge's direction; a box squeezed to a point uses the room's axes.
void Axes(const Quad& q, Axis out[2])
{
    const double ax = q.x[1] - q.x[0], ay = q.y[1] - q.y[0];
    const double bx = q.x[2] - q.x[1], by = q.y[2] - q.y[1];
    const double a = std::hypot(ax, ay), b = std::hypot(bx, by);
    if (a == 0 && b == 0) {
        out[0] = {0, 1}, out[1] = {1, 0};
        return;
    }
    out[0] = a != 0 ? Axis{-ay / a, ax / a} : Axis{bx / b, by / b};
    out[1] = b != 0 ? Axis{-by / b, bx / b} : Axis{-out[0].y, out[0].x};
}

double Dot(Axis a, double x, double y) { return a.x * x + a.y * y; }

Span Project(const Quad& q, Axis a)
{
    Span s{Dot(a, q.x[0], q.y[0]), Dot(a, q.x[0], q.y[0])};
    for (int i = 1; i < 4; ++i) {
        const double p = Dot(a, q.x[i], q.y[i]);
        s.min = std::fmin(s.min, p), s.max = std::fmax(s.max, p);
    }
    return s;
}

Span Segment(Axis a, double x1, double y1, double x2, double y2)
{
    const double p = Dot(a, x1, y1), r = Dot(a, x2, y2);
    return p < r ? Span{p, r} : Span{r, p};
}

// Written so that a NaN anywhere keeps two shapes apart.
bool Apart(Span a, Span b) { return !(a.max >= b.min && b.max >= a.min); }

}  // namespace

bool OrientedBox::Overlaps(const OrientedBox& other) const
{
    const Quad mine = QuadOf(*this), theirs = QuadOf(other);
    Axis axes[4];
    Axes(mine, axes);
    Axes(theirs, axes + 2);
    for (Axis a : axes)
        if (Apart(Project(mine, a), Project(theirs, a))) return false;
    return true;
}

bool OrientedBox::ContainsPoint(float px, float py) const
{
    const Quad q = QuadOf(*this);
    Axis axes[2];
    Axes(q, axes);
    for (Axis a : axes) {
        const double p = Dot(a, px, py);
        if (Apart(Project(q, a), Span{p, p})) return false;
    }
    return true;
}

bool OrientedBox::OverlapsEllipse(float cx, float cy, float xRadius, float yRadius) const
{
    // A flat ellipse is the segment along its one radius.
    const double rx = std::fabs(xRadius), ry = std::fabs(yRadius);
    if (rx == 0 || ry == 0) return OverlapsSegment(cx - rx, cy - ry, cx + rx, cy + ry);
    // Stretching x by ry / rx makes the ellipse a circle of radius ry; only
    // the box's own axes are tried, so a circle just off a corner may still
    // count as touching.
    const double stretch = ry / rx;
    const Quad q = QuadOf(*this, stretch);
    Axis axes[2];
    Axes(q, axes);
    for (Axis a : axes) {
        const double centre = Dot(a, cx * stretch, cy);
        if (Apart(Project(q, a), Span{centre - ry, centre + ry})) return false;
    }
    return true;
}

bool OrientedBox::OverlapsSegment(float x1, float y1, float x2, float y2) const
{
    const Quad q = QuadOf(*this);
    Axis axes[3];
    Axes(q, axes);
    // The segment's normal need not be of unit length: both shapes are
    // projected on the same line.
    axes[2] = {static_cast<double>(y1) - y2, static_cast<double>(x2) - x1};
    for (Axis a : axes)
        if (Apart(Project(q, a), Segment(a, x1, y1, x2, y2))) return false;
    return true;
}
