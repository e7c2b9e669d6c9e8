// Sync groups: tracks that start on the same mix frame and pause, resume
// and stop together, so layered music stays sample-aligned. Each track
// takes a voice at the largest priority; the lower layer starts the linked
// sources together. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct AudioNoise;

class SyncGroup {
public:
    enum State : int32_t { STOPPED = 0, PLAYING = 1, PAUSED = 2, STOPPING = 3 };

    explicit SyncGroup(bool looping) : m_looping(looping) {}
    // A group still sounding is force-stopped.
    ~SyncGroup();
    SyncGroup(const SyncGroup&) = delete;
    SyncGroup& operator=(const SyncGroup&) = delete;

    void AddTrack(int32_t assetId);
    void Play();
    void Pause();
    void Resume();
    void Stop();
    void ForceStop();
    float GetPlaybackPosition();
    int32_t GetState() const { return m_state; }
    int32_t TrackCount() const { return static_cast<int32_t>(m_tracks.size()); }
    // Back to stopped once no track's instance still sounds.
    void Step();

private:
    struct Track {
        int32_t assetId;
        AudioNoise* voice;
        int32_t instanceId;
    };

    bool TakeVoice(Track& track);
    void StartTrack(const Track& track);
    void GiveBackVoices();
    // The sources of the tracks whose instances still sound, in track order:
    // a voice that finished may already play something else.
    const std::vector<int32_t>& LiveSources();
    void Reset();

    std::vector<Track> m_tracks;
    std::vector<int32_t> m_sources;
    std::vector<uint8_t> m_stoppedAtOnce;
    int32_t m_state = STOPPED;
    bool m_looping;
};

// Pause every playing group, resume every paused one (the pause-all and
// resume-all of every voice), the tick's step, and what shutdown and a
// voice-count change need (no group keeps voices that go away).
void SyncGroup_PauseAll();
void SyncGroup_ResumeAll();
void SyncGroup_TickAll();
void SyncGroup_ForceStopAll();
void SyncGroup_DestroyAll();

int32_t QZAL_SyncGroupCreate(bool looping, int32_t* outHandle);
int32_t QZAL_SyncGroupFree(int32_t handle);
int32_t QZAL_SyncGroupAddSound(int32_t handle, int32_t assetId, int32_t* outTrack);
int32_t QZAL_SyncGroupPlay(int32_t handle);
int32_t QZAL_SyncGroupPause(int32_t handle);
int32_t QZAL_SyncGroupResume(int32_t handle);
int32_t QZAL_SyncGroupStop(int32_t handle);
int32_t QZAL_SyncGroupGetPlaybackPosition(int32_t handle, float* out);
int32_t QZAL_SyncGroupIsPlaying(int32_t handle, bool* out);
int32_t QZAL_SyncGroupIsPaused(int32_t handle, bool* out);
