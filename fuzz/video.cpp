// Video files from memory: bytes through a read-only I/O context into the
// media reader's open, stream set-up and a bounded run of sample reads with
// the newest picture converted, as the video player drives them.
#include "gfx/MediaLibrary.h"
#include "gfx/MediaReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Plays a media file held in memory. Source is the cursor that ReadPacket and SeekTo share through
// the opaque pointer; both keep at within size, so the subtraction in ReadPacket cannot wrap. The
// entry point wires them into an I/O context, and Play drives the reader over it.
struct Source {
    const uint8_t* data;
    size_t size, at;
};

int ReadPacket(void* opaque, uint8_t* out, int size)
{
    auto* s = static_cast<Source*>(opaque);
    const size_t n = std::min(static_cast<size_t>(size), s->size - s->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
    return static_cast<int>(n);
}

int64_t SeekTo(void* opaque, int64_t offset, int whence)
{
    auto* s = static_cast<Source*>(opaque);
    // A size query, which must not move the cursor.
    if (whence == AVSEEK_SIZE) return static_cast<int64_t>(s->size);
    const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(s->at) : whence == SEEK_END ? static_cast<int64_t>(s->size) : 0;
    const int64_t to = base + offset;
    // Landing exactly on the end is allowed, and the next read reports end of file. With 100
    // bytes, SEEK_END and -30 gives 70.
    if (to < 0 || to > static_cast<int64_t>(s->size)) return -1;
    s->at = static_cast<size_t>(to);
    return to;
}

void Play(MediaReader& reader)
{
    const char* step = "";
    if (reader.FindVideo(&step) < 0 || reader.OpenVideo(&step) < 0 || reader.OpenAudio(&step) < 0) return;
    const int64_t pixels = int64_t{reader.Width()} * reader.Height();
    // Caps the frame buffer at 64 MiB, whatever dimensions the file claims.
    if (pixels > 4096 * 4096) return;
    std::vector<uint8_t> frame(static_cast<size_t>(pixels) * 4);
    for (int32_t i = 0; i < 64; ++i) {
        MediaSample sample;
        if (reader.ReadSample(&sample) < 0 || !sample.present) break;
        if (sample.stream != reader.VideoStream()) continue;
        reader.HoldPicture();
        reader.ConvertHeld(frame.data(), reader.Width(), reader.Height());
    }
    reader.Seek(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MediaLibrary* av = Media_Library();
    if (!av) return 0;
    av->logSetLevel(AV_LOG_QUIET);
    Source source{data, size, 0};
    constexpr int kBlock = 4096;
    auto* block = static_cast<uint8_t*>(av->memAlloc(kBlock));
    AVIOContext* io = av->ioAllocContext(block, kBlock, 0, &source, ReadPacket, nullptr, SeekTo);
    {
        // The inner scope destroys the reader before the I/O context it reads through.
        MediaReader reader;
        const char* step = "";
        if (io && reader.Open("", io, &step) >= 0) Play(reader);
    }
    // Freed through io because the library may have replaced the original block, and before the
    // context that holds the pointer.
    if (io) av->memFreep(&io->buffer);
    av->ioContextFree(&io);
    return 0;
}
