// The demo's debug tools, run in process: a "Tools" view whose "Ship"
// section holds a slider on the ship's speed and a "Respawn" button, the
// overlay left hidden; the button, pressed in a widget context of the
// test's own, puts the ship back at its start in the next frame.
#include "debug/DbgWidgets.h"
#include "input/GameInProcess.h"

#include "core/DebugOverlayFlags.h"
#include "debug/DbgControls.h"
#include "debug/DbgRef.h"
#include "debug/DbgViews.h"
#include "vm/Conversions.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace input_test {
namespace demo_debug_view_test {
namespace {

TEST(DemoDebugView, TheToolsViewShowsTheShipsSpeedAndRespawnsIt)
{
    std::ifstream in(RAVLIN_SOURCE_DIR "/tools/builder/examples/demo.game");
    GameDescription demo;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(std::string(std::istreambuf_iterator<char>(in), {}), RAVLIN_DEMO_DIR, &demo,
                                      &error))
        << error;
    constexpr int32_t kShip = 100002;
    DbgViews_DeleteAll();
    bool pressed = false;
    float x = 0, y = 0, away = 0;
    RunGame(demo, 40, [&](int frame) {
        const DbgView* view = DbgViews_First();
        ASSERT_NE(nullptr, view);
        if (frame == 1) {
            EXPECT_EQ("Tools", view->name);
            EXPECT_EQ(0u, DebugOverlay_Flags.windows & DEBUG_OVERLAY_OPEN);
            ASSERT_NE(nullptr, view->firstSection);
            EXPECT_EQ("Ship", view->firstSection->name);
        }
        auto* slider = dynamic_cast<DbgSlider*>(view->firstSection->firstControl);
        ASSERT_NE(nullptr, slider);
        auto* button = dynamic_cast<DbgButton*>(slider->next);
        ASSERT_NE(nullptr, button);
        EXPECT_EQ("speed", slider->label);
        EXPECT_EQ("Respawn", button->label);
        CInstance* ship = Instance_FindById(kShip);
        ASSERT_NE(nullptr, ship);
        RValue speed = {{0.0}, 0, RV_NUMBER};
        ASSERT_TRUE(DebugRef_Read(slider->ref, &speed));
        EXPECT_NEAR(ship->m_speed, RValue_ToReal(&speed), 1e-4);
        if (frame == 30) {
            away = std::hypot(ship->m_x - 400.0f, ship->m_y - 300.0f);
            DbgWidgets widgets;
            widgets.Click([&] { button->Draw(); }, 0.5f);
            pressed = true;
        } else if (frame == 31) {
            x = ship->m_x;
            y = ship->m_y;
        }
    });
    EXPECT_TRUE(pressed);
    EXPECT_GT(away, 20);
    // Back at the start, then moved by at most one step.
    EXPECT_NEAR(400, x, 8);
    EXPECT_NEAR(300, y, 8);
    DbgViews_DeleteAll();
}

}  // namespace
}  // namespace demo_debug_view_test
}  // namespace input_test
