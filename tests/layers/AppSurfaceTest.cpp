// The frame's draw phase on a real device: the application surface
// stretched or letterboxed into a 960 x 540 window, drawing straight into
// the window without it, room y downwards on screen, and a view that draws
// into its own surface.
#include "gfx/DeviceState.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Surface.h"
#include "gfx/VertexBatch.h"
#include "layers/AppSurface.h"
#include "layers/Camera.h"
#include "layers/Layer.h"
#include "layers/LayerDraw.h"
#include "layers/View.h"
#include "layers/ViewFrame.h"
#include "os/Window.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "support/DriverLeaks.h"
#include "support/GLReadBack.h"
#include "world/FrameLoop.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/RoomBuiltins.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace app_surface_test {

namespace {

constexpr int32_t kWidth = 960, kHeight = 540;
constexpr uint32_t kBlue = 0xFF0000;  // the window colour (blue, green, red from the top byte down)

struct Box {
    float x, y, w, h;
    uint32_t colour;
};
Box g_box;

// The layer walk of these tests: one untextured quad in room coordinates.
void DrawBox(const DrawBounds&, int32_t mask)
{
    if (!(mask & kMaskViewLayers)) return;
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
    const Box& b = g_box;
    const float c[6][2] = {{b.x, b.y}, {b.x + b.w, b.y}, {b.x, b.y + b.h},
                           {b.x + b.w, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}};
    for (int i = 0; i < 6; ++i) v[i] = {c[i][0], c[i][1], 0, b.colour | 0xFF000000u};
}

class AppSurfaceTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        [[maybe_unused]] IgnoreDriverLeaks driverLeaks;
        const char* why = "";
        ASSERT_TRUE(os::Video_Init(true, &why)) << why;
        WindowState* s = Window_State();
        s->clientWidth = kWidth, s->clientHeight = kHeight;
        g_GameHeader.windowWidth = kWidth, g_GameHeader.windowHeight = kHeight;
        s_window = os::Window_Create("views", 0, 0, kWidth, kHeight, 0, &why);
        ASSERT_NE(s_window, nullptr) << why;
        g_MainWindow.handle = s_window;
        ASSERT_TRUE(GR_D3D_Init(s_window, 0x2));
    }
    static void TearDownTestSuite()
    {
        GR_Surface_FreeAll();
        GR_D3D_Shutdown();
        os::Window_Destroy(s_window);
        g_MainWindow.handle = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(g_Display.backBufferWidth, kWidth);
        g_FrameTiming.timingMethod = 2;
        g_RenderStateManager.Reset();
        Window_SetColour(kBlue);
        g_AppSurface = AppSurfaceState();
        g_RoomDrawPasses.drawAll = DrawBox;
        room = Room_Running();
        room->width = 640, room->height = 480;
        g_DefaultCameraId = CameraManager::CreateCamera()->m_id;
        Start_Frame();
    }
    void TearDown() override
    {
        GR_D3D_EndScene();
        g_RoomDrawPasses = RoomDrawPasses();
        g_Display.keepAspect = false;
        const int32_t app = g_Surfaces.appSurface;
        g_Surfaces.appSurface = kNoAppSurface;
        GR_Surface_Destroy(app);
        CameraManager::Clear();
        Instance_DeleteAll();
    }
    static PixelImage Window()
    {
        Graphics::Flush();
        return ReadTexturePixels(g_BackBufferTarget);
    }

    CRoom* room = nullptr;
    static inline void* s_window = nullptr;
};

TEST_F(AppSurfaceTest, KeepingTheAspectRatioDrawsBarsAndMouseReadsThroughThem)
{
    g_box = {0, 0, 640, 480, 0x0000FF};
    g_Display.keepAspect = true;
    Room_DrawFrame();
    const PixelImage image = Window();
    for (const auto& [x, red] : {std::pair{0, false}, {119, false}, {120, true}, {839, true}, {840, false}}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(image.Near(x, 270, red ? 255 : 0, 0, red ? 0 : 255));
    }
    int32_t rx = -1, ry = -1;
    View_WindowToRoom(120, 0, &rx, &ry, true);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ry, 0);
}

TEST_F(AppSurfaceTest, WithoutTheAspectRatioTheSurfaceStretchesAndRoomOriginIsTheTopLeft)
{
    g_box = {0, 0, 10, 10, 0x00FF00};
    Room_DrawFrame();
    const PixelImage image = Window();
    EXPECT_TRUE(image.Near(0, 0, 0, 255, 0));
    // 640 x 480 fills 960 x 540: 10 room pixels are 15 window pixels wide and 11.25 high.
    EXPECT_TRUE(image.Near(13, 10, 0, 255, 0));
    EXPECT_TRUE(image.Near(17, 5, 0, 0, 0));
    EXPECT_TRUE(image.Near(5, 13, 0, 0, 0));
    EXPECT_TRUE(image.Near(kWidth - 1, kHeight - 1, 0, 0, 0));
}

TEST_F(AppSurfaceTest, WithTheSurfaceDisabledTheRoomDrawsStraightIntoTheWindow)
{
    AppSurface_Enable(false);
    g_box = {0, 0, 320, 240, 0x0000FF};
    Room_DrawFrame();
    EXPECT_FALSE(GR_Surface_Exists(g_Surfaces.appSurface));
    const PixelImage image = Window();
    EXPECT_TRUE(image.Near(479, 269, 255, 0, 0));
    EXPECT_TRUE(image.Near(481, 271, 0, 0, 255));
}

TEST_F(AppSurfaceTest, AViewWithASurfaceDrawsOnlyIntoIt)
{
    const int32_t surface = GR_Surface_Create(64, 64, -1, 6);
    ASSERT_GE(surface, 0);
    room->viewsEnabled = true;
    CView& v = room->views[0];
    v = CView();
    v.visible = true;
    v.width = v.height = 64;
    v.surfaceId = surface;
    Camera_MakeTemplateCameras(room);
    g_box = {0, 0, 640, 480, 0x0000FF};
    Room_DrawFrame();
    EXPECT_TRUE(Window().Near(10, 10, 0, 0, 255));
    Graphics::Flush();
    EXPECT_TRUE(ReadTexturePixels(GR_Surface_GetNative(surface)).Near(10, 10, 255, 0, 0));
    EXPECT_EQ(g_Surfaces.count, 0);
    GR_Surface_Destroy(surface);
}

}  // namespace

namespace {

// A text element whose origin, scale, angle and position are neutral draws
// in the world matrix as it stands: nothing sets it (which would recompute
// its products); any other transform sets it for the call and puts it back.
TEST_F(AppSurfaceTest, ATextElementWithNeutralTransformsLeavesTheWorldMatrixAlone)
{
    Matrix moved = Matrix_Identity();
    moved.m[3][0] = 7;
    Graphics::SetMatrix(MATRIX_WORLD, moved);
    CLayerTextElement e;
    e.text = "x";
    g_Transforms.worldView.m[0][0] = 99;
    Layer_DrawTextElement(&e);
    EXPECT_EQ(99, g_Transforms.worldView.m[0][0]);
    EXPECT_EQ(7, g_Transforms.world.m[3][0]);
    e.angle = 90;
    Layer_DrawTextElement(&e);
    EXPECT_NE(99, g_Transforms.worldView.m[0][0]);
    EXPECT_EQ(7, g_Transforms.world.m[3][0]);
    EXPECT_EQ(1, g_Transforms.world.m[0][0]);
    Graphics::SetMatrix(MATRIX_WORLD, Matrix_Identity());
}

}  // namespace

}  // namespace app_surface_test
