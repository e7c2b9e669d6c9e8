// Tint black under a game shader that declares the tint-black uniform: the
// value is uploaded when it changes, not once per slot or per skeleton, and
// a newly selected shader gets it again.
#include "skeleton/SkeletonDeviceFixture.h"

#include "builder/ShaderWriter.h"
#include "gfx/Shader.h"
#include "gfx/ShaderInternal.h"
#include "skeleton/SkeletonAnimation.h"
#include "skeleton/runtime/Bone.h"
#include "skeleton/runtime/Skeleton.h"
#include "startup/WadFile.h"
#include "support/TestShaders.h"

#include <cstring>
#include <vector>

namespace skeleton_tint_black_test {

namespace {

constexpr const char* kPixel = R"(#version 330 core
in vec4 v_colour;
uniform vec4 vx_SpineTintBlackColour;
out vec4 o_colour;
void main() { o_colour = vec4(v_colour.rgb + vx_SpineTintBlackColour.rgb, v_colour.a); }
)";

// Two slots without a dark colour (black), a third with one.
const char* kJson = R"({"bones": [{"name": "root"}, {"name": "b1", "parent": "root", "x": 16}],
"slots": [{"name": "s0", "bone": "root", "attachment": "r"}, {"name": "s1", "bone": "b1", "attachment": "r"},
          {"name": "s2", "bone": "b1", "attachment": "r", "dark": "404040"}],
"skins": [{"name": "default", "attachments": {"s0": {"r": {"width": 16, "height": 16}},
   "s1": {"r": {"width": 16, "height": 16}}, "s2": {"r": {"width": 16, "height": 16}}}}]})";

class SkeletonTintBlack : public SkeletonDeviceTest {
protected:
    void SetUp() override
    {
        SkeletonDeviceTest::SetUp();
        OpenAsset("page.png\nsize: 16,16\nr\n  bounds: 0,0,16,16\n", kJson, 16, 16, 0xFF808080u);
        Bone_yDown = 1;
        LoadShaders(2);
    }
    void TearDown() override
    {
        Shader_Select(-1);
        Shader_FreeAll();
        SkeletonDeviceTest::TearDown();
    }

    // Copies of the tint shader in slots 0, 1, ...
    void LoadShaders(int count)
    {
        std::vector<GameShaderDesc> shaders(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            shaders[static_cast<size_t>(i)].name = "tint" + std::to_string(i);
            shaders[static_cast<size_t>(i)].vertex = kPassThroughVertexShader;
            shaders[static_cast<size_t>(i)].pixel = kPixel;
        }
        m_file = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
        std::vector<ShaderWritten> written;
        Shaders_WriteChunk(&m_file, shaders, &written);
        WadFile_SetImage(m_file.data(), m_file.size());
        WadChunk chunk;
        chunk.tag = Wad_Tag("SHDR");
        chunk.data = g_WadFile.image + 16;
        chunk.size = static_cast<uint32_t>(m_file.size() - 16);
        ASSERT_TRUE(SHDR_Load(chunk)) << g_WadFile.error;
    }

    // Draws a skeleton showing only the slots named, under the shader slot.
    void Draw(int32_t shader, std::initializer_list<const char*> shown, uint32_t colour = 0xFFFFFF)
    {
        ASSERT_TRUE(Shader_Select(shader));
        CSkeletonAnimation s(&m_asset);
        s.Update(0, 1, 1, 0, nullptr, nullptr);
        for (int i = 0; i < s.skeleton->slotsCount; ++i) {
            Slot* slot = s.skeleton->slots[i];
            bool keep = false;
            for (const char* name : shown) keep |= strcmp(slot->data->name, name) == 0;
            if (!keep) slot->attachment = nullptr;
        }
        Skeleton_UpdateWorldTransform(s.skeleton);
        SkeletonAsset_RenderSkeleton(&m_asset, s.skeleton, 10, 20, colour, 1, 0);
    }

    std::vector<uint8_t> m_file;
};

TEST_F(SkeletonTintBlack, TheUniformIsUploadedOnlyWhenItsValueOrTheShaderChanges)
{
    const int64_t before = g_SkeletonDraw.tintUploads;
    Draw(0, {"s0", "s1"});
    Draw(0, {"s0", "s1"});
    EXPECT_EQ(before + 1, g_SkeletonDraw.tintUploads) << "two skeletons of black slots: one upload";
    Draw(0, {"s0", "s2"});
    EXPECT_EQ(before + 2, g_SkeletonDraw.tintUploads) << "the dark slot after the black one";
    Draw(0, {"s0"});
    EXPECT_EQ(before + 3, g_SkeletonDraw.tintUploads) << "black again";
    Draw(1, {"s0"});
    EXPECT_EQ(before + 4, g_SkeletonDraw.tintUploads) << "another shader is given the same value again";
    const float want[4] = {0, 0, 0, 1};
    EXPECT_EQ(0, memcmp(want, g_SkeletonDraw.lastTintBlack, sizeof want));
}

TEST_F(SkeletonTintBlack, ADarkColourReachesThePixels)
{
    // The shader adds the tint black to the vertex colour; both are scaled
    // by the draw colour: 0x80 + 0x40 / 2.
    Draw(0, {"s2"}, 0x808080);
    const PixelImage image = Frame();
    EXPECT_NEAR(0xA0, image.At(26, 20)[0], 2);
}

}  // namespace

}  // namespace skeleton_tint_black_test
