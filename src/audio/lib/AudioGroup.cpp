#include "audio/lib/AudioGroup.h"

#include "audio/lib/AudioAsset.h"
#include "audio/lib/Host.h"

#include <memory>

namespace {

std::vector<std::unique_ptr<AudioGroup>> g_groups;

const char* StateName(AudioGroupState state)
{
    switch (state) {
    case AudioGroupUnloaded: return "Unloaded";
    case AudioGroupLoading: return "Loading";
    case AudioGroupLoaded: return "Loaded";
    case AudioGroupUnloading: return "Unloading";
    }
    return "Unknown";
}

int32_t NullOut() { return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n"); }
int32_t NoGroup() { return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio group\n"); }

}  // namespace

void AudioGroup::AddAsset(AudioAsset* asset)
{
    if (m_state == AudioGroupLoading || m_state == AudioGroupLoaded) asset->Prepare();
    m_assets.push_back(asset);
}

void AudioGroup::SetState(AudioGroupState state)
{
    if (state == m_state) return;
    m_state = state;
    QZAL_LOG(QZAL_LOG_TRACE, "Audio group %d -> %s\n", m_id, StateName(state));
}

AudioGroup* AudioGroupManager::Create(const char* name, const char* fileName)
{
    if (!name || !fileName) return nullptr;
    const auto id = static_cast<int32_t>(g_groups.size());
    g_groups.push_back(std::make_unique<AudioGroup>(id, name, fileName));
    return g_groups.back().get();
}

AudioGroup* AudioGroupManager::Find(int32_t id)
{
    return id >= 0 && static_cast<size_t>(id) < g_groups.size() ? g_groups[static_cast<size_t>(id)].get() : nullptr;
}

bool AudioGroupManager::IsLoaded(int32_t id)
{
    if (id == 0) return true;
    const AudioGroup* group = Find(id);
    return group && group->State() == AudioGroupLoaded;
}

int32_t AudioGroupManager::Count() { return static_cast<int32_t>(g_groups.size()); }
void AudioGroupManager::DestroyAll() { g_groups.clear(); }

int32_t QZAL_GroupCreate(const char* name, const char* fileName, int32_t* outId)
{
    if (!outId) return NullOut();
    AudioGroup* group = AudioGroupManager::Create(name, fileName);
    if (!group) return QZAL_Fail(QZAL_FAILED, "Failed to create audio group\n");
    for (AudioAsset* asset : Audio_AssetTable())
        if (asset && asset->groupId == group->Id()) group->AddAsset(asset);
    *outId = group->Id();
    return QZAL_OK;
}

int32_t QZAL_GroupAddAssetData(int32_t groupId, int32_t index, const uint8_t* entry)
{
    for (AudioAsset* asset : Audio_AssetTable()) {
        if (!asset || asset->groupId != groupId || asset->indexInGroup != index) continue;
        FreeALBuffer(asset);
        asset->data = entry;
        return QZAL_OK;
    }
    return QZAL_Fail(QZAL_UNKNOWN_HANDLE,
                     "An audio asset from the given audio group with the given index could not be found\n");
}

int32_t QZAL_GroupGetCount(int32_t* out)
{
    if (!out) return NullOut();
    *out = AudioGroupManager::Count();
    return QZAL_OK;
}

int32_t QZAL_GroupGetState(int32_t groupId, int32_t* out)
{
    if (!out) return NullOut();
    const AudioGroup* group = AudioGroupManager::Find(groupId);
    if (!group) return NoGroup();
    *out = group->State();
    return QZAL_OK;
}

int32_t QZAL_GroupGetName(int32_t groupId, const char** out)
{
    if (!out) return NullOut();
    const AudioGroup* group = AudioGroupManager::Find(groupId);
    *out = group ? group->Name().c_str() : "";
    return QZAL_OK;
}

int32_t QZAL_GroupGetFileName(int32_t groupId, const char** out)
{
    if (!out) return NullOut();
    const AudioGroup* group = AudioGroupManager::Find(groupId);
    *out = group ? group->FileName().c_str() : "";
    return QZAL_OK;
}

int32_t QZAL_GroupGetNumAssets(int32_t groupId, int32_t* out)
{
    if (!out) return NullOut();
    const AudioGroup* group = AudioGroupManager::Find(groupId);
    if (!group) return NoGroup();
    *out = static_cast<int32_t>(group->AssetCount());
    return QZAL_OK;
}

void Audio_PrepareGroupAssets(int32_t groupId)
{
    if (!AudioGroupManager::Find(groupId)) return;
    for (AudioAsset* asset : Audio_AssetTable())
        if (asset && asset->groupId == groupId) asset->Prepare();
}
