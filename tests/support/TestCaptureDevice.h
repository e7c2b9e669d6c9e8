// Capture devices for audio tests, at the library's level: any number of
// named devices in place of SDL's, no thread; the test hands samples to the
// open ones as SDL's audio thread would. One set at a time.
#pragma once

#include "audio/lib/CaptureDevice.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TestCaptureDevice : public ALCdevice_capture {
public:
    explicit TestCaptureDevice(std::string deviceName);
    ~TestCaptureDevice() override;
    int32_t CaptureSamples(void* destination, int32_t samples) override
    {
        // A device that delivers less than it announced.
        if (shortReads) samples = samples > 0 ? samples - 1 : 0;
        return ALCdevice_capture::CaptureSamples(destination, samples);
    }
    // As the audio thread's callback: whole samples, or zeros when stopped.
    size_t Feed(const std::vector<int16_t>& samples) { return Deliver(samples.data(), samples.size() * 2); }

    std::string name;
    bool shortReads = false;
};

class TestCaptureDevices {
public:
    explicit TestCaptureDevices(std::vector<std::string> deviceNames) : names(std::move(deviceNames))
    {
        Instance() = this;
        Capture_Backend() = {List, Open};
    }
    ~TestCaptureDevices()
    {
        Capture_UseSdl();
        Instance() = nullptr;
    }
    // The open device of that name, or null.
    TestCaptureDevice* Opened(const std::string& name)
    {
        auto it = open.find(name);
        return it == open.end() ? nullptr : it->second;
    }

    std::vector<std::string> names;
    std::map<std::string, TestCaptureDevice*> open;
    bool listFails = false;
    bool openFails = false;

    static TestCaptureDevices*& Instance()
    {
        static TestCaptureDevices* current = nullptr;
        return current;
    }

private:
    static bool List(std::vector<std::string>* out, std::string* error)
    {
        if (Instance()->listFails) {
            *error = "no capture devices here";
            return false;
        }
        *out = Instance()->names;
        return true;
    }
    static ALCdevice_struct* Open(const char* name)
    {
        if (Instance()->openFails) return nullptr;
        return new TestCaptureDevice(name);
    }
};

inline TestCaptureDevice::TestCaptureDevice(std::string deviceName) : name(std::move(deviceName))
{
    if (TestCaptureDevices* set = TestCaptureDevices::Instance()) set->open[name] = this;
}

inline TestCaptureDevice::~TestCaptureDevice()
{
    if (TestCaptureDevices* set = TestCaptureDevices::Instance()) set->open.erase(name);
}
