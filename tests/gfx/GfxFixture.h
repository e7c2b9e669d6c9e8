// A graphics device on a small offscreen window for drawing tests, made
// once per test program; each test opens a frame on a cleared back buffer.
#pragma once

#include "gfx/DeviceState.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "os/Window.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "world/FrameLoop.h"
#include "support/DriverLeaks.h"
#include "support/GLReadBack.h"
#include "support/MainThread.h"
#include "support/OffscreenDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Opens one square window for the suite and gives each test a known starting state: default render
// states, a one-to-one pixel view, an open frame and a cleared target. Tests queue shapes with
// Quad and fetch the result with Frame. TearDown ends the scene, so a test that ends its frame
// starts another before returning.
constexpr int32_t kSide = 64;

// Red is the lowest byte: Rgba(255, 0, 0) is 0xFF0000FF. Components above 255 spill into the next
// channel.
inline uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }

class GfxTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_window = OffscreenDevice_Open(kSide, kSide, "gfx");
        ASSERT_NE(s_window, nullptr);
        ASSERT_TRUE(GR_HasDevice());
    }

    static void TearDownTestSuite() { OffscreenDevice_Close(s_window); }

    void SetUp() override
    {
        ASSERT_TRUE(GR_HasDevice());
        g_FrameTiming.timingMethod = 2;  // no frame waits inside tests
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_BLENDOP, 0);
        g_RenderStateManager.SetRenderState(RS_BLENDOPALPHA, 0);
        Graphics::Flush();
        Graphics::SetOrthoView(0, 0, kSide, kSide, 0);
        Start_Frame();
        // The viewport comes before the clear, because a clear covers only the current viewport.
        Graphics::SetViewport(0, 0, kSide, kSide);
        Graphics::Clear(Rgba(0, 0, 0), 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL);
    }

    void TearDown() override { GR_D3D_EndScene(); }

    static void Quad(float x, float y, float w, float h, uint32_t colour, float z = 0)
    {
        auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
        // Both triangles wind clockwise on screen, so they count as front faces.
        const float corners[6][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], z, colour};
    }

    // Queued vertices reach the target only on a flush. Nothing is presented, so a test may draw
    // on and call this again.
    static PixelImage Frame()
    {
        Graphics::Flush();
        return ReadTexturePixels(g_BackBufferTarget);
    }

    static inline void* s_window = nullptr;
};
