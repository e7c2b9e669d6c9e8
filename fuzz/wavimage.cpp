// Random bytes as an in-memory WAV image: the reader must stay inside the
// image, and mixing one block of whatever buffer it made must read only the
// image's bytes too. The image is an exactly sized heap copy, so that
// AddressSanitizer sees any read past its end.
#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/Mixer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct FuzzDevice : ALCdevice_struct {
    FuzzDevice()
    {
        format = AL_FORMAT_STEREO_FLOAT32;
        Device_SetupChannelLayout(this);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzDevice device;
    static QZOpenALContext* context = [] {
        AudioMixer_Set(new AudioMixer);
        QZOpenALContext* c = QZOpenAL_CreateContext(&device);
        QZOpenAL_MakeContextCurrent(c);
        return c;
    }();
    auto* image = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size) memcpy(image, data, size);
    const int32_t buffer = CreateBufferFromWavImage(image, size);
    if (buffer) {
        const ALbuffer* b = ALbuffer_Find(buffer);
        if (b->data < image || b->data + b->size > image + size) abort();
        int32_t source = 0;
        qzalGenSources(1, &source);
        qzalSourcei(source, AL_BUFFER, static_cast<uint32_t>(buffer));
        qzalSourcei(source, AL_LOOPING, size & 1);
        qzalSourcePlay(source);
        static float block[1024 * 2];
        Mixer_MixSources(&device, block, 1024);
        Mixer_AdvanceSources(&device, 1024);
        qzalSourceStop(source);
        qzalDeleteSources(1, &source);
        qzalDeleteBuffers(1, &buffer);
    }
    context->ended.clear();
    qzalGetError();
    free(image);
    return 0;
}
