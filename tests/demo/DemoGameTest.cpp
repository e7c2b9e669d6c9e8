// The demo game (tools/builder/examples/demo.game, with the sounds the build
// made for it) run by the real program with an observer added: an object
// whose Begin Step prints where the ship, the beacon and the camera are and
// saves the window at chosen frames, and whose Step reports what the demo
// does out of the player's sight. Alone the demo steers itself until
// its frame counter reaches 1800 (replaying ten frames from its own save on
// the way) and ends; under an X server the arrow keys take the ship over and
// Escape ends the game.
#include "demo/DemoPicture.h"
#include "program/RunProgram.h"
#include "support/WaitFor.h"
#include "support/XServer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace program_test {
namespace demo_game_test {
namespace {

// --- The observer's script ------------------------------------------------------------------

constexpr int32_t kShip = 100002, kBeacon = 100003, kObserver = 100004, kLamp = 100005;
constexpr int32_t kBalls[] = {100505, 100506, 100507, 100508, 100509};
constexpr int32_t kHunter = 100401;
constexpr int32_t kGlider = 100901;
constexpr int32_t kSentry = 100201, kKeeper = 100301, kBadge = 100601;

std::string Num(double v)
{
    std::ostringstream s;
    s << "push.d " << v << "\nconv.d.v\n";
    return s.str();
}
std::string Str(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Of(int32_t id, const char* name) { return "push.i " + std::to_string(id) + "\npush.v $" + name + "$ {stack}\n"; }
std::string Global(const char* name) { return std::string("push.v $") + name + "$ {global}\n"; }
std::string Call(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
std::string Camera(const char* side) { return Call(std::string("camera_get_view_") + side, {Call("view_get_camera", {Num(0)})}); }

// Prints "tag v1 v2 ...".
std::string Say(const std::string& tag, const std::vector<std::string>& values)
{
    std::string line = Str(tag);
    for (const std::string& v : values) line += Str(" ") + "add.v.v\n" + Call("string", {v}) + "add.v.v\n";
    return Call("show_debug_message", {line}) + "popz.v\n";
}

// Runs `then` when the demo's frame counter, taken modulo `every`, is `at`.
std::string When(int every, int at, const std::string& then, const std::string& label)
{
    return Global("frame") + Num(every) + "mod.v.v\n" + Num(at) + "set.v.v {eq}\nbf " + label + "\n" + then + label +
           ": " + Num(0) + "popz.v\n";
}

// In the Begin Step of the frame after frame F (when the demo's counter
// still says F and the back buffer holds frame F): every ten frames
// "at F x y angle auto camera-x camera-y beacon-x beacon-y instances", and
// "lamp F x y image-index" and "ball F id x y hspeed vspeed" for each
// ball, and at each frame of `shots` the whole window as shot<F>.png in
// the save area.
std::string ObserverStep(const std::vector<int>& shots)
{
    std::string s = When(10, 0,
                         Say("at", {Global("frame"), Of(kShip, "x"), Of(kShip, "y"), Of(kShip, "image_angle"),
                                    Global("auto"), Camera("x"), Camera("y"), Of(kBeacon, "x"), Of(kBeacon, "y"),
                                    "push.v $instance_count$ {builtin}\n"}),
                         "status");
    s += When(10, 0, Say("lamp", {Global("frame"), Of(kLamp, "x"), Of(kLamp, "y"), Of(kLamp, "image_index")}), "lamp");
    s += When(10, 0, Say("glider", {Global("frame"), Of(kGlider, "x")}), "glider");
    for (int32_t b : kBalls) {
        s += When(10, 0,
                  Say("ball", {Global("frame"), Num(b), Of(b, "x"), Of(b, "y"), Of(b, "hspeed"), Of(b, "vspeed")}),
                  "ball" + std::to_string(b));
    }
    s += When(10, 0, Say("hunter", {Global("frame"), Of(kHunter, "x"), Of(kHunter, "y")}), "hunter");
    for (int f : shots) {
        const std::string name = "shot" + std::to_string(f) + ".png";
        s += When(100000, f,
                  Call("screen_save_part", {Str(name), Num(0), Num(0), Num(960), Num(600)}) + "popz.v\n",
                  "shot" + std::to_string(f));
    }
    return s;
}

// Runs `then` once `value` differs from what the observer's variable
// `seen` last held, which then takes the value.
std::string OnChange(const std::string& value, const char* seen, const std::string& then)
{
    const std::string label = std::string("same_") + seen;
    return value + "push.v $" + seen + "$ {self}\nset.v.v {ne}\nbf " + label + "\n" + value + "pop.v.v $" + seen +
           "$ {self}\n" + then + label + ": " + Num(0) + "popz.v\n";
}

// `then` when `value` equals `is`, else `otherwise`.
std::string IfElse(const std::string& value, double is, const std::string& then, const std::string& otherwise,
                   const std::string& label)
{
    return value + Num(is) + "set.v.v {eq}\nbf " + label + "_else\n" + then + "b " + label + "_end\n" + label +
           "_else: " + otherwise + label + "_end: " + Num(0) + "popz.v\n";
}

// The observer's Create: what its Step compares with at first.
std::string ObserverCreate()
{
    return Num(-2) + "pop.v.v $pages$ {self}\n" + Num(0) + "pop.v.v $wave$ {self}\n" +
           "push.d 16777215\nconv.d.v\npop.v.v $sentry$ {self}\n" + Num(1) + "pop.v.v $awake$ {self}\n";
}

// In the Step, where the observer steps after the sentry and the keeper but
// before the buoy, what the demo keeps off the console: in frame 1 "window:
// CAPTION | cursor C | gui W x H" and "badge W H" (the sprite added from the
// bundled JPEG); "pages S" when the badge's texture group's status changes;
// "particles N explosions M" every 600 frames; "wave N" as each wave starts;
// "sentry F sees X Y" when the sentry turns red on seeing the ship at (X, Y)
// and "sentry F lost" when it turns back; "buoy F asleep S" and "buoy F awake
// S" when the keeper puts the buoy to sleep or wakes it, S its steps so far.
std::string ObserverReports()
{
    const std::string badge = Of(kBadge, "badge");
    const std::string first =
        Say("window:", {Call("window_get_caption"), Str("|"), Str("cursor"), Call("window_get_cursor"), Str("|"),
                        Str("gui"), Call("display_get_gui_width"), Str("x"), Call("display_get_gui_height")}) +
        Say("badge", {Call("sprite_get_width", {badge}), Call("sprite_get_height", {badge})});
    const std::string pages = Call("texturegroup_get_status", {Str("demo_pages")});
    const std::string sentry = Of(kSentry, "image_blend"), awake = Of(kKeeper, "awake");
    return When(100000, 1, first, "first") + OnChange(pages, "pages", Say("pages", {pages})) +
           When(600, 0,
                Say("particles", {Call("part_particles_count", {Global("fx")}), Str("explosions"), Global("booms")}),
                "particles") +
           OnChange(Global("wave"), "wave", Say("wave", {Global("wave")})) +
           OnChange(sentry, "sentry",
                    IfElse(sentry, 255, Say("sentry", {Global("frame"), Str("sees"), Of(kShip, "x"), Of(kShip, "y")}),
                           Say("sentry", {Global("frame"), Str("lost")}), "seen")) +
           OnChange(awake, "awake",
                    IfElse(awake, 1, Say("buoy", {Global("frame"), Str("awake"), Global("buoy_steps")}),
                           Say("buoy", {Global("frame"), Str("asleep"), Global("buoy_steps")}), "buoy"));
}

struct Status {
    int frame = 0;
    double x = 0, y = 0, angle = 0, camX = 0, camY = 0, beaconX = 0, beaconY = 0;
    bool automatic = true;
    int instances = 0;
};

std::vector<Status> Statuses(const std::string& out)
{
    std::vector<Status> all;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("at ", 0) != 0) continue;
        Status s;
        int automatic = 0;
        std::istringstream(line.substr(3)) >> s.frame >> s.x >> s.y >> s.angle >> automatic >> s.camX >> s.camY >>
            s.beaconX >> s.beaconY >> s.instances;
        s.automatic = automatic != 0;
        all.push_back(s);
    }
    return all;
}

// "lamp F x y image-index" lines: where the patrolling lamp is.
struct Lamp {
    int frame = 0;
    double x = 0, y = 0, index = 0;
};

std::vector<Lamp> Lamps(const std::string& out)
{
    std::vector<Lamp> all;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("lamp ", 0) != 0) continue;
        Lamp l;
        std::istringstream(line.substr(5)) >> l.frame >> l.x >> l.y >> l.index;
        all.push_back(l);
    }
    return all;
}

// "ball F id x y hspeed vspeed" lines: where the bouncing balls are and
// where they head.
struct Ball {
    int frame = 0, id = 0;
    double x = 0, y = 0, hspeed = 0, vspeed = 0;
};

std::vector<Ball> Balls(const std::string& out)
{
    std::vector<Ball> all;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ball ", 0) != 0) continue;
        Ball b;
        std::istringstream(line.substr(5)) >> b.frame >> b.id >> b.x >> b.y >> b.hspeed >> b.vspeed;
        all.push_back(b);
    }
    return all;
}

// "hunter F x y" lines: where the hunter is, as (F, x, y).
std::vector<std::array<double, 3>> Hunters(const std::string& out)
{
    std::vector<std::array<double, 3>> all;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::array<double, 3> h{};
        if (line.rfind("hunter ", 0) == 0 && std::istringstream(line.substr(7)) >> h[0] >> h[1] >> h[2]) all.push_back(h);
    }
    return all;
}

// --- Pictures -------------------------------------------------------------------------------

// How many opaque pixels of the sprite, turned by `angle` about its origin
// and placed at (x, y), the picture does not show in their colour.
int SpriteMisses(const RgbaPicture& shot, const GameSpriteDesc& sprite, double x, double y, double angle,
                 const Status& s, std::string* first)
{
    const double a = angle * M_PI / 180, c = std::cos(a), sn = std::sin(a);
    int misses = 0;
    for (int32_t sy = 0; sy < sprite.height; ++sy) {
        for (int32_t sx = 0; sx < sprite.width; ++sx) {
            const uint32_t pixel = sprite.frames[0][static_cast<size_t>(sy * sprite.width + sx)];
            if ((pixel >> 24) == 0) continue;
            const double dx = sx + 0.5 - sprite.originX, dy = sy + 0.5 - sprite.originY;
            // Turned anticlockwise on the screen, whose y grows downwards.
            const auto [wx, wy] = WindowPixel(x + dx * c + dy * sn, y - dx * sn + dy * c, s.camX, s.camY);
            const Rgb got = PixelAt(shot, wx, wy), want = ColourOf(pixel);
            if (got == want) continue;
            if (misses++ == 0) {
                std::ostringstream m;
                m << "sprite pixel (" << sx << ", " << sy << ") at window (" << wx << ", " << wy << "): " << got.r
                  << "," << got.g << "," << got.b << " against " << want.r << "," << want.g << "," << want.b;
                *first = m.str();
            }
        }
    }
    return misses;
}

// --- Sound ----------------------------------------------------------------------------------

constexpr int kWindow = 4800;  // 0.1 s at 48 kHz
enum Tone { MUSIC_L, MUSIC_R, BEACON_L, BEACON_R, BLIP_L, BLIP_R, CHIME_L, CHIME_R };

std::vector<std::vector<double>> ToneLevels(const std::string& capture)
{
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/support/audio_signal.py tones " +
                                capture + " 48000 2 " + std::to_string(kWindow) + " 220 330 880 660";
    std::vector<std::vector<double>> windows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return windows;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::vector<double> levels(8);
        for (double& l : levels) in >> l;
        windows.push_back(levels);
    }
    pclose(pipe);
    return windows;
}

// --- The test -------------------------------------------------------------------------------

class DemoGame : public ProgramTest {
protected:
    // The demo and its observer in the test's folder as demo.win, the
    // streamed music beside it.
    void Build(const std::vector<int>& shots)
    {
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(ReadFile(RAVLIN_SOURCE_DIR "/tools/builder/examples/demo.game"),
                                          RAVLIN_DEMO_DIR, &demo, &error))
            << error;
        GameDescription game = demo;
        game.code.push_back({"observer_step", ObserverStep(shots), 0});
        game.code.push_back({"observer_create", ObserverCreate(), 0});
        game.code.push_back({"observer_reports", ObserverReports(), 0});
        GameObjectDesc observer;
        observer.name = "o_observer";
        observer.events = {{0, 0, "observer_create", false}, {3, 1, "observer_step", false},
                           {3, 0, "observer_reports", false}};
        game.objects.push_back(observer);
        GameRoomDesc& room = game.rooms.at(0);
        GameRoomInstanceDesc placed;
        placed.object = static_cast<int32_t>(game.objects.size() - 1);
        placed.id = kObserver;
        // Instances step in the room's order: the observer's reports come
        // after the keeper's and before the buoy's step.
        const auto keeper = std::find_if(room.instances.begin(), room.instances.end(),
                                         [](const GameRoomInstanceDesc& i) { return i.id == kKeeper; });
        ASSERT_NE(room.instances.end(), keeper);
        room.instances.insert(keeper + 1, placed);
        for (GameLayerDesc& layer : room.layers)
            if (layer.name == "Instances") layer.instances.push_back(kObserver);
        BuiltGame built;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        ASSERT_EQ(1u, built.files.count("music.ogg"));
        for (const auto& [name, bytes] : built.files) WriteBytes(name, bytes);
        WriteBytes("demo.win", built.bytes);
    }

    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    GameDescription demo;
};

// Where the autopilot puts the ship after frame F: from (400, 300), a side
// of a square every 120 frames (right, down, left, up) at 2 pixels a frame,
// facing the way it goes.
struct Autopilot {
    int frame;
    double x, y, angle;
};
const Autopilot kRoute[] = {{60, 520, 300, 0}, {180, 638, 422, 270}, {300, 516, 540, 180}, {420, 398, 418, 90},
                            {540, 520, 300, 0}};

// The sentry at (820, 440) says "sentry F sees X Y" when its 300-pixel
// gaze (a collision_line) meets the ship at (X, Y), and "sentry F lost"
// when the ship has got out of it: the ship passes within reach once a lap.
void CheckSentry(const std::string& out)
{
    std::istringstream in(out);
    int sightings = 0, losses = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("sentry ", 0) != 0) continue;
        std::istringstream words(line.substr(7));
        int frame = 0;
        std::string what;
        double x = 0, y = 0;
        words >> frame >> what;
        if (what == "lost") {
            ++losses;
            EXPECT_EQ(sightings, losses) << line;
            continue;
        }
        ASSERT_EQ("sees", what) << line;
        words >> x >> y;
        ++sightings;
        EXPECT_EQ(sightings, losses + 1) << line;
        // The gaze reaches 300 pixels; the ship's box reaches 8 further.
        EXPECT_LE(std::hypot(x - 820, y - 440), 300 + 8 * std::sqrt(2.0)) << line;
    }
    EXPECT_GE(sightings, 3) << "once a lap of 480 frames";
    EXPECT_GE(losses, 3);
}

// The buoy in the far corner says "buoy F asleep S" when the keeper
// deactivates it by region (the ship more than 300 pixels away) and "buoy F
// awake S" when it activates it again, S the steps the buoy has taken: none
// while asleep, about one a frame while awake. Once a lap the ship comes near.
void CheckBuoy(const std::string& out)
{
    std::istringstream in(out);
    int asleep = 0, awake = 0, lastFrame = 0, lastSteps = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("buoy ", 0) != 0) continue;
        std::istringstream words(line.substr(5));
        int frame = 0, steps = 0;
        std::string what;
        words >> frame >> what >> steps;
        if (what == "asleep") {
            ++asleep;
            EXPECT_EQ(asleep, awake + 1) << line;
            EXPECT_NEAR(frame - lastFrame, steps - lastSteps, 2) << "a step a frame while awake: " << line;
        } else {
            ASSERT_EQ("awake", what) << line;
            ++awake;
            EXPECT_EQ(awake, asleep) << line;
            EXPECT_EQ(lastSteps, steps) << "no steps while asleep: " << line;
        }
        lastFrame = frame, lastSteps = steps;
    }
    EXPECT_GE(asleep, 3);
    EXPECT_GE(awake, 3) << "once a lap of 480 frames";
}

TEST_F(DemoGame, AlonePlaysForThirtySecondsDrawingAndSoundingWhatItsScriptsSay)
{
    std::vector<int> shots;
    for (const Autopilot& a : kRoute) shots.push_back(a.frame);
    ASSERT_NO_FATAL_FAILURE(Build(shots));
    const ProgramRun run =
        Run({"-game", "demo.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("capture.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("Error: ")) << run.out;
    // Nothing at start-up or while playing reports an internal error.
    EXPECT_EQ(std::string::npos, (run.out + run.err).find("INTERNAL ERROR")) << run.out << run.err;
    // The badge is a sprite added from the bundled JPEG.
    EXPECT_NE(std::string::npos, run.out.find("badge 48 48\n")) << run.out;
    // Beside it a texture group added at run time draws the gem while its
    // page loads in the background, then the page.
    const size_t loading = run.out.find("pages 0\n");
    EXPECT_NE(std::string::npos, loading) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("pages 3\n", loading == std::string::npos ? 0 : loading)) << run.out;
    // A trail follows the ship and stars flash where shots die: the
    // effects' system holds particles whenever it is counted.
    for (size_t at = run.out.find("particles "); ; at = run.out.find("particles ", at + 1)) {
        if (at == std::string::npos) break;
        EXPECT_GT(std::atoi(run.out.c_str() + at + 10), 20) << run.out.substr(at, 20);
    }
    EXPECT_NE(std::string::npos, run.out.find("particles ")) << run.out;
    // Each shot that dies also makes a built-in explosion under the instances.
    const size_t explosions = run.out.rfind(" explosions ");
    ASSERT_NE(std::string::npos, explosions) << run.out;
    EXPECT_GT(std::atoi(run.out.c_str() + explosions + 12), 0) << run.out.substr(explosions, 20);
    // Its window: centred, captioned, a cross-hair cursor, the GUI on 640 x 480.
    EXPECT_NE(std::string::npos,
              run.out.find("\nwindow: Ravlin Demo - arrows steer, Space fires | cursor -3 | gui 640 x 480\n"))
        << run.out;

    // It ends by itself after 1800 frames, the ship steered all along.
    const std::vector<Status> seen = Statuses(run.out);
    ASSERT_FALSE(seen.empty()) << run.out;
    EXPECT_EQ(1790, seen.back().frame);
    int fewest = seen[0].instances, most = seen[0].instances;
    for (const Status& s : seen) {
        EXPECT_TRUE(s.automatic) << s.frame;
        fewest = std::min(fewest, s.instances), most = std::max(most, s.instances);
    }
    // Instances come and go: motes every 15 frames and when they expire,
    // shots and their sparks.
    EXPECT_GE(fewest, 40);
    EXPECT_GE(most - fewest, 8);
    CheckBuoy(run.out);

    // It saves itself at frame 1565 and loads that save after frame 1575:
    // frame 1570 comes twice, everything where it was the first time.
    EXPECT_NE(std::string::npos, run.out.find("Load game\n"));
    std::vector<Status> twice;
    for (const Status& s : seen)
        if (s.frame == 1570) twice.push_back(s);
    ASSERT_EQ(2u, twice.size());
    EXPECT_EQ((std::vector<double>{twice[0].x, twice[0].y, twice[0].angle, twice[0].camX, twice[0].camY,
                                   twice[0].beaconX, twice[0].beaconY}),
              (std::vector<double>{twice[1].x, twice[1].y, twice[1].angle, twice[1].camX, twice[1].camY,
                                   twice[1].beaconX, twice[1].beaconY}));

    for (const Autopilot& a : kRoute) {
        SCOPED_TRACE("frame " + std::to_string(a.frame));
        const Status& s = seen.at(static_cast<size_t>(a.frame / 10));
        ASSERT_EQ(a.frame, s.frame);
        EXPECT_EQ(a.x, s.x);
        EXPECT_EQ(a.y, s.y);
        EXPECT_NEAR(a.angle, s.angle, 1e-9);
        // The view keeps the ship 120 pixels from its sides and 90 from its
        // top and bottom.
        EXPECT_GE(s.x - s.camX, 120);
        EXPECT_LE(s.x - s.camX, 200);
        EXPECT_GE(s.y - s.camY, 90);
        EXPECT_LE(s.y - s.camY, 150);

        const RgbaPicture shot = LoadPngPicture(InSaveArea("shot" + std::to_string(a.frame) + ".png", "RavlinDemo"));
        ASSERT_EQ(960, shot.width);
        ASSERT_EQ(600, shot.height);
        std::string first;
        EXPECT_EQ(0, SpriteMisses(shot, demo.sprites.at(1), s.x, s.y, s.angle, s, &first)) << "ship: " << first;
        // The beacon turns about its white middle (where neither the
        // window's bars nor the on-screen keys hide it).
        const auto [bx, by] = WindowPixel(s.beaconX, s.beaconY, s.camX, s.camY);
        if (bx >= kBar && bx < 960 - kBar && by >= 0 && by < 600 && !UnderTheKeys(bx, by)) {
            EXPECT_EQ((Rgb{255, 255, 255}), PixelAt(shot, bx, by)) << "beacon at " << s.beaconX << ", " << s.beaconY;
        }
        // The panel in the view's bottom-left corner, over the floor and
        // the motes, its bar of the time left inside: red and green mixed,
        // no blue.
        const auto [px, py] = WindowPixel(s.camX + 48.4, s.camY + 215.4, s.camX, s.camY);
        EXPECT_EQ(ColourOf(0xFF402010u), PixelAt(shot, px, py)) << "panel";
        const auto [qx, qy] = WindowPixel(s.camX + 16.4, s.camY + 224.4, s.camX, s.camY);
        const Rgb bar = PixelAt(shot, qx, qy);
        EXPECT_TRUE(bar.b == 0 && bar.r + bar.g >= 255) << "bar " << bar.r << "," << bar.g << "," << bar.b;
        // The one-pixel cyan line above the panel, on whole coordinates.
        const auto [lx, ly] = WindowPixel(s.camX + 48.4, s.camY + 206.5, s.camX, s.camY);
        EXPECT_EQ(ColourOf(0xFFFFFF00u), PixelAt(shot, lx, ly)) << "line";
        const auto [gx, gy] = WindowPixel(s.camX + 48.4, s.camY + 207.5, s.camX, s.camY);
        EXPECT_NE(ColourOf(0xFFFFFF00u), PixelAt(shot, gx, gy)) << "one pixel wide";
        // The bars beside the application surface stay black.
        for (int y = 0; y < 600; y += 50)
            for (int x : {0, kBar - 1, 960 - kBar, 959}) EXPECT_EQ((Rgb{0, 0, 0}), PixelAt(shot, x, y)) << x << ", " << y;
    }
    // The gem on the layer above, whole and opaque at (520, 240), over
    // whatever passes under it.
    const RgbaPicture early = LoadPngPicture(InSaveArea("shot60.png", "RavlinDemo"));
    const auto [gx, gy] = WindowPixel(520, 240, seen.at(6).camX, seen.at(6).camY);
    ASSERT_FALSE(early.rgba.empty());
    EXPECT_EQ(ColourOf(0xFFC040C0u), PixelAt(early, gx, gy));
    // The score panel's two gems, laid out by its UI layer in the bottom
    // right corner of the window.
    int panelGem = 0;
    for (int y = 560; y < 600; ++y)
        for (int x = 840; x < 960; ++x) panelGem += PixelAt(early, x, y) == ColourOf(0xFFC040C0u);
    EXPECT_GE(panelGem, 2 * 40) << "score panel gems";
    // The heading (a font added from the system's fonts) and, under it in
    // the same font, the frame count, white over the top left.
    auto whiteIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += PixelAt(early, x, y) == Rgb{255, 255, 255};
        return n;
    };
    // The glyphs' smoothed edges count as light.
    auto lightIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgb c = PixelAt(early, x, y);
                n += c.r >= 160 && c.g >= 160 && c.b >= 160;
            }
        return n;
    };
    EXPECT_GT(whiteIn(kBar, 0, kBar + 400, 28), 100) << "heading";
    EXPECT_GT(lightIn(kBar, 30, kBar + 60, 52), 20) << "frame count";
    // The amber diamond of the frozen vertex buffer, centred on GUI (614, 450)
    // (the window's filtering may move a channel by one).
    auto amber = [](const Rgb& c) { return std::abs(c.r - 0xF0) <= 1 && std::abs(c.g - 0xD0) <= 1 && std::abs(c.b - 0x30) <= 1; };
    EXPECT_TRUE(amber(PixelAt(early, kBar + 767, 562))) << "vertex buffer diamond";
    // The digits of the text element at (600, 200), twice their size.
    const auto [tx, ty] = WindowPixel(600, 200, seen.at(6).camX, seen.at(6).camY);
    const auto [tx2, ty2] = WindowPixel(680, 224, seen.at(6).camX, seen.at(6).camY);
    EXPECT_GT(whiteIn(tx, ty, tx2, ty2), 100) << "text element";
    // The drifting gem: at (500, 340) scrolled 60 to the right at frame 60,
    // its layer hidden at frame 180.
    const auto [dx, dy] = WindowPixel(560, 340, seen.at(6).camX, seen.at(6).camY);
    EXPECT_EQ(ColourOf(0xFFC040C0u), PixelAt(early, dx, dy)) << "drifting layer";
    // The gem on the Tinted layer, drawn through the shader that swaps red and green.
    const auto [sx, sy] = WindowPixel(600, 287, seen.at(6).camX, seen.at(6).camY);
    EXPECT_EQ(ColourOf(0xFFC0C040u), PixelAt(early, sx, sy)) << "gem through a game shader";
    // The gem on the Inverted layer, drawn alone through its layer's filter
    // and composited over what lies below.
    const auto [ix, iy] = WindowPixel(480, 302, seen.at(6).camX, seen.at(6).camY);
    const Rgb inverted = PixelAt(early, ix, iy);
    EXPECT_TRUE(std::abs(inverted.r - 0x3F) <= 1 && std::abs(inverted.g - 0xBF) <= 1 && std::abs(inverted.b - 0x3F) <= 1)
        << "gem through a layer filter " << inverted.r << "," << inverted.g << "," << inverted.b;
    const RgbaPicture hidden = LoadPngPicture(InSaveArea("shot180.png", "RavlinDemo"));
    const auto [hx, hy] = WindowPixel(560, 340, seen.at(18).camX, seen.at(18).camY);
    EXPECT_NE(ColourOf(0xFFC040C0u), PixelAt(hidden, hx, hy)) << "hidden layer";
    EXPECT_TRUE(amber(PixelAt(hidden, kBar + 767, 562))) << "vertex buffer diamond, later";

    // The vector emblem beside it, drawn from its shapes: the light centre
    // (first-layout white takes 255 to 254), the orange rim around it.
    const auto [ex, ey] = WindowPixel(420, 230, seen.at(6).camX, seen.at(6).camY);
    const Rgb centre = PixelAt(early, ex, ey), rim = PixelAt(early, ex + 45, ey);
    for (int channel : {centre.r, centre.g, centre.b}) EXPECT_NEAR(238, channel, 2) << "emblem centre";
    EXPECT_TRUE(rim.r > 200 && rim.b < 60) << "emblem rim " << rim.r << "," << rim.g << "," << rim.b;

    // The carpet of tiles on its deep layer at (256, 192): tile 1 shows green
    // near the top-left of its cells in view (a drifting mote may hide one).
    int inView = 0, green = 0;
    for (int cell = 0; cell < 8; ++cell) {
        const int column = 2 * (cell % 4) + cell / 4, row = cell / 4;
        const auto [tx, ty] = WindowPixel(256 + 16 * column + 2, 192 + 16 * row + 2, seen.at(6).camX, seen.at(6).camY);
        if (tx < kBar || tx >= 960 - kBar || ty < 0 || ty >= 600) continue;
        ++inView;
        green += PixelAt(early, tx, ty) == ColourOf(0xFF40C040u);
    }
    EXPECT_GE(inView, 3);
    EXPECT_GE(green, inView - 1);
    // The nine-slice panel under it, 144 x 64 at (248, 184): its yellow corners
    // keep their 4 x 4 pixels however far the panel stretches.
    int corners = 0, yellow = 0;
    for (const auto& [px, py] : {std::pair<int, int>{249, 185}, {390, 185}, {249, 246}, {390, 246}}) {
        const auto [tx, ty] = WindowPixel(px, py, seen.at(6).camX, seen.at(6).camY);
        if (tx < kBar || tx >= 960 - kBar || ty < 0 || ty >= 600) continue;
        ++corners;
        yellow += PixelAt(early, tx, ty) == ColourOf(0xFF40E0F0u);
    }
    EXPECT_GE(corners, 2);
    EXPECT_GE(yellow, corners - 1);

    // The sequence element at (440, 360) on its deep layer: its position
    // track takes one orange square 90 along and back every 90 frames, out
    // near (500, 360) at frame 60 and home at frame 540 (a mote may hide a
    // little of it).
    auto orange = [&](const RgbaPicture& p, const Status& s, double x, double y) {
        int n = 0;
        const auto [x0, y0] = WindowPixel(x - 2, y - 2, s.camX, s.camY);
        const auto [x1, y1] = WindowPixel(x + 14, y + 12, s.camX, s.camY);
        for (int wy = std::max(y0, 0); wy < std::min(y1, 600); ++wy)
            for (int wx = std::max(x0, kBar); wx < std::min(x1, 960 - kBar); ++wx)
                n += PixelAt(p, wx, wy) == ColourOf(0xFF20A0FFu);
        return n;
    };
    const RgbaPicture back = LoadPngPicture(InSaveArea("shot540.png", "RavlinDemo"));
    ASSERT_FALSE(back.rgba.empty());
    EXPECT_GE(orange(early, seen.at(6), 500, 360), 150) << "the square out along its track";
    EXPECT_EQ(0, orange(early, seen.at(6), 440, 360)) << "and not at home";
    EXPECT_GE(orange(back, seen.at(54), 440, 360), 150) << "the square home again";
    EXPECT_EQ(0, orange(back, seen.at(54), 500, 360)) << "and no longer out";

    // The lamp goes round its loop (inside the square of its points) again
    // and again, blinking through its four frames.
    const std::vector<Lamp> lamps = Lamps(run.out);
    ASSERT_EQ(seen.size(), lamps.size());
    int laps = 0, framesSeen = 0;
    bool away = false;
    for (const Lamp& l : lamps) {
        EXPECT_TRUE(l.x >= 120 && l.x <= 330 && l.y >= 470 && l.y <= 670) << l.frame << ": " << l.x << ", " << l.y;
        const double fromStart = std::hypot(l.x - lamps[0].x, l.y - lamps[0].y);
        if (away && fromStart < 25) ++laps;
        away = fromStart > 150 ? true : fromStart < 25 ? false : away;
        EXPECT_TRUE(l.index >= 0 && l.index < 4) << l.frame << ": " << l.index;
        framesSeen |= 1 << static_cast<int>(l.index);
    }
    EXPECT_GE(laps, 3);
    EXPECT_EQ(0xF, framesSeen);

    // A time source starts a wave every 120 frames; with each the glider
    // eases from 100 to 300 along the curve and waits there.
    size_t waves = 0;
    for (size_t at = run.out.find("\nwave "); at != std::string::npos; at = run.out.find("\nwave ", at + 1)) ++waves;
    EXPECT_GE(waves, 13u);
    EXPECT_LE(waves, 16u);
    double leftmost = 1e9, rightmost = -1e9;
    std::istringstream gliderLines(run.out);
    for (std::string line; std::getline(gliderLines, line);) {
        int frame = 0;
        double x = 0;
        if (sscanf(line.c_str(), "glider %d %lf", &frame, &x) != 2) continue;
        EXPECT_TRUE(x >= 99 && x <= 305) << frame << ": " << x;
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
    }
    EXPECT_LT(leftmost, 150);
    EXPECT_GT(rightmost, 290);

    // The balls stay in their pen (inside 432 to 608 across and 332 to 508
    // down; a ball reaches 6 from its middle, and its precise mask meets a
    // rail once a pixel centre lies in both, so less than a pixel deeper) at
    // 2 pixels a frame, turning round at its rails; meeting each other they
    // head apart, which alone changes the slope of their course (values are
    // shown to 2 decimals).
    const std::vector<Ball> balls = Balls(run.out);
    ASSERT_EQ(seen.size() * std::size(kBalls), balls.size());
    std::map<int, Ball> before;
    int turnsAcross = 0, turnsDown = 0, meetings = 0;
    for (const Ball& b : balls) {
        EXPECT_TRUE(b.x > 437 && b.x < 603 && b.y > 337 && b.y < 503) << b.frame << ": " << b.x << ", " << b.y;
        EXPECT_NEAR(2, std::hypot(b.hspeed, b.vspeed), 0.02) << b.frame;
        if (const auto a = before.find(b.id); a != before.end()) {
            turnsAcross += a->second.hspeed * b.hspeed < 0;
            turnsDown += a->second.vspeed * b.vspeed < 0;
            meetings += std::abs(std::abs(a->second.hspeed) - std::abs(b.hspeed)) > 0.015;
        }
        before[b.id] = b;
    }
    printf("balls: %d turns across, %d down, %d meetings\n", turnsAcross, turnsDown, meetings);
    EXPECT_GE(turnsAcross, 10);
    EXPECT_GE(turnsDown, 10);
    EXPECT_GE(meetings, 3);
    // The hunter starts behind the wall (x 736 to 768, y 192 to 576), never
    // stands in it, and comes round it to the ship.
    const std::vector<std::array<double, 3>> hunters = Hunters(run.out);
    ASSERT_EQ(seen.size(), hunters.size());
    EXPECT_GT(hunters[0][1], 768);
    int firstNear = -1;
    for (size_t k = 0; k < hunters.size(); ++k) {
        const auto [frame, x, y] = hunters[k];
        EXPECT_FALSE(x >= 736 && x < 768 && y >= 192 && y < 576) << frame << ": " << x << ", " << y;
        if (firstNear < 0 && std::hypot(x - seen[k].x, y - seen[k].y) < 40) firstNear = static_cast<int>(frame);
    }
    EXPECT_GT(firstNear, 0) << "the hunter reaches the ship";

    // Sound: the music's 2 s loop all through, a blip for each shot (one
    // every 40 frames), the beacon heard on either side as it passes, and
    // the chimes of a sequence's audio track.
    const std::vector<std::vector<double>> levels = ToneLevels(Path("capture.raw"));
    ASSERT_GT(levels.size(), 280u) << "at least 28 s of sound";
    size_t music = 0, blips = 0, blipWindows = 0, left = 0, right = 0, chimes = 0;
    bool inBlip = false, inChime = false;
    for (size_t w = 10; w + 10 < levels.size(); ++w) {
        const std::vector<double>& l = levels[w];
        music += l[MUSIC_L] > -40 && std::abs(l[MUSIC_L] - l[MUSIC_R]) < 0.5;
        const bool blip = l[BLIP_L] > -40;
        blips += blip && !inBlip;
        blipWindows += blip;
        inBlip = blip;
        const bool chime = std::max(l[CHIME_L], l[CHIME_R]) > -40;
        chimes += chime && !inChime;
        inChime = chime;
        left += l[BEACON_L] > l[BEACON_R] + 3;
        right += l[BEACON_R] > l[BEACON_L] + 3;
    }
    const size_t windows = levels.size() - 20;
    printf("music in %zu of %zu windows; %zu blips in %zu windows; beacon left in %zu, right in %zu\n", music,
           windows, blips, blipWindows, left, right);
    EXPECT_GT(music, windows * 95 / 100) << music << " of " << windows;
    EXPECT_GE(blips, 35u);
    EXPECT_LE(blips, 46u);
    EXPECT_LT(blipWindows, windows / 3);
    EXPECT_GT(left, windows / 10);
    EXPECT_GT(right, windows / 10);
    // The chimes' sequence rings every four seconds of its timeline.
    printf("%zu chimes\n", chimes);
    EXPECT_GE(chimes, 4u);
    EXPECT_LE(chimes, 9u);

    CheckSentry(run.out);

    // The settings and the highscore table are kept in the save area: one
    // run counted, and its shots (one every 40 frames) at the top.
    const std::string saveArea = Path("save/RavlinDemo/");
    EXPECT_EQ("[demo]\r\nruns=\"1.000000\"\r\n[audio]\r\nmusic_gain=\"0.350000\"\r\n",
              ReadFile(saveArea + "settings.ini"));
    const std::string table = ReadFile(saveArea + "hiscore.dat");
    ASSERT_GT(table.size(), 24u);
    EXPECT_EQ(std::string("HISC", 4), table.substr(0, 4));
    EXPECT_EQ(std::string("\x05\0\0\0Pilot\xF0\xF0\xF0", 12), table.substr(8, 12));
    const int32_t fired = static_cast<uint8_t>(table[20]) | static_cast<uint8_t>(table[21]) << 8;
    EXPECT_GE(fired, 35);
    EXPECT_LE(fired, 46);
    // The player reads them on the console too.
    EXPECT_NE(std::string::npos, run.out.find("\nShots fired: " + std::to_string(fired) + "\n")) << run.out;
}

// --- Under an X server ------------------------------------------------------------------------

std::string g_display;

bool X(const std::string& command) { return std::system(("DISPLAY=" + g_display + " xdotool " + command).c_str()) == 0; }

// Waits until the game's output passes the test or the game has ended;
// whether it passed.
bool Await(pid_t pid, const std::string& outPath, const std::function<bool(const std::string&)>& test)
{
    WaitFor([&] { return test(ReadFile(outPath)) || ChildEnded(pid); }, std::chrono::milliseconds(100));
    return test(ReadFile(outPath));
}

// The keys a person presses: once the game runs, Right held until the ship
// has gone 60 pixels under the player's control, then Escape. A game that
// does not respond is killed, so the test fails instead of hanging.
void PlayWithKeys(pid_t pid, const std::string& folder)
{
    const std::string out = folder + "/.stdout";
    const auto statuses = [](const std::string& text) { return Statuses(text); };
    bool ok = Await(pid, out, [&](const std::string& t) { return statuses(t).size() >= 3; });
    // Without a window manager the keyboard follows the pointer.
    ok = ok && X("mousemove 640 400") && X("keydown Right");
    ok = ok && Await(pid, out, [&](const std::string& t) {
        const std::vector<Status> seen = statuses(t);
        for (const Status& first : seen)
            if (!first.automatic) return seen.back().x >= first.x + 60;
        return false;
    });
    X("keyup Right");
    ok = ok && X("key Escape") && Await(pid, out, [](const std::string& t) { return t.find("###game_end###") != t.npos; });
    if (!ok) kill(pid, SIGKILL);
}

TEST_F(DemoGame, UnderAnXServerTheArrowKeysTakeTheShipAndEscapeEnds)
{
    const XServer screen("1280x800x24");
    if (screen.Display().empty()) GTEST_SKIP() << screen.Why();
    g_display = screen.Display();
    ASSERT_NO_FATAL_FAILURE(Build({}));
    const ProgramRun run = Run({"-game", "demo.win"},
                               {"DISPLAY=" + g_display, "SDL_VIDEODRIVER=x11"},
                               PlayWithKeys);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<Status> seen = Statuses(run.out);
    ASSERT_FALSE(seen.empty()) << run.out;
    // Ended by Escape, not by the clock; after the hand-over the ship went
    // right, at 3 pixels a frame, and turned that way.
    EXPECT_LT(seen.back().frame, 1790);
    const auto user = std::find_if(seen.begin(), seen.end(), [](const Status& s) { return !s.automatic; });
    ASSERT_NE(seen.end(), user) << run.out;
    EXPECT_TRUE(std::all_of(user, seen.end(), [](const Status& s) { return !s.automatic; }));
    EXPECT_GE(seen.back().x, user->x + 60);
    EXPECT_EQ(user->y, seen.back().y);
    EXPECT_EQ(0, seen.back().angle);
}

}  // namespace
}  // namespace demo_game_test
}  // namespace program_test
