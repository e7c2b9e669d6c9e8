/*
 * Moves audio groups through unloaded, loading, loaded and unloading, and hands their file images
 * back when nothing reads them. Loading starts a thread that prepares the group's assets and then
 * raises a flag; Tick sees the flag, joins the thread and queues the group's id. Unloading stops
 * the voices, and a later Tick drops the image once no voice or decode task uses it. Both queues
 * are emptied by polling, one entry per call. Group 0 stays out of this cycle and only has its
 * gain updated.
 */
#include "audio/lib/AudioGroup.h"

#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/DecodeTask.h"
#include "audio/lib/Finite.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"

#include <deque>
#include <memory>

namespace {

// Since a group's id is its index, groups are removed only all together. The two queues hold ids
// not yet reported as loaded and images not yet collected.
struct Manager {
    std::vector<std::unique_ptr<AudioGroup>> groups;  // index = id
    std::deque<int32_t> loaded;
    std::deque<void*> released;
};

Manager g_manager;

const char* StateName(AudioGroupState state)
{
    switch (state) {
    case AudioGroupUnloaded: return "Unloaded";
    case AudioGroupLoading: return "Loading...";
    case AudioGroupLoaded: return "Loaded";
    case AudioGroupUnloading: return "Unloading...";
    }
    return "Unknown";
}

int32_t NoGroup() { return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio group\n"); }

bool PlaysGroup(const AudioNoise* voice, int32_t id)
{
    // An inactive voice is not asked for its asset and counts as playing no group.
    const AudioAsset* asset = voice->active ? voice->Asset() : nullptr;
    return asset && asset->groupId == id;
}

void StopGroupVoices(int32_t id)
{
    for (AudioNoise* voice : Audio_Voices())
        if (PlaysGroup(voice, id)) Audio_StopSoundNoise(voice, false);
}

// The loader's body: the group itself lives until the loader was joined.
void PrepareAssetsOf(int32_t id)
{
    for (AudioAsset* asset : Audio_AssetTable())
        if (asset && asset->groupId == id) asset->Prepare();
}

}  // namespace

AudioGroup::~AudioGroup()
{
    // Joined first, because the loader still uses this object and the assets whose data is about
    // to be dropped.
    EndLoader();
    if (m_image) ReleaseImage();
    m_gain.Leave();
}

void AudioGroup::AddAsset(AudioAsset* asset)
{
    // The loader's walk may already have passed or ended, so an asset that arrives late is
    // prepared here.
    if (m_state == AudioGroupLoading || m_state == AudioGroupLoaded) asset->Prepare();
    m_assets.push_back(asset);
}

void AudioGroup::SetState(AudioGroupState state)
{
    // Setting the same state again must not queue the id twice.
    if (state == m_state) return;
    m_state = state;
    QZAL_LOG(QZAL_LOG_TRACE, "Audio group %d -> %s\n", m_id, StateName(state));
    if (state != AudioGroupLoaded) return;
    // Joins the finished thread before the load is announced, so a later StartLoad finds no old
    // loader.
    EndLoader();
    g_manager.loaded.push_back(m_id);
}

// Group 0's data is the game file's own: it is never loaded from a file.
bool AudioGroup::StartLoad(void* image)
{
    // Refuses group 0, a group without assets, and one that is loading, loaded or still unloading.
    if (m_id == 0 || m_assets.empty() || m_state != AudioGroupUnloaded) return false;
    SetState(AudioGroupLoading);
    m_image = image;
    m_loadProgress.store(0);
    m_loaderStarted = false;
    // Cleared before the thread starts; a true left from an earlier load would make the next Tick
    // report this one as done at once.
    m_loadFinished.store(false);
    EndLoader();
    Host_Thread().create(&m_loader, LoaderMain, this);
    m_loaderStarted = true;
    return true;
}

int AudioGroup::LoaderMain(void* argument)
{
    auto* group = static_cast<AudioGroup*>(argument);
    PrepareAssetsOf(group->m_id);
    // Raised last, so a Tick that sees it finds the assets prepared. The state is left for Tick to
    // change, not this thread.
    group->m_loadFinished.store(true);
    return 0;
}

void AudioGroup::EndLoader()
{
    // A null handle means there is nothing to join, so repeated calls are harmless; clearing it
    // below prevents a second join.
    if (!m_loader) return;
    Host_Thread().join(m_loader);
    m_loader = nullptr;
}

// Only begins the unload. The image is kept until Tick finds that InUse has become false.
bool AudioGroup::StartUnload()
{
    if (m_id == 0 || m_state != AudioGroupLoaded) return false;
    SetState(AudioGroupUnloading);
    StopAll();
    return true;
}

void AudioGroup::StopAll() { StopGroupVoices(m_id); }

void AudioGroup::SetGain(float gain, int32_t millis) { m_gain.Set(Audio_SafeGain(gain), millis > 0 ? millis : 0); }

// Gives 0 while unloading as well as when unloaded.
double AudioGroup::GetLoadProgress() const
{
    if (m_state == AudioGroupLoaded) return 100;
    if (m_state == AudioGroupLoading) return m_loadProgress.load();
    return 0;
}

// A decode task of a stopped voice may still open or read the image.
bool AudioGroup::InUse() const
{
    for (const AudioNoise* voice : Audio_Voices())
        if (PlaysGroup(voice, m_id)) return true;
    DecodeTaskManager* decoder = AudioEngine_Decoder();
    // Without a decoder there are no tasks to wait for, so only the voices count.
    return decoder && decoder->ReadsImageOf(m_id);
}

void AudioGroup::ReleaseImage()
{
    // Every pointer the assets hold is cleared before the image is queued, because whoever
    // collects it may free the memory.
    for (AudioAsset* asset : m_assets) {
        FreeALBuffer(asset);
        asset->data = nullptr;
        asset->compressedData = nullptr;
        asset->compressedSize = 0;
    }
    g_manager.released.push_back(m_image);
    m_image = nullptr;
}

void AudioGroup::Tick()
{
    m_gain.Update();
    if (m_id == 0) return;
    if (m_state == AudioGroupUnloading && !InUse()) {
        // Runs before the state becomes unloaded, the only one StartLoad accepts, so a new image
        // cannot overwrite one that was not yet queued.
        ReleaseImage();
        SetState(AudioGroupUnloaded);
    } else if (m_state == AudioGroupLoading && m_loadFinished.load()) {
        SetState(AudioGroupLoaded);
    }
}

AudioGroup* AudioGroupManager::Create(const char* name, const char* fileName)
{
    if (!name || !fileName) return nullptr;
    // Taken before the group is appended, so the first group gets id 0 and the third gets 2.
    const auto id = static_cast<int32_t>(g_manager.groups.size());
    g_manager.groups.push_back(std::make_unique<AudioGroup>(id, name, fileName));
    return g_manager.groups.back().get();
}

// Groups are held by pointer, so a result stays valid when later groups make the vector grow.
AudioGroup* AudioGroupManager::Find(int32_t id)
{
    auto& groups = g_manager.groups;
    return id >= 0 && static_cast<size_t>(id) < groups.size() ? groups[static_cast<size_t>(id)].get() : nullptr;
}

bool AudioGroupManager::IsLoaded(int32_t id)
{
    // Holds even when no group 0 was created.
    if (id == 0) return true;
    const AudioGroup* group = Find(id);
    return group && group->State() == AudioGroupLoaded;
}

int32_t AudioGroupManager::Count() { return static_cast<int32_t>(g_manager.groups.size()); }

bool AudioGroupManager::StartLoad(int32_t id, void* image)
{
    AudioGroup* group = Find(id);
    return group && group->StartLoad(image);
}

bool AudioGroupManager::StartUnload(int32_t id)
{
    AudioGroup* group = Find(id);
    return group && group->StartUnload();
}

void AudioGroupManager::Tick()
{
    for (auto& group : g_manager.groups) group->Tick();
}

int32_t AudioGroupManager::PopLoaded()
{
    // Ids start at 0, so -1 cannot be mistaken for one.
    if (g_manager.loaded.empty()) return -1;
    const int32_t id = g_manager.loaded.front();
    g_manager.loaded.pop_front();
    return id;
}

void* AudioGroupManager::PopReleasedImage()
{
    if (g_manager.released.empty()) return nullptr;
    void* image = g_manager.released.front();
    g_manager.released.pop_front();
    return image;
}

double AudioGroupManager::GetLoadProgress(int32_t id)
{
    // Group 0 is complete from the start, while an unknown id gives 0.
    if (id == 0) return 100;
    const AudioGroup* group = Find(id);
    return group ? group->GetLoadProgress() : 0;
}

void AudioGroupManager::SetGain(AudioGroup* group, float gain, int32_t millis) { group->SetGain(gain, millis); }

float AudioGroupManager::GainOf(int32_t id)
{
    const AudioGroup* group = Find(id);
    // An unknown group gives 1, which changes nothing when multiplied in.
    return group ? group->GetGain() : 1.0f;
}

// Waits for the loader threads but leaves the states alone; the next Tick still turns finished
// groups to loaded.
void AudioGroupManager::EndLoaders()
{
    for (auto& group : g_manager.groups) group->EndLoader();
}

// The released images stay listed for the engine to collect.
void AudioGroupManager::DestroyAll()
{
    // The destructors join running loaders and add images still held to the released queue.
    g_manager.groups.clear();
    g_manager.loaded.clear();
}

int32_t QZAL_GroupCreate(const char* name, const char* fileName, int32_t* outId)
{
    if (!outId) return Audio_NullArgument();
    AudioGroup* group = AudioGroupManager::Create(name, fileName);
    if (!group) return QZAL_Fail(QZAL_FAILED, "Failed to create audio group\n");
    // Picks up assets that were in the table before their group existed.
    for (AudioAsset* asset : Audio_AssetTable())
        if (asset && asset->groupId == group->Id()) group->AddAsset(asset);
    *outId = group->Id();
    return QZAL_OK;
}

int32_t QZAL_GroupAddAssetData(int32_t groupId, int32_t index, const uint8_t* entry)
{
    for (AudioAsset* asset : Audio_AssetTable()) {
        // A sound read from its own file has no entry here, whatever index
        // it declares; taking the entry would leave its owner without data.
        if (!asset || asset->fromFile || asset->groupId != groupId || asset->indexInGroup != index) continue;
        // The old buffer is dropped before the entry is replaced. Only the pointer is stored, so
        // the entry must stay in memory while the asset uses it.
        FreeALBuffer(asset);
        asset->data = entry;
        return QZAL_OK;
    }
    return QZAL_Fail(QZAL_UNKNOWN_HANDLE,
                     "An audio asset from the given audio group with the given index could not be found\n");
}

int32_t QZAL_GroupGetCount(int32_t* out)
{
    if (!out) return Audio_NullArgument();
    *out = AudioGroupManager::Count();
    return QZAL_OK;
}

int32_t QZAL_GroupGetState(int32_t groupId, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    const AudioGroup* group = AudioGroupManager::Find(groupId);
    if (!group) return NoGroup();
    *out = group->State();
    return QZAL_OK;
}

int32_t QZAL_GroupGetName(int32_t groupId, const char** out)
{
    if (!out) return Audio_NullArgument();
    const AudioGroup* group = AudioGroupManager::Find(groupId);
    *out = group ? group->Name().c_str() : "";
    // An unknown id still succeeds and gives an empty name, unlike the state query.
    return QZAL_OK;
}

int32_t QZAL_GroupGetFileName(int32_t groupId, const char** out)
{
    if (!out) return Audio_NullArgument();
    const AudioGroup* group = AudioGroupManager::Find(groupId);
    *out = group ? group->FileName().c_str() : "";
    return QZAL_OK;
}

int32_t QZAL_GroupGetNumAssets(int32_t groupId, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    const AudioGroup* group = AudioGroupManager::Find(groupId);
    if (!group) return NoGroup();
    *out = static_cast<int32_t>(group->AssetCount());
    return QZAL_OK;
}

// Writes the table slots in ascending order with no end mark, so the caller must provide room for
// every match. Assets of groups 1, 0, 1 give 0 and 2 for group 1.
int32_t QZAL_GroupGetAssetIds(int32_t groupId, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    const std::vector<AudioAsset*>& table = Audio_AssetTable();
    for (size_t slot = 0; slot < table.size(); ++slot)
        if (table[slot] && table[slot]->groupId == groupId) *out++ = static_cast<int32_t>(slot);
    return QZAL_OK;
}

int32_t QZAL_GroupGetGain(int32_t groupId, float* out)
{
    if (!out) return Audio_NullArgument();
    const AudioGroup* group = AudioGroupManager::Find(groupId);
    if (!group) return NoGroup();
    *out = group->GetGain();
    return QZAL_OK;
}

int32_t QZAL_GroupGetLoadProgress(int32_t groupId, double* out)
{
    if (!out) return Audio_NullArgument();
    *out = AudioGroupManager::GetLoadProgress(groupId);
    return QZAL_OK;
}

int32_t QZAL_GroupLoad(int32_t groupId, void* image)
{
    // On refusal the image was not stored and stays with the caller; on success it comes back
    // through QZAL_GroupPollReleasedImage.
    if (!AudioGroupManager::StartLoad(groupId, image))
        return QZAL_Fail(QZAL_INVALID_OPERATION, "Failed to load audio group\n");
    return QZAL_OK;
}

int32_t QZAL_GroupUnload(int32_t groupId)
{
    // Success means the unload has begun, not that the image is free.
    if (!AudioGroupManager::StartUnload(groupId))
        return QZAL_Fail(QZAL_INVALID_OPERATION, "Failed to unload audio group\n");
    return QZAL_OK;
}

int32_t QZAL_GroupPollLoaded(int32_t* out)
{
    if (!out) return Audio_NullArgument();
    const int32_t id = AudioGroupManager::PopLoaded();
    // The output is left untouched when nothing is waiting.
    if (id < 0) return QZAL_NOTHING_PENDING;
    *out = id;
    return QZAL_OK;
}

int32_t QZAL_GroupPollReleasedImage(void** out)
{
    if (!out) return Audio_NullArgument();
    // The queue is tested directly, since a null from PopReleasedImage could also be a queued null
    // image.
    if (g_manager.released.empty()) return QZAL_NOTHING_PENDING;
    *out = AudioGroupManager::PopReleasedImage();
    return QZAL_OK;
}

int32_t QZAL_GroupSetGain(int32_t groupId, float gain, int32_t millis)
{
    AudioGroup* group = AudioGroupManager::Find(groupId);
    if (!group) return NoGroup();
    AudioGroupManager::SetGain(group, gain, millis);
    return QZAL_OK;
}

int32_t QZAL_GroupStopAll(int32_t groupId)
{
    // Voices are matched by their asset's group id, so an unknown id stops nothing and still
    // succeeds.
    StopGroupVoices(groupId);
    return QZAL_OK;
}

void Audio_PrepareGroupAssets(int32_t groupId)
{
    // Prepares on the calling thread and leaves the group's state as it is.
    if (AudioGroupManager::Find(groupId)) PrepareAssetsOf(groupId);
}
