// One run of decoding a 60 s stereo 44.1 kHz Ogg Vorbis tone held in
// memory, 16 KB blocks at a time as a streamed voice does, beside the
// reference command-line decoder on the same file (its process start
// included). Prints both speeds as multiples of real time and the ratio of
// times. The tone comes from the fixture program next to the build's
// programs.
#include "audio/lib/BufferData.h"
#include "audio/lib/StreamClasses.h"
#include "OggTone.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kSeconds = 60;
constexpr int kRate = 44100;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Seconds to decode the whole stream; the frames decoded through out.
double DecodeInBlocks(const std::vector<uint8_t>& ogg, uint64_t* frames)
{
    std::vector<uint8_t> memory(16384);
    const double start = Now();
    auto stream = VorbisMemoryStream_Create(ogg.data(), ogg.size());
    stream->Open();
    uint64_t bytes = 0;
    while (stream->GetState() == STREAM_DECODING) {
        BufferData block(memory.data(), memory.size(), -1);
        stream->Decode(&block);
        bytes += block.Used();
    }
    *frames = bytes / 4;
    return Now() - start;
}

}  // namespace

int main()
{
    const std::string path = "/tmp/ravlin-bench-decode-" + std::to_string(getpid()) + ".ogg";
    if (!Bench_MakeOggTone(path, kRate, 2, kSeconds)) {
        fprintf(stderr, "the fixture program did not make the tone\n");
        return 1;
    }
    const std::vector<uint8_t> ogg = Bench_ReadFile(path);
    uint64_t frames = 0;
    const double library = DecodeInBlocks(ogg, &frames);
    const double start = Now();
    const int status = system(("oggdec -Q -o /dev/null " + path).c_str());
    const double reference = Now() - start;
    unlink(path.c_str());
    printf("stream  %.0f x realtime (%llu frames in %.3f s)\n", kSeconds / library,
           static_cast<unsigned long long>(frames), library);
    if (status != 0) {
        printf("oggdec  not run\n");
        return 0;
    }
    printf("oggdec  %.0f x realtime (%.3f s)\n", kSeconds / reference, reference);
    printf("time ratio stream/oggdec %.2f\n", library / reference);
    return 0;
}
