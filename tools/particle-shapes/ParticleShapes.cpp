// Draws the fourteen built-in particle shapes (64 x 64, white, the shape in
// alpha) and writes them as "RAW " images into a C++ source that the
// engine carries as its own image table.
//
// Usage: particle-shapes <output.cpp> [folder for one .raw file per shape]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 64;
// Midway between pixels 31 and 32, so dx and dy run from -31.5 to 31.5 and are never zero; the
// pixels nearest the centre lie at 0.5.
constexpr float kCentre = 31.5f;
constexpr float kPi = 3.14159265f;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A smooth value noise in [0, 1] over a lattice of `cell` pixels.
class Noise {
public:
    explicit Noise(uint32_t seed)
    {
        for (float& v : m_lattice) {
            // Unsigned arithmetic wraps, so a seed gives the same lattice on each build.
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits over 2^24 fit a float exactly and stay below 1.
            v = static_cast<float>(seed >> 8) / 16777216.0f;
        }
    }
    // Blends the four lattice values around the point linearly, first along x, then along y. With
    // x = 40 and cell = 16, gx is 2.5: halfway between columns 2 and 3.
    float At(float x, float y, float cell) const
    {
        const float gx = x / cell, gy = y / cell;
        // The cast truncates towards zero, so coordinates must not be negative or the fractions
        // leave 0..1. The shapes add 32 or 40 to offsets of at least -31.5 for this reason.
        const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
        const float fx = gx - ix, fy = gy - iy;
        const float a = Cell(ix, iy), b = Cell(ix + 1, iy), c = Cell(ix, iy + 1), d = Cell(ix + 1, iy + 1);
        const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
        return top + (bottom - top) * fy;
    }
    // Two octaves.
    float Turbulent(float x, float y) const { return 0.65f * At(x, y, 16) + 0.35f * At(x, y, 6); }

private:
    // The masks wrap the 16 x 16 lattice, so the neighbour of column 15 is column 0 and no index
    // leaves the array.
    float Cell(int x, int y) const { return m_lattice[(x & 15) + 16 * (y & 15)]; }
    float m_lattice[256];
};

using Shape = std::function<float(float dx, float dy, float r)>;  // alpha 0..255

float Star(float dx, float dy, float r)
{
    // The quarter turn puts angle 0, a point of the star, towards row 0 of the image.
    const float angle = std::atan2(dy, dx) + kPi / 2;
    // fmod keeps the sign of its argument, so 10 pi makes it positive; that is exactly 25 sectors
    // and shifts nothing.
    const float sector = std::fmod(angle + 10 * kPi, 2 * kPi / 5) / (2 * kPi / 5);  // 0..1 between two points
    const float reach = 12 + 18 * std::fabs(1 - 2 * sector);                      // 30 at a point, 12 between
    // Alpha climbs over the six pixels inside the edge: where reach is 12, r = 9 gives 111 and r =
    // 6 or less the full 222.
    return 222 * Clamp01((reach - r) / 6);
}

float Snow(float dx, float dy, float r)
{
    // The fade in the last line would only reach zero at r = 29.9, so this cuts it off at about
    // 0.3.
    if (r > 29) return 0;
    float nearest = 1e9f;
    for (int arm = 0; arm < 6; ++arm) {
        const float a = arm * kPi / 3, ux = std::cos(a), uy = std::sin(a);
        const float along = dx * ux + dy * uy;
        // Each arm is a half-line from the centre; pixels behind it are left to the other arms.
        // Arms stand 60 degrees apart, so one always faces the pixel and nearest gets set.
        if (along < 0) continue;
        // The cross product with a unit vector is the distance from the arm's axis.
        nearest = std::min(nearest, std::fabs(-dx * uy + dy * ux));
    }
    return 255 * Clamp01(1.6f - nearest) * Clamp01((29 - r) / 3 + 0.3f);
}

// A shape's position in this list becomes its number in the written table, so reordering the list
// renumbers the shapes.
std::vector<Shape> Shapes()
{
    // Static, so the lambdas can use them without a capture and after this function has returned.
    static const Noise blob(7), cloud(11), smoke(23), specks(31);
    return {
        [](float dx, float dy, float) { return std::fabs(dx) < 2 && std::fabs(dy) < 2 ? 255.0f : 0.0f; },
        [](float, float, float r) { return 255 * Clamp01((30.5f - r) / 2); },
        [](float dx, float dy, float) { return std::fabs(dx) < 28 && std::fabs(dy) < 28 ? 255.0f : 0.0f; },
        [](float dx, float dy, float) { return std::fabs(dx) < 28 && std::fabs(dy) < 2 ? 255.0f : 0.0f; },
        Star,
        [](float, float, float r) { return 206 * Clamp01(1 - std::fabs(r - 28) / 1.5f); },
        [](float, float, float r) { return r > 31 || r < 14 ? 0.0f : 239 * Clamp01((r - 14) / 15) * Clamp01(31 - r); },
        [](float, float, float r) { return 239 * Clamp01(1 - std::fmax(r - 1, 0.0f) / 30); },
        [](float, float, float r) { return std::min(255.0f, 255 * std::exp(-r * r / 18) + 110 * Clamp01(1 - r / 31)); },
        [](float dx, float dy, float r) {
            // Solid to 2 pixels from the centre and gone at 4; specks appear only where the fine
            // noise peaks above 0.93.
            const float core = 255 * Clamp01((4 - r) / 2);
            const float speck = specks.At(dx + 40, dy + 40, 2) > 0.93f && r < 28 ? 200.0f : 0.0f;
            return std::max(core, speck);
        },
        [](float dx, float dy, float r) { return 255 * Clamp01((1 - r / 29) * (0.4f + 1.2f * blob.Turbulent(dx + 32, dy + 32))); },
        [](float dx, float dy, float r) { return 92 * Clamp01((1 - r / 31) * 3.0f * cloud.Turbulent(dx + 32, dy + 32)); },
        [](float dx, float dy, float r) { return 206 * Clamp01((1 - r / 30) * (0.9f + smoke.Turbulent(dx + 32, dy + 32))); },
        Snow,
    };
}

std::vector<uint8_t> Image(const Shape& shape)
{
    // Sixteen header bytes, then 64 * 64 * 4 = 16384 of pixels. Each size is written as one byte
    // and three zeros, so kSize must stay below 256.
    std::vector<uint8_t> out = {'R', 'A', 'W', ' ', kSize, 0, 0, 0, kSize, 0, 0, 0, 0, 0, 0, 0};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float dx = x - kCentre, dy = y - kCentre;
            const float alpha = shape(dx, dy, std::sqrt(dx * dx + dy * dy));
            // Rounded, then clamped, so that an alpha outside 0..255 cannot wrap in the cast.
            out.insert(out.end(), {255, 255, 255, static_cast<uint8_t>(std::clamp(std::lround(alpha), 0L, 255L))});
        }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: particle-shapes <output.cpp> [raw folder]\n");
        return 2;
    }
    FILE* source = std::fopen(argv[1], "w");
    if (!source) return 1;
    std::fprintf(source, "// Written by tools/particle-shapes at build time.\n#include \"particles/ParticleDraw.h\"\n\n"
                         "namespace {\n\n");
    const std::vector<Shape> shapes = Shapes();
    for (size_t i = 0; i < shapes.size(); ++i) {
        const std::vector<uint8_t> image = Image(shapes[i]);
        std::fprintf(source, "const uint8_t kShape%zu[] = {", i);
        // Breaks the line before every 32nd byte, the first included.
        for (size_t b = 0; b < image.size(); ++b) std::fprintf(source, "%s%u,", b % 32 ? "" : "\n", image[b]);
        std::fprintf(source, "};\n");
        if (argc > 2) {
            // The folder must already exist, as fopen does not create it.
            FILE* raw = std::fopen((std::string(argv[2]) + "/shape" + std::to_string(i) + ".raw").c_str(), "wb");
            if (!raw) return 1;
            std::fwrite(image.data(), 1, image.size(), raw);
            std::fclose(raw);
        }
    }
    std::fprintf(source, "\nconst ParticleShapeImage kImages[] = {\n");
    for (size_t i = 0; i < shapes.size(); ++i) std::fprintf(source, "    {kShape%zu, sizeof kShape%zu},\n", i, i);
    std::fprintf(source, "};\n\n}  // namespace\n\nconst ParticleShapeImage* ParticleShapes_Images() { return kImages; }\n");
    // Buffered output may fail only when flushed here, so the close decides the exit code.
    return std::fclose(source) == 0 ? 0 : 1;
}
