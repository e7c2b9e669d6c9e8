// Buffers: data checks, loop points and WAV images of the awkward kinds.
#include "support/AudioTestDevice.h"

#include "audio-fixtures/AudioFixtures.h"

#include <gtest/gtest.h>

namespace buffer_test {

namespace {

using fixtures::SampleKind;
using fixtures::WavSpec;

// Checks what a buffer accepts and what it records, for raw samples, for loop points given in
// seconds and for WAV images held in memory. Raw data goes through qzalBufferData, whose verdict
// is read from qzalGetError, while the WAV loader answers with a buffer id, or 0 when it refuses
// the image. Loop points are turned into frames and clamped against each other and the length, so
// the order of the calls in that test matters.
class Buffers : public testing::Test {
protected:
    AudioTestRig rig;
    std::vector<uint8_t> pcm = std::vector<uint8_t>(4000, 0);

    ALbuffer* Make(int32_t frames)
    {
        const int32_t id = rig.Buffer(AL_FORMAT_MONO16, pcm.data(), frames * 2, 1000);
        return ALbuffer_Find(id);
    }
};

TEST_F(Buffers, DataIsCheckedForSizeAndFormat)
{
    int32_t id = 0;
    qzalGenBuffers(1, &id);
    struct Case {
        int32_t format, size, error;
    };
    // A stereo 16-bit frame is 4 bytes, so 1001 leaves one over. For four channels 1000 bytes are
    // 125 whole frames, and only the format is refused. The good case is last since the checks
    // below read its result: 1000 / 4 = 250 frames.
    for (const Case c : {Case{AL_FORMAT_STEREO16, 1001, AL_INVALID_VALUE}, Case{AL_FORMAT_STEREO16, 0, AL_INVALID_VALUE},
                         Case{AL_FORMAT_QUAD16, 1000, AL_INVALID_ENUM}, Case{AL_FORMAT_STEREO16, 1000, AL_NO_ERROR}}) {
        qzalBufferData(id, c.format, pcm.data(), c.size, 48000);
        EXPECT_EQ(qzalGetError(), c.error) << c.format << " " << c.size;
    }
    const ALbuffer* b = ALbuffer_Find(id);
    EXPECT_EQ(b->length, 250u);
    EXPECT_EQ(b->loopStart, 0u);
    EXPECT_EQ(b->loopEnd, 250u);
    qzalBufferData(id + 7, AL_FORMAT_MONO16, pcm.data(), 2, 48000);
    EXPECT_EQ(qzalGetError(), AL_INVALID_VALUE) << "unknown id";
}

TEST_F(Buffers, LoopPointsStayInsideTheBuffer)
{
    ALbuffer* b = Make(1000);  // 1000 Hz: one frame per millisecond
    // 0.2005 s is frame 200.5, cut down to 200.
    ALbuffer_SetLoopStart(b, 0.2005);
    EXPECT_EQ(b->loopStart, 200u);
    ALbuffer_SetLoopEnd(b, 0.0);
    EXPECT_EQ(b->loopEnd, 1000u) << "0 means the whole length";
    ALbuffer_SetLoopEnd(b, 0.1);
    EXPECT_EQ(b->loopEnd, 201u) << "before the start: one frame after it";
    ALbuffer_SetLoopStart(b, 5.0);
    EXPECT_EQ(b->loopStart, 200u) << "limit is loop end - 1";
    // Frame 2000 is past the end, so the loop end stops at the length, 1000. That moves the limit
    // for the start from 200 to 999.
    ALbuffer_SetLoopEnd(b, 2.0);
    EXPECT_EQ(b->loopEnd, 1000u);
    ALbuffer_SetLoopStart(b, 5.0);
    EXPECT_EQ(b->loopStart, 999u);
    ALbuffer* one = Make(1);
    ALbuffer_SetLoopStart(one, 1.0);
    EXPECT_EQ(one->loopStart, 0u);
}

TEST_F(Buffers, WavImagesOfEveryKind)
{
    fixtures::ToneSpec tone;
    tone.frames = 100;
    const std::vector<uint8_t> s16 = fixtures::Tone(tone);
    struct Case {
        const char* what;
        WavSpec spec;
        bool made;
        uint32_t frames;
    };
    auto spec = [](auto change) {
        WavSpec s;
        change(s);
        return s;
    };
    // The tone is 200 bytes of data. Cutting 51 leaves 149 of them under a header that still
    // promises 200; cutting 218 removes the data, its 8-byte chunk header and 10 bytes before
    // that.
    const Case cases[] = {
        {"plain", spec([](WavSpec&) {}), true, 100},
        {"odd LIST first", spec([](WavSpec& s) { s.oddListFirst = true; }), true, 100},
        {"18-byte fmt", spec([](WavSpec& s) { s.fmt18 = true; }), true, 100},
        {"data before fmt", spec([](WavSpec& s) { s.dataFirst = true; }), false, 0},
        {"float tag", spec([](WavSpec& s) { s.formatTag = 3; }), false, 0},
        {"24-bit", spec([](WavSpec& s) { s.bits = 24; }), false, 0},
        // The data chunk claims more than the image holds.
        {"truncated data", spec([](WavSpec& s) { s.truncateBy = 51; }), false, 0},
        {"truncated header", spec([](WavSpec& s) { s.truncateBy = 200 + 8 + 10; }), false, 0},
        // Rates the mixer cannot step through: the sound never ended.
        {"0 Hz", spec([](WavSpec& s) { s.rate = 0; }), false, 0},
        {"1 Hz", spec([](WavSpec& s) { s.rate = 1; }), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> image = fixtures::WavImage(s16, c.spec);
        const int32_t id = CreateBufferFromWavImage(image.data(), image.size());
        EXPECT_EQ(id != 0, c.made);
        if (!id) continue;
        const ALbuffer* b = ALbuffer_Find(id);
        EXPECT_EQ(b->length, c.frames);
        EXPECT_EQ(b->format, AL_FORMAT_MONO16);
        EXPECT_EQ(b->frequency, 48000);
        // The samples are not copied: the buffer points into the image, which therefore has to
        // outlive any use of the buffer.
        EXPECT_GE(b->data, image.data());
        EXPECT_LE(b->data + b->size, image.data() + image.size());
    }
    const std::vector<uint8_t> u8 = fixtures::Tone({fixtures::ToneShape::Sine, 440, 0.5, 8000, 2, 10, SampleKind::U8});
    const std::vector<uint8_t> image = fixtures::WavImage(u8, spec([](WavSpec& s) { s.channels = 2, s.bits = 8; }));
    const int32_t id = CreateBufferFromWavImage(image.data(), image.size());
    ASSERT_NE(id, 0);
    EXPECT_EQ(ALbuffer_Find(id)->format, AL_FORMAT_STEREO8);
}

}  // namespace

}  // namespace buffer_test
