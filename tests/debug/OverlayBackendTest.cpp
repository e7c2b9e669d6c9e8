/*
 * Tests the two steps that turn a widget draw command into something drawable: its clip rectangle
 * becomes a scissor in target pixels, and its indexed vertices become a flat triangle array.
 * Commands are built by hand and vertices carry their own number, so each expected value can be
 * worked out from the inputs. Expansion must also refuse a command that reaches past its buffers,
 * and must do so before writing.
 */
#include "debug/OverlayBackend.h"

#include "gfx/VertexBatch.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

namespace overlay_backend_test {

namespace {

ImDrawCmd Command(ImVec4 clip, unsigned elemCount, unsigned idxOffset, unsigned vtxOffset)
{
    ImDrawCmd cmd;
    cmd.ClipRect = clip;
    cmd.ElemCount = elemCount;
    cmd.IdxOffset = idxOffset;
    cmd.VtxOffset = vtxOffset;
    return cmd;
}

TEST(OverlayBackend, ClipRectsScaleFromTheOriginAndEmptyOnesDrawNothing)
{
    struct Case {
        ImVec4 clip;
        float ox, oy, scale;
        bool drawn;
        // The offset is taken off both corners and the result scaled: x from 10 to 110 at scale 2
        // gives x 20, width 200.
        OverlayScissor expected;
    } cases[] = {
        {{10, 20, 110, 70}, 0, 0, 1, true, {10, 20, 100, 50}},
        {{10, 20, 110, 70}, 0, 0, 2, true, {20, 40, 200, 100}},
        {{10, 20, 110, 70}, 10, 10, 1, true, {0, 10, 100, 50}},
        {{50, 20, 50, 70}, 0, 0, 1, false, {}},  // no width
        {{10, 80, 110, 70}, 0, 0, 1, false, {}}, // upside down
    };
    for (const Case& c : cases) {
        ImDrawCmd cmd = Command(c.clip, 3, 0, 0);
        OverlayScissor s{-1, -1, -1, -1};
        EXPECT_EQ(OverlayBackend_ClipRect(cmd, c.ox, c.oy, c.scale, c.scale, &s), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(s.x, c.expected.x);
            EXPECT_EQ(s.y, c.expected.y);
            EXPECT_EQ(s.width, c.expected.width);
            EXPECT_EQ(s.height, c.expected.height);
        }
    }
}

struct OverlayBackendList : ::testing::Test {
    // Only the buffers are used: no shared data is needed.
    ImDrawList list{nullptr};

    void AddVertices(int n)
    {
        for (int i = 0; i < n; ++i) {
            ImDrawVert v;
            v.pos = ImVec2(static_cast<float>(i), static_cast<float>(2 * i));
            v.uv = ImVec2(0.5f, 0.25f);
            // The low bits of the colour hold the vertex number, so an expanded vertex shows which
            // one it came from.
            v.col = 0xFF000000u | static_cast<ImU32>(i);
            list.VtxBuffer.push_back(v);
        }
    }
};

TEST_F(OverlayBackendList, CommandsDrawFromTheirOwnVertexRangeScaled)
{
    AddVertices(8);
    // The second command's indices count from vertex 4.
    for (ImDrawIdx i : {0, 1, 2, 2, 1, 3})
        list.IdxBuffer.push_back(i);
    ImDrawCmd cmd = Command({0, 0, 100, 100}, 3, 3, 4);
    Vertex24 out[3];
    ASSERT_TRUE(OverlayBackend_ExpandCommand(list, cmd, 2.0f, 2.0f, out));
    // Index offset 3 skips to 2, 1, 3, and vertex offset 4 makes them 6, 5, 7.
    const int expected[] = {6, 5, 7};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[k].colour, 0xFF000000u | static_cast<ImU32>(expected[k]));
        EXPECT_FLOAT_EQ(out[k].x, 2.0f * static_cast<float>(expected[k]));
        EXPECT_FLOAT_EQ(out[k].y, 4.0f * static_cast<float>(expected[k]));
        EXPECT_FLOAT_EQ(out[k].z, 0.0f);
        EXPECT_FLOAT_EQ(out[k].u, 0.5f);
        EXPECT_FLOAT_EQ(out[k].v, 0.25f);
    }
}

TEST_F(OverlayBackendList, RangesOutsideTheBuffersAreRefused)
{
    AddVertices(3);
    for (ImDrawIdx i : {0, 1, 2})
        list.IdxBuffer.push_back(i);
    Vertex24 out[4] = {};
    EXPECT_FALSE(OverlayBackend_ExpandCommand(list, Command({0, 0, 1, 1}, 4, 0, 0), 1, 1, out));
    // Indices 0 to 2 moved up by 1 reach vertex 3, but the last one is 2.
    EXPECT_FALSE(OverlayBackend_ExpandCommand(list, Command({0, 0, 1, 1}, 3, 0, 1), 1, 1, out));
    // Vertex 1 is valid and would have landed here, so a zero shows the whole range is checked
    // first.
    EXPECT_EQ(out[0].colour, 0u);
}

}  // namespace

}  // namespace overlay_backend_test
