// The video player: one video at a time, decoded on demand by video_draw
// against a play clock that the frame's video step advances, its sound fed
// to an audio play queue. "video_start" and "video_end" reach scripts as
// asynchronous event 70. Main thread only.
#pragma once

#include "gfx/MediaReader.h"

#include <atomic>
#include <cstdint>
#include <memory>

enum VideoState : int32_t {
    VIDEO_CREATED = 0,
    VIDEO_CONFIGURED = 1,
    VIDEO_PLAYING = 2,
    VIDEO_PAUSED = 5,
    VIDEO_ENDING = 8,  // end reached or close asked; clean-up at the next video step
    VIDEO_CLOSED = 9,
};

constexpr uint32_t kVideoCanSeek = 2;
constexpr int32_t kFeedBuffers = 16;
constexpr int32_t kFeedChunk = 4096;

// The sound track's way to the audio layer: a ring of 16 buffers of the
// buffer table handed to one play queue.
struct VideoAudioFeed {
    int32_t queue = -1;
    int32_t sound = -1;
    double gain = 1.0;
    int32_t bufferIds[kFeedBuffers] = {};
    int32_t next = 0;
    int32_t freeBuffers = kFeedBuffers;
};

class VideoPlayer {
public:
    // Starts a video (the player must be closed or not exist yet); a failed
    // set-up drops the player.
    static void Open(const char* path);
    // Moves the open video's sound feed and the record's state on by one
    // frame: the frame's video step.
    static void Update();

    // 0: no reader, or the picture could not be converted; 1: a new frame
    // was written to destination (width x height RGBA); 2: nothing new.
    int32_t ReadFrame(uint8_t* destination, int32_t width, int32_t height);
    void FeedAudio(const uint8_t* data, int32_t length);
    void SetVolume(double volume);
    void SeekTo(double milliseconds);

    std::atomic<int32_t> state{VIDEO_CREATED};
    int64_t duration = 0;  // 100-ns units
    bool loop = false;
    double appliedVolume = -1.0;
    double requestedVolume = 1.0;
    uint32_t height = 720, width = 1280;
    uint32_t characteristics = 0;
    int32_t audioStream = -1, videoStream = -1;
    bool started = false;
    // The clock starts at the end of the first present after `started` was
    // set: the room start, loading and the first frame's own work before it
    // (pipelines compiled at their first draw) are not play time.
    int64_t presentsAtStart = 0;
    bool clockRunning = false;
    int64_t lastFrameEnd = 0;
    int64_t clock = 0;
    std::unique_ptr<MediaReader> reader;
    AudioFormat audioFormat;

private:
    int32_t SetupStreams(const char* path);
    void TakeSample(const MediaSample& sample, bool* due);
    void AdvanceClock();
    void Finish();
};

// Null until the first open, and again after an open failed.
VideoPlayer* Video_Player();
VideoAudioFeed* Video_AudioFeed();
// The video_* built-ins, registered with the platform's.
void InitVideoFunctions();
// Fills the frame's video step and adds InitVideoFunctions to the
// platform's built-ins.
void Video_Install();
