// The precise tests and the inscribed masks against the brute-force
// sampler of tools/masksampler.py: random masks of 1 to 40 pixels a side
// under random scales (either sign) and angles (0, 90 or any), asked about
// points, rectangles, ellipses and lines. Every case carries its seed.
#include "draw/DrawBuiltins.h"
#include "support/MaskSampler.h"
#include "support/PythonCheck.h"
#include "vm/MathSettings.h"
#include "world/InstanceCollision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace mask_sampler_test {

namespace {

constexpr int kCases = 2000, kShapes = 200;

using Random = std::mt19937;

double Uniform(Random& r, double lo, double hi) { return MaskSampler_Uniform(r, lo, hi); }
int32_t Pick(Random& r, int32_t lo, int32_t hi) { return MaskSampler_Pick(r, lo, hi); }

// The hull of the turned, scaled box, about the position; whole pixels
// round it as the world does.
void InstanceBox(const CSprite& s, const MaskPose& p, bool whole, MaskPose* out)
{
    const double r = p.angle * M_PI / 180, c = std::cos(r), n = std::sin(r);
    const double u[2] = {(s.bboxLeft - s.originX) * p.xScale, (s.bboxRight + 1 - s.originX) * p.xScale};
    const double v[2] = {(s.bboxTop - s.originY) * p.yScale, (s.bboxBottom + 1 - s.originY) * p.yScale};
    double box[4] = {1e30, 1e30, -1e30, -1e30};
    for (double x : u)
        for (double y : v) {
            const double rx = p.x + c * x + n * y, ry = p.y - n * x + c * y;
            box[0] = std::min(box[0], rx), box[1] = std::min(box[1], ry);
            box[2] = std::max(box[2], rx), box[3] = std::max(box[3], ry);
        }
    if (whole) box[0] = std::nearbyint(box[0]), box[1] = std::nearbyint(box[1]), box[2] = std::nearbyint(box[2]) - 1,
               box[3] = std::nearbyint(box[3]) - 1;
    out->left = static_cast<float>(box[0]), out->top = static_cast<float>(box[1]);
    out->right = static_cast<float>(box[2]), out->bottom = static_cast<float>(box[3]);
}

struct Case {
    const char* kind;
    float args[4];
    bool whole;
};

const char* const kKinds[] = {"point", "rect", "ellipse", "line"};

// A shape near the instance's box: rectangles and ellipses ordered, lines
// from left to right, whole pixels rounded, ellipses with width and height.
Case RandomShape(Random& r, const MaskPose& p, int kind, bool whole)
{
    auto x = [&] { return static_cast<float>(Uniform(r, p.left - 6, p.right + 6)); };
    auto y = [&] { return static_cast<float>(Uniform(r, p.top - 6, p.bottom + 6)); };
    Case c{kKinds[kind], {x(), y(), x(), y()}, whole};
    if (whole)
        for (float& v : c.args) v = std::nearbyint(v);
    if (kind == 1 || kind == 2) {
        if (c.args[2] < c.args[0]) std::swap(c.args[0], c.args[2]);
        if (c.args[3] < c.args[1]) std::swap(c.args[1], c.args[3]);
    }
    if (kind == 2) c.args[2] += 1, c.args[3] += 1;
    if (kind == 3 && c.args[2] < c.args[0]) std::swap(c.args[0], c.args[2]), std::swap(c.args[1], c.args[3]);
    return c;
}

bool Ask(const Case& c, const MaskPose& p)
{
    const SpriteMaskHooks& hooks = Instance_SpriteMaskHooks();
    switch (c.kind[0]) {
    case 'p': return hooks.hitsPoint(p, c.args[0], c.args[1]);
    case 'r': return hooks.hitsRectangle(p, c.args, c.whole);
    case 'e': return hooks.hitsEllipse(p, c.args);
    default: return hooks.hitsLine(p, c.args, c.whole);
    }
}

void WriteCase(FILE* out, int seed)
{
    Random r(static_cast<uint32_t>(seed));
    SpriteTable_Resize(1);
    CSprite* s = MaskSampler_PreciseSprite(r, 0);
    MaskPose p;
    p.sprite = 0;
    p.x = static_cast<float>(Uniform(r, -50, 50)), p.y = static_cast<float>(Uniform(r, -50, 50));
    p.xScale = MaskSampler_Scale(r), p.yScale = MaskSampler_Scale(r);
    p.angle = MaskSampler_Angle(r);
    // Points are standard only; whole-pixel tests and the ellipse test
    // take rounded positions.
    const int kind = Pick(r, 0, 3);
    const bool whole = kind == 2 || (kind != 0 && Pick(r, 0, 1) == 1);
    if (whole) p.x = std::nearbyint(p.x), p.y = std::nearbyint(p.y);
    InstanceBox(*s, p, whole, &p);
    const Case c = RandomShape(r, p, kind, whole);
    fprintf(out, "test %d ", seed);
    MaskSampler_PrintSprite(out, *s);
    fprintf(out, " %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.17g %d %s %.9g %.9g %.9g %.9g : %d\n", p.x, p.y,
            p.xScale, p.yScale, p.angle, p.left, p.top, p.right, p.bottom, g_CompareEpsilon, c.whole ? 1 : 0, c.kind,
            c.args[0], c.args[1], c.args[2], c.args[3], Ask(c, p) ? 1 : 0);
}

// An ellipse or diamond over a random box, which may leave the image.
void WriteShape(FILE* out, Random& r, float l, float t, float right, float bottom, int32_t kind)
{
    SpriteTable_Resize(1);
    CSprite* s = MaskSampler_Sprite(r, 0, 8, 8);
    s->SetCollisionMask(true, 2, l, t, right, bottom, kind, 0);
    fprintf(out, "shape %.9g %.9g %.9g %.9g %d : ", l, t, right, bottom, kind);
    MaskSampler_PrintMask(out, *s);
    fprintf(out, "\n");
}

TEST(MaskSampler, PreciseTestsAndShapesEqualTheBruteForceSampler)
{
    Draw_InstallSpriteMasks();
    const std::string path = PythonCheckFile("mask-cases.txt");
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_TRUE(out);
    for (int k = 0; k < kCases; ++k) WriteCase(out, 5000 + k);
    Random r(77);
    WriteShape(out, r, 0, 0, 11, 7, 2);
    for (int k = 1; k < kShapes; ++k) {
        const float l = static_cast<float>(Pick(r, -5, 20)), t = static_cast<float>(Pick(r, -5, 20));
        WriteShape(out, r, l, t, l + static_cast<float>(Pick(r, 0, 25)), t + static_cast<float>(Pick(r, 0, 25)),
                   Pick(r, 2, 3));
    }
    fclose(out);
    EXPECT_TRUE(PythonCheckPasses("tools/masksampler.py", path, kCases + kShapes));
    std::remove(path.c_str());
    Sprite_FreeAll();
    Instance_SpriteMaskHooks() = SpriteMaskHooks();
}

}  // namespace

}  // namespace mask_sampler_test
