// The image decoders against PIL's decodes (and a numpy model of the GIF
// fringe fix) on fixtures made by tools/images/fixtures.py, the qoif
// operations byte by byte, and damaged data of every kind.
#include "draw/ImageDecode.h"
#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"

#include "core/Error.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "draw/ImageFixtures.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <bzlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace image_decode_test {

namespace {

using Decoder = uint8_t* (*)(const void*, int32_t, int32_t*, int32_t*);

// Runs every image decoder through one function signature and compares the pixels with stored
// references, then feeds them hand-made, cut and altered data. Wrappers hide the differences: the
// GIF reader's extra flag is fixed, and the PNG reader's shared buffer is copied so that the
// caller can free any result the same way. Small qoif streams are assembled byte by byte to pin
// down single operations. The last test starts the same decoders as jobs and waits for their
// callbacks.
uint8_t* GifFixed(const void* d, int32_t n, int32_t* w, int32_t* h) { return ReadGIF(d, n, w, h, true); }

// Pixels of the shared PNG reader, copied so every decoder's result is freed alike.
uint8_t* PngCopy(const void* d, int32_t n, int32_t* w, int32_t* h)
{
    uint8_t* shared = Image_ReadPNG(d, n, w, h, false);
    uint8_t* copy = nullptr;
    if (shared) {
        copy = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(*w) * *h * 4));
        memcpy(copy, shared, static_cast<size_t>(*w) * *h * 4);
    }
    // The reader may be released only after the copy, because the pixels belong to it; it is
    // released after a failed decode too.
    Image_FreePNGReader();
    return copy;
}

// The file holds the encoded image and the name selects its reference. Sizes are asserted before
// the comparison because memcmp reads as many bytes as the reference has.
void ExpectDecodes(Decoder decode, const std::string& file, const std::string& name)
{
    SCOPED_TRACE(file);
    const Bytes data = ReadAll(FixtureDir() + "/" + file);
    const Expected e = Reference(name);
    ASSERT_FALSE(data.empty());
    int32_t w = 0, h = 0;
    uint8_t* pixels = decode(data.data(), static_cast<int32_t>(data.size()), &w, &h);
    ASSERT_NE(nullptr, pixels);
    ASSERT_EQ(e.width, w);
    ASSERT_EQ(e.height, h);
    EXPECT_EQ(0, memcmp(e.rgba.data(), pixels, e.rgba.size()));
    MemoryManager::Free(pixels);
}

TEST(ImageDecode, DecodesMatchPILExactly)
{
    ExpectDecodes(Image_ReadJPEG, "colour.jpg", "colour");
    ExpectDecodes(Image_ReadJPEG, "progressive.jpg", "progressive");
    ExpectDecodes(Image_ReadJPEG, "grey.jpg", "grey");
    ExpectDecodes(PngCopy, "palette.png", "palette");
    for (const char* gif : {"plain", "interlaced", "frames"}) ExpectDecodes(GifFixed, std::string(gif) + ".gif", gif);
    ExpectDecodes([](const void* d, int32_t n, int32_t* w, int32_t* h) { return ReadGIF(d, n, w, h, false); },
                  "offset.gif", "offset");
    for (int n = 0; n < 6; ++n) {
        ExpectDecodes(Image_ReadQoif, "random" + std::to_string(n) + ".qoif", "random" + std::to_string(n));
        ExpectDecodes(Image_ReadQoif, "packed" + std::to_string(n) + ".qoz2", "packed" + std::to_string(n));
    }
}

TEST(ImageDecode, GreyJpegIsGreyAndOpaque)
{
    // This looks at the reference alone; the exact match required above carries the result over to
    // the decoder.
    const Expected e = Reference("grey");
    // An empty reference would let the loop pass without checking a pixel.
    ASSERT_GT(e.width, 0);
    for (size_t i = 0; i < e.rgba.size(); i += 4) {
        ASSERT_EQ(e.rgba[i], e.rgba[i + 1]);
        ASSERT_EQ(e.rgba[i], e.rgba[i + 2]);
        ASSERT_EQ(255, e.rgba[i + 3]);
    }
}

// --- qoif operations ---------------------------------------------------------------------------

Bytes Qoif(uint16_t w, uint16_t h, std::initializer_list<uint8_t> ops)
{
    // The header is 12 bytes: the magic, width and height as 16 bits with the low byte first, and
    // four bytes left at zero. Operations start at byte 12.
    Bytes b = {'f', 'i', 'o', 'q', static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
               static_cast<uint8_t>(h >> 8), 0, 0, 0, 0};
    for (uint8_t op : ops) b.push_back(op);
    return b;
}

// An empty vector means the decode failed. Pixels are read as whole words, so on a little-endian
// machine red is the lowest byte and alpha the highest.
std::vector<uint32_t> DecodeQoif(const Bytes& b)
{
    int32_t w = 0, h = 0;
    uint8_t* p = Image_ReadQoif(b.data(), static_cast<int32_t>(b.size()), &w, &h);
    if (!p) return {};
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    memcpy(px.data(), p, px.size() * 4);
    MemoryManager::Free(p);
    return px;
}

TEST(Qoif, OperationsDecodeAsDefined)
{
    // Decoding starts from opaque black. The low five bits of 0x5F are 31 and a short run adds
    // one, which gives exactly the 4 * 8 = 32 pixels.
    EXPECT_EQ(std::vector<uint32_t>(32, 0xFF000000u), DecodeQoif(Qoif(4, 8, {0x5F})));
    // A set stores into entry (1 ^ 2 ^ 3 ^ 4) & 63 = 4; index 4 reads it back.
    EXPECT_EQ((std::vector<uint32_t>{0x04030201u, 0x04030201u}), DecodeQoif(Qoif(2, 1, {0xFF, 1, 2, 3, 4, 0x04})));
    // After the top two bits, 0x9B holds 01, 10 and 11, signed two-bit steps of +1, -2 and -1.
    // Added to black with wraparound they give red 0x01, green 0xFE and blue 0xFF.
    EXPECT_EQ(std::vector<uint32_t>{0xFFFFFE01u}, DecodeQoif(Qoif(1, 1, {0x9B})));
    // The long run has 13 bits of length and adds 33, so it begins just past the 32 pixels a short
    // run can reach.
    EXPECT_EQ(std::vector<uint32_t>(33, 0xFF000000u), DecodeQoif(Qoif(33, 1, {0x60, 0x00})));
    // Two-byte delta (+3, -8, +7) and three-byte delta with alpha (-16, 15, 0, -1).
    EXPECT_EQ(std::vector<uint32_t>{0xFF07F803u}, DecodeQoif(Qoif(1, 1, {0xC3, 0x87})));
    // Behind the four prefix bits come four signed five-bit fields: 10000, 01111, 00000 and 11111.
    // Alpha drops from 0xFF to 0xFE.
    EXPECT_EQ(std::vector<uint32_t>{0xFE000FF0u}, DecodeQoif(Qoif(1, 1, {0xE8, 0x3C, 0x1F})));
    // A run longer than the pixels still missing stops at the last pixel.
    EXPECT_EQ(std::vector<uint32_t>(3, 0xFF000000u), DecodeQoif(Qoif(3, 1, {0x7F, 0xFF})));
}

// Wraps a qoif image in the bzip2 form. The outer size and the declared length are separate
// arguments so that tests can make them disagree with the inner image.
Bytes Packed(const Bytes& inner, uint16_t w, uint16_t h, uint32_t declared)
{
    // bzip2 asks for room of one percent more than the input plus 600 bytes. The length variable
    // goes in as the capacity and comes back as the compressed size, hence the resize.
    Bytes out(inner.size() * 2 + 600);
    unsigned int n = static_cast<unsigned int>(out.size());
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                             const_cast<char*>(reinterpret_cast<const char*>(inner.data())),
                             static_cast<unsigned int>(inner.size()), 9, 0, 0);
    out.resize(n);
    // Only the low 16 bits of the declared length are written, so it has to stay below 65536.
    Bytes b = {'2', 'z', 'o', 'q', static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
               static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8), 0, 0};
    for (uint8_t byte : out) b.push_back(byte);
    return b;
}

TEST(Qoif, DamagedOrDisagreeingImagesFail)
{
    const Bytes inner = Qoif(4, 8, {0x5F});
    // The undamaged image must decode first, or the failures below would prove nothing.
    EXPECT_EQ(32u, DecodeQoif(Packed(inner, 4, 8, static_cast<uint32_t>(inner.size()))).size());
    Bytes damaged = Packed(inner, 4, 8, static_cast<uint32_t>(inner.size()));
    // Byte 20 is the ninth byte of the bzip2 stream, after the 12-byte header, and lies in the
    // signature of its first block.
    damaged[20] ^= 0x55;
    // In the case of the disagreeing inner size, the run is 8191 + 33 = 8224 pixels, enough for 64
    // * 64 = 4096, and 14 is the true inner length. That leaves the size as the only reason to
    // fail.
    const Bytes cases[] = {
        Qoif(0, 8, {0x5F}),                                                    // width 0
        Qoif(4, 8, {0x40}),                                                    // data ends early
        Qoif(4, 8, {0xFF}),                                                    // a set without its bytes
        Qoif(1, 1, {0xE0, 0x00}),                                              // a delta cut short
        Bytes{'f', 'i', 'o', 'q', 1, 0},                                       // shorter than a header
        damaged,                                                               // bzip2 damaged
        Packed(Qoif(64, 64, {0x7F, 0xFF}), 4, 8, 14),                          // inner size disagrees
        Packed(inner, 2, 2, static_cast<uint32_t>(inner.size())),              // outer size disagrees
        Packed(Bytes{'x', 'i', 'o', 'q', 4, 0, 8, 0, 0, 0, 0, 0, 0x5F}, 4, 8, 13),  // inner magic
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(DecodeQoif(cases[i]).empty()) << "case " << i;
}

// --- Hostile input -----------------------------------------------------------------------------

TEST(ImageDecode, TruncatedAndFlippedImagesFailWithoutStrayAccess)
{
    const std::pair<Decoder, const char*> files[] = {
        {Image_ReadJPEG, "colour.jpg"}, {Image_ReadJPEG, "progressive.jpg"}, {GifFixed, "interlaced.gif"},
        {PngCopy, "palette.png"},       {Image_ReadQoif, "random3.qoif"},    {Image_ReadQoif, "packed3.qoz2"},
    };
    for (const auto& [decode, file] : files) {
        SCOPED_TRACE(file);
        const Bytes data = ReadAll(FixtureDir() + "/" + file);
        // The step is always more than a fortieth of the file, so at most 40 cuts are tried,
        // beginning with no data at all. Results are freed unchecked, because a cut image may or
        // may not decode.
        for (size_t cut = 0; cut < data.size(); cut += 1 + data.size() / 40) {
            int32_t w, h;
            // A short copy, so any read past the cut is outside the block.
            Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
            MemoryManager::Free(decode(part.data(), static_cast<int32_t>(part.size()), &w, &h));
        }
        // libjpeg's fatal errors are script errors on the main thread: quiet here.
        g_ErrorState.suppressed = true;
        // At most 60 positions are altered, one per copy, with a mask that changes with the
        // position.
        for (size_t at = 0; at < data.size(); at += 1 + data.size() / 60) {
            Bytes flipped = data;
            flipped[at] ^= static_cast<uint8_t>(0x5A + at);
            int32_t w, h;
            MemoryManager::Free(decode(flipped.data(), static_cast<int32_t>(flipped.size()), &w, &h));
        }
        // Both flags are global, so they are cleared before the next file and the tests that
        // follow.
        g_ErrorState.suppressed = false;
        g_ErrorState.happened = false;
    }
}

TEST(ImageDecode, ShortJpegGivesNullAndTheSizeMinusOne)
{
    const Bytes data = ReadAll(FixtureDir() + "/colour.jpg");
    // The sizes start at 0 so that the -1 is seen to come from the decoder.
    int32_t w = 0, h = 0;
    EXPECT_EQ(nullptr, Image_ReadJPEG(data.data(), static_cast<int32_t>(data.size() / 2), &w, &h));
    EXPECT_EQ(-1, w);
    EXPECT_EQ(-1, h);
}

TEST(ImageDecode, DownsampleHalvesByTheGlobalScale)
{
    // Sizes are divided by the scale and rounded down: 256 by 128 at 4 gives 64 by 32, and 3 by 3
    // at 2 gives 1 by 1.
    struct Case {
        int32_t w, h, scale, outW, outH;
    } cases[] = {{256, 128, 4, 64, 32}, {3, 3, 2, 1, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba(static_cast<size_t>(c.w) * c.h * 4, 200);
        std::vector<uint8_t> png;
        ASSERT_TRUE(PNG_EncodeRGBA(rgba.data(), c.w, c.h, &png, nullptr));
        g_TextureGlobalScale = c.scale;
        int32_t w = 0, h = 0;
        EXPECT_NE(nullptr, Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &w, &h, true));
        EXPECT_EQ(c.outW, w);
        EXPECT_EQ(c.outH, h);
        // The pixels belong to the shared reader and are released through it, and the scale goes
        // back to 1 because it is global.
        Image_FreePNGReader();
        g_TextureGlobalScale = 1;
    }
}

// --- Jobs --------------------------------------------------------------------------------------

struct Outcome {
    std::atomic<int> calls{0};
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
};

// Takes over the pixels, which the test frees later. The atomic is stored last, so a thread that
// sees 1 also sees the other fields complete.
void Record(uint8_t* pixels, int32_t w, int32_t h, void* user)
{
    auto* o = static_cast<Outcome*>(user);
    o->pixels = pixels;
    o->width = w;
    o->height = h;
    o->calls.store(1);
}

TEST(ImageDecode, AsyncDecodesReportPixelsOrNullAndMinusOne)
{
    // The jobs run on a local manager started with 2, and the saved pointer has to be put back
    // before that manager is destroyed at the end of the test.
    JobManager* saved = g_pJobManager;
    JobManager manager;
    manager.Init(2);
    g_pJobManager = &manager;
    const Bytes good = ReadAll(FixtureDir() + "/plain.gif");
    const Bytes junk = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9};
    using Starter = bool (*)(const void*, int32_t, ImageDecodeCallback, void*, int32_t);
    const std::pair<Starter, const Bytes*> runs[] = {
        {Image_ReadGIFAsync, &good}, {Image_ReadJPEGAsync, &junk}, {Image_ReadPNGAsync, &junk},
        {Image_ReadGIFAsync, &junk}, {Image_ReadQoifAsync, &junk},
    };
    for (size_t i = 0; i < std::size(runs); ++i) {
        // The job writes into this local through the callback, so the wait below must finish
        // before it goes out of scope. Failed decodes have to call back as well, or the wait would
        // not be met.
        Outcome o;
        ASSERT_TRUE(runs[i].first(runs[i].second->data(), static_cast<int32_t>(runs[i].second->size()), Record, &o, -1));
        WaitFor([&] { return o.calls.load() == 1; });
        if (i == 0) {
            EXPECT_NE(nullptr, o.pixels);
            EXPECT_EQ(13, o.width);
        } else {
            EXPECT_EQ(nullptr, o.pixels) << i;
            EXPECT_EQ(-1, o.width);
            EXPECT_EQ(-1, o.height);
        }
        MemoryManager::Free(o.pixels);
    }
    // Null data is refused at the start and must not reach the callback: Record would write
    // through the null user pointer.
    EXPECT_FALSE(Image_ReadGIFAsync(nullptr, 4, Record, nullptr, -1));
    g_pJobManager = saved;
}

}  // namespace

}  // namespace image_decode_test
