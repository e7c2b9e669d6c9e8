/*
 * Keeps a list of capture device names and a registry of open recorders keyed by handle. Calls
 * that take a device index reread the list first, so an index counts in the list as it stands at
 * that moment. QZAL_InputStart opens a recorder for the device's name and starts it; the data
 * calls then go by handle, through Active, until QZAL_InputStop closes the device and frees the
 * handle. The shared globals have no lock, so the calls belong on one thread.
 */
#include "audio/lib/AudioInput.h"

#include "audio/lib/CaptureDevice.h"
#include "audio/lib/Host.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

struct Recorder {
    std::string name;
    ALCdevice_struct* device = nullptr;
    bool capturing = false;
};

std::vector<std::string> g_devices;
// A map's entries stay where they are while others come and go, so pointers and iterators to a
// recorder hold until that recorder is erased.
std::map<int32_t, Recorder> g_recorders;
std::deque<int32_t> g_freedHandles;
int32_t g_nextHandle = 0;

// Reads the device list again; an empty answer empties it.
void RefreshDevices()
{
    std::vector<std::string> names;
    const char* list = qzalcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The list is a run of NUL-ended names closed by an empty one. After "Mic" the step is 3 + 1
    // characters, which lands on the next name or on the closing NUL.
    for (const char* at = list; at && *at; at += names.back().size() + 1) names.emplace_back(at);
    // Swapped only on a change, so name pointers given out by QZAL_InputGetInfo survive a refresh
    // that finds the same devices.
    if (names != g_devices) g_devices.swap(names);
}

bool ValidIndex(int32_t index) { return index >= 0 && static_cast<size_t>(index) < g_devices.size(); }

int32_t TakeHandle()
{
    if (g_freedHandles.empty()) return g_nextHandle++;
    // If handles 2 and then 0 were stopped, the next starts get 2, then 0, then g_nextHandle.
    const int32_t handle = g_freedHandles.front();
    g_freedHandles.pop_front();
    return handle;
}

// The capturing recorder of a handle, or null.
Recorder* Active(int32_t handle)
{
    auto it = g_recorders.find(handle);
    return it != g_recorders.end() && it->second.capturing ? &it->second : nullptr;
}

int32_t NotActive() { return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Handle did not map to an active audio input\n"); }
int32_t NullArgument() { return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n"); }

// The recorder of a device name, made (and its device opened) when there
// is none; null when the device would not open.
std::map<int32_t, Recorder>::iterator RecorderFor(const std::string& name)
{
    for (auto it = g_recorders.begin(); it != g_recorders.end(); ++it)
        if (it->second.name == name) return it;
    const int32_t handle = TakeHandle();
    Recorder recorder{name, Device_OpenCapture(name.c_str(), kCaptureRate, AL_FORMAT_MONO16, kCaptureBufferSamples)};
    if (recorder.device) return g_recorders.emplace(handle, std::move(recorder)).first;
    QZAL_LOG(QZAL_LOG_ERROR, "Error: Unable to open audio input device '%s'\n", name.c_str());
    return g_recorders.end();
}

// The recorder owns its device object but has no destructor, so this must run before an entry is
// erased or the device would leak.
void Close(Recorder& recorder)
{
    Device_CloseCapture(recorder.device);
    delete recorder.device;
    recorder.device = nullptr;
    recorder.capturing = false;
}

}  // namespace

int32_t QZAL_InputGetCount(int32_t* out)
{
    if (!out) return NullArgument();
    RefreshDevices();
    *out = static_cast<int32_t>(g_devices.size());
    return QZAL_OK;
}

int32_t QZAL_InputGetInfo(int32_t index, const char** outName)
{
    if (!outName) return NullArgument();
    RefreshDevices();
    if (!ValidIndex(index))
        return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio input device\n");
    *outName = g_devices[static_cast<size_t>(index)].c_str();
    return QZAL_OK;
}

int32_t QZAL_InputStart(int32_t index, int32_t* outHandle)
{
    if (!outHandle) return NullArgument();
    RefreshDevices();
    if (!ValidIndex(index))
        return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index does not map to an existing audio input device\n");
    auto it = RecorderFor(g_devices[static_cast<size_t>(index)]);
    if (it == g_recorders.end()) return QZAL_Fail(QZAL_FAILED, "Failed to open audio input device\n");
    Recorder& recorder = it->second;
    // A device already recording is found by its name, so a second start on it ends here instead
    // of opening it twice.
    if (recorder.capturing) return QZAL_Fail(QZAL_INVALID_OPERATION, "Audio input device is already active\n");
    Device_StartCapture(recorder.device);
    recorder.capturing = true;
    *outHandle = it->first;
    return QZAL_OK;
}

int32_t QZAL_InputStop(int32_t handle)
{
    Recorder* recorder = Active(handle);
    if (!recorder) return NotActive();
    Close(*recorder);
    g_recorders.erase(handle);
    g_freedHandles.push_back(handle);
    return QZAL_OK;
}

int32_t QZAL_InputGetDataSize(int32_t handle, int32_t* out)
{
    if (!out) return NullArgument();
    Recorder* recorder = Active(handle);
    if (!recorder) return NotActive();
    // The device counts samples, and a 16-bit mono sample is 2 bytes: 800 waiting samples are
    // reported as 1600.
    int32_t samples = 0;
    qzalcGetIntegerv(recorder->device, ALC_CAPTURE_SAMPLES, 1, &samples);
    *out = samples * 2;
    return QZAL_OK;
}

// The device is asked for samples but answers in bytes: a size of 1600 requests 800 samples and
// must bring back 1600.
int32_t QZAL_InputGetData(int32_t handle, void* out, int32_t size)
{
    if (!out) return NullArgument();
    if (size < 0) return QZAL_Fail(QZAL_OUT_OF_RANGE, "Requested audio input data size cannot be less than 0\n");
    if (size % 2) return QZAL_Fail(QZAL_OUT_OF_RANGE, "Requested audio input data size must be a multiple of 2\n");
    Recorder* recorder = Active(handle);
    if (!recorder) return NotActive();
    // A short read would hand out bytes that were never recorded.
    if (Device_CaptureSamples(recorder->device, out, size / 2) != size)
        return QZAL_Fail(QZAL_FAILED, "Audio input device delivered less data than requested\n");
    return QZAL_OK;
}

int32_t QZAL_InputGetNumHandles(int32_t* out)
{
    if (!out) return NullArgument();
    *out = static_cast<int32_t>(g_recorders.size());
    return QZAL_OK;
}

int32_t QZAL_InputGetHandles(int32_t* out, int32_t capacity)
{
    if (!out) return NullArgument();
    int32_t i = 0;
    // Handles beyond capacity are dropped without an error, and slots after the last one written
    // keep their old content. QZAL_InputGetNumHandles tells how much room is needed.
    for (auto it = g_recorders.begin(); it != g_recorders.end() && i < capacity; ++it) out[i++] = it->first;
    return QZAL_OK;
}

void AudioInput_StopAll()
{
    for (auto& entry : g_recorders)
        if (entry.second.capturing) Close(entry.second);
    g_recorders.clear();
    g_freedHandles.clear();
    // Numbering restarts at 0, so a handle kept from before this call can name a different
    // recorder later.
    g_nextHandle = 0;
}
