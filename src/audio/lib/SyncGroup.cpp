/*
 * Runs groups of voices as one unit and exposes them to callers through integer handles. The QZAL_
 * functions look a handle up in the engine's table and forward to a SyncGroup, whose state decides
 * whether the operation runs or is refused with a log line. Play collects a voice per track, links
 * their sources to the first one and starts them with a single call; the later operations again
 * act on the sources as a list. SyncGroup_TickAll has to run regularly, because a group whose
 * tracks end by themselves, or fade out after Stop, returns to stopped only through Step.
 */
#include "audio/lib/SyncGroup.h"

#include "audio/lib/AL.h"
#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/DecodeTask.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"
#include "audio/lib/QZAL.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace {

constexpr const char* kSyncGroupUnit = "QZAL/src/SyncGroup";
// No other play can steal a track's voice.
constexpr float kTrackPriority = std::numeric_limits<float>::max();

void CheckSyncGroupAL(const char* action, const char* function) { CheckALError(action, kSyncGroupUnit, function, __LINE__); }
// Returns void so that a void method can refuse and leave in one statement, as in "return
// Refuse(...)".
void Refuse(const char* message) { QZAL_LOG(QZAL_LOG_ERROR, "%s", message); }

// A track remembers both the voice and the instance it started there. If the track stored instance
// 7 and the voice now carries 9, the voice belongs to another sound and the group must not pause,
// stop or release it.
bool Sounds(const AudioNoise* voice, int32_t instanceId)
{
    return voice && voice->active && voice->instanceId == instanceId;
}

}  // namespace

SyncGroup::~SyncGroup()
{
    // The check matters because ForceStop logs an error when the group is already stopped.
    if (m_state != STOPPED) ForceStop();
}

void SyncGroup::AddTrack(int32_t assetId)
{
    if (m_state == PLAYING || m_state == PAUSED)
        return Refuse("Error: Cannot add assets to a sync group that isn't stopped\n");
    // No voice yet: the null pointer and -1 mark a track that holds nothing, the same values Reset
    // puts back.
    m_tracks.push_back({assetId, nullptr, -1});
    m_stoppedAtOnce.push_back(0);
}

// Claims and prepares one voice without starting it. On failure the track's voice stays null,
// which is how GiveBackVoices tells the claimed tracks from the rest.
bool SyncGroup::TakeVoice(Track& track)
{
    PlaybackConfig config;
    config.SetAsset(track.assetId, -1, kTrackPriority, m_looping);
    if (config.IsInvalid()) {
        Refuse("Error: Failed to play sync group - playback configuration was invalid\n");
        return false;
    }
    AudioNoise* voice = Audio_GetSoundSourceToPlay(track.assetId, kTrackPriority);
    if (!voice) {
        Refuse("Error: Failed to play sync group - could not acquire voice for channel\n");
        return false;
    }
    // Pushed before the master is set, so front() exists even for the first track. That track
    // becomes its own master and later ones point to it. Play relies on the list being empty at
    // the start, which Reset ensures.
    m_sources.push_back(voice->Source());
    qzalSourcei(voice->Source(), AL_SOURCE_MASTER, static_cast<uint32_t>(m_sources.front()));
    CheckSyncGroupAL("Setting source master", "SyncGroup::Play");
    voice->streamed = config.asset->Streamed();
    voice->Init(config);
    voice->active = true;
    // Voice and instance are recorded together, since Sounds needs both to recognise this play
    // later.
    track.voice = voice;
    track.instanceId = voice->instanceId;
    return true;
}

// What starts a track's data flowing; run only once every track has its
// voice, so a refused play leaves no decoder and no end record behind.
void SyncGroup::StartTrack(const Track& track)
{
    AudioAsset* asset = Audio_ResolveAsset(track.assetId);
    if (asset->Streamed()) {
        // Without a pool no decode task is added for the track.
        if (BufferQueuePool* pool = AudioEngine_Pool())
            AudioEngine_AddDecodeTask(DecodeTask::ForVoice(*pool, asset, track.voice));
    } else {
        qzalBufferName(asset->alBuffer, asset->name.c_str());
        CheckSyncGroupAL("Setting source buffer name", "SyncGroup::Play");
    }
    PlaybackEndTracker::OnStart(track.voice->voiceIndex, track.instanceId, track.assetId);
}

// A refused play hands back the voices it took: they never played, and at
// the largest priority nothing could steal them.
void SyncGroup::GiveBackVoices()
{
    // Walks all tracks, though the refused one and those after it hold no voice. With three tracks
    // and a refusal at the second, only the first is undone.
    for (const Track& track : m_tracks) {
        if (!track.voice) continue;
        // Makes the source its own master again, so that the voice's next user is not tied to this
        // group's first source.
        qzalSourcei(track.voice->Source(), AL_SOURCE_MASTER, static_cast<uint32_t>(track.voice->Source()));
        CheckSyncGroupAL("Setting source master", "SyncGroup::Play");
        Audio_ReleaseSoundNoise(track.voice);
    }
    // Clears the voice pointers just released and the collected sources, so a later Play starts
    // from nothing.
    Reset();
}

void SyncGroup::Play()
{
    // Playing during a fade-out cuts the fade short. ForceStop ends in Reset, so the state check
    // below then passes.
    if (m_state == STOPPING) ForceStop();
    if (m_state != STOPPED) return Refuse("Error: Cannot play a sync group that isn't stopped\n");
    if (m_tracks.empty()) return Refuse("Error: Cannot play a sync group that contains no tracks\n");
    // Two passes: every voice is claimed before a track is started, so a refusal at the last track
    // has nothing to stop.
    for (Track& track : m_tracks)
        if (!TakeVoice(track)) return GiveBackVoices();
    for (const Track& track : m_tracks) StartTrack(track);
    // One call for the whole list, rather than one per track, is what lets the sources start
    // together.
    qzalSourcePlayv(static_cast<int32_t>(m_sources.size()), m_sources.data());
    CheckSyncGroupAL("Playing sources", "SyncGroup::Play");
    m_state = PLAYING;
}

// Rebuilds m_sources and returns a reference to it, so the result holds only until the next call
// or Reset.
const std::vector<int32_t>& SyncGroup::LiveSources()
{
    m_sources.clear();
    for (const Track& track : m_tracks)
        if (Sounds(track.voice, track.instanceId)) m_sources.push_back(track.voice->Source());
    return m_sources;
}

void SyncGroup::Pause()
{
    if (m_state != PLAYING) return Refuse("Error: Cannot pause a sync group that isn't playing\n");
    const std::vector<int32_t>& sources = LiveSources();
    qzalSourcePausev(static_cast<int32_t>(sources.size()), sources.data());
    CheckSyncGroupAL("Pausing sources", "SyncGroup::Pause");
    m_state = PAUSED;
}

void SyncGroup::Resume()
{
    if (m_state != PAUSED) return Refuse("Error: Cannot resume a sync group that isn't paused\n");
    const std::vector<int32_t>& sources = LiveSources();
    qzalSourcePlayv(static_cast<int32_t>(sources.size()), sources.data());
    CheckSyncGroupAL("Playing sources", "SyncGroup::Resume");
    m_state = PLAYING;
}

void SyncGroup::Stop()
{
    if (m_state != PLAYING && m_state != PAUSED) return Refuse("Error: Cannot stop a sync group that isn't playing\n");
    // Collected with the same test and in the same order as LiveSources, so that live[i],
    // sources[i] and m_stoppedAtOnce[i] speak of the same track.
    std::vector<Track*> live;
    for (Track& track : m_tracks)
        if (Sounds(track.voice, track.instanceId)) live.push_back(&track);
    // The stop is reported when it is requested, not when the fade ends; ForceStop therefore skips
    // the report for a group that is already stopping.
    for (const Track* track : live) PlaybackEndTracker::OnStop(track->voice->voiceIndex);
    const std::vector<int32_t>& sources = LiveSources();
    // Sized by the track count, which is at least the number of live sources, so the call below
    // has a slot for each source it is given.
    m_stoppedAtOnce.assign(m_tracks.size(), 0);
    qzalSourceFadeOutv(static_cast<int32_t>(sources.size()), sources.data(), m_stoppedAtOnce.data());
    CheckSyncGroupAL("Fading sources", "SyncGroup::Stop");
    bool all = true;
    for (size_t i = 0; i < live.size(); ++i) {
        // A non-zero flag means the source stopped without a fade, so its voice can go back now.
        // With flags 1 and 0, the first voice is released and the group waits in STOPPING for the
        // second.
        if (m_stoppedAtOnce[i]) Audio_ReleaseSoundNoise(live[i]->voice);
        else all = false;
    }
    // Also taken when no track was live, since the loop then never clears the flag.
    if (all) Reset();
    else m_state = STOPPING;
}

void SyncGroup::ForceStop()
{
    if (m_state == STOPPED) return Refuse("Error: Cannot force stop a sync group that is already stopped\n");
    const std::vector<int32_t>& sources = LiveSources();
    // In STOPPING, Stop has already made this report.
    if (m_state != STOPPING)
        for (const Track& track : m_tracks)
            if (Sounds(track.voice, track.instanceId)) PlaybackEndTracker::OnStop(track.voice->voiceIndex);
    qzalSourceStopv(static_cast<int32_t>(sources.size()), sources.data());
    CheckSyncGroupAL("Stopping sources", "SyncGroup::ForceStop");
    // The voices are released only after their sources were stopped, and before Reset forgets
    // them.
    for (const Track& track : m_tracks)
        if (Sounds(track.voice, track.instanceId)) Audio_ReleaseSoundNoise(track.voice);
    Reset();
}

float SyncGroup::GetPlaybackPosition()
{
    float seconds = 0;
    if (m_state != PLAYING && m_state != PAUSED) return seconds;
    const std::vector<int32_t>& sources = LiveSources();
    // The first track in order that still sounds answers for the group. If track 0 has ended,
    // track 1 gives the position; with none left it is 0.
    if (sources.empty()) return seconds;
    qzalGetSourcef(sources.front(), AL_SEC_OFFSET, &seconds);
    CheckSyncGroupAL("Getting source offset", "SyncGroup::GetPlaybackPosition");
    return seconds;
}

void SyncGroup::Step()
{
    if (m_state == STOPPED) return;
    for (const Track& track : m_tracks)
        if (Sounds(track.voice, track.instanceId)) return;
    Reset();
}

// The one way back to STOPPED. The tracks themselves stay, so the group can be played again.
void SyncGroup::Reset()
{
    for (Track& track : m_tracks) {
        track.voice = nullptr;
        track.instanceId = -1;
    }
    m_stoppedAtOnce.assign(m_tracks.size(), 0);
    m_sources.clear();
    m_state = STOPPED;
}

namespace {

using GroupTable = std::vector<std::unique_ptr<SyncGroup>>;

GroupTable* Table() { return AudioEngine_SyncGroups(); }

template <typename F>
void ForEachGroup(F&& f)
{
    // The table can be null and can hold empty slots left by freed groups; both are skipped.
    if (GroupTable* table = Table())
        for (const auto& group : *table)
            if (group) f(*group);
}

SyncGroup* FindSyncGroup(int32_t handle)
{
    GroupTable* table = Table();
    // Negative and too large handles give null, and so does the slot of a freed group.
    if (!table || handle < 0 || static_cast<size_t>(handle) >= table->size()) return nullptr;
    return (*table)[static_cast<size_t>(handle)].get();
}

int32_t NoGroup() { return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio sync group\n"); }

// The result tells only whether the handle was found; an operation refused by the group's state is
// logged by the group.
int32_t Operate(int32_t handle, void (SyncGroup::*operation)())
{
    SyncGroup* group = FindSyncGroup(handle);
    if (!group) return NoGroup();
    (group->*operation)();
    return QZAL_OK;
}

template <typename T, typename Read>
int32_t Query(int32_t handle, T* out, Read read)
{
    if (!out) return Audio_NullArgument();
    SyncGroup* group = FindSyncGroup(handle);
    if (!group) return NoGroup();
    *out = read(*group);
    return QZAL_OK;
}

}  // namespace

void SyncGroup_PauseAll()
{
    ForEachGroup([](SyncGroup& g) {
        // Checking the state first keeps Pause from logging an error for groups that are not
        // playing.
        if (g.GetState() == SyncGroup::PLAYING) g.Pause();
    });
}

void SyncGroup_ResumeAll()
{
    ForEachGroup([](SyncGroup& g) {
        if (g.GetState() == SyncGroup::PAUSED) g.Resume();
    });
}

void SyncGroup_TickAll()
{
    ForEachGroup([](SyncGroup& g) { g.Step(); });
}

void SyncGroup_ForceStopAll()
{
    ForEachGroup([](SyncGroup& g) {
        if (g.GetState() != SyncGroup::STOPPED) g.ForceStop();
    });
}

void SyncGroup_DestroyAll()
{
    // Clearing runs each group's destructor, which stops a group that is not stopped yet.
    if (GroupTable* table = Table()) table->clear();
}

int32_t QZAL_SyncGroupCreate(bool looping, int32_t* outHandle)
{
    if (!outHandle) return Audio_NullArgument();
    GroupTable* table = Table();
    *outHandle = -1;
    // Without a table the call still succeeds and leaves the handle at -1, which the other calls
    // do not find.
    if (!table) return QZAL_OK;
    auto group = std::make_unique<SyncGroup>(looping);
    // Freed slots are reused, lowest first: with slots 0 and 2 taken the new handle is 1, with 0
    // and 1 taken it is 2. An old handle to a freed slot can thus name a newer group.
    const auto free = std::find(table->begin(), table->end(), nullptr);
    *outHandle = static_cast<int32_t>(free - table->begin());
    if (free == table->end()) table->push_back(std::move(group));
    else *free = std::move(group);
    return QZAL_OK;
}

int32_t QZAL_SyncGroupFree(int32_t handle)
{
    // The slot is emptied, not erased, because erasing would shift the handles of the groups after
    // it.
    if (!FindSyncGroup(handle)) return NoGroup();
    (*Table())[static_cast<size_t>(handle)].reset();
    return QZAL_OK;
}

int32_t QZAL_SyncGroupAddSound(int32_t handle, int32_t assetId, int32_t* outTrack)
{
    if (!outTrack) return Audio_NullArgument();
    const AudioAsset* asset = Audio_ResolveAsset(assetId);
    if (!asset) return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio asset\n");
    if (!AudioGroupManager::IsLoaded(asset->groupId))
        return QZAL_Fail(QZAL_INVALID_OPERATION, "Audio group for asset has not been loaded\n");
    SyncGroup* group = FindSyncGroup(handle);
    if (!group) return NoGroup();
    group->AddTrack(assetId);
    *outTrack = group->TrackCount() - 1;
    return QZAL_OK;
}

int32_t QZAL_SyncGroupPlay(int32_t handle) { return Operate(handle, &SyncGroup::Play); }
int32_t QZAL_SyncGroupPause(int32_t handle) { return Operate(handle, &SyncGroup::Pause); }
int32_t QZAL_SyncGroupResume(int32_t handle) { return Operate(handle, &SyncGroup::Resume); }
int32_t QZAL_SyncGroupStop(int32_t handle) { return Operate(handle, &SyncGroup::Stop); }

int32_t QZAL_SyncGroupGetPlaybackPosition(int32_t handle, float* out)
{
    return Query(handle, out, [](SyncGroup& g) { return g.GetPlaybackPosition(); });
}

int32_t QZAL_SyncGroupIsPlaying(int32_t handle, bool* out)
{
    return Query(handle, out, [](SyncGroup& g) {
        // A paused group counts as playing here; one that is fading out does not.
        return g.GetState() == SyncGroup::PLAYING || g.GetState() == SyncGroup::PAUSED;
    });
}

int32_t QZAL_SyncGroupIsPaused(int32_t handle, bool* out)
{
    return Query(handle, out, [](SyncGroup& g) { return g.GetState() == SyncGroup::PAUSED; });
}
