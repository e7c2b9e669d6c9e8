#include "startup/GameSpeed.h"

#include "os/Clock.h"
#include "os/MessagePump.h"
#include "startup/Program.h"

#include <algorithm>

#include <atomic>
#include <bit>

namespace {

struct SpeedState {
    std::atomic<uint64_t> speedBits{0};  // the f64 speed as bits, so it is exchanged whole
    std::atomic<int64_t> frameTimeTotal{0};
    std::atomic<int64_t> lastFrameTime{0};
    std::atomic<int64_t> lastFrameLength{0};
    std::atomic<bool> accumulationPaused{false};
};
SpeedState g_speed;
std::atomic<int64_t> g_clockBase{0};

double Speed() { return std::bit_cast<double>(g_speed.speedBits.load()); }

}  // namespace

void Timing_Start() { g_clockBase.store(os::Clock_Micros()); }

int64_t Timing_Time() { return os::Clock_Micros() - g_clockBase.load(); }

void Timing_Sleep(int64_t micros, bool precise)
{
    constexpr int64_t kMaxSleep = 3000000;
    if (micros <= 0) return;
    micros = std::min(micros, kMaxSleep);
    if (!precise) {
        os::Sleep_Micros(micros);
        return;
    }
    const int64_t start = Timing_Time();
    const int64_t end = start + micros;
    const int64_t coarseMillis = (micros - static_cast<int64_t>(Program_SleepMargin()) * 1000) / 1000;
    if (coarseMillis > 0) os::Sleep_Millis(coarseMillis);
    // A clock that went backwards ends the spin too.
    int64_t now = 0;
    do {
        os::MessagePump_Run();
        now = Timing_Time();
    } while (now < end && now >= start);
}

// Below this a frame lasts longer than the frame wait's cap anyway, and the
// microseconds of one frame stay far inside int64.
constexpr double kLeastSpeed = 1e-6;

void GameSpeed_Set(double fps)
{
    // From the data file and from scripts: NaN stops the wait like 0, and a
    // tiny speed is held where a frame's length still fits.
    if (!(fps == fps)) fps = 0;
    if (fps > 0 && fps < kLeastSpeed) fps = kLeastSpeed;
    g_speed.speedBits.exchange(std::bit_cast<uint64_t>(fps));
    g_speed.frameTimeTotal.exchange(0);
    g_speed.lastFrameTime.exchange(fps > 0 ? Timing_Time() : 0);
    g_speed.lastFrameLength.exchange(0);
    g_speed.accumulationPaused.exchange(false);
}

double GameSpeed_Setting() { return Speed(); }

double GameSpeed_Get()
{
    const double speed = Speed();
    if (speed > 0) return speed;
    const int64_t length = g_speed.lastFrameLength.load();
    if (length >= 1) return 1000000.0 / static_cast<double>(length);
    return 30.0;
}

int64_t GameSpeed_LastFrameTime() { return g_speed.lastFrameTime.load(); }
int64_t GameSpeed_FrameTimeTotal() { return g_speed.frameTimeTotal.load(); }

void GameSpeed_NoteFrame(int64_t now)
{
    const int64_t length = now - g_speed.lastFrameTime.exchange(now);
    g_speed.lastFrameLength.exchange(length);
    if (!g_speed.accumulationPaused.load()) g_speed.frameTimeTotal.fetch_add(length);
}

void GameSpeed_AdvanceClock(int64_t now)
{
    const double speed = Speed();
    GameSpeed_NoteFrame(speed > 0 ? g_speed.lastFrameTime.load() + static_cast<int64_t>(1000000.0 / speed) : now);
}

void GameSpeed_PauseAccumulation(bool paused) { g_speed.accumulationPaused.exchange(paused); }

void GameSpeed_ResetTiming()
{
    g_speed.lastFrameTime.exchange(Timing_Time());
    g_speed.frameTimeTotal.exchange(0);
    g_speed.lastFrameLength.exchange(0);
}

void GameSpeed_Reset()
{
    g_speed.speedBits.exchange(0);
    g_speed.frameTimeTotal.exchange(0);
    g_speed.lastFrameTime.exchange(0);
    g_speed.lastFrameLength.exchange(0);
    g_speed.accumulationPaused.exchange(false);
}
