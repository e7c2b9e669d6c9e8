// The GUI size and the application surface's place as the platform's
// display built-ins ask for them.
#include "gfx/Graphics.h"
#include "layers/AppSurface.h"
#include "layers/View.h"
#include "platform/Display.h"

#include <cmath>

namespace {

// Keeps the requested GUI size, scale and offset in g_Gui and answers size queries from it. The
// two setters each start from ResetGui, so nothing from an earlier call survives, and end with
// ApplyInGuiPass. The queries cache nothing: they combine g_Gui or g_Display with the application
// surface's size at the time of the call. The display built-ins reach all of this through the
// hooks filled in at the end.
constexpr float kAutomaticOffset = 2147483648.0f;

void ResetGui()
{
    g_Gui.offsetX = g_Gui.offsetY = kAutomaticOffset;
    g_Gui.maximiseScaleX = g_Gui.maximiseScaleY = 1;
}

// A change made inside the GUI pass takes effect for the rest of it.
void ApplyInGuiPass()
{
    if (g_Gui.inGuiPass) GUI_ApplyTransform();
}

void SetGuiSize(int32_t width, int32_t height)
{
    ResetGui();
    g_Gui.width = width;
    g_Gui.height = height;
    g_Gui.maximise = false;
    ApplyInGuiPass();
}

// Values come in the order x scale, y scale, x offset, y offset. Those not given keep the reset
// defaults, so a count of 2 sets both scales and leaves the offsets automatic; values past the
// fourth are ignored.
void SetGuiMaximise(int32_t count, const double* values)
{
    ResetGui();
    g_Gui.maximise = true;
    // A negative size makes GuiExtent fall back to the back buffer while maximise is on.
    g_Gui.width = g_Gui.height = -1;
    float* const fields[4] = {&g_Gui.maximiseScaleX, &g_Gui.maximiseScaleY, &g_Gui.offsetX, &g_Gui.offsetY};
    for (int32_t i = 0; i < count && i < 4; ++i) *fields[i] = static_cast<float>(values[i]);
    ApplyInGuiPass();
}

// A size of 1280 at scale 2 gives 640; fractions are cut off, and a scale of 0 counts as 1 to
// avoid dividing by zero.
int32_t GuiExtent(int32_t set, int32_t backBuffer, int32_t surface, float scale)
{
    int32_t size = set;
    if (size < 0) size = g_Gui.maximise || !AppSurface_InUse() ? backBuffer : surface;
    return static_cast<int32_t>(static_cast<float>(size) / (scale == 0 ? 1.0f : scale));
}

void CurrentGuiSize(int32_t* width, int32_t* height)
{
    int32_t sw = 0, sh = 0;
    AppSurface_Size(&sw, &sh);
    *width = GuiExtent(g_Gui.width, g_Display.backBufferWidth, sw, g_Gui.maximiseScaleX);
    *height = GuiExtent(g_Gui.height, g_Display.backBufferHeight, sh, g_Gui.maximiseScaleY);
}

// Bars above and below, or left and right, when the aspect ratio is kept.
void ApplicationPosition(double rect[4])
{
    const float W = static_cast<float>(g_Display.backBufferWidth), H = static_cast<float>(g_Display.backBufferHeight);
    int32_t sw = 0, sh = 0;
    AppSurface_Size(&sw, &sh);
    rect[0] = rect[1] = 0, rect[2] = W, rect[3] = H;
    // The full back buffer stands as the answer here; the size checks also keep the ratios below
    // from dividing by zero.
    if (!g_Display.keepAspect || !AppSurface_InUse() || sw <= 0 || sh <= 0) return;
    const float w = static_cast<float>(sw), h = static_cast<float>(sh);
    const float scaledHeight = W * (h / w), scaledWidth = H * (w / h);
    // The rectangle holds edges, not a size: a 1280x720 surface in a 1920x1200 back buffer scales
    // to 1080 high, giving top 60 and bottom 1140.
    if (H > W / (w / h)) {
        rect[1] = std::nearbyint((H - scaledHeight) * 0.5f);
        rect[3] = std::nearbyint(scaledHeight + static_cast<float>(rect[1]));
    } else {
        rect[0] = std::nearbyint((W - scaledWidth) * 0.5f);
        rect[2] = std::nearbyint(scaledWidth + static_cast<float>(rect[0]));
    }
}

void WindowToRoomForView(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    View_WindowToRoomForView(view, x, y, roomX, roomY, true);
}

}  // namespace

void GuiSize_InstallHooks()
{
    DisplayViewHooks& h = Display_ViewHooks();
    h.setGuiSize = SetGuiSize;
    h.setGuiMaximise = SetGuiMaximise;
    h.guiSize = CurrentGuiSize;
    h.applicationPosition = ApplicationPosition;
    h.windowToRoomForView = WindowToRoomForView;
}
