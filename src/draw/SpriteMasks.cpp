// The sprite side of the precise collision tests: a frame's mask (built or
// stored), and whether a point, rectangle, ellipse or line of the room
// meets a set bit of an instance's frame at its pose. A frame without a mask counts as
// set, so every test then answers true (the caller's box test has passed);
// a shape mapped through a scale of 0 lands nowhere.
#include "draw/DrawBuiltins.h"
#include "draw/MaskScanInternal.h"
#include "draw/Sprite.h"
#include "vm/MathSettings.h"
#include "vm/RealToInt.h"
#include "world/InstanceCollision.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this an angle is no turn for the point and whole-pixel tests.
constexpr float kTurnTolerance = 0.0001f;

const uint8_t* FrameMask(int32_t sprite, int32_t frame)
{
    const CSprite* s = Sprite_Get(sprite);
    return s ? Sprite_FrameMask(*s, frame) : nullptr;
}

// An instance's frame (which has a mask) at its pose: room points map to
// sprite pixels, and the mask bit there answers (clear outside the box).
struct PosedFrame {
    PosedFrame(const CSprite& s, const MaskPose& p, bool turned)
        : bits(Sprite_FrameMask(s, p.frame), s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom),
          map(turned, p.angle, p.xScale, p.yScale, static_cast<float>(s.originX), static_cast<float>(s.originY)),
          x(p.x), y(p.y)
    {
    }
    bool Hits(double px, double py) const
    {
        double mx, my;
        map.Map(px - x, py - y, &mx, &my);
        return bits.Set(Mask_Floor(mx), Mask_Floor(my));
    }
    MaskBits bits;
    SpriteMapping map;
    double x, y;
};

// The test of a pose's sprite: false without frames, true without a mask
// for the frame.
template <class Test>
bool Tested(const MaskPose& p, Test test)
{
    const CSprite* s = Sprite_Get(p.sprite);
    if (!s || s->frameCount <= 0) return false;
    return !Sprite_FrameMask(*s, p.frame) || test(*s);
}

// The point and whole-pixel tests turn from their tolerance on; the
// pixel-centre tests only past the script epsilon.
bool Turned(float angle) { return std::fabs(angle) >= kTurnTolerance; }
bool TurnedPastEpsilon(float angle) { return angle > g_CompareEpsilon || angle < -g_CompareEpsilon; }

bool HitsPoint(const MaskPose& p, float px, float py)
{
    return Tested(p, [&](const CSprite& s) { return PosedFrame(s, p, Turned(p.angle)).Hits(px, py); });
}

// Pixel centres of the box and rectangle's overlap that lie in the
// rectangle.
bool HitsRectangleCentres(const CSprite& s, const MaskPose& p, const float* r)
{
    const PosedFrame frame(s, p, TurnedPastEpsilon(p.angle));
    const MaskWalk columns = MaskWalk_Centres(std::max(p.left, r[0]), std::min(p.right, r[2]));
    const MaskWalk rows = MaskWalk_Centres(std::max(p.top, r[1]), std::min(p.bottom, r[3]));
    return MaskWalk_Any(columns, rows, [&](double px, double py) {
        return px >= r[0] && px <= r[2] && py >= r[1] && py <= r[3] && frame.Hits(px, py);
    });
}

// Whole pixels of the overlap, each taken at its centre.
bool HitsRectanglePixels(const CSprite& s, const MaskPose& p, const float* r)
{
    const PosedFrame frame(s, p, Turned(p.angle));
    const MaskWalk columns = MaskWalk_Inclusive(std::trunc(std::max(p.left, r[0])), std::trunc(std::min(p.right, r[2])));
    const MaskWalk rows = MaskWalk_Inclusive(std::trunc(std::max(p.top, r[1])), std::trunc(std::min(p.bottom, r[3])));
    return MaskWalk_Any(columns, rows, [&](double i, double j) { return frame.Hits(i + 0.5, j + 0.5); });
}

bool HitsRectangle(const MaskPose& p, const float rect[4], bool whole)
{
    return Tested(p, [&](const CSprite& s) {
        return whole ? HitsRectanglePixels(s, p, rect) : HitsRectangleCentres(s, p, rect);
    });
}

// Whole pixels of the overlap inside the ellipse.
bool HitsEllipseMask(const CSprite& s, const MaskPose& p, const float e[4])
{
    const PosedFrame frame(s, p, Turned(p.angle));
    const double cx = (e[0] + e[2]) / 2.0, cy = (e[1] + e[3]) / 2.0;
    const double rx = (e[2] - e[0]) / 2.0, ry = (e[3] - e[1]) / 2.0;
    const MaskWalk columns = MaskWalk_Inclusive(std::trunc(std::max(p.left, e[0])), std::trunc(std::min(p.right, e[2])));
    const MaskWalk rows = MaskWalk_Inclusive(std::trunc(std::max(p.top, e[1])), std::trunc(std::min(p.bottom, e[3])));
    return MaskWalk_Any(columns, rows, [&](double i, double j) {
        const double u = (i - cx) / rx, v = (j - cy) / ry;
        return u * u + v * v <= 1 && frame.Hits(i + 0.5, j + 0.5);
    });
}

// Steps of 1 along the line's longer direction, within the instance's box;
// whole pixels are taken at their centres.
bool WalkLine(const PosedFrame& frame, const MaskPose& p, const float* line, double offset)
{
    double a[2] = {line[0], line[1]}, b[2] = {line[2], line[3]};
    const int major = std::fabs(b[0] - a[0]) >= std::fabs(b[1] - a[1]) ? 0 : 1, minor = 1 - major;
    if (b[major] < a[major]) std::swap(a, b);
    const double boxLo = major == 0 ? p.left : p.top, boxHi = major == 0 ? p.right : p.bottom;
    const MaskWalk steps = MaskWalk_Inclusive(std::max(boxLo, a[major]), std::min(boxHi, b[major]));
    const double slope = (b[minor] - a[minor]) / (b[major] - a[major]);
    for (int64_t k = 0; k < steps.count; ++k) {
        double point[2];
        point[major] = steps.first + static_cast<double>(k);
        point[minor] = (point[major] - a[major]) * slope + a[minor];
        if (frame.Hits(point[0] + offset, point[1] + offset)) return true;
    }
    return false;
}

bool HitsEllipse(const MaskPose& p, const float e[4])
{
    return Tested(p, [&](const CSprite& s) { return HitsEllipseMask(s, p, e); });
}

bool HitsLineMask(const CSprite& s, const MaskPose& p, const float line[4], bool whole)
{
    if (!whole && line[0] == line[2] && line[1] == line[3])
        return PosedFrame(s, p, Turned(p.angle)).Hits(line[0], line[1]);
    if (whole && (line[0] == line[2] || line[1] == line[3])) {
        const float rect[4] = {line[0], std::min(line[1], line[3]), line[2], std::max(line[1], line[3])};
        return HitsRectanglePixels(s, p, rect);
    }
    return WalkLine(PosedFrame(s, p, true), p, line, whole ? 0.5 : 0.0);
}

bool HitsLine(const MaskPose& p, const float line[4], bool whole)
{
    return Tested(p, [&](const CSprite& s) { return HitsLineMask(s, p, line, whole); });
}

}  // namespace

// Built masks before stored ones; one per frame (wrapping, negative frames
// from the end) when there is one per frame, else the first serves all.
const uint8_t* Sprite_FrameMask(const CSprite& s, int32_t frame)
{
    const bool built = s.masksBuilt && !s.builtMasks.empty();
    const int32_t count = built ? static_cast<int32_t>(s.builtMasks.size()) : s.storedMaskCount;
    if (!built && (!s.storedMasks || count <= 0)) return nullptr;
    int32_t n = s.maskPerFrame ? frame % count : 0;
    if (n < 0) n += count;
    if (built) return s.builtMasks[static_cast<size_t>(n)].data();
    return s.storedMasks + n * s.MaskRowBytes() * s.MaskRows();
}

void Draw_InstallSpriteMasks()
{
    SpriteMaskHooks& hooks = Instance_SpriteMaskHooks();
    hooks.frameMask = FrameMask;
    hooks.hitsPoint = HitsPoint;
    hooks.hitsRectangle = HitsRectangle;
    hooks.hitsEllipse = HitsEllipse;
    hooks.hitsLine = HitsLine;
}
