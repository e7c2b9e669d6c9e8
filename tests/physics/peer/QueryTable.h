// A table of physics queries for the engine and the peer program: random
// circles and polygons of 3 to 8 points placed by random transforms and
// sweeps, from a fixed seed. Every number is printed exactly, so that both
// sides read the same floats.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

class QueryTable {
public:
    explicit QueryTable(unsigned seed) : m_random(seed) {}

    // count queries of each kind, one per line.
    std::vector<std::string> Make(int count)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            lines.push_back("hull " + Polygon());
            lines.push_back("mass " + Shape() + Number(Uniform(0.5, 3)));
            lines.push_back("aabb " + Shape() + Transform());
            lines.push_back("point " + Shape() + Transform(1) + Number(Uniform(-2.5, 2.5)) + Number(Uniform(-2.5, 2.5)));
            lines.push_back("ray " + Shape() + Transform(1) + Ray());
            lines.push_back("dist " + Shape() + Transform(4) + Shape() + Transform(4));
            lines.push_back("distc " + Shape() + Transform(4) + Shape() + Transform(4));
            lines.push_back("toi " + Shape() + Sweep() + Shape() + Sweep() + Number(Uniform(0.5, 1)));
        }
        return lines;
    }

private:
    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }

    static std::string Number(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, " %.9g", static_cast<double>(static_cast<float>(value)));
        return text;
    }

    // Points around a circle at sorted angles at least 0.3 rad apart, at
    // radii that vary: convex or not, never degenerate.
    std::string Polygon()
    {
        const int count = 3 + static_cast<int>(m_random() % 6);
        const double step = 2 * M_PI / count;
        const double x = Uniform(-1, 1), y = Uniform(-1, 1);
        std::string text = "p " + std::to_string(count);
        for (int i = 0; i < count; ++i) {
            const double angle = i * step + Uniform(0, step - 0.3), radius = Uniform(0.5, 2);
            text += Number(x + radius * std::cos(angle)) + Number(y + radius * std::sin(angle));
        }
        return text;
    }

    std::string Shape()
    {
        if (m_random() % 3 == 0) return "c" + Number(Uniform(0.2, 2)) + Number(Uniform(-1, 1)) + Number(Uniform(-1, 1));
        return Polygon();
    }

    std::string Transform(double reach = 5)
    {
        return Number(Uniform(-reach, reach)) + Number(Uniform(-reach, reach)) + Number(Uniform(-M_PI, M_PI));
    }

    // From outside the reach of the shapes, across their place.
    std::string Ray()
    {
        const double angle = Uniform(0, 2 * M_PI), across = Uniform(-2, 2);
        const double dx = std::cos(angle), dy = std::sin(angle);
        const double ox = -dy * across, oy = dx * across;
        return Number(ox - 6 * dx) + Number(oy - 6 * dy) + Number(ox + 6 * dx) + Number(oy + 6 * dy) +
               Number(Uniform(0.3, 1));
    }

    // Start and end of a step that crosses the middle, turning up to a
    // radian, with angles far outside one turn too.
    std::string Sweep()
    {
        const double a0 = Uniform(-20, 20);
        return Number(Uniform(-0.3, 0.3)) + Number(Uniform(-0.3, 0.3)) + Number(Uniform(-8, 8)) +
               Number(Uniform(-8, 8)) + Number(Uniform(-2, 2)) + Number(Uniform(-2, 2)) + Number(a0) +
               Number(a0 + Uniform(-1, 1)) + Number(0);
    }

    std::mt19937 m_random;
};
