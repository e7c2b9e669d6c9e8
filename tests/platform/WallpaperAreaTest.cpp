// -monitor chooses what the live wallpaper covers among the monitors.
#include "platform/Window.h"

#include <gtest/gtest.h>

namespace wallpaper_area_test {
namespace {

bool Same(const os::Rect& a, const os::Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(WallpaperArea, TheMonitorOptionChoosesTheCoveredArea)
{
    // The primary on the right of a smaller second monitor; a panel takes
    // the top 30 rows of the primary.
    const std::vector<os::Rect> monitors = {{1280, 0, 1920, 1080}, {0, 200, 1280, 800}};
    const os::Rect work = {0, 0, 3200, 1080};
    const os::Rect workWithPanel = {1280, 30, 1920, 1050};
    const struct {
        const char* what;
        int32_t mode, index;
        std::vector<os::Rect> monitors;
        os::Rect work, expected;
    } cases[] = {
        {"main", 0, 0, monitors, work, {1280, 0, 1920, 1080}},
        {"index 1", 1, 1, monitors, work, {0, 200, 1280, 800}},
        {"index 0", 1, 0, monitors, work, {1280, 0, 1920, 1080}},
        {"an index past the list: the primary", 1, 2, monitors, work, {1280, 0, 1920, 1080}},
        {"a negative index: the primary", 1, -1, monitors, work, {1280, 0, 1920, 1080}},
        {"span", 2, 0, monitors, work, {0, 0, 3200, 1080}},
        {"main, less the panel", 0, 0, monitors, workWithPanel, {1280, 30, 1920, 1050}},
        {"no monitors: the work area", 1, 1, {}, workWithPanel, workWithPanel},
    };
    for (const auto& c : cases) {
        const os::Rect got = Wallpaper_ChooseArea(c.mode, c.index, c.monitors, c.work);
        EXPECT_TRUE(Same(c.expected, got)) << c.what << ": " << got.x << "," << got.y << " " << got.width << "x"
                                           << got.height;
    }
}

}  // namespace
}  // namespace wallpaper_area_test
