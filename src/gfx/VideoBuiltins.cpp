// The video_* built-ins and the surface video_draw hands out: one surface
// and one pixel buffer, reused from frame to frame and made again only when
// the video's frame size changes.
#include "gfx/VideoPlayer.h"

#include "audio/SoundPlay.h"
#include "core/DebugConsole.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "ds/BufferTable.h"
#include "gfx/Graphics.h"
#include "gfx/MediaLibrary.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"
#include "platform/Files.h"
#include "startup/BuiltinRegistry.h"
#include "startup/CodeTable.h"
#include "startup/Program.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/FrameLoop.h"

#include <string>

namespace {

// The picture video_draw keeps between calls. Width and height describe both the surface and the
// pixel buffer, so Remake sets all four together. The starting -4 and the -1 that ReleaseTarget
// writes both mean that nothing is held.
struct DrawTarget {
    int32_t surface = -4, buffer = -4, width = -4, height = -4;
};
DrawTarget g_target;

#define VIDEO_BUILTIN(name) void name(RValue& r, CInstance*, CInstance*, int32_t, [[maybe_unused]] RValue* args)

void Real(RValue& r, double value)
{
    r.kind = RV_NUMBER;
    r.flags = 0;
    r.real = value;
}

// Makes the cell a typed surface reference instead of a plain number. The old content is
// overwritten without being freed, which suits the reals DrawResult puts there first.
void SurfaceRef(RValue& cell, int32_t id)
{
    cell.i64 = RefKind_MakeHandle(REFKIND_SURFACE, id);
    cell.flags = 0;
    cell.kind = RV_REF;
}

// [status, surface, no surface]
void DrawResult(RValue& r, double status, int32_t surface)
{
    // The result is released before the array takes its place. The two 0.0 entries only reserve
    // room for the references written next.
    RValue_Free(&r);
    Array_CreateReals(&r, 3, status, 0.0, 0.0);
    SurfaceRef(r.arr->items[1], surface);
    SurfaceRef(r.arr->items[2], -1);
}

// Every surface call of the video goes through these three.
void DropSurface()
{
    // The surface may already be gone, so the id is tested first. The flush then draws what is
    // still batched, since those vertices may use this surface as their texture.
    if (!GR_Surface_Exists(g_target.surface)) return;
    Graphics::Flush();
    GR_Surface_Destroy(g_target.surface);
}

int32_t MakeSurface(int32_t width, int32_t height)
{
    // The depth setting is global, so it is saved, cleared for this one creation and put back
    // whatever id comes out.
    const bool depth = g_Surfaces.depthBuffers;
    g_Surfaces.depthBuffers = false;  // the picture needs no depth texture
    const int32_t id = GR_Surface_Create(width, height, -1, 6);
    g_Surfaces.depthBuffers = depth;
    return id;
}

void Upload(const IBuffer* pixels)
{
    // Reads width x height pixels of the target, so the buffer must be the one Remake made with
    // that size. Without a native texture the frame is skipped.
    if (NativeTexture* t = GR_Surface_GetNative(g_target.surface))
        Graphics::WriteTexturePixels(pixels->m_data, t, g_target.width, g_target.height);
}

void DropBuffer()
{
    // The negative ids of an empty target stop at the first test; the second keeps an empty slot
    // from being freed again.
    if (g_target.buffer >= 0 && Buffer_Get(g_target.buffer)) Buffer_FreeSlot(g_target.buffer);
}

void ReleaseTarget()
{
    DropSurface();
    DropBuffer();
    g_target = {-1, -1, -1, -1};
}

void Remake(int32_t width, int32_t height)
{
    DropSurface();
    DropBuffer();
    g_target.width = width;
    g_target.height = height;
    g_target.surface = MakeSurface(width, height);
    // Four bytes per pixel for the RGBA that ReadFrame writes: 640 x 360 takes 921600 bytes.
    g_target.buffer = Buffer_Create(width * height * 4, BUFFER_FIXED, 1);
}

// Brings the target to the video's frame size. With no surface, a 1 x 1 one is made first, which
// also resets the recorded size: a 640 x 360 video whose surface was freed then differs from 1 x 1
// and is remade, where the old record would have matched and left it without a surface. A video
// with a zero side keeps the target it has.
void FitTarget(const VideoPlayer& p)
{
    if (!GR_Surface_Exists(g_target.surface)) Remake(1, 1);
    const auto w = static_cast<int32_t>(p.width), h = static_cast<int32_t>(p.height);
    if (w != 0 && h != 0 && (w != g_target.width || h != g_target.height)) Remake(w, h);
}

bool Closed(const VideoPlayer* p) { return !p || p->state.load() == VIDEO_CLOSED; }

// A paused video returns the surface as it stands, without decoding. Otherwise ReadFrame decides:
// 1 uploads the new pixels, 2 leaves the last picture on the surface, and 0 gives status -1 with
// no surface. A closed video also frees the target.
VIDEO_BUILTIN(F_VideoDraw)
{
    VideoPlayer* p = Video_Player();
    if (Closed(p)) {
        ReleaseTarget();
        return DrawResult(r, -1, -1);
    }
    if (p->state.load() == VIDEO_PAUSED)
        return DrawResult(r, 0, GR_Surface_Exists(g_target.surface) ? g_target.surface : -1);
    FitTarget(*p);
    IBuffer* pixels = Buffer_Get(g_target.buffer);
    const int32_t got = pixels ? p->ReadFrame(pixels->m_data, g_target.width, g_target.height) : 0;
    if (got == 0) return DrawResult(r, -1, -1);
    if (got == 1) Upload(pixels);
    // Reaching the end inside ReadFrame sets VIDEO_ENDING, not VIDEO_CLOSED, so that draw still
    // reports 0; the closed status comes after the next video step.
    DrawResult(r, Closed(Video_Player()) ? -1 : 0, g_target.surface);
}

// The result is 0 even when the open fails; a script learns of success from the video_start event
// or video_get_status.
VIDEO_BUILTIN(F_VideoOpen)
{
    const char* name = QZGS(args, 0);
    std::string resolved;
    File_ResolveBundlePath(resolved, name);
    if (File_ExistsAtPath(resolved)) {
        VideoPlayer::Open(resolved.c_str());
    } else {
        g_DebugConsole.Output("Unable to find file in bundle, passing to video open as-is\n");
        VideoPlayer::Open(name ? name : "");
    }
    Real(r, 0);
}

// Only marks the video; Finish does the clean-up at the next video step. Until then the player
// does not count as closed, and a video_open is refused.
VIDEO_BUILTIN(F_VideoClose)
{
    if (VideoPlayer* p = Video_Player(); p && p->state.load() != VIDEO_CLOSED) p->state.exchange(VIDEO_ENDING);
    Real(r, 0);
}

// The state moves from one value to another only when it holds the first.
void Move(VideoState from, VideoState to)
{
    // A pause or resume cannot undo a close: VIDEO_ENDING matches neither starting state.
    if (VideoPlayer* p = Video_Player(); p && p->state.load() == from) p->state.exchange(to);
}

VIDEO_BUILTIN(F_VideoPause)
{
    Move(VIDEO_PLAYING, VIDEO_PAUSED);
    Real(r, 0);
}

VIDEO_BUILTIN(F_VideoResume)
{
    Move(VIDEO_PAUSED, VIDEO_PLAYING);
    Real(r, 0);
}

VIDEO_BUILTIN(F_VideoSetVolume)
{
    const double v = QZGR(args, 0);
    if (VideoPlayer* p = Video_Player()) p->SetVolume(v);
    Real(r, 0);
}

VIDEO_BUILTIN(F_VideoEnableLoop)
{
    const double on = QZGR(args, 0);
    if (VideoPlayer* p = Video_Player()) p->loop = on > 0.5;
    Real(r, 0);
}

VIDEO_BUILTIN(F_VideoSeekTo)
{
    const double ms = QZGR(args, 0);
    if (VideoPlayer* p = Video_Player()) p->SeekTo(ms);
    Real(r, 0);
}

VIDEO_BUILTIN(F_VideoGetDuration)
{
    const VideoPlayer* p = Video_Player();
    // From 100-ns units to milliseconds: 900000000 units, a 90 second video, give 90000.
    Real(r, p ? static_cast<double>(p->duration) / 10000.0 : 0);
}

VIDEO_BUILTIN(F_VideoGetPosition)
{
    const VideoPlayer* p = Video_Player();
    // The end of the last picture read, not the play clock: a 40 ms picture starting at 80 ms
    // gives 120.
    Real(r, p ? static_cast<double>(p->lastFrameEnd) / 10000.0 : 0);
}

VIDEO_BUILTIN(F_VideoGetStatus)
{
    const VideoPlayer* p = Video_Player();
    const int32_t s = p ? p->state.load() : -1;
    // VIDEO_PAUSED (5) becomes 3, for example. Created, ending, closed and no player share 0, so
    // the status drops to 0 as soon as a close is asked.
    Real(r, s == VIDEO_CONFIGURED ? 1 : s == VIDEO_PLAYING ? 2 : s == VIDEO_PAUSED ? 3 : 0);
}

VIDEO_BUILTIN(F_VideoGetFormat) { Real(r, 0); }

VIDEO_BUILTIN(F_VideoIsLooping)
{
    const VideoPlayer* p = Video_Player();
    Real(r, p && p->loop ? 1 : 0);
}

VIDEO_BUILTIN(F_VideoGetVolume)
{
    const VideoAudioFeed* f = Video_AudioFeed();
    // A video without a sound track has no feed and answers 1 whatever was set. With a feed, the
    // gain shows only while its sound is playing.
    if (!Video_Player() || !f) return Real(r, 1.0);
    Real(r, f->sound != -1 && Audio_SoundIsPlaying(f->sound) ? f->gain : 0);
}

// A game that plays videos has the decoder's libraries loaded while it
// loads, not at its first video_open.
void PreloadDecoder()
{
    if (g_BuiltinUsage & BUILTIN_USAGE_VIDEO) Media_PreloadLibrary();
}

}  // namespace

void InitVideoFunctions()
{
    Function_Add("video_open", F_VideoOpen, 1);
    Function_Add("video_close", F_VideoClose, 0);
    Function_Add("video_draw", F_VideoDraw, 0);
    Function_Add("video_set_volume", F_VideoSetVolume, 1);
    Function_Add("video_pause", F_VideoPause, 0);
    Function_Add("video_resume", F_VideoResume, 0);
    Function_Add("video_enable_loop", F_VideoEnableLoop, 1);
    Function_Add("video_seek_to", F_VideoSeekTo, 1);
    Function_Add("video_get_duration", F_VideoGetDuration, 0);
    Function_Add("video_get_position", F_VideoGetPosition, 0);
    Function_Add("video_get_status", F_VideoGetStatus, 0);
    Function_Add("video_get_format", F_VideoGetFormat, 0);
    Function_Add("video_is_looping", F_VideoIsLooping, 0);
    Function_Add("video_get_volume", F_VideoGetVolume, 0);
}

// Only hands over callbacks. Without the video step the clock would stand still and an ending
// video would never become closed.
void Video_Install()
{
    FrameLoop_Hooks().videoStep = VideoPlayer::Update;
    Program_Steps().preload.Add(PreloadDecoder);
    Builtins_AddRegistrar(BUILTINS_PLATFORM, InitVideoFunctions);
}
