// -wallpaper on a real X server (Xvfb, no window manager; the test skips
// without it): the main window is a desktop window below the others, without
// decorations, over the whole screen, and window_device answers its X11 id.
// The properties are read from the X server while the game runs.
#include "program/RunProgram.h"
#include "support/WallpaperPortLock.h"
#include "support/XServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fstream>
#include <vector>

namespace program_test {
namespace wallpaper_window_xtest {
namespace {

// What the X server says of the game's desktop window.
struct Seen {
    unsigned long id = 0;
    bool below = false;
    long decorations = -1;  // the Motif hints' decorations, -1 when not set
    int x = -1, y = -1, width = 0, height = 0;
};
Seen g_seen;
std::string g_display;

std::vector<unsigned long> Property(Display* display, Window window, const char* name, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 16, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data && format == 32)
        values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
}

// The shown top-level window whose type is the desktop's, or 0.
Window FindDesktopWindow(Display* display)
{
    const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        const std::vector<unsigned long> type = Property(display, children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM);
        if (type.size() == 1 && type[0] == desktop) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// The game's windows come and go while we look (the video driver's probes
// at start-up): a query about one already gone fails, and must not end the
// test with Xlib's default handler.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Runs while the game plays: waits for its window (a bounded number of
// looks), reads it, then lets the game end itself.
void LookAtTheWindow(pid_t, const std::string& dir)
{
    const auto previous = XSetErrorHandler(IgnoreXError);
    Display* display = XOpenDisplay(g_display.c_str());
    for (int look = 0; display && look < 1200 && !g_seen.id; ++look) {
        if (Window w = FindDesktopWindow(display)) {
            g_seen.id = w;
            const Atom below = XInternAtom(display, "_NET_WM_STATE_BELOW", False);
            for (unsigned long state : Property(display, w, "_NET_WM_STATE", XA_ATOM)) g_seen.below |= state == below;
            const std::vector<unsigned long> hints = Property(display, w, "_MOTIF_WM_HINTS", AnyPropertyType);
            if (hints.size() >= 3) g_seen.decorations = static_cast<long>(hints[2]);
            XWindowAttributes a{};
            XGetWindowAttributes(display, w, &a);
            g_seen.x = a.x, g_seen.y = a.y, g_seen.width = a.width, g_seen.height = a.height;
        } else {
            usleep(50000);
        }
    }
    if (display) XCloseDisplay(display);
    XSetErrorHandler(previous);
    std::ofstream(dir + "/done") << "1";
}

TEST_F(ProgramTest, TheLiveWallpaperIsADesktopWindowOverTheScreen)
{
    const WallpaperPortLock portLock;
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << server.Why();
    g_display = server.Display();
    g_seen = Seen();
    const std::string create = "push.s \"device \"\nconv.s.v\ncall.i window_device {argc=0}\ncall.i int64 {argc=1}\n"
                               "call.i string {argc=1}\nadd.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
    const std::string step = "push.s \"done\"\nconv.s.v\ncall.i file_exists {argc=1}\nconv.v.b\nbf wait\n"
                             "call.i game_end {argc=0}\npopz.v\nwait: push.d 0\nconv.d.v\npopz.v\n";
    Write("t.win", "project Test\nspeed 60\nwindow 320 240 0\ncode c\n" + create + "end\ncode s\n" + step +
                       "end\nobject o\nevent 0 0 c\nevent 3 0 s\nroom r0\ninstance 0 100001\nroom-order 0\n");
    // The leak checker's thread-stopping tracer crashes now and then at the
    // exit of a process that holds an X11 session's threads (seen on a
    // loaded machine): the address checks stay, the exit's leak scan goes.
    const ProgramRun run = Run({"-wallpaper", "-game", "t.win"},
                               {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.Display(), "ASAN_OPTIONS=detect_leaks=0"},
                               LookAtTheWindow);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ASSERT_NE(0u, g_seen.id) << "no shown desktop window\n" << run.out;
    EXPECT_TRUE(g_seen.below);
    EXPECT_EQ(0, g_seen.decorations);
    // No window manager publishes a work area: the whole 1024 x 768 screen.
    EXPECT_EQ(0, g_seen.x);
    EXPECT_EQ(0, g_seen.y);
    EXPECT_EQ(1024, g_seen.width);
    EXPECT_EQ(768, g_seen.height);
    EXPECT_EQ(std::string::npos, run.out.find("Live wallpaper mode is not available")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("device " + std::to_string(g_seen.id) + "\n")) << run.out;
}

// Where no X server can be reached the game still plays, in the offscreen
// window, and says why.
TEST_F(ProgramTest, WithoutX11TheLiveWallpaperSaysItPlaysInAWindow)
{
    const WallpaperPortLock portLock;
    Write("t.win", "project Test\nspeed 60\ncode c\ncall.i game_end {argc=0}\npopz.v\nend\n"
                   "object o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-wallpaper", "-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos,
              run.out.find("Live wallpaper mode is not available on this system: the game runs in a window\n"))
        << run.out;
}

}  // namespace
}  // namespace wallpaper_window_xtest
}  // namespace program_test
