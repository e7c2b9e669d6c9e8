// Buffer sounds, play queues and streams as scripts make them.
#include "audio/AudioQueue.h"
#include "audio/BuiltinResults.h"
#include "audio/RuntimeSoundBuiltins.h"
#include "audio/SoundPlay.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/RuntimeSounds.h"
#include "ds/Buffer.h"
#include "platform/Files.h"
#include "vm/ArgGetters.h"

#include <string>

namespace {

constexpr const char* kCreateBufferSound = "audio_create_buffer_sound";

// The format, rate and channel checks of a buffer sound, in their places
// among the buffer's own checks.
IBuffer* CheckedBufferSound(int32_t index, int32_t format, int32_t rate, int32_t offset, int32_t length,
                            int32_t channels)
{
    // The first failing check ends the run, so a call with several bad arguments reports just one.
    // The order here decides which: a bad rate hides a bad offset.
    IBuffer* buffer = Audio_SoundBuffer(kCreateBufferSound, index);
    if (!buffer) return nullptr;
    if (format != eBuffer_U8 && format != eBuffer_S16) {
        Audio_ReportError("audio_create_buffer_sound: unsupported format (use buffer_u8 or buffer_s16)\n");
        return nullptr;
    }
    if (rate < 8000 || rate > 48000) {
        Audio_ReportError("audio_create_buffer_sound: unsupported sample rate (use a value between 8kHz and 48kHz)\n");
        return nullptr;
    }
    // The span is tested before the length's sign, so a negative length can get past this and is
    // caught by the last check.
    if (!Audio_SoundSpanFits(kCreateBufferSound, buffer, offset, length,
                             "not enough data in buffer to create sound with offset %d length %d\n"))
        return nullptr;
    // Compared as unsigned, so -1 fails the same test as 3.
    if (static_cast<uint32_t>(channels) >= 3) {
        Audio_ReportError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d\n");
        return nullptr;
    }
    return Audio_SoundLengthPositive(kCreateBufferSound, length) ? buffer : nullptr;
}

// The save area's file, else the bundle's; "" when neither opens.
std::string StreamPath(const char* name)
{
    std::string path;
    // A file in the save area hides a bundled one of the same name. Resolving a path is not
    // enough; the file must exist there too.
    if (File_ResolveSavePath(path, name) >= 0 && File_ExistsAtPath(path)) return path;
    if (File_ResolveBundlePath(path, name) >= 0 && File_ExistsAtPath(path)) return path;
    return {};
}

}  // namespace

void F_AudioCreateBufferSound(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = QZGI32(args, 0), format = QZGI32(args, 1), rate = QZGI32(args, 2);
    const int32_t offset = QZGI32(args, 3), length = QZGI32(args, 4), channels = QZGI32(args, 5);
    // Set before the guard and the checks, so each early return leaves a reference to -1.
    SoundRef(result, -1);
    if (!AudioGuard("Audio_BufferSoundCreate")) return;
    IBuffer* buffer = CheckedBufferSound(index, format, rate, offset, length, channels);
    if (!buffer) return;
    int32_t id = -1;
    // The index goes along with the memory so that QZAL_BufferSoundFree can hand it back when the
    // sound is freed.
    Audio_CheckResult(QZAL_BufferSoundCreate(buffer->m_data, index, format == eBuffer_U8 ? 1 : 2, rate, offset,
                                             length, channels, &id));
    // The library plays straight from the buffer's memory.
    if (id != -1) ++buffer->m_refCount;
    SoundRef(result, id);
}

void F_AudioFreeBufferSound(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t sound = QZGI32(args, 0);
    // The library fills in the index of the buffer the sound used. If it stays -1, no use is given
    // back and the result is false.
    int32_t buffer = -1;
    if (AudioGuard("Audio_BufferSoundFree")) Audio_CheckResult(QZAL_BufferSoundFree(sound, &buffer));
    if (buffer != -1) Audio_ReleaseBufferUse(buffer);
    Bool(result, buffer != -1);
}

void F_AudioCreatePlayQueue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t format = QZGI32(args, 0), rate = QZGI32(args, 1), channels = QZGI32(args, 2);
    // Queues made by scripts ask for events; the result is a plain integer id, or -1, not a sound
    // reference.
    Int32(result, Audio_QueueCreate(format, rate, channels, true));
}

void F_AudioFreePlayQueue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Bool(result, Audio_QueueFree(QZGI32(args, 0)));
}

void F_AudioQueueSound(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t queue = QZGI32(args, 0), buffer = QZGI32(args, 1);
    const int32_t offset = QZGI32(args, 2), length = QZGI32(args, 3);
    Int32(result, Audio_QueueBuffer(queue, buffer, offset, length));
}

void F_AudioCreateStream(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = QZGS(args, 0);
    SoundRef(result, -1);
    if (!AudioGuard("Audio_StreamCreate")) return;
    const std::string path = StreamPath(name);
    // The error names the file as the script gave it, and the result stays the reference to -1.
    if (path.empty()) return Audio_ReportError("audio_create_stream: could not find file '%s'\n", name);
    int32_t id = -1;
    // The new id is announced only after the library accepted the stream; F_AudioDestroyStream
    // makes the matching Audio_StreamedSoundForget call.
    if (Audio_CheckResult(QZAL_StreamCreate(path.c_str(), true, &id)) == QZAL_OK) Audio_StreamedSoundFound(id);
    SoundRef(result, id);
}

void F_AudioDestroyStream(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t stream = QZGI32(args, 0);
    Real(result, -1);
    if (!AudioGuard("Audio_StreamFree") || Audio_CheckResult(QZAL_StreamFree(stream)) != QZAL_OK) return;
    // Forgotten only once the library has let the stream go; a refused free returns earlier, with
    // the result still -1.
    Audio_StreamedSoundForget(stream);
    Real(result, 1);
}
