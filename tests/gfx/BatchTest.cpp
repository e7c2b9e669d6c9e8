// The vertex batch: when requests share a draw call, fans, ring buffer
// sizes and reuse, and layouts that change under a kept staging block.
#include "GfxFixture.h"

#include "support/CaptureFd.h"

namespace batch_test {

namespace {

// Queues one zero-filled request. By default it is a single triangle of three 16-byte vertices, 48
// bytes. The data has no meaning, because the callers only look at draw and node counts.
void List(NativeTexture* texture, int32_t kind = PRIM_TRIANGLELIST, int32_t stride = 16, int32_t count = 3)
{
    auto* v = static_cast<uint8_t*>(Graphics::AllocVerts(kind, texture, stride, count));
    memset(v, 0, static_cast<size_t>(stride) * count);
}

// Measures a difference, so totals from earlier tests do not matter. The flush comes before the
// second reading because the last batch is still pending until then. Nothing may be pending on
// entry, or its draw is counted too.
int64_t DrawsOf(void (*requests)())
{
    const int64_t before = g_BatchStats.drawCalls;
    requests();
    Graphics::Flush();
    return g_BatchStats.drawCalls - before;
}

TEST_F(GfxTest, RequestsShareADrawOnlyWhileKindTextureLayoutAndStateStay)
{
    struct Case {
        const char* name;
        void (*requests)();
        int64_t draws;
    };
    // State is compared when the next request arrives, not when it is set, so a value changed and
    // put back costs no extra draw. Two strips or two fans never join, and a fan of two vertices
    // has no triangle and draws nothing.
    const Case cases[] = {
        {"same", [] { List(nullptr); List(nullptr); }, 1},
        {"texture", [] { List(nullptr); List(g_WhiteTexture); }, 2},
        {"kind", [] { List(nullptr); List(nullptr, PRIM_LINELIST, 16, 2); }, 2},
        {"layout", [] { List(nullptr); List(nullptr, PRIM_TRIANGLELIST, 24); }, 2},
        {"state", [] { List(nullptr); g_RenderStateManager.SetRenderState(RS_CULLMODE, 1); List(nullptr); }, 2},
        {"state set back", [] { List(nullptr); g_RenderStateManager.SetRenderState(RS_CULLMODE, 1);
                                g_RenderStateManager.SetRenderState(RS_CULLMODE, 0); List(nullptr); }, 1},
        {"strip", [] { List(nullptr, PRIM_TRIANGLESTRIP); List(nullptr, PRIM_TRIANGLESTRIP); }, 2},
        {"fan", [] { List(nullptr, PRIM_TRIANGLEFAN, 16, 4); List(nullptr, PRIM_TRIANGLEFAN, 16, 4); }, 2},
        {"short fan", [] { List(nullptr, PRIM_TRIANGLEFAN, 16, 2); }, 0},
    };
    // A staging block that holds both requests of every case.
    List(nullptr, PRIM_TRIANGLELIST, 36, 64);
    // Sends the sizing request now, so that its draw is not counted in the first case.
    Graphics::Flush();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.draws, DrawsOf(c.requests));
        // The "state" case leaves the cull mode at 1. Without this reset the "state set back" case
        // would start at 1, end at 0 and need two draws.
        g_RenderStateManager.SetRenderState(RS_CULLMODE, 0);
    }
}

// Five vertices make 5 - 2 = 3 triangles, so nine vertices are counted. Each x holds its vertex's
// index, which shows the order after expansion.
TEST_F(GfxTest, AFanIsDrawnAsAListAroundItsFirstVertex)
{
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLEFAN, nullptr, 16, 5));
    for (int i = 0; i < 5; ++i) v[i] = {static_cast<float>(i), 0, 0, Rgba(255, 255, 255)};
    const int64_t before = g_BatchStats.frameVertices;
    Graphics::Flush();
    EXPECT_EQ(9, g_BatchStats.frameVertices - before);
    // The last node written holds the expanded list at its end.
    const DynamicVertexBuffer* node = VertexBatch_Ring();
    const DynamicVertexBuffer* written = node;
    for (; node; node = node->next)
        if (node->lastFrame == g_Display.frameCounter && node->stride == 16) written = node;
    Vertex16 list[9];
    glBindBuffer(GL_ARRAY_BUFFER, written->buffer);
    // The used count marks the end of the written bytes, so the list starts nine vertices before
    // it.
    glGetBufferSubData(GL_ARRAY_BUFFER, written->used - static_cast<GLintptr>(sizeof list), sizeof list, list);
    const float expected[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], list[i].x) << i;
}

TEST_F(GfxTest, ALargeRequestGetsANodeOfExactlyItsSizeAndNodesAreReusedInALaterFrame)
{
    // Rounding down loses at most 23 bytes and ten more vertices add 240, so the request exceeds
    // the minimum node size.
    const int32_t count = kRingNodeMinBytes / 24 + 10;
    List(nullptr, PRIM_TRIANGLELIST, 24, count);
    Graphics::Flush();
    int32_t largest = 0;
    for (const DynamicVertexBuffer* n = VertexBatch_Ring(); n; n = n->next) largest = std::max(largest, n->size);
    EXPECT_EQ(count * 24, largest);

    // Filling whole nodes: a second one is needed within the frame, none
    // more in the next frame.
    auto fill = [] {
        for (int i = 0; i < 2; ++i) {
            List(nullptr, PRIM_TRIANGLELIST, 36, kRingNodeMinBytes / 36);
            Graphics::Flush();
        }
    };
    fill();
    const int64_t nodes = g_BatchStats.ringNodes;
    // Ending the scene and starting a frame lets the nodes filled above be taken again.
    GR_D3D_EndScene();
    Start_Frame();
    fill();
    EXPECT_EQ(nodes, g_BatchStats.ringNodes);
}

TEST_F(GfxTest, AWiderLayoutInABlockGrownForANarrowerOneStaysInsideIt)
{
    // 64 16-byte vertices size the block at 1024 bytes; 36-byte vertices
    // fit only 28 of them afterwards.
    List(nullptr, PRIM_TRIANGLELIST, 16, 63);
    List(nullptr, PRIM_TRIANGLELIST, 36, 3);
    const int64_t before = g_BatchStats.drawCalls;
    // These 60 vertices need 2160 bytes, over twice the block. A limit still counted in 16-byte
    // vertices would let all of them in and write past its end.
    for (int i = 0; i < 20; ++i) {
        auto* v = static_cast<Vertex36*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, 36, 3));
        for (int k = 0; k < 3; ++k) v[k] = {static_cast<float>(i), 0, 0, 0, 0, -1, Rgba(255, 0, 0), 0, 0};
    }
    Graphics::Flush();
    EXPECT_GE(g_BatchStats.drawCalls - before, 1);
}

TEST_F(GfxTest, AnUnknownVertexFormatIsReportedAndNotDrawn)
{
    // The stride argument carries a format number when the format bit is set, and the message
    // prints both together.
    CaptureFd out;
    const int64_t before = g_BatchStats.drawCalls;
    Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, kVertexFormatBit | 5, 3);
    Graphics::Flush();
    EXPECT_EQ(before, g_BatchStats.drawCalls);
    EXPECT_NE(std::string::npos, out.Finish().find("Invalid vertex format: 0x1000005\n"));
}

}  // namespace

}  // namespace batch_test
