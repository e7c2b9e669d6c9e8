// Audio groups, library side: the records the data file declares, the
// assets they own and their load state. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AudioAsset;

enum AudioGroupState : int32_t {
    AudioGroupUnloaded = 0,
    AudioGroupLoading = 1,
    AudioGroupLoaded = 2,
    AudioGroupUnloading = 3,
};

class AudioGroup {
public:
    AudioGroup(int32_t id, std::string name, std::string fileName)
        : m_id(id), m_name(std::move(name)), m_fileName(std::move(fileName))
    {
    }
    // Prepared at once while the group is loading or loaded.
    void AddAsset(AudioAsset* asset);
    void SetState(AudioGroupState state);
    AudioGroupState State() const { return m_state; }
    int32_t Id() const { return m_id; }
    const std::string& Name() const { return m_name; }
    const std::string& FileName() const { return m_fileName; }
    size_t AssetCount() const { return m_assets.size(); }

private:
    int32_t m_id;
    std::string m_name;
    std::string m_fileName;
    AudioGroupState m_state = AudioGroupUnloaded;
    std::vector<AudioAsset*> m_assets;
};

namespace AudioGroupManager {
// Ids follow creation order; null when none was made.
AudioGroup* Create(const char* name, const char* fileName);
AudioGroup* Find(int32_t id);
// Group 0 always counts as loaded.
bool IsLoaded(int32_t id);
int32_t Count();
void DestroyAll();
}  // namespace AudioGroupManager

int32_t QZAL_GroupCreate(const char* name, const char* fileName, int32_t* outId);
int32_t QZAL_GroupAddAssetData(int32_t groupId, int32_t index, const uint8_t* entry);
int32_t QZAL_GroupGetCount(int32_t* out);
int32_t QZAL_GroupGetState(int32_t groupId, int32_t* out);
int32_t QZAL_GroupGetName(int32_t groupId, const char** out);
int32_t QZAL_GroupGetFileName(int32_t groupId, const char** out);
int32_t QZAL_GroupGetNumAssets(int32_t groupId, int32_t* out);
// Prepares every asset of the group in slot order.
void Audio_PrepareGroupAssets(int32_t groupId);
