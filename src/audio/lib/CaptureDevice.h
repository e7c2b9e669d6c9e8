// Capture devices: recording delivers signed 16-bit mono samples at 16 kHz
// into the device's ring, from which the audio inputs read. The devices are
// listed by name and opened by name; SDL's are the default, and a test may
// put devices of its own in their place (Capture_Backend).
#pragma once

#include "audio/lib/ALContext.h"
#include "audio/lib/CaptureRingBuffer.h"

#include <atomic>
#include <string>
#include <vector>

constexpr int32_t kCaptureRate = 16000;
constexpr int32_t kCaptureBufferSamples = 32000;

// What every capture device shares: the ring and the capturing switch.
// Stopped, a device stores silence at the pace the samples arrive.
class ALCdevice_capture : public ALCdevice_struct {
public:
    explicit ALCdevice_capture(size_t ringBytes = kCaptureBufferSamples * CaptureRingBuffer::kSampleBytes);

    void StartCapture() override { m_capturing.store(true); }
    void StopCapture() override { m_capturing.store(false); }
    int32_t CaptureSamples(void* destination, int32_t samples) override;
    int32_t AvailableSamples() override;

    // The producer's side: whole samples into the ring, or as many zeros
    // while capturing is off. Returns the bytes the ring took.
    size_t Deliver(const void* bytes, size_t n);

private:
    CaptureRingBuffer m_ring;
    std::atomic<bool> m_capturing{false};
};

// SDL's capture device: SDL's audio thread calls back with converted
// samples. The device stays paused until capturing first starts, so no
// silence precedes the first samples.
class ALCdevice_capture_sdl : public ALCdevice_capture {
public:
    explicit ALCdevice_capture_sdl(std::string name) : m_name(std::move(name)) {}
    ~ALCdevice_capture_sdl() override;
    void OpenCapture(int32_t rate, int32_t bufferSamples) override;
    void CloseCapture() override;
    void StartCapture() override;
    bool IsOpen() const { return m_id != 0; }

private:
    static void Callback(void* self, uint8_t* stream, int32_t bytes);
    std::string m_name;
    uint32_t m_id = 0;
    bool m_running = false;
};

// Where capture devices come from.
struct CaptureBackend {
    // The names in the system's order; false, with the reason, when the
    // list could not be read.
    bool (*list)(std::vector<std::string>* names, std::string* error);
    // The named device opened at 16 kHz, or null (the reason logged).
    ALCdevice_struct* (*open)(const char* name);
};
// SDL's until a test fills its own; Capture_UseSdl puts SDL's back.
CaptureBackend& Capture_Backend();
void Capture_UseSdl();

// Lists the capture devices: NUL-ended names in a 1024-byte block, ended
// by an empty name. A failure logs its reason and gives an empty list.
const char* Device_EnumerateCaptureDevices();
// Opens a device of the last list by its name (byte for byte); null, with
// "could not find device" logged, for a name not in it.
ALCdevice_struct* Device_OpenCapture(const char* name, int32_t rate, int32_t format, int32_t bufferSamples);
void Device_StartCapture(ALCdevice_struct* device);
// Bytes read into destination.
int32_t Device_CaptureSamples(ALCdevice_struct* device, void* destination, int32_t samples);
// Stops and closes the device; the caller deletes it.
bool Device_CloseCapture(ALCdevice_struct* device);
