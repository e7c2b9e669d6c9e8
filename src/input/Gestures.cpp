/*
 * Turns the pressed state and positions of the pointer devices into taps, drags, flicks, pinches
 * and rotations. Each step samples the touches into histories, then updates the recognizers, small
 * state machines that queue events and may hand a touch on by creating a successor. The queued
 * events are dispatched next, finished recognizers removed, and new ones started for unowned
 * touches and for pairs that pinch or rotate. One-touch recognizers follow a device, two-touch
 * ones follow history ids. Recognizers live in a vector, so a reference to one may dangle once
 * another is created.
 */
#include "input/GesturesInternal.h"

#include "input/IOState.h"
#include "input/InputPasses.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"

#include <cmath>

namespace {

// One slot stays unused to tell a full ring from an empty one, so at most 63 samples are held;
// that bounds how far back IsRotation can look.
constexpr int32_t kRingSize = 64;
constexpr float kGestureDegToRad = 0.017453292f;
constexpr float kPi = 3.14159265f;

// --- Touch histories ----------------------------------------------------------------------

struct TouchSample {
    int64_t time = 0;
    int32_t x = 0, y = 0;
    float xInches = 0, yInches = 0;
};

// One press of one device. The id is new for each press while the device number is used again,
// which lets a two-touch recognizer tell that its touch has ended.
struct TouchHistory {
    int32_t device = 0;
    int32_t id = 0;
    TouchSample first;
    TouchSample ring[kRingSize];
    // head is the next slot to write and tail the oldest sample.
    int32_t head = 0, tail = 0;
    bool released = false;
    int64_t releaseTime = -1;

    const TouchSample& Latest() const { return ring[(head + kRingSize - 1) % kRingSize]; }
    bool HasPrevious() const { return (head + kRingSize - tail) % kRingSize >= 2; }
    const TouchSample& Previous() const { return ring[(head + kRingSize - 2) % kRingSize]; }
};

// --- Recognizers --------------------------------------------------------------------------

enum RecognizerKind : int32_t { TOUCH_DOWN, TAP, DOUBLE_TAP, DRAG, PINCH, ROTATE };

struct Point {
    int32_t x = 0, y = 0;
};

struct Recognizer {
    int32_t id = 0;
    int32_t kind = TOUCH_DOWN;
    std::vector<int32_t> targets;
    // Starts at 0 and ends at kFinished; what other values mean depends on the kind.
    int32_t state = 0;
    int64_t startTime = 0, lastTime = 0;
    // One touch.
    int32_t device = -1;
    // -1 until a view is found under the touch, then kept, so a drag that crosses into another
    // view is still converted by the first.
    int32_t view = -1;
    Point current, previous, start, step;
    float speed = 0;
    int32_t tapCount = 0;
    // Two touches.
    int32_t touchA = -1, touchB = -1;
    // Set once by StartTwo, so later events report the middle where the gesture began.
    float midX = 0, midY = 0;
    float initialDistance = 0, lastDistance = 0;
    float startAngle = 0, lastAngle = 0, accumulated = 0;
};

struct GestureState {
    std::vector<TouchHistory> histories;
    std::vector<Recognizer> recognizers;
    int32_t nextTouchId = 0;
    int32_t nextGestureId = 0;
};
GestureState g_gestures;

// Every sample converts its position, so the display is not asked each time.
struct Density {
    bool known = false;
    float x = 0, y = 0;
};
Density g_density;

void Inches(float px, float py, float* x, float* y)
{
    constexpr float kDefault = 96;
    if (!g_density.known) {
        g_density = {true, kDefault, kDefault};
        if (Gesture_Hooks().dotsPerInch) Gesture_Hooks().dotsPerInch(&g_density.x, &g_density.y);
        // Written as a negated test so that a NaN falls back too, along with zero and negative
        // values; the divisions below need a positive density.
        if (!(g_density.x > 0)) g_density.x = kDefault;
        if (!(g_density.y > 0)) g_density.y = kDefault;
    }
    *x = px / g_density.x;
    *y = py / g_density.y;
}

float InchDistance(float dx, float dy)
{
    float x, y;
    Inches(dx, dy, &x, &y);
    return std::sqrt(x * x + y * y);
}

bool Touching(int32_t device)
{
    return device >= 0 && device < kIODeviceCount && g_IOState.mouseDown[device * kIOButtonCount];
}
Point DevicePoint(int32_t d) { return {g_IOState.deviceX[d], g_IOState.deviceY[d]}; }

void AddSample(TouchHistory& h, int64_t now, int32_t x, int32_t y)
{
    TouchSample& s = h.ring[h.head];
    s = {now, x, y, 0, 0};
    Inches(static_cast<float>(x), static_cast<float>(y), &s.xInches, &s.yInches);
    h.head = (h.head + 1) % kRingSize;
    if (h.head == h.tail) h.tail = (h.tail + 1) % kRingSize;
}

TouchHistory* FindHistory(int32_t id)
{
    for (TouchHistory& h : g_gestures.histories)
        if (h.id == id) return &h;
    return nullptr;
}

bool HasHistory(int32_t device)
{
    for (const TouchHistory& h : g_gestures.histories)
        if (h.device == device) return true;
    return false;
}

// Histories released in the previous step are dropped here, while one released now stays for one
// more step, so the end event of a pinch or rotation can still read its last position.
void UpdateHistories(int64_t now)
{
    auto& list = g_gestures.histories;
    size_t kept = 0;
    for (size_t n = 0; n < list.size(); ++n) {
        TouchHistory& h = list[n];
        if (h.released) continue;
        if (Touching(h.device)) {
            AddSample(h, now, g_IOState.deviceX[h.device], g_IOState.deviceY[h.device]);
        } else {
            h.released = true;
            h.releaseTime = now;
        }
        if (kept != n) list[kept] = h;
        ++kept;
    }
    list.resize(kept);
    for (int32_t d = 0; d < kIODeviceCount; ++d) {
        if (!Touching(d) || HasHistory(d)) continue;
        list.emplace_back();
        TouchHistory& h = list.back();
        h.device = d;
        h.id = g_gestures.nextTouchId++;
        AddSample(h, now, g_IOState.deviceX[d], g_IOState.deviceY[d]);
        h.first = h.Latest();
    }
}

bool OwnsDevice(const Recognizer& r, int32_t device)
{
    if (r.kind != PINCH && r.kind != ROTATE) return r.device == device;
    const TouchHistory* a = FindHistory(r.touchA);
    const TouchHistory* b = FindHistory(r.touchB);
    return (a && a->device == device) || (b && b->device == device);
}

Recognizer& Create(int32_t kind, int64_t now)
{
    g_gestures.recognizers.emplace_back();
    Recognizer& r = g_gestures.recognizers.back();
    r.id = g_gestures.nextGestureId++;
    r.kind = kind;
    r.startTime = r.lastTime = now;
    return r;
}

// A one-touch recognizer of `kind` for the device, at `at` (current and start).
void CreateSingle(int32_t kind, int32_t device, Point at, int64_t now)
{
    Recognizer& r = Create(kind, now);
    r.device = device;
    r.current = r.previous = r.start = at;
}

// --- Events of one touch ----------------------------------------------------------------

void AddPoint(GestureMap& m, const char* keyX, const char* keyY, double x, double y)
{
    m.Add(keyX, x);
    m.Add(keyY, y);
}

GestureMap SingleMap(const Recognizer& r, Point at, Point before)
{
    GestureMap m;
    int32_t rx, ry, prx, pry, srx, sry;
    double gx, gy, pgx, pgy, sgx, sgy;
    Gesture_RoomPoint(r.view, at.x, at.y, &rx, &ry);
    Gesture_RoomPoint(r.view, before.x, before.y, &prx, &pry);
    Gesture_RoomPoint(r.view, r.start.x, r.start.y, &srx, &sry);
    Gesture_GuiPoint(at.x, at.y, &gx, &gy);
    Gesture_GuiPoint(before.x, before.y, &pgx, &pgy);
    Gesture_GuiPoint(r.start.x, r.start.y, &sgx, &sgy);
    m.Add("gesture", r.id);
    m.Add("touch", r.device);
    AddPoint(m, "posX", "posY", rx, ry);
    AddPoint(m, "rawposX", "rawposY", at.x, at.y);
    AddPoint(m, "guiposX", "guiposY", gx, gy);
    AddPoint(m, "diffX", "diffY", rx - prx, ry - pry);
    AddPoint(m, "rawdiffX", "rawdiffY", at.x - before.x, at.y - before.y);
    AddPoint(m, "guidiffX", "guidiffY", gx - pgx, gy - pgy);
    AddPoint(m, "rawstartposX", "rawstartposY", r.start.x, r.start.y);
    AddPoint(m, "guistartposX", "guistartposY", sgx, sgy);
    AddPoint(m, "viewstartposX", "viewstartposY", srx, sry);
    return m;
}

// An event of one touch, its map made at `at` with `before` as the
// previous position, with an extra key (tapcount, isflick) when named.
void RaiseSingle(const Recognizer& r, int32_t kind, Point at, Point before, const char* extra = nullptr,
                 double value = 0)
{
    GestureMap m = SingleMap(r, at, before);
    if (extra) m.Add(extra, value);
    GestureEvents_Add(kind, m.Create(), r.targets);
}

// A tap or double tap: its targets collected afresh at the point.
void RaiseAt(Recognizer& r, int32_t kind, Point at, Point before, const char* extra = nullptr, double value = 0)
{
    Gesture_CollectInstances(static_cast<float>(at.x), static_cast<float>(at.y), kind, &r.targets, false);
    RaiseSingle(r, kind, at, before, extra, value);
}

void RaiseTap(Recognizer& r) { RaiseAt(r, GESTURE_TAP, r.current, r.previous, "tapcount", r.tapCount); }

// Every one-touch update first follows its touch.
void TouchMoved(Recognizer& r, int64_t now)
{
    // After release the last two positions stay as they were, so a tap or drag end reports where
    // the touch was last seen.
    if (!Touching(r.device)) return;
    r.previous = r.current;
    r.current = DevicePoint(r.device);
    r.step = {r.current.x - r.previous.x, r.current.y - r.previous.y};
    if (now - r.lastTime > 0)
        r.speed = InchDistance(static_cast<float>(r.step.x), static_cast<float>(r.step.y)) /
                  (static_cast<float>(now - r.lastTime) / 1000000.0f);
    if (r.view == -1) r.view = Gesture_ViewAt(r.current.x, r.current.y);
}

// The distance test looks at the latest step alone, the time test at the whole press: with a drag
// time of 250000, a touch that rests for 260000 microseconds counts as a drag though it never
// moved.
bool StepIsDrag(const Recognizer& r, int64_t now)
{
    return now - r.startTime > g_GestureSettings.dragTime ||
           InchDistance(static_cast<float>(r.step.x), static_cast<float>(r.step.y)) > g_GestureSettings.dragDistance;
}

float InchesBetween(Point a, Point b) { return InchDistance(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y)); }

// Marks a recognizer for RemoveFinished. It is not erased on the spot because the update loop is
// walking the vector by index.
constexpr int32_t kFinished = -1;

// A fresh press becomes a drag when StepIsDrag says so and a tap when it is released before that.
// The values are copied first because CreateSingle can move the vector and leave `r` dangling.
void UpdateTouchDown(size_t n, int64_t now)
{
    Recognizer& r = g_gestures.recognizers[n];
    const int32_t device = r.device;
    const Point start = r.start, current = r.current;
    if (Touching(device)) {
        if (!StepIsDrag(r, now)) return;
        r.state = kFinished;
        CreateSingle(DRAG, device, start, now);
        return;
    }
    r.state = kFinished;
    CreateSingle(TAP, device, start, now);
    g_gestures.recognizers.back().current = current;
}

// The tap count flag on: every tap is raised at once with its count.
void UpdateCountingTap(size_t n, int64_t now)
{
    // State 0 raises the first tap, 1 waits for another press, 2 has that press down. A release in
    // state 2 raises the next count and returns to 1, so three quick taps raise tapcount 1, 2 and
    // 3.
    Recognizer* r = &g_gestures.recognizers[n];
    const GestureSettings& g = g_GestureSettings;
    if (r->state == 0) {
        r->tapCount = 1;
        RaiseTap(*r);
        r->startTime = now;
        r->state = 1;
    } else if (r->state == 1) {
        if (now - r->startTime > g.doubleTapTime) {
            r->state = kFinished;
        } else if (Touching(r->device)) {
            // Measured from the first press of the series, as `start` is not moved along. A press
            // too far away ends the series, and SpawnTouchDowns gives it a new recognizer in the
            // same step.
            if (InchesBetween(r->start, r->current) >= g.doubleTapDistance) {
                r->state = kFinished;
                return;
            }
            r->startTime = now;
            r->state = 2;
            // The second press also gets a double-tap recognizer, which runs beside this one;
            // later presses do not, so a third tap raises no further double tap.
            if (r->tapCount == 1) {
                const Point at = r->current;
                CreateSingle(DOUBLE_TAP, r->device, at, now);
            }
        }
    } else if (Touching(r->device)) {
        if (!StepIsDrag(*r, now)) return;
        r->state = kFinished;
        CreateSingle(DRAG, r->device, r->start, now);
    } else {
        ++r->tapCount;
        RaiseTap(*r);
        r->startTime = now;
        r->state = 1;
    }
}

// The tap count flag off: a tap waits out the double-tap time.
void UpdateWaitingTap(size_t n, int64_t now)
{
    Recognizer& r = g_gestures.recognizers[n];
    const GestureSettings& g = g_GestureSettings;
    r.tapCount = 1;
    if (now - r.startTime > g.doubleTapTime) {
        RaiseTap(r);
        r.state = kFinished;
    } else if (Touching(r.device)) {
        // A near press hands over to a double-tap recognizer and the first tap is not raised here;
        // a far one settles the first tap, and SpawnTouchDowns picks up the new press.
        r.state = kFinished;
        if (InchesBetween(r.start, r.current) >= g.doubleTapDistance) return RaiseTap(r);
        const int32_t device = r.device;
        const Point at = r.current;
        CreateSingle(DOUBLE_TAP, device, at, now);
    }
}

// Handles the second press of a double tap: release raises the event, whereas a long hold or a
// quick move turns it into a drag.
void UpdateDoubleTap(size_t n, int64_t now)
{
    Recognizer& r = g_gestures.recognizers[n];
    if (!Touching(r.device)) {
        RaiseAt(r, GESTURE_DOUBLE_TAP, r.current, r.previous);
        r.state = kFinished;
        return;
    }
    if (!StepIsDrag(r, now)) return;
    r.state = kFinished;
    if (g_GestureSettings.tapCount) return CreateSingle(DRAG, r.device, r.start, now);
    // UpdateWaitingTap held the first tap back for a double tap that did not come, so it is raised
    // now, before the drag.
    RaiseAt(r, GESTURE_TAP, r.start, r.previous, "tapcount", 1);
    const int32_t device = r.device;
    const Point start = r.start;
    CreateSingle(DRAG, device, start, now);
}

// The first kind clears the old targets and the rest add to them, so an instance found for one
// kind is not listed again for the next.
void CollectFamily(Recognizer& r, float x, float y, std::initializer_list<int32_t> kinds)
{
    bool append = false;
    for (const int32_t k : kinds) {
        Gesture_CollectInstances(x, y, k, &r.targets, append);
        append = true;
    }
}

// The velocity is the last seen movement over the time since the previous update, in whole pixels
// per second: 10 pixels and 0.02 s give 500, about 5.2 inches per second at 96 dots per inch, to
// be compared with flickSpeed. With no time elapsed it is 0.
void EndDrag(Recognizer& r, int64_t now)
{
    const double dt = static_cast<double>(now - r.lastTime) / 1000000.0;
    const int32_t vx = dt > 0 ? static_cast<int32_t>((r.current.x - r.previous.x) / dt) : 0;
    const int32_t vy = dt > 0 ? static_cast<int32_t>((r.current.y - r.previous.y) / dt) : 0;
    const bool flick = InchDistance(static_cast<float>(vx), static_cast<float>(vy)) > g_GestureSettings.flickSpeed;
    RaiseSingle(r, GESTURE_DRAG_END, r.current, r.previous, "isflick", flick ? 1 : 0);
    if (flick) {
        // The drag end is already queued with its own copy of the targets, so instances added here
        // at the release point get the flick without a drag end.
        Gesture_CollectInstances(static_cast<float>(r.current.x), static_cast<float>(r.current.y), GESTURE_FLICK,
                                 &r.targets, true);
        RaiseSingle(r, GESTURE_FLICK, r.current, r.previous);
    }
    r.state = kFinished;
}

void UpdateDrag(size_t n, int64_t now)
{
    Recognizer& r = g_gestures.recognizers[n];
    // Targets are gathered once, at the starting point, so the drag stays with the instances it
    // began on. The start event gets an update to itself: movement and release are looked at from
    // the next step on.
    if (r.state == 0) {
        CollectFamily(r, static_cast<float>(r.start.x), static_cast<float>(r.start.y),
                      {GESTURE_DRAG_START, GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK});
        RaiseSingle(r, GESTURE_DRAG_START, r.start, r.start);
        r.state = 1;
    } else if (!Touching(r.device)) {
        EndDrag(r, now);
    } else if (r.current.x != r.previous.x || r.current.y != r.previous.y) {
        RaiseSingle(r, GESTURE_DRAGGING, r.current, r.previous);
    }
}

// --- Two touches ------------------------------------------------------------------------

// The angle of the line from a to b in [0, 2 pi); false when they coincide.
bool LineAngle(float ax, float ay, float bx, float by, float* angle)
{
    const float dx = bx - ax, dy = by - ay, length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0) return false;
    // Measured from the positive y direction towards positive x: (0, 1) gives 0, (1, 0) gives pi/2
    // and (-1, 0) gives 2 pi - pi/2 = 3 pi/2. The clamp keeps a ratio rounded to just above 1 from
    // making acos return NaN.
    float a = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dy / length)));
    if (dx < 0) a = 2 * kPi - a;
    *angle = a;
    return true;
}

// Brings a difference of two angles into (-pi, pi], the short way round: from 6.2 to 0.1 is -6.1,
// which becomes about 0.18.
float Wrapped(float delta)
{
    while (delta > kPi) delta -= 2 * kPi;
    while (delta <= -kPi) delta += 2 * kPi;
    return delta;
}

struct Pair {
    const TouchHistory* a = nullptr;
    const TouchHistory* b = nullptr;
    bool ending = true;
};

Pair PairOf(const Recognizer& r)
{
    Pair p{FindHistory(r.touchA), FindHistory(r.touchB), true};
    p.ending = !p.a || !p.b || p.a->released || p.b->released;
    return p;
}

bool Moved(const TouchHistory& h)
{
    if (!h.HasPrevious()) return false;
    return h.Latest().x != h.Previous().x || h.Latest().y != h.Previous().y;
}

void AddTwoTouchPoints(GestureMap& m, const Recognizer& r, const char* const names[6])
{
    const TouchHistory* a = FindHistory(r.touchA);
    const TouchHistory* b = FindHistory(r.touchB);
    m.Add("gesture", r.id);
    m.Add("touch1", a ? a->device : -1);
    m.Add("touch2", b ? b->device : -1);
    static const char* const kKeys[2][6] = {{"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"},
                                            {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"}};
    const TouchHistory* touches[2] = {a, b};
    for (int t = 0; t < 2; ++t) {
        const TouchSample s = touches[t] ? touches[t]->Latest() : TouchSample();
        int32_t rx, ry;
        double gx, gy;
        Gesture_RoomPoint(r.view, s.x, s.y, &rx, &ry);
        Gesture_GuiPoint(s.x, s.y, &gx, &gy);
        AddPoint(m, kKeys[t][0], kKeys[t][1], rx, ry);
        AddPoint(m, kKeys[t][2], kKeys[t][3], s.x, s.y);
        AddPoint(m, kKeys[t][4], kKeys[t][5], gx, gy);
    }
    int32_t rx, ry;
    double gx, gy;
    Gesture_RoomPoint(r.view, static_cast<int32_t>(r.midX), static_cast<int32_t>(r.midY), &rx, &ry);
    Gesture_GuiPoint(r.midX, r.midY, &gx, &gy);
    AddPoint(m, names[0], names[1], rx, ry);
    AddPoint(m, names[2], names[3], r.midX, r.midY);
    AddPoint(m, names[4], names[5], gx, gy);
}

void RaiseTwo(const Recognizer& r, int32_t kind, double relative, double absolute)
{
    static const char* const kPinch[6] = {"midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX", "guimidpointY"};
    static const char* const kRotate[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};
    GestureMap m;
    const bool pinch = r.kind == PINCH;
    AddTwoTouchPoints(m, r, pinch ? kPinch : kRotate);
    m.Add(pinch ? "relativescale" : "relativeangle", relative);
    m.Add(pinch ? "absolutescale" : "absoluteangle", absolute);
    GestureEvents_Add(kind, m.Create(), r.targets);
}

float InchesApart(const TouchSample& a, const TouchSample& b)
{
    const float dx = b.xInches - a.xInches, dy = b.yInches - a.yInches;
    return std::sqrt(dx * dx + dy * dy);
}

// Pinch and rotate begin alike: the middle of the touches, the targets of
// the family, the view under the middle.
void StartTwo(Recognizer& r, const Pair& p, std::initializer_list<int32_t> kinds)
{
    const TouchSample a = p.a->Latest(), b = p.b->Latest();
    r.midX = (a.x + b.x) * 0.5f;
    r.midY = (a.y + b.y) * 0.5f;
    CollectFamily(r, r.midX, r.midY, kinds);
    r.view = Gesture_ViewAt(static_cast<int32_t>(r.midX), static_cast<int32_t>(r.midY));
    r.state = 1;
}

void UpdatePinch(size_t n, int64_t)
{
    Recognizer& r = g_gestures.recognizers[n];
    const Pair p = PairOf(r);
    if (r.state == 0) {
        // A pair that breaks up before its first update raises nothing, so a pinch end is preceded
        // by a pinch start.
        if (p.ending) return void(r.state = kFinished);
        StartTwo(r, p, {GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END});
        r.initialDistance = r.lastDistance = InchesApart(p.a->Latest(), p.b->Latest());
        return RaiseTwo(r, GESTURE_PINCH_START, 1, 1);
    }
    if (p.ending) {
        RaiseTwo(r, GESTURE_PINCH_END, 1, 1);
        return void(r.state = kFinished);
    }
    if (!Moved(*p.a) && !Moved(*p.b)) return;
    const float d = InchesApart(p.a->Latest(), p.b->Latest());
    // Absolute compares with the start, relative with the distance last stored: begun at 2 inches,
    // last 3, now 4.5 gives 2.25 and 1.5, a pinch out. An unchanged distance, as when both touches
    // move in parallel, raises nothing.
    const float absolute = r.initialDistance != 0 ? d / r.initialDistance : 1.0f;
    if (r.lastDistance <= 0) return;
    const float relative = d / r.lastDistance;
    r.lastDistance = d;
    if (relative > 1) RaiseTwo(r, GESTURE_PINCH_OUT, relative, absolute);
    else if (relative < 1) RaiseTwo(r, GESTURE_PINCH_IN, relative, absolute);
}

void UpdateRotate(size_t n, int64_t)
{
    Recognizer& r = g_gestures.recognizers[n];
    const Pair p = PairOf(r);
    if (r.state == 0) {
        if (p.ending) return void(r.state = kFinished);
        StartTwo(r, p, {GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END});
        const TouchSample a = p.a->Latest(), b = p.b->Latest();
        LineAngle(a.xInches, a.yInches, b.xInches, b.yInches, &r.startAngle);
        r.lastAngle = r.startAngle;
        return RaiseTwo(r, GESTURE_ROTATE_START, 0, 0);
    }
    if (p.ending) {
        RaiseTwo(r, GESTURE_ROTATE_END, 0, r.accumulated / kGestureDegToRad);
        return void(r.state = kFinished);
    }
    const TouchSample a = p.a->Latest(), b = p.b->Latest();
    float angle;
    if (!LineAngle(a.xInches, a.yInches, b.xInches, b.yInches, &angle) || angle == r.lastAngle) return;
    // Wrapping keeps a step over the 0 mark small: from 350 to 10 degrees adds 20, not -340.
    // Summing such steps lets two full turns come out as 720 degrees.
    const float delta = Wrapped(angle - r.lastAngle);
    r.accumulated += delta;
    r.lastAngle = angle;
    RaiseTwo(r, GESTURE_ROTATING, delta * 57.295776, r.accumulated * 57.295776);
}

void Update(size_t n, int64_t now)
{
    Recognizer& r = g_gestures.recognizers[n];
    if (r.kind != PINCH && r.kind != ROTATE) TouchMoved(r, now);
    switch (r.kind) {
    case TOUCH_DOWN: return UpdateTouchDown(n, now);
    case TAP: return g_GestureSettings.tapCount ? UpdateCountingTap(n, now) : UpdateWaitingTap(n, now);
    case DOUBLE_TAP: return UpdateDoubleTap(n, now);
    case DRAG: return UpdateDrag(n, now);
    case PINCH: return UpdatePinch(n, now);
    default: return UpdateRotate(n, now);
    }
}

// --- Spawning ---------------------------------------------------------------------------

bool Owned(int32_t device)
{
    for (const Recognizer& r : g_gestures.recognizers)
        if (OwnsDevice(r, device)) return true;
    return false;
}

// Runs after RemoveFinished, so a touch still down whose recognizer has just ended can get a new
// one in the same step.
void SpawnTouchDowns(int64_t now)
{
    for (int32_t d = 0; d < kIODeviceCount; ++d)
        if (Touching(d) && !Owned(d)) CreateSingle(TOUCH_DOWN, d, DevicePoint(d), now);
}

// Whether the pair may get a two-touch recognizer of `kind`: not when one
// of that kind has both, nor when any two-touch recognizer has just one.
bool PairFree(int32_t kind, int32_t a, int32_t b)
{
    for (const Recognizer& r : g_gestures.recognizers) {
        if (r.kind != PINCH && r.kind != ROTATE) continue;
        // If touches 4 and 5 are pinching, a rotation of 4 and 5 is allowed, but a pair of 4 and 6
        // is refused for both kinds.
        const bool ownsA = r.touchA == a || r.touchB == a, ownsB = r.touchA == b || r.touchB == b;
        if ((ownsA && ownsB && r.kind == kind) || ownsA != ownsB) return false;
    }
    return true;
}

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// Compares each touch's move since its press with the line between the touches. At least one must
// have gone farther than pinchDistance, and at least one must head towards or away from the other
// within the two angle settings.
bool IsPinch(const TouchHistory& a, const TouchHistory& b)
{
    const GestureSettings& g = g_GestureSettings;
    const TouchSample la = a.Latest(), lb = b.Latest();
    const float mAx = la.xInches - a.first.xInches, mAy = la.yInches - a.first.yInches;
    const float mBx = lb.xInches - b.first.xInches, mBy = lb.yInches - b.first.yInches;
    const float lA = Length(mAx, mAy), lB = Length(mBx, mBy);
    if (lA <= g.pinchDistance && lB <= g.pinchDistance) return false;
    const float ux0 = lb.xInches - la.xInches, uy0 = lb.yInches - la.yInches, lu = Length(ux0, uy0);
    const float ux = lu > 0 ? ux0 / lu : 0, uy = lu > 0 ? uy0 / lu : 0;
    // Cosines of the angle between each move and the way to the other touch: 1 is straight
    // towards, -1 straight away. B's sign is turned since the unit vector points from a to b.
    const float cA = lA > 0 ? (mAx * ux + mAy * uy) / lA : 0;
    const float cB = lB > 0 ? -(mBx * ux + mBy * uy) / lB : 0;
    const float cT = std::cos(g.pinchAngleTowards * kGestureDegToRad), cW = std::cos(g.pinchAngleAway * kGestureDegToRad);
    // A larger cosine is a smaller angle: with both settings at 45 degrees the limit is about
    // 0.707, so 0.9 passes as towards and -0.9 as away.
    const bool pinchA = cA > cT || cA < -cW, pinchB = cB > cT || cB < -cW;
    // A touch that moved less than 0.001 inch has no usable direction, so the other decides alone;
    // this also keeps zero lengths out of the division below.
    if (lB < 0.001f) return pinchA;
    if (lA < 0.001f) return pinchB;
    const float opposite = (mAx * mBx + mAy * mBy) / (lA * lB);
    // With both moving, the moves must be more than 135 degrees apart, the angle whose cosine is
    // about -0.7071, so two fingers sliding the same way are no pinch.
    return opposite < -0.70710677f && (pinchA || pinchB);
}

// Walks both rings back over the rotate time, adding up the turn of the
// line between the touches; a turn that reverses stops the walk.
bool IsRotation(const TouchHistory& a, const TouchHistory& b, int64_t now)
{
    const int64_t cutoff = now - g_GestureSettings.rotateTime;
    int32_t ia = (a.head + kRingSize - 1) % kRingSize, ib = (b.head + kRingSize - 1) % kRingSize;
    float total = 0, previous = 0;
    bool haveAngle = false;
    int64_t t = now;
    for (;;) {
        const TouchSample &sa = a.ring[ia], &sb = b.ring[ib];
        t = std::min(sa.time, sb.time);
        if (sa.time < cutoff && sb.time < cutoff) break;
        float angle;
        if (LineAngle(sa.xInches, sa.yInches, sb.xInches, sb.yInches, &angle)) {
            if (haveAngle) {
                // Walking backwards turns the sign round, which does not matter as the size alone
                // is tested at the end.
                const float next = total + Wrapped(angle - previous);
                // The walk stops when the sum would change sign: 0.2 followed by -0.3 would make
                // -0.1, so it ends with 0.2. A smaller reversal just lowers the sum.
                if ((next > 0 && total < 0) || (next < 0 && total > 0)) break;
                total = next;
            }
            previous = angle;
            haveAngle = true;
        }
        // Steps back whichever sample is newer, or both when their times are equal, so the two
        // touches are compared at matching times.
        const bool stepA = sa.time >= sb.time, stepB = sb.time >= sa.time;
        if ((stepA && ia == a.tail) || (stepB && ib == b.tail)) break;
        if (stepA) ia = (ia + kRingSize - 1) % kRingSize;
        if (stepB) ib = (ib + kRingSize - 1) % kRingSize;
    }
    // A walk that ends before it reaches the cutoff fails, so touches that have not been down
    // together for the rotate time are no rotation yet, however far they turned.
    return t <= cutoff && std::fabs(total) > g_GestureSettings.rotateAngle * kGestureDegToRad;
}

// PairFree also sees recognizers made earlier in this loop, so two pairs sharing a touch do not
// both get one. The first update comes in the next step.
void DetectPairs(int32_t kind, int64_t now)
{
    auto& list = g_gestures.histories;
    for (size_t i = 0; i < list.size(); ++i) {
        for (size_t j = i + 1; j < list.size(); ++j) {
            const TouchHistory &a = list[i], &b = list[j];
            if (a.released || b.released || !PairFree(kind, a.id, b.id)) continue;
            if (kind == PINCH ? !IsPinch(a, b) : !IsRotation(a, b, now)) continue;
            Recognizer& r = Create(kind, now);
            r.touchA = a.id;
            r.touchB = b.id;
        }
    }
}

void RemoveFinished()
{
    auto& list = g_gestures.recognizers;
    size_t kept = 0;
    for (size_t n = 0; n < list.size(); ++n) {
        if (list[n].state == kFinished) continue;
        if (kept != n) std::swap(list[kept], list[n]);
        ++kept;
    }
    list.resize(kept);
}

}  // namespace

GestureHooks& Gesture_Hooks()
{
    static GestureHooks hooks;
    return hooks;
}

void Gesture_Process()
{
    if (!GestureEvents_Listened()) return;
    // Frees the maps of the previous step, which stayed readable until now.
    GestureEvents_Clear();
    const int64_t now = Timing_Time();
    UpdateHistories(now);
    // The size is read anew each round, so a successor created by an update gets its own first
    // update in this step: with the tap count flag on, a release turns a touch-down into a tap and
    // raises it at once.
    for (size_t n = 0; n < g_gestures.recognizers.size(); ++n) {
        Update(n, now);
        // Set after the update, which needs the previous step's time, and through the index
        // because the vector may have moved.
        g_gestures.recognizers[n].lastTime = now;
    }
    GestureEvents_Dispatch();
    RemoveFinished();
    SpawnTouchDowns(now);
    DetectPairs(PINCH, now);
    DetectPairs(ROTATE, now);
}

void Gesture_Reset()
{
    GestureEvents_Forget();
    g_gestures.histories.clear();
    g_gestures.recognizers.clear();
    g_gestures.nextTouchId = g_gestures.nextGestureId = 0;
    Gesture_DisplayChanged();
}

void Gesture_DisplayChanged() { g_density.known = false; }

int32_t Gesture_HistoryCount() { return static_cast<int32_t>(g_gestures.histories.size()); }
int32_t Gesture_RecognizerCount() { return static_cast<int32_t>(g_gestures.recognizers.size()); }

void Gestures_Install()
{
    Input_SeamHooks().gestureProcess = Gesture_Process;
    Program_Steps().exitCleanup.Add(Gesture_Reset);
    // The next game (-exit) starts with the settings a game starts with.
    Program_Steps().resetTables.Add([] { g_GestureSettings = GestureSettings{}; });
}
