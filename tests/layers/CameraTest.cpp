// Cameras and views without a device: the matrices, the follow rule, the
// camera table, the built-ins' messages, the view variables and the
// window-to-room mapping.
#include "world/EventFixture.h"

#include "gfx/Graphics.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "input/IOState.h"
#include "layers/AppSurface.h"
#include "layers/Camera.h"
#include "layers/View.h"
#include "platform/Window.h"
#include "world/Room.h"
#include "world/RoomBuiltins.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace event_test {
namespace camera_test {
namespace {

// Runs the camera built-ins through small scripts and checks the camera table and the running room
// directly. Both are global, so TearDown puts the table back to its starting size before the base
// fixture ends.
class CameraTest : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        Camera_RegisterFunctions();
        View_InstallVariables();
        room = Room_Running();
        room->width = 1000, room->height = 1000;
    }
    void TearDown() override
    {
        CameraManager::Clear();
        // Back to one empty slot: the growth test counts slots from this size, and a table left at
        // 116 would break its expectation of 4.
        g_CameraManager.table.assign(1, nullptr);
        g_CameraManager.firstFreeStart = 0;
        // A test sets the surface stack's count by hand with no surfaces behind it, so the entries
        // must not outlive it.
        g_Surfaces.count = 0;
        EventTest::TearDown();
    }

    // Calls a built-in with the values as its arguments; its result, or
    // "error: " and the message.
    std::string Call(const std::string& name, const std::vector<RValue>& args)
    {
        std::string text;
        // Arguments are pushed last to first, so argument 0 ends on top of the stack. For two
        // arguments the script pushes $argument1$, then $argument0$, then calls with argc=2.
        for (size_t i = args.size(); i-- > 0;) text += "push.v $argument" + std::to_string(i) + "$ {argument}\n";
        text += "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\nret.v\n";
        const VMRun run = harness->Run(text, args);
        return run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
    }
    // The built-in's result is shown as a kind and a number, such as "real 0"; the id is what
    // follows the first space. An error message there instead of a number makes stoi throw.
    CCamera* Created(const std::vector<RValue>& args)
    {
        const std::string id = Call("camera_create_view", args);
        return CameraManager::GetCamera(std::stoi(id.substr(id.find(' ') + 1)));
    }
    // Entry i holds the number i, so a test can tell from a value which entry it came from.
    static RValue Array(int32_t n)
    {
        RValue v{};
        v.arr = Array_Create();
        v.kind = RV_ARRAY;
        for (int32_t i = 0; i < n; ++i) {
            RValue e = Real(i);
            v.arr->Push(&e);
        }
        return v;
    }

    CRoom* room = nullptr;
};

// Both sides are indexed alike although glm's first index is the column: our row r is glm's column
// r, so no transpose is needed.
void ExpectNear(const Matrix& ours, const glm::mat4& theirs)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(ours.m[r][c], theirs[r][c], 1e-6) << r << "," << c;
}

TEST_F(CameraTest, ACameraOverAViewRectangleHasTheLeftHandedLookAtAndZeroToOneOrtho)
{
    CCamera* c = Created({Real(0), Real(0), Real(640), Real(360)});
    ASSERT_NE(c, nullptr);
    // The rectangle 0, 0, 640, 360 has its centre at 320, 180, and the projection reaches half its
    // size to each side. The eye sits 16000 before the z = 0 plane, in the middle of the 0 to
    // 32000 depth range.
    ExpectNear(c->m_view, glm::lookAtLH(glm::vec3(320, 180, -16000), glm::vec3(320, 180, 0), glm::vec3(0, 1, 0)));
    ExpectNear(c->m_projection, glm::orthoLH_ZO(-320.0f, 320.0f, -180.0f, 180.0f, 0.0f, 32000.0f));
    EXPECT_TRUE(c->m_is2D);
    // Scripts read the projection the device receives: y negated.
    const RValue id = Real(c->m_id);
    // The y scale is 2 / 360 = 0.00556, so the negated value starts with -0.0055 however many
    // digits are shown.
    const std::string shown = Call("camera_get_proj_mat", {id});
    EXPECT_NE(shown.find("-0.0055"), std::string::npos) << shown;
}

// The corners the boundary events test are where the camera's own inverse
// view-projection puts the clip-space corners: the rectangle turns the way
// it is drawn.
TEST_F(CameraTest, TheViewQuadrilateralIsTheDrawnRectangle)
{
    CCamera* c = Created({Real(40), Real(10), Real(300), Real(120)});
    ASSERT_NE(c, nullptr);
    for (float angle : {0.0f, 30.0f, -125.0f}) {
        c->m_angle = angle;
        // The angle was written straight into the field, so the matrices must be rebuilt before
        // the inverse is read.
        c->RebuildMatrices();
        float corners[8];
        c->ViewQuad(corners);
        const auto& m = c->m_invViewProj.m;
        const float clip[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; ++k) {
            // A row vector (x, y, 0, 1) times the matrix: row 2 drops out because z is 0, and an
            // orthographic projection needs no divide by w.
            const float x = clip[k][0] * m[0][0] + clip[k][1] * m[1][0] + m[3][0];
            const float y = clip[k][0] * m[0][1] + clip[k][1] * m[1][1] + m[3][1];
            EXPECT_NEAR(x, corners[2 * k], 1e-3) << angle << " corner " << k;
            EXPECT_NEAR(y, corners[2 * k + 1], 1e-3) << angle << " corner " << k;
        }
    }
}

TEST_F(CameraTest, FollowingKeepsTheTargetInsideTheBorderFlooredClampedAndLimited)
{
    struct Case {
        const char* what;
        float viewWidth, border, speed, targetX, roomWidth, startX, expectX;
        double update;
    };
    // Speed -1 sets no limit and update -1 means no script. Worked through: target 150 with border
    // 32 in a view of 100 gives 150 + 32 - 100 = 82; border 60 twice exceeds 100, so the view
    // centres at 500 - 50 = 450; 30.7 floors to 30, giving 30 + 10 - 20 = 20. A view of 160 in a
    // room of 100 ends at 100 - 160 = -60.
    const Case cases[] = {
        {"positions are floored", 20, 10, -1, 30.7f, 1000, 0, 20, -1},
        {"narrower than twice the border centres", 100, 60, -1, 500, 1000, 0, 450, -1},
        {"past the right border", 100, 32, -1, 150, 1000, 0, 82, -1},
        {"wider than the room ends at a negative x", 160, 0, -1, 50, 100, 0, -60, -1},
        {"speed bounds the step", 100, 32, 5, 150, 1000, 0, 5, -1},
        {"speed 0 never moves", 100, 32, 0, 150, 1000, 0, 0, -1},
        {"an update script stops following", 100, 32, -1, 150, 1000, 0, 0, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        room->width = static_cast<int32_t>(k.roomWidth);
        CInstance* target = Make(kLoner);
        target->m_x = k.targetX;
        CCamera* c = CameraManager::CreateCamera();
        c->m_viewX = k.startX, c->m_viewWidth = k.viewWidth, c->m_viewHeight = 100;
        c->m_borderX = k.border, c->m_speedX = k.speed, c->m_speedY = -1;
        c->m_target = target->m_id;
        c->SetUpdateScript(Real(k.update));
        c->Update();
        EXPECT_EQ(c->m_viewX, k.expectX);
        CameraManager::DestroyCamera(c->m_id);
    }
}

TEST_F(CameraTest, TheTableGrowsAndDestroyedCamerasLeaveNoActiveCameraAndMinusTwoOnTheStack)
{
    std::vector<CCamera*> made;
    for (int i = 0; i < 3; ++i) made.push_back(CameraManager::CreateCamera());
    EXPECT_EQ(made[2]->m_id, 2);
    // Three cameras take the one-slot table to 4 slots. Adding at id 100, far past the end, makes
    // it 100 + 16 = 116.
    EXPECT_EQ(g_CameraManager.table.size(), 4u);
    auto* far = new CCamera();
    CameraManager::AddCamera(far, 100);
    EXPECT_EQ(g_CameraManager.table.size(), 116u);
    EXPECT_EQ(CameraManager::GetCamera(100), far);

    g_CameraManager.active = made[1];
    g_Surfaces.count = 2;
    // Entry 0 names the camera about to be destroyed and entry 1 another one, so the test shows
    // that only the matching entry turns into -2.
    g_Surfaces.stack[0].cameraId = 1;
    g_Surfaces.stack[1].cameraId = 0;
    CameraManager::DestroyCamera(1);
    EXPECT_EQ(g_CameraManager.active, nullptr);
    EXPECT_EQ(g_Surfaces.stack[0].cameraId, -2);
    EXPECT_EQ(g_Surfaces.stack[1].cameraId, 0);
    EXPECT_EQ(CameraManager::GetCamera(1), nullptr);
}

TEST_F(CameraTest, BuiltInsRefuseWhatTheyCannotUse)
{
    const RValue id = Real(CameraManager::CreateCamera()->m_id);
    RValue undefined{};
    RValue_SetUndefined(&undefined);
    struct Case {
        std::string name;
        std::vector<RValue> args;
        std::string message;
    };
    // 77 is an id no camera has, and it stands first because the destination is the first
    // argument. Array(15) is one entry short of a 4 x 4 matrix.
    const Case cases[] = {
        {"camera_copy_transforms", {id, id}, "camera_copy_transforms() - source and destination cameras are the same"},
        {"camera_copy_transforms", {Real(77), id}, "camera_copy_transforms() - camera to copy to doesn't exist"},
        {"camera_set_view_mat", {id, Array(15)}, "camera_set_view_mat() - must be 16 entries in array"},
        {"camera_set_view_mat", {id, Real(3)}, "camera_set_view_mat() - array invalid (has it been created properly?)"},
        {"camera_set_begin_script", {id, undefined}, "camera_set_begin_script :: invalid script reference"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = Call(c.name, c.args);
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }
    EXPECT_EQ(Call("camera_set_view_mat", {id, Array(16)}), "real -1");
    // The successful call also returns -1, so the matrix itself has to show that the values
    // arrived: entry 15 = 3 * 4 + 3 lands in m[3][3].
    EXPECT_EQ(CameraManager::GetCamera(static_cast<int32_t>(id.real))->m_view.m[3][3], 15.0f);
}

// Indices 8, -1 and 9 fall back to view 0, while 3 reaches its own view. Ports round halves to
// even, 100.5 to 100 and 101.5 to 102; the view width keeps its fraction.
TEST_F(CameraTest, ViewVariablesTakeAnyBadIndexAsViewZeroAndRoundPorts)
{
    auto slot = [](const char* name) { return &g_BuiltInVariables[Variable_BuiltIn_Find(name)]; };
    RValue v = Real(100.5);
    slot("view_wport")->setter(nullptr, 8, &v);
    EXPECT_EQ(room->views[0].portWidth, 100);
    v = Real(101.5);
    slot("view_wport")->setter(nullptr, -1, &v);
    EXPECT_EQ(room->views[0].portWidth, 102);
    v = Real(100.7);
    slot("view_wview")->setter(nullptr, 3, &v);
    EXPECT_FLOAT_EQ(room->views[3].width, 100.7f);
    RValue out{};
    slot("view_xport")->getter(nullptr, 9, &out);
    EXPECT_EQ(out.real, room->views[0].portX);
    // Without a room the getters still answer, view_camera with 0 and view_hport with -1. The room
    // is put back before the teardown.
    g_World.room = nullptr;
    slot("view_camera")->getter(nullptr, 0, &out);
    EXPECT_EQ(out.real, 0);
    slot("view_hport")->getter(nullptr, 0, &out);
    EXPECT_EQ(out.real, -1);
    g_World.room = room;
}

class WindowToRoomTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // Saved before Window() overwrites the client size; TearDown writes it back.
        saved = *Window_State();
        room->width = 640, room->height = 480;
        Window(960, 540);
        g_AppSurface = AppSurfaceState();
        AppSurface_PrepareFrame();
    }
    void TearDown() override
    {
        GR_Surface_FreeAll();
        GR_Texture_ClearTable();  // the application surface's texture
        g_Display.keepAspect = false;
        *Window_State() = saved;
        g_Views = ViewModule();
        CameraTest::TearDown();
    }
    // Sets the client area and the back buffer together, so the mapping sees one size for both.
    static void Window(int32_t w, int32_t h)
    {
        Window_State()->clientWidth = g_Display.backBufferWidth = w;
        Window_State()->clientHeight = g_Display.backBufferHeight = h;
    }
    static std::pair<int32_t, int32_t> Map(int32_t x, int32_t y)
    {
        // -7 is a result none of the tests expects, so outputs left unwritten would show.
        int32_t rx = -7, ry = -7;
        View_WindowToRoom(x, y, &rx, &ry, true);
        return {rx, ry};
    }
    WindowState saved{};
};

TEST_F(WindowToRoomTest, LetterboxBarsAreSubtractedAndAMinimisedWindowKeepsThePosition)
{
    // The room scales by 540 / 480 = 1.125 to 720 wide, leaving bars of (960 - 720) / 2 = 120. So
    // 839 maps to 719 / 1.125, cut to 639. Stretched instead, 120 maps to 120 * 640 / 960 = 80.
    g_Display.keepAspect = true;
    EXPECT_EQ(Map(120, 0), std::make_pair(0, 0));
    EXPECT_EQ(Map(839, 539), std::make_pair(639, 479));
    g_Display.keepAspect = false;
    EXPECT_EQ(Map(120, 0), std::make_pair(80, 0));
    Window(0, 0);
    EXPECT_EQ(Map(37, 12), std::make_pair(37, 12));
    EXPECT_EQ(View_FindAtWindowPos(37, 12), -1);
}

TEST_F(WindowToRoomTest, AViewMapsItsPortThroughItsCamera)
{
    Window(640, 480);
    room->viewsEnabled = true;
    CView& v = room->views[0];
    v.visible = true;
    v.x = 100, v.y = 50, v.width = 320, v.height = 240;
    // The view's rectangle must be set before its camera is made from it, and the cameras updated
    // before anything is mapped.
    Camera_MakeTemplateCameras(room);
    View_UpdateCameras();
    EXPECT_EQ(Map(0, 0), std::make_pair(100, 50));
    // Halfway across the 640 x 480 window is halfway across the view: 100 + 160 = 260 and 50 + 120
    // = 170.
    EXPECT_EQ(Map(320, 240), std::make_pair(260, 170));
    Views_Install();
    g_IOState.deviceX[0] = 320, g_IOState.deviceY[0] = 240;
    EXPECT_EQ(IO_GetDeviceMouseRoomX(0), 260);
    EXPECT_EQ(IO_GetDeviceMouseRoomY(0), 170);
    // Views_Install fills global hook tables, so they are emptied again for the tests that follow.
    Input_Hooks() = InputHooks();
    Surface_Hooks() = SurfaceHooks();
    Room_ViewHooks() = RoomViewHooks();
}

TEST_F(WindowToRoomTest, AGuiSizeOfZeroCountsAsOne)
{
    g_Gui.width = 0, g_Gui.height = 0;
    const GuiTransform t = GUI_ComputeTransform();
    // The settings are global and go back to their defaults once the transform is computed. A
    // width counted as 1 gives the scale 960 / 1, and the inverse stays finite.
    g_Gui = GuiSettings();
    EXPECT_TRUE(std::isfinite(t.sx) && std::isfinite(t.sy));
    EXPECT_EQ(t.sx, 960.0f);
    EXPECT_TRUE(std::isfinite(t.inverse.m[3][0]));
}

}  // namespace
}  // namespace camera_test
}  // namespace event_test
