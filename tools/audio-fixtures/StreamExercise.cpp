/*
 * Drives a compressed stream over bytes held in memory and aborts when a decoded block breaks a
 * rule, so a fuzzer sees a crash. ServeBytesAsFiles comes first: it stores the bytes in globals
 * that the open hook reads, whatever path is asked for. ExerciseStream then opens, loops, seeks
 * and closes, with every block going through CheckBlock. The globals hold one input at a time.
 */
#include "audio-fixtures/StreamExercise.h"

#include "audio/lib/AL.h"
#include "audio/lib/BufferData.h"
#include "audio/lib/CompressedAudioStream.h"
#include "audio/lib/QZAL.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fixtures {
namespace {

// Borrowed, not copied: the caller's bytes must outlive any file opened on them.
const uint8_t* g_bytes = nullptr;
size_t g_size = 0;

int OpenBytes(const char*, void* user, int (*onOpen)(FILE*, void*), int (*onFail)(void*))
{
    // An empty buffer cannot be opened in memory: serve it as a missing file.
    FILE* file = g_size ? fmemopen(const_cast<uint8_t*>(g_bytes), g_size, "rb") : nullptr;
    return file ? onOpen(file, user) : onFail(user);
}
int SeekBytes(FILE* file, int64_t offset, int32_t origin) { return fseeko(file, offset, origin); }
int64_t TellBytes(FILE* file) { return ftello(file); }

void Discard(int32_t, const char*, ...) {}

constexpr QZAL_FilesystemFunctions kBytesAsFiles = {OpenBytes, fclose, fread, SeekBytes, TellBytes};

// Streams deliver 8- or 16-bit samples.
uint64_t SampleBytes(int32_t format)
{
    if (format == AL_FORMAT_MONO8 || format == AL_FORMAT_STEREO8) return 1;
    if (format == AL_FORMAT_MONO16 || format == AL_FORMAT_STEREO16) return 2;
    return 0;
}

// What the source side relies on: whole frames inside the block, and
// segments in block order inside what was written.
void CheckBlock(const CompressedAudioStream& stream, const BufferData& block)
{
    if (block.Used() > block.Capacity()) abort();
    const uint64_t frameBytes = SampleBytes(block.Format()) * static_cast<uint64_t>(stream.Info().channels);
    // An unknown format or zero channels gives no frame size, and the modulo below would divide by
    // zero.
    if (frameBytes == 0) return;
    // 16-bit stereo has 4-byte frames, so 4096 used bytes pass and 4098 abort.
    if (block.Used() % frameBytes != 0) abort();
    uint64_t last = 0;
    for (const BufferSegment& s : block.Segments()) {
        // Segments may share a position, and one may start exactly at the end of the written
        // frames.
        if (s.bufferFrame < last || s.bufferFrame > block.Used() / frameBytes) abort();
        last = s.bufferFrame;
    }
}

void DecodeBlocks(CompressedAudioStream* stream, std::vector<uint8_t>* memory, int count)
{
    // The count is an upper limit; decoding stops early once the stream leaves the decoding state.
    for (int i = 0; i < count && stream->GetState() == STREAM_DECODING; ++i) {
        // Each block reuses the same memory, so it is checked before the next one overwrites it.
        BufferData block(memory->data(), memory->size(), -1);
        stream->Decode(&block);
        CheckBlock(*stream, block);
    }
}

}  // namespace

void ServeBytesAsFiles(const uint8_t* data, size_t size)
{
    g_bytes = data;
    g_size = size;
    QZAL_SetFilesystemFunctions(data ? &kBytesAsFiles : nullptr);
}

void QuietLibraryLog()
{
    static constexpr QZAL_LoggingFunctions kDiscard = {Discard};
    QZAL_SetLoggingFunction(&kDiscard);
}

void ExerciseStream(CompressedAudioStream* stream)
{
    std::vector<uint8_t> memory(16384);
    stream->Open();
    if (!stream->IsActive()) return;
    const double duration = stream->Info().duration;
    // The loop spans the second quarter of the sound and is set before the first decode.
    stream->SetLoopStart(duration * 0.25);
    stream->SetLoopEnd(duration * 0.5);
    stream->SetLoopState(true);
    DecodeBlocks(stream, &memory, 3);
    // With looping still on, seeks past the loop's end, to the start, before it, beyond the end,
    // to a time no 64-bit frame count can hold, and back to a point ahead of the loop.
    for (double seconds : {duration * 0.75, 0.0, -1.0, duration + 1.0, 1e300, duration * 0.1}) {
        stream->Seek(seconds);
        DecodeBlocks(stream, &memory, 1);
    }
    stream->SetLoopState(false);
    // At most 64 blocks of 16384 bytes, 1 MiB, which bounds the time spent on a long stream.
    DecodeBlocks(stream, &memory, 64);
    stream->Close();
}

}  // namespace fixtures
