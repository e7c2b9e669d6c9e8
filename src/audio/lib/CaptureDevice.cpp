// The capture devices' shared part, the device list and the open by name.
#include "audio/lib/CaptureDevice.h"

#include "audio/lib/Host.h"

#include <cstring>

namespace {

constexpr size_t kListBytes = 1024;
char g_list[kListBytes];

}  // namespace

ALCdevice_capture::ALCdevice_capture(size_t ringBytes) : m_ring(ringBytes)
{
    format = AL_FORMAT_MONO16;
    frequency = kCaptureRate;
    channelCount = 1;
}

int32_t ALCdevice_capture::CaptureSamples(void* destination, int32_t samples)
{
    // A negative count would turn into a huge size_t in the cast below.
    if (samples <= 0) return 0;
    // Takes a count of samples but returns bytes: 100 samples of 16 bits give up to 200.
    return static_cast<int32_t>(m_ring.Read(destination, static_cast<size_t>(samples) * CaptureRingBuffer::kSampleBytes));
}

int32_t ALCdevice_capture::AvailableSamples()
{
    return static_cast<int32_t>(m_ring.Readable() / CaptureRingBuffer::kSampleBytes);
}

size_t ALCdevice_capture::Deliver(const void* bytes, size_t n)
{
    if (m_capturing.load()) return m_ring.Write(bytes, n);
    return m_ring.WriteZeros(n);
}

const char* Device_EnumerateCaptureDevices()
{
    // Zeroing drops the previous list even when the new one fails, and supplies the empty name
    // that ends it.
    memset(g_list, 0, sizeof g_list);
    std::vector<std::string> names;
    std::string error;
    if (!Capture_Backend().list(&names, &error)) {
        QZAL_LOG(QZAL_LOG_ERROR, "%s\n", error.c_str());
        return g_list;
    }
    size_t used = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // The list's own end needs one more NUL after the last name's.
        if (used + names[i].size() + 1 >= kListBytes) {
            // A first name of 1023 characters ends here (0 + 1023 + 1 = 1024), one of 1022 still
            // fits. Names copied so far stay listed; later ones are left out, even short ones.
            QZAL_LOG(QZAL_LOG_ERROR, "out of space for device string %d\n", static_cast<int32_t>(i));
            return g_list;
        }
        memcpy(g_list + used, names[i].c_str(), names[i].size() + 1);
        used += names[i].size() + 1;
    }
    return g_list;
}

ALCdevice_struct* Device_OpenCapture(const char* name, int32_t, int32_t, int32_t)
{
    // Steps over each name and its NUL until the empty name. Before the first
    // Device_EnumerateCaptureDevices the list is empty, so no name is found.
    for (const char* at = g_list; *at; at += strlen(at) + 1)
        if (strcmp(at, name) == 0) return Capture_Backend().open(name);
    QZAL_LOG(QZAL_LOG_ERROR, "could not find device %s\n", name);
    return nullptr;
}

void Device_StartCapture(ALCdevice_struct* device)
{
    if (device) device->StartCapture();
}

int32_t Device_CaptureSamples(ALCdevice_struct* device, void* destination, int32_t samples)
{
    return device ? device->CaptureSamples(destination, samples) : 0;
}

bool Device_CloseCapture(ALCdevice_struct* device)
{
    if (!device) return true;
    // Capturing goes off before the close, so samples still arriving through Deliver meanwhile are
    // stored as silence.
    device->StopCapture();
    device->CloseCapture();
    return true;
}
