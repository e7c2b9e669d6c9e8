// The two output device classes: SDL's playback device and the silent null
// device that keeps sources moving at the same pace when there is none.
#pragma once

#include "audio/lib/ALContext.h"

class ALCdevice_null : public ALCdevice_struct {
public:
    ~ALCdevice_null() override;
    void StartPlayback() override;
    void StopPlayback() override;
    // Mixes every whole block due at now (nanoseconds) since the start;
    // returns the blocks mixed. The mix thread's loop body.
    int32_t MixDue(int64_t now);
    void BeginClock(int64_t now);

private:
    static int MixThread(void* self);
    void* m_thread = nullptr;
    uint8_t* m_block = nullptr;
    int64_t m_start = 0;
    int64_t m_period = 0;
};

class ALCdevice_sdl : public ALCdevice_struct {
public:
    ~ALCdevice_sdl() override;
    void OpenPlayback(const char* name) override;
    void ClosePlayback() override;
    void StartPlayback() override;
    void StopPlayback() override;
    uint32_t DeviceId() const { return m_id; }

private:
    static void Callback(void* self, uint8_t* stream, int32_t bytes);
    uint32_t m_id = 0;
};

// The float output format of an SDL device with that many channels; 0 for
// counts that have no layout here (the device is reopened as stereo).
int32_t SdlDevice_FormatForChannels(int32_t channels);
