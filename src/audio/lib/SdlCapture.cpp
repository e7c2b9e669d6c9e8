// SDL's capture devices. SDL's audio thread calls back with samples already
// converted to 16 kHz signed 16-bit mono; the main thread opens, starts and
// closes the device, never while it holds the ring's lock.
#include "audio/lib/CaptureDevice.h"
#include "audio/lib/Host.h"
#include "os/AudioCapture.h"

namespace {

constexpr int32_t kCallbackSamples = 512;

bool SdlList(std::vector<std::string>* names, std::string* error) { return os::AudioCapture_List(names, error); }

ALCdevice_struct* SdlOpen(const char* name)
{
    auto* device = new ALCdevice_capture_sdl(name);
    device->OpenCapture(kCaptureRate, kCaptureBufferSamples);
    if (device->IsOpen()) return device;
    delete device;
    return nullptr;
}

constexpr CaptureBackend kSdlBackend{SdlList, SdlOpen};

}  // namespace

CaptureBackend& Capture_Backend()
{
    static CaptureBackend backend = kSdlBackend;
    return backend;
}

void Capture_UseSdl() { Capture_Backend() = kSdlBackend; }

ALCdevice_capture_sdl::~ALCdevice_capture_sdl() { CloseCapture(); }

void ALCdevice_capture_sdl::OpenCapture(int32_t rate, int32_t)
{
    std::string error;
    m_id = os::AudioCapture_Open(m_name.c_str(), rate, kCallbackSamples, Callback, this, &error);
    if (!m_id) QZAL_LOG(QZAL_LOG_ERROR, "%s\n", error.c_str());
}

void ALCdevice_capture_sdl::CloseCapture()
{
    if (!m_id) return;
    os::AudioDevice_Pause(m_id, true);
    os::AudioDevice_Close(m_id);
    m_id = 0;
    m_running = false;
}

void ALCdevice_capture_sdl::StartCapture()
{
    ALCdevice_capture::StartCapture();
    if (m_running || !m_id) return;
    os::AudioDevice_Pause(m_id, false);
    m_running = true;
}

void ALCdevice_capture_sdl::Callback(void* self, uint8_t* stream, int32_t bytes)
{
    if (bytes > 0) static_cast<ALCdevice_capture_sdl*>(self)->Deliver(stream, static_cast<size_t>(bytes));
}
