// Audio groups, library side: the records the data file declares, the
// assets they own, their load state, the loader thread that prepares a
// group's assets from its file image, and each group's gain. Game thread
// only, except the loader's body (the assets it prepares and the two
// atomic fields).
#pragma once

#include "audio/lib/GainRamp.h"

#include <atomic>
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
    // Ends the loader and gives a held image back (its buffers freed).
    ~AudioGroup();
    AudioGroup(const AudioGroup&) = delete;
    AudioGroup& operator=(const AudioGroup&) = delete;

    // Prepared at once while the group is loading or loaded.
    void AddAsset(AudioAsset* asset);
    // Entering "loaded" joins the loader and queues the id for PopLoaded.
    void SetState(AudioGroupState state);
    AudioGroupState State() const { return m_state; }
    int32_t Id() const { return m_id; }
    const std::string& Name() const { return m_name; }
    const std::string& FileName() const { return m_fileName; }
    size_t AssetCount() const { return m_assets.size(); }
    float GetGain() const { return m_gain.current; }

    // False unless the group has assets and is unloaded.
    bool StartLoad(void* image);
    // False unless loaded; fades every instance of the group's assets.
    bool StartUnload();
    void StopAll();
    void SetGain(float gain, int32_t millis);
    double GetLoadProgress() const;
    void Tick();
    // Waits for a running loader: it makes buffers in the context.
    void EndLoader();

private:
    static int LoaderMain(void* group);
    // Frees the assets' buffers, forgets their data (it lies in the image)
    // and queues the image for the engine.
    void ReleaseImage();
    bool InUse() const;

    int32_t m_id;
    std::string m_name;
    std::string m_fileName;
    AudioGroupState m_state = AudioGroupUnloaded;
    std::vector<AudioAsset*> m_assets;
    std::atomic<int32_t> m_loadProgress{0};
    bool m_loaderStarted = false;
    std::atomic<bool> m_loadFinished{false};
    void* m_image = nullptr;
    void* m_loader = nullptr;
    GainRamp m_gain{1.0f};
};

namespace AudioGroupManager {
// Ids follow creation order; null when none was made.
AudioGroup* Create(const char* name, const char* fileName);
AudioGroup* Find(int32_t id);
// Group 0 always counts as loaded.
bool IsLoaded(int32_t id);
int32_t Count();
bool StartLoad(int32_t id, void* image);
bool StartUnload(int32_t id);
// Moves the gains, finishes loads and unloads; once per library tick.
void Tick();
// -1 when no load finished since the last pop.
int32_t PopLoaded();
// Null when no image is waiting.
void* PopReleasedImage();
double GetLoadProgress(int32_t id);
void SetGain(AudioGroup* group, float gain, int32_t millis);
// The gain every instance of the group's assets is multiplied by; 1 for
// assets of no group.
float GainOf(int32_t id);
// Joins every loader; before the context goes.
void EndLoaders();
void DestroyAll();
}  // namespace AudioGroupManager

int32_t QZAL_GroupCreate(const char* name, const char* fileName, int32_t* outId);
int32_t QZAL_GroupAddAssetData(int32_t groupId, int32_t index, const uint8_t* entry);
int32_t QZAL_GroupGetCount(int32_t* out);
int32_t QZAL_GroupGetState(int32_t groupId, int32_t* out);
int32_t QZAL_GroupGetName(int32_t groupId, const char** out);
int32_t QZAL_GroupGetFileName(int32_t groupId, const char** out);
int32_t QZAL_GroupGetNumAssets(int32_t groupId, int32_t* out);
// The caller sizes out from QZAL_GroupGetNumAssets.
int32_t QZAL_GroupGetAssetIds(int32_t groupId, int32_t* out);
int32_t QZAL_GroupGetGain(int32_t groupId, float* out);
int32_t QZAL_GroupGetLoadProgress(int32_t groupId, double* out);
// The library owns the image from here until it comes back through
// QZAL_GroupPollReleasedImage.
int32_t QZAL_GroupLoad(int32_t groupId, void* image);
int32_t QZAL_GroupUnload(int32_t groupId);
int32_t QZAL_GroupPollLoaded(int32_t* out);
int32_t QZAL_GroupPollReleasedImage(void** out);
int32_t QZAL_GroupSetGain(int32_t groupId, float gain, int32_t millis);
int32_t QZAL_GroupStopAll(int32_t groupId);
// Prepares every asset of the group in slot order.
void Audio_PrepareGroupAssets(int32_t groupId);
