/*
 * Plays one video by pulling samples from a media reader whenever a frame is asked for. ReadFrame
 * decodes until a picture ends after the play clock, passing sound to the feed on the way, and
 * converts that picture for the caller. Update runs once per frame: it applies a pending volume,
 * advances the clock and finishes a video marked as ending. The player and its sound feed are two
 * file-wide objects; the feed exists only for a video with a sound track and goes when that video
 * finishes.
 */
#include "gfx/VideoPlayer.h"

#include "audio/AudioQueue.h"
#include "audio/SoundPlay.h"
#include "core/DebugConsole.h"
#include "ds/BufferTable.h"
#include "ds/DSMap.h"
#include "gfx/Graphics.h"
#include "world/AsyncPost.h"
#include "world/FrameLoop.h"
#include "world/GameFrame.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kVideoEvent = 70;

std::unique_ptr<VideoPlayer> g_player;
std::unique_ptr<VideoAudioFeed> g_feed;

void Report(const char* step, int32_t code)
{
    g_OutputConsole.Output("%s\n", step);
    // Printed as unsigned hex, so a code of -1 shows as FFFFFFFF.
    g_OutputConsole.Output(" Error: %.2X.\n", static_cast<uint32_t>(code));
}

void PostVideoEvent(const char* type)
{
    const DSMapPair pair = {"type", 0, type};
    Async_PostEvent(DSMap_CreateFromPairs(1, &pair), kVideoEvent);
}

void CreateFeed()
{
    g_feed = std::make_unique<VideoAudioFeed>();
    for (int32_t& id : g_feed->bufferIds) id = Buffer_Create(kFeedChunk, BUFFER_FAST, 2);
}

// Needs a feed; both callers test g_feed first. The sound stops before its queue is freed, and the
// queue goes before the buffers it may still be reading.
void FreeFeed()
{
    VideoAudioFeed* f = g_feed.get();
    if (f->sound != -1 && Audio_SoundIsPlaying(f->sound)) Audio_SoundStop(f->sound);
    f->sound = -1;
    if (f->queue != -1) Audio_QueueFree(f->queue);
    f->queue = -1;
    for (const int32_t id : f->bufferIds) Buffer_FreeSlot(id);
    g_feed.reset();
}

// Buffers the queue has not released yet, counted again before each chunk.
void CountFreeBuffers(VideoAudioFeed* f)
{
    // With 5 buffers still queued, 11 are free. Until a queue exists the count stays at its
    // starting 16.
    if (f->queue != -1) f->freeBuffers = kFeedBuffers - Audio_QueueGetNumBuffers(f->queue);
}

int32_t CreateQueue(const AudioFormat& format)
{
    return Audio_QueueCreate(eBuffer_S16, format.rate, format.channels == 1 ? 0 : 1, false);
}

// Called after each queued chunk but starts the queue only when it is not sounding, so playback
// that has stopped picks up with the next chunk. The gain comes from the feed, so a volume set
// before the first sound is kept.
void PlayQueue(VideoAudioFeed* f)
{
    if (f->sound != -1 && Audio_SoundIsPlaying(f->sound)) return;
    SoundPlayParams params;
    params.sound = f->queue;
    params.priority = 100;
    params.gain = f->gain;
    f->sound = Audio_SoundPlay(params);
}

}  // namespace

VideoPlayer* Video_Player() { return g_player.get(); }
VideoAudioFeed* Video_AudioFeed() { return g_feed.get(); }

void VideoPlayer::Open(const char* path)
{
    if (g_player && g_player->state.load() != VIDEO_CLOSED) {
        g_OutputConsole.Output("Please close video player before attempting to play a new one\n");
        return;
    }
    if (!g_player) g_player = std::make_unique<VideoPlayer>();
    // The two values differ on purpose: the next Update then applies full volume, unless a script
    // has set another by then.
    g_player->appliedVolume = -1.0;
    g_player->requestedVolume = 1.0;
    if (g_player->SetupStreams(path) >= 0) return;
    g_OutputConsole.Output("Video player being freed\n");
    if (g_feed) FreeFeed();
    g_player.reset();
}

int32_t VideoPlayer::SetupStreams(const char* path)
{
    // The source stays local until the steps that can fail are done; a failure destroys it on
    // return and leaves the player's fields as they were.
    auto source = std::make_unique<MediaReader>();
    const char* step = "";
    int32_t r = source->Open(path, nullptr, &step);
    if (r < 0) {
        Report(step, r);
        Report("Failed to get file video source.", r);
        return r;
    }
    if ((r = source->FindVideo(&step)) < 0 || (r = source->OpenVideo(&step)) < 0 || (r = source->OpenAudio(&step)) < 0) {
        Report(step, r);
        return r;
    }
    width = static_cast<uint32_t>(source->Width());
    height = static_cast<uint32_t>(source->Height());
    audioFormat = source->Audio();
    state.exchange(VIDEO_CONFIGURED);
    duration = source->Duration();
    characteristics = source->CanSeek() ? kVideoCanSeek : 0;
    videoStream = source->VideoStream();
    audioStream = source->AudioStream();
    if (audioStream >= 0 && !g_feed) CreateFeed();
    reader = std::move(source);
    PostVideoEvent("video_start");
    // A closed player is reused for the next video, so the last one's times and flags are cleared.
    clock = lastFrameEnd = 0;
    started = clockRunning = false;
    state.exchange(VIDEO_PLAYING);
    return 0;
}

// A picture is due when it ends after the clock. With the clock at 1000000 and pictures of 400000
// units, those ending at 400000 and 800000 are passed over and the one ending at 1200000 is due.
// Sound is fed as it is met.
void VideoPlayer::TakeSample(const MediaSample& sample, bool* due)
{
    if (sample.stream == videoStream && sample.duration > 0) {
        lastFrameEnd = sample.time + sample.duration;
        reader->HoldPicture();
        *due = lastFrameEnd > clock;
    } else if (sample.stream == audioStream && g_feed) {
        const std::vector<uint8_t>& bytes = reader->SoundBytes();
        FeedAudio(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
}

int32_t VideoPlayer::ReadFrame(uint8_t* destination, int32_t w, int32_t h)
{
    if (!reader) return 0;
    // The last picture read stays current until the clock reaches its end, so nothing is decoded
    // before that.
    if (state.load() == VIDEO_PAUSED || lastFrameEnd > clock) return 2;
    for (bool due = false; !due;) {
        MediaSample sample;
        if (reader->ReadSample(&sample) < 0) break;
        if (sample.flags & MEDIA_END_OF_STREAM) {
            if (!loop) {
                state.exchange(VIDEO_ENDING);
                break;
            }
            if (const int32_t r = reader->Seek(0); r < 0) Report("Failed to reset source reader position.", r);
            // Both restart together: an old clock would make the pictures of the new round late,
            // and an old lastFrameEnd could hold back the next read.
            lastFrameEnd = clock = 0;
        }
        if (!sample.present) break;
        // Taken at the first sample only; AdvanceClock waits for the present count to move past
        // it.
        if (!started) presentsAtStart = g_Display.presentCount;
        started = true;
        TakeSample(sample, &due);
    }
    if (!reader->HasHeldPicture()) return 2;
    return reader->ConvertHeld(destination, w, h) ? 1 : 0;
}

// Sound larger than one buffer goes in successive chunks while buffers are
// free; what does not fit is dropped.
void VideoPlayer::FeedAudio(const uint8_t* data, int32_t length)
{
    VideoAudioFeed* f = g_feed.get();
    if (!f) return;
    // 10000 bytes go as chunks of 4096, 4096 and 1808.
    for (int32_t at = 0; at < length; at += kFeedChunk) {
        CountFreeBuffers(f);
        if (f->freeBuffers <= 0) return;
        const int32_t n = std::min(length - at, kFeedChunk);
        if (f->queue == -1) f->queue = CreateQueue(audioFormat);
        // The ring is used in order, so this buffer is the one queued longest ago and, with a free
        // count above 0, already released.
        const int32_t id = f->bufferIds[f->next];
        if (IBuffer* b = Buffer_Get(id)) {
            std::memcpy(b->m_data, data + at, static_cast<size_t>(n));
            b->m_usedSize = n;
        }
        Audio_QueueBuffer(f->queue, id, 0, n);
        --f->freeBuffers;
        f->next = (f->next + 1) % kFeedBuffers;
        PlayQueue(f);
    }
}

void VideoPlayer::SetVolume(double volume)
{
    if (volume == appliedVolume) return;
    // Both are set, so the next Update does not put an older request over this value.
    requestedVolume = appliedVolume = volume;
    if (!g_feed) return;
    g_feed->gain = volume;
    if (g_feed->sound != -1 && Audio_SoundIsPlaying(g_feed->sound))
        Audio_SoundSetGain(g_feed->sound, static_cast<float>(volume), 0);
}

void VideoPlayer::SeekTo(double milliseconds)
{
    if (!(characteristics & kVideoCanSeek) || !reader) {
        g_OutputConsole.Output("Error seeking video (No capability)\n");
        return;
    }
    // From milliseconds to 100-ns units: 1500 becomes 15000000.
    const auto target = static_cast<int64_t>(milliseconds * 10000.0);
    if (const int32_t r = reader->Seek(target); r < 0) {
        Report("Error seeking video", r);
        return;
    }
    // Going back restarts the clock there; otherwise every frame up to the
    // old clock would be decoded and skipped before the picture moved.
    if (target < clock) clock = lastFrameEnd = target;
}

// The first step after that present counts only the time since it. A
// device made again (a game change) counts its presents from 0.
void VideoPlayer::AdvanceClock()
{
    if (clockRunning) {
        // From microseconds to 100-ns units: a frame of 16667 adds 166670.
        clock += 10 * g_GameFrame.frameDelta;
        return;
    }
    // Say 500 was recorded and the count is back at 0: unequal values would start the clock before
    // any present. Lowering the record to 0 makes it wait for the new device's first one.
    presentsAtStart = std::min(presentsAtStart, g_Display.presentCount);
    if (g_Display.presentCount == presentsAtStart) return;
    // The difference is negative when the present ended after that frame start; the clock must not
    // run backwards.
    clock += 10 * std::max<int64_t>(0, g_GameFrame.previousFrameStart - g_Display.lastPresentEnd);
    clockRunning = true;
}

// The player object outlives the clean-up, so its duration and position can still be asked and the
// next Open can reuse it.
void VideoPlayer::Finish()
{
    state.exchange(VIDEO_CLOSED);
    if (g_feed) FreeFeed();
    reader.reset();
    PostVideoEvent("video_end");
}

// A pause stops the clock because only VIDEO_PLAYING advances it. An end marked by ReadFrame or
// video_close is completed here, so the reader is not dropped in the middle of a draw.
void VideoPlayer::Update()
{
    VideoPlayer* p = g_player.get();
    if (!p) return;
    if (p->requestedVolume != p->appliedVolume) p->SetVolume(p->requestedVolume);
    if (p->state.load() == VIDEO_PLAYING && p->started) p->AdvanceClock();
    if (p->state.load() == VIDEO_ENDING) p->Finish();
}
