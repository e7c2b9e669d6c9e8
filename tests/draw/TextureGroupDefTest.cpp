// The collision masks a texturegroup_add definition asks to be built from
// its box (ellipse and diamond), against an independent numpy model.
#include "draw/Sprite.h"
#include "support/PythonCheck.h"

#include <fstream>

namespace texture_group_def_test {

namespace {

TEST(TextureGroupDefMasks, EllipseAndDiamondMasksMatchTheModelBitForBit)
{
    struct Box {
        int32_t kind, left, top, right, bottom;
    };
    const Box boxes[] = {{2, 0, 0, 7, 7}, {3, 0, 0, 7, 7}, {2, 2, 1, 12, 5}, {3, 3, 4, 9, 4}, {2, 0, 0, 0, 0}};
    const std::string file = PythonCheckFile("shape-masks.txt");
    std::ofstream out(file);
    for (const Box& b : boxes) {
        CSprite s;
        s.frameCount = 3;
        s.bboxLeft = static_cast<float>(b.left), s.bboxTop = static_cast<float>(b.top);
        s.bboxRight = static_cast<float>(b.right), s.bboxBottom = static_cast<float>(b.bottom);
        s.SetMasksFromDefinition("s", {}, b.kind);
        // One mask whatever the frame count.
        ASSERT_EQ(1u, s.builtMasks.size()) << b.kind;
        out << b.kind << ' ' << b.left << ' ' << b.top << ' ' << b.right << ' ' << b.bottom << ' ';
        for (uint8_t byte : s.builtMasks[0]) out << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
        out << '\n';
    }
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/support/shape_mask_model.py", file, 5));
}

}  // namespace

}  // namespace texture_group_def_test
