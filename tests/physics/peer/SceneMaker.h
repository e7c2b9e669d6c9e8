// The scenes the engine and the peer both run: stacks, the pyramid, bodies
// dropped into a container and the tumbler, as scene text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace scenes {

inline std::string Line(const char* format, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0,
                        double f = 0, double g = 0, double h = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d, e, f, g, h);
    return text;
}

inline std::vector<std::string> Header(int steps)
{
    return {"gravity 0 10", "dt 0.0166666675", "iterations 10", Line("steps %.0f", steps)};
}

inline void AddGround(std::vector<std::string>* s)
{
    s->push_back("body 0 0 1 0 0 0 0 0");
    s->push_back("box 40 1 0 0.6 0");
}

inline void AddBox(std::vector<std::string>* s, double x, double y, double half = 0.5)
{
    s->push_back(Line("body 2 %.9g %.9g 0 0 0 0 0", x, y));
    s->push_back(Line("box %.9g %.9g 1 0.6 0", half, half));
}

// Ten unit boxes stacked on the ground (its top at y = 0, y down).
inline std::vector<std::string> Stack(int steps)
{
    std::vector<std::string> s = Header(steps);
    AddGround(&s);
    for (int i = 0; i < 10; ++i) AddBox(&s, 0, -0.5 - 1.0 * i);
    return s;
}

// rows rows of touching boxes of half size 0.5 (20 rows: 210 boxes).
inline std::vector<std::string> Pyramid(int steps, int rows = 20)
{
    std::vector<std::string> s = Header(steps);
    AddGround(&s);
    for (int row = 0; row < rows; ++row)
        for (int i = 0; i < rows - row; ++i) AddBox(&s, -0.5 * rows + 0.5 + 0.5 * row + 1.0 * i, -0.5 - 1.0 * row);
    return s;
}

// count unit boxes created at one point above the ground: every pair
// overlaps at first, and the pile bursts apart.
inline std::vector<std::string> Pile(int steps, int count)
{
    std::vector<std::string> s = Header(steps);
    AddGround(&s);
    for (int i = 0; i < count; ++i) AddBox(&s, 0, -3);
    return s;
}

// A walled bin 60 wide and 1,000 boxes and circles of mixed sizes and
// angles scattered above it, from a fixed sequence.
inline std::vector<std::string> Scatter(int steps)
{
    std::vector<std::string> s = Header(steps);
    s.push_back("body 0 0 1 0 0 0 0 0");
    s.push_back("box 30 1 0 0.6 0");
    s.push_back("body 0 -30 -50 0 0 0 0 0");
    s.push_back("box 1 50 0 0.6 0");
    s.push_back("body 0 30 -50 0 0 0 0 0");
    s.push_back("box 1 50 0 0.6 0");
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < 1000; ++i) {
        const double x = -27.0 + 54.0 * next(), y = -2.0 - 90.0 * next();
        if (i % 2) {
            const double hx = 0.2 + 0.3 * next(), hy = 0.2 + 0.3 * next();
            s.push_back(Line("body 2 %.9g %.9g %.9g 0 0 0 0", x, y, 6.28 * next()));
            s.push_back(Line("box %.9g %.9g 1 0.6 0", hx, hy));
        } else {
            s.push_back(Line("body 2 %.9g %.9g 0 0 0 0 0", x, y));
            s.push_back(Line("circle %.9g 1 0.6 0", 0.2 + 0.3 * next()));
        }
    }
    return s;
}

// A static open box 20 wide and 30 high around x = 0, floor top at y = 0.
inline void AddContainer(std::vector<std::string>* s, int type = 0, double w = 0)
{
    s->push_back(Line("body %.0f 0 -15 0 0 0 %.9g 0", type, w));
    s->push_back(Line("body %.0f 0 1 0 0 0 %.9g 0", type, w));
    s->push_back("box 11 1 0 0.6 0");
    s->push_back(Line("body %.0f -11 -15 0 0 0 %.9g 0", type, w));
    s->push_back("box 1 16 0 0.6 0");
    s->push_back(Line("body %.0f 11 -15 0 0 0 %.9g 0", type, w));
    s->push_back("box 1 16 0 0.6 0");
}

// count bodies on a grid above the container's floor.
inline std::vector<std::string> Dropped(int steps, int count, bool circles)
{
    std::vector<std::string> s = Header(steps);
    AddContainer(&s);
    for (int i = 0; i < count; ++i) {
        const double x = -9.5 + (i % 40) * 0.475 + 0.1 * ((i / 40) % 2);
        const double y = -1.0 - (i / 40) * 0.6;
        s.push_back(Line("body 2 %.9g %.9g 0 0 0 0 0", x, y));
        s.push_back(circles ? "circle 0.2 1 0.6 0" : "box 0.2 0.2 1 0.6 0");
    }
    return s;
}

// 500 boxes inside a closed box turned by a kinematic body.
inline std::vector<std::string> Tumbler(int steps)
{
    std::vector<std::string> s = Header(steps);
    s.push_back("body 1 0 -10 0 0 0 0.5 0");
    s.push_back("obox 0.5 10 10 0 5 0.6 0");
    s.push_back("obox 0.5 10 -10 0 5 0.6 0");
    s.push_back("obox 10 0.5 0 10 5 0.6 0");
    s.push_back("obox 10 0.5 0 -10 5 0.6 0");
    for (int i = 0; i < 500; ++i) {
        const double x = -4.5 + (i % 20) * 0.45;
        const double y = -14.5 + (i / 20) * 0.45;  // inside the tumbler's walls
        s.push_back(Line("body 2 %.9g %.9g 0 0 0 0 0", x, y));
        s.push_back("box 0.125 0.125 1 0.6 0");
    }
    return s;
}

// A chain of 30 links (0.5 m by 0.125 m) pinned end to end, the first to a
// static body, starting level and swinging down.
inline std::vector<std::string> Chain(int steps, int links = 30)
{
    std::vector<std::string> s = Header(steps);
    s.push_back("body 0 0 -20 0 0 0 0 0");
    for (int i = 0; i < links; ++i) {
        s.push_back(Line("body 2 %.9g -20 0 0 0 0 0", 0.5 + i));
        s.push_back("box 0.5 0.125 20 0.2 0");
        s.push_back(Line("revolute %.0f %.0f %.9g -20 0 0 0 0 0 0", i, i + 1, 1.0 * i));
    }
    return s;
}

// planks boards 1 m long between two posts of the ground, pinned end to
// end and at both posts, a little damped, boxes dropped onto it.
inline std::vector<std::string> Bridge(int steps, int planks, int boxes)
{
    std::vector<std::string> s = Header(steps);
    AddGround(&s);
    const double left = -0.5 * planks;
    for (int i = 0; i < planks; ++i) {
        s.push_back(Line("body 2 %.9g -5 0 0 0 0 0", left + 0.5 + i));
        s.push_back("box 0.5 0.125 20 0.2 0");
        s.push_back("damping 0.2 0.2");
        s.push_back(Line("revolute %.0f %.0f %.9g -5 0 0 0 0 0 0", i, i + 1, left + i));
    }
    s.push_back(Line("revolute %.0f 0 %.9g -5 0 0 0 0 0 0", planks, -left));
    for (int i = 0; i < boxes; ++i) {
        const double x = left + 1.0 + (i % 8) * (planks - 2) / 8.0;
        AddBox(&s, x, -6.0 - (i / 8) * 0.6, 0.25);
    }
    return s;
}

// A chassis on two wheels with stiff (8 Hz) sprung wheel joints, let down
// onto the ground. The reference turns frequencies into stiffness by the
// bodies' masses, the engine by the row's effective mass: stiff springs
// keep that difference in the sag small.
inline std::vector<std::string> Car(int steps)
{
    std::vector<std::string> s = Header(steps);
    AddGround(&s);
    s.push_back("body 2 0 -1.5 0 0 0 0 0");
    s.push_back("box 1.5 0.25 1 0.6 0");
    s.push_back("body 2 -1 -0.9 0 0 0 0 0");
    s.push_back("circle 0.4 1 0.9 0");
    s.push_back("body 2 1 -0.9 0 0 0 0 0");
    s.push_back("circle 0.4 1 0.9 0");
    s.push_back("wheel 1 2 -1 -0.9 0 1 8 0.7 0 0 0");
    s.push_back("wheel 1 3 1 -0.9 0 1 8 0.7 0 0 0");
    return s;
}

// A 1 kg box on a 2 Hz, ζ 0.5 spring of the kind ("distance", "wheel" or
// "weld") to a static body, in zero gravity, set moving from its rest
// place (along x, or turning for the weld); body 1 is traced.
inline std::vector<std::string> Spring(const std::string& kind, int steps)
{
    std::vector<std::string> s = {"gravity 0 0", "dt 0.0166666675", "iterations 10", Line("steps %.0f", steps),
                                  "body 0 0 0 0 0 0 0 0"};
    if (kind == "weld") {
        s.push_back("body 2 1 0 0 0 0 5 0");
        s.push_back("box 1 0.5 0.5 0.6 0");
        s.push_back("weld 0 1 1 0 2 0.5");
    } else {
        s.push_back("body 2 3 0.5 0 5 0 0 0");
        s.push_back("box 0.5 0.5 1 0.6 0");
        s.push_back(kind == "distance" ? "distance 0 1 0 0.5 3 0.5 2 0.5" : "wheel 0 1 3 0.5 1 0 2 0.5 0 0 0");
    }
    s.push_back("trace 1");
    return s;
}

}  // namespace scenes
