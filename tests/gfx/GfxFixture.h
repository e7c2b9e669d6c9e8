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

#include <gtest/gtest.h>

#include <cstdlib>

constexpr int32_t kSide = 64;

inline uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }

class GfxTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        [[maybe_unused]] IgnoreDriverLeaks driverLeaks;
        const char* why = "";
        ASSERT_TRUE(os::Video_Init(true, &why)) << why;
        WindowState* s = Window_State();
        s->clientWidth = s->clientHeight = kSide;
        g_GameHeader.windowWidth = g_GameHeader.windowHeight = kSide;
        s_window = os::Window_Create("gfx", 0, 0, kSide, kSide, 0, &why);
        ASSERT_NE(s_window, nullptr) << why;
        g_MainWindow.handle = s_window;
        ASSERT_TRUE(GR_D3D_Init(s_window, 0x2));
        ASSERT_TRUE(GR_HasDevice());
    }

    static void TearDownTestSuite()
    {
        GR_D3D_Shutdown();
        os::Window_Destroy(s_window);
        g_MainWindow.handle = nullptr;
    }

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
        Graphics::SetViewport(0, 0, kSide, kSide);
        Graphics::Clear(Rgba(0, 0, 0), 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL);
    }

    void TearDown() override { GR_D3D_EndScene(); }

    static void Quad(float x, float y, float w, float h, uint32_t colour, float z = 0)
    {
        auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
        const float corners[6][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], z, colour};
    }

    static PixelImage Frame()
    {
        Graphics::Flush();
        return ReadTexturePixels(g_BackBufferTarget);
    }

    static inline void* s_window = nullptr;
};
