// One run of a 10 s 1280x720 clip (H.264 with AAC sound, made here by
// ffmpeg) played through video_draw with the play clock moved one video
// frame per call, so every frame is decoded, converted and uploaded; beside
// it `ffmpeg -benchmark -i clip -f null -` on the same file. Prints both CPU
// times and their ratio. Run under SDL_VIDEODRIVER=offscreen.
#include "GLBench.h"

#include "core/EngineThread.h"
#include "core/RValue.h"
#include "gfx/VideoPlayer.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"
#include "world/GameFrame.h"

#include <ctime>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The "utime=...s" of ffmpeg's benchmark line; -1 when missing.
double FfmpegCpuSeconds(const std::string& clip)
{
    FILE* p = popen(("ffmpeg -hide_banner -nostats -benchmark -i " + clip + " -f null - 2>&1").c_str(), "r");
    if (!p) return -1;
    char line[512];
    double user = -1, system = 0;
    while (fgets(line, sizeof line, p))
        if (sscanf(line, "bench: utime=%lfs stime=%lfs", &user, &system) >= 1) break;
    pclose(p);
    return user < 0 ? -1 : user + system;
}

int32_t PlayAll(const std::string& clip)
{
    int32_t drawId = -1, openId = -1;
    Function_Find("video_draw", &drawId);
    Function_Find("video_open", &openId);
    RValue name{};
    name.kind = RV_UNDEFINED;
    RValue_SetString(&name, clip.c_str());
    RValue r{};
    Function_Call(openId, r, nullptr, nullptr, 1, &name);
    RValue_Free(&name);
    g_GameFrame.frameDelta = 1000000 / 25;  // one frame of the clip per call
    int32_t frames = 0;
    while (Video_Player() && Video_Player()->state.load() != VIDEO_CLOSED) {
        RValue_Free(&r);
        Function_Call(drawId, r, nullptr, nullptr, 0, nullptr);
        VideoPlayer::Update();
        ++frames;
    }
    RValue_Free(&r);
    return frames;
}

}  // namespace

int main()
{
    const std::string clip = "/tmp/ravlin-bench-video-" + std::to_string(getpid()) + ".mp4";
    const std::string make = "ffmpeg -y -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 -f lavfi -i "
                             "sine=frequency=440:duration=10 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " + clip;
    if (system(make.c_str()) != 0) {
        fprintf(stderr, "ffmpeg did not make the clip\n");
        return 1;
    }
    Thread_MarkMainThread();
    GLBench_OpenDevice(64);
    Function_Shutdown();
    InitVideoFunctions();
    const double start = CpuSeconds();
    const int32_t frames = PlayAll(clip);
    const double ours = CpuSeconds() - start;
    const double reference = FfmpegCpuSeconds(clip);
    unlink(clip.c_str());
    printf("video_draw  %d frames, %.3f s CPU\n", frames, ours);
    if (reference <= 0) {
        printf("ffmpeg      not run\n");
        return 0;
    }
    printf("ffmpeg      %.3f s CPU\nratio       %.2f (goal <= 1.5)\n", reference, ours / reference);
    return 0;
}
