// The scenes the engine and the peer both run: stacks, the pyramid, bodies
// dropped into a container and the tumbler, as scene text.
#pragma once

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

// 20 rows of touching boxes of half size 0.5, 210 in all.
inline std::vector<std::string> Pyramid(int steps)
{
    std::vector<std::string> s = Header(steps);
    AddGround(&s);
    for (int row = 0; row < 20; ++row)
        for (int i = 0; i < 20 - row; ++i) AddBox(&s, -9.5 + 0.5 * row + 1.0 * i, -0.5 - 1.0 * row);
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

}  // namespace scenes
