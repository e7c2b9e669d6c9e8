// Block decoders for devices without the compressed formats. Results match
// the software device of our tests bit for bit, so a page looks the same
// with and without the format: BC3 steps between 8-bit endpoints by 8-bit
// weights (k x 255 / n, floored) with a flooring shift, BC7 uses its fixed
// 6-bit weights with rounding. Hardware BC3 decoders differ by at most one.
#include "gfx/BlockDecode.h"

#include "gfx/Graphics.h"
#include "gfx/Texture.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

// --- BC3 -----------------------------------------------------------------------------------

// k/n of the way from e0 to e1.
uint8_t Step(int32_t e0, int32_t e1, int32_t k, int32_t n)
{
    // Both roundings go down, also when e1 is below e0, because the shift floors negative
    // products. A third of the way from 0 to 255 has weight 85 and gives 84; from 255 to 0 it
    // gives 170.
    const int32_t weight = k * 255 / n;
    return static_cast<uint8_t>(e0 + (((e1 - e0) * weight) >> 8));
}

// The order of the endpoints picks the palette: a0 above a1 gives six steps between them,
// otherwise (equal ones included) four steps plus fixed 0 and 255.
void AlphaPalette(uint8_t a0, uint8_t a1, uint8_t palette[8])
{
    palette[0] = a0;
    palette[1] = a1;
    if (a0 > a1) {
        for (int32_t i = 2; i < 8; ++i) palette[i] = Step(a0, a1, i - 1, 7);
    } else {
        for (int32_t i = 2; i < 6; ++i) palette[i] = Step(a0, a1, i - 1, 5);
        palette[6] = 0;
        palette[7] = 255;
    }
}

void Expand565(uint16_t c, uint8_t rgb[3])
{
    const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    // The top bits are repeated in the freed low bits, so the full range is reached: 31 becomes
    // 248 | 7 = 255, and 0 stays 0.
    rgb[0] = static_cast<uint8_t>(r << 3 | r >> 2);
    rgb[1] = static_cast<uint8_t>(g << 2 | g >> 4);
    rgb[2] = static_cast<uint8_t>(b << 3 | b >> 2);
}

// BC3's colour half always has four colours, whatever the endpoint order.
void ColourPalette(const uint8_t* p, uint8_t palette[4][3])
{
    Expand565(static_cast<uint16_t>(p[0] | p[1] << 8), palette[0]);
    Expand565(static_cast<uint16_t>(p[2] | p[3] << 8), palette[1]);
    for (int32_t ch = 0; ch < 3; ++ch) {
        palette[2][ch] = Step(palette[0][ch], palette[1][ch], 1, 3);
        palette[3][ch] = Step(palette[0][ch], palette[1][ch], 2, 3);
    }
}

// --- BC7 -----------------------------------------------------------------------------------

struct Bc7Mode {
    // Field widths in bits, except subsets, which is a count. endpointPBits is per endpoint and
    // sharedPBits per subset; alphaBits 0 means an opaque mode and index2Bits 0 a single index
    // set.
    uint8_t subsets, partitionBits, rotationBits, selectorBits, colourBits, alphaBits, endpointPBits, sharedPBits,
        indexBits, index2Bits;
};

constexpr Bc7Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Every field of every mode, anchors counted one bit short.
constexpr int32_t ModeBits(int32_t mode)
{
    // Mode 6, for example: 7 mode bits, 2 x (21 + 7 + 1) = 58 endpoint bits and 16 x 4 - 1 = 63
    // index bits make 128.
    const Bc7Mode& m = kModes[mode];
    const int32_t endpoints = 2 * m.subsets;
    int32_t bits = mode + 1 + m.partitionBits + m.rotationBits + m.selectorBits;
    bits += endpoints * (3 * m.colourBits + m.alphaBits + m.endpointPBits) + m.subsets * m.sharedPBits;
    bits += 16 * m.indexBits - m.subsets;
    if (m.index2Bits) bits += 16 * m.index2Bits - 1;
    return bits;
}

// Each mode fills the block exactly, so the reader below never runs past bit 128.
static_assert(ModeBits(0) == 128 && ModeBits(1) == 128 && ModeBits(2) == 128 && ModeBits(3) == 128 &&
              ModeBits(4) == 128 && ModeBits(5) == 128 && ModeBits(6) == 128 && ModeBits(7) == 128);

// Bit i set: pixel i lies in subset 1.
constexpr uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Two bits per pixel (pixel i at bits 2i): its subset.
constexpr uint32_t kPartitions3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

// The pixel whose index is stored a bit short: subset 1 of two, subsets 1 and 2 of three.
constexpr uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8,  2,  2,  8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15,
};
// Second and third name the subsets 1 and 2, not the pixel order: partition 2 has its anchors at
// 15 and then 8.
constexpr uint8_t kAnchor3Second[64] = {
    3,  3, 15, 15, 8, 3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,  3,  3,  8,  15, 3,  3,
    6,  10, 5, 8,  8, 6,  8,  5,  15, 15, 8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};
constexpr uint8_t kAnchor3Third[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// Weights are in 64ths and each table has one entry for every value of its index width, so an
// index read at that width cannot run past the end.
constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* Weights(int32_t bits) { return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4; }

// Fields of at most 8 bits, lowest bit of the block first.
class BitReader {
public:
    explicit BitReader(const uint8_t* block)
    {
        // Going from the last byte down leaves byte 0 in the lowest bits of lo_ and byte 8 in
        // those of hi_, whatever the byte order of the machine.
        for (int32_t i = 7; i >= 0; --i) {
            lo_ = lo_ << 8 | block[i];
            hi_ = hi_ << 8 | block[8 + i];
        }
    }
    void Skip(int32_t n) { pos_ += n; }
    uint32_t Take(int32_t n)
    {
        // Position 0 has its own branch because hi_ << 64 would be undefined. In the last branch a
        // field may straddle the halves: at position 60, a 7-bit field gets 4 bits from lo_ and 3
        // from hi_.
        uint64_t v;
        if (pos_ >= 64) {
            v = hi_ >> (pos_ - 64);
        } else if (pos_ == 0) {
            v = lo_;
        } else {
            v = lo_ >> pos_ | hi_ << (64 - pos_);
        }
        pos_ += n;
        // A width of 0 makes the mask 0, so a field the mode lacks reads as 0 and does not move
        // the position.
        return static_cast<uint32_t>(v) & ((1u << n) - 1);
    }

private:
    uint64_t lo_ = 0, hi_ = 0;
    int32_t pos_ = 0;
};

struct Bc7Endpoints {
    uint8_t value[3][2][4] = {};  // subset, endpoint, channel: expanded to 8 bits
};

// Moves the value to the top of the byte and fills the low bits with its own top bits: 19 in 5
// bits becomes 152 | 4 = 156. One copy is enough because widths here run from 5 to 8; at 8 the
// value is unchanged.
uint8_t Expand(uint32_t v, int32_t bits)
{
    v <<= 8 - bits;
    return static_cast<uint8_t>(v | v >> bits);
}

void ReadEndpoints(BitReader& bits, const Bc7Mode& m, Bc7Endpoints* e)
{
    uint32_t raw[3][2][4] = {};
    const int32_t channels = m.alphaBits ? 4 : 3;
    // The block stores one channel at a time: red of every endpoint of every subset, then green,
    // blue and alpha. The loops must keep this nesting, and the P bits can only be read after
    // them.
    for (int32_t ch = 0; ch < channels; ++ch) {
        const int32_t width = ch < 3 ? m.colourBits : m.alphaBits;
        for (int32_t s = 0; s < m.subsets; ++s)
            for (int32_t i = 0; i < 2; ++i) raw[s][i][ch] = bits.Take(width);
    }
    uint32_t pbit[3][2] = {};
    for (int32_t s = 0; s < m.subsets; ++s) {
        if (m.endpointPBits) {
            pbit[s][0] = bits.Take(1);
            pbit[s][1] = bits.Take(1);
        } else if (m.sharedPBits) {
            pbit[s][0] = pbit[s][1] = bits.Take(1);
        }
    }
    const bool hasP = m.endpointPBits || m.sharedPBits;
    for (int32_t s = 0; s < m.subsets; ++s) {
        for (int32_t i = 0; i < 2; ++i) {
            for (int32_t ch = 0; ch < channels; ++ch) {
                const int32_t width = (ch < 3 ? m.colourBits : m.alphaBits) + (hasP ? 1 : 0);
                // The P bit becomes the lowest bit of every channel of its endpoint, alpha
                // included, which is why the width grows by one. A 7-bit 100 with P bit 1 becomes
                // 201.
                const uint32_t v = hasP ? (raw[s][i][ch] << 1 | pbit[s][i]) : raw[s][i][ch];
                e->value[s][i][ch] = Expand(v, width);
            }
            if (channels == 3) e->value[s][i][3] = 255;
        }
    }
}

// The partition number has at most 6 bits, so it stays within the 64 entries. Partition 0 of two
// subsets is 0xCCCC, which puts the two right-hand columns in subset 1.
int32_t SubsetOf(const Bc7Mode& m, int32_t partition, int32_t pixel)
{
    if (m.subsets == 2) return (kPartitions2[partition] >> pixel) & 1;
    if (m.subsets == 3) return static_cast<int32_t>((kPartitions3[partition] >> (2 * pixel)) & 3);
    return 0;
}

bool IsAnchor(const Bc7Mode& m, int32_t partition, int32_t pixel)
{
    // Pixel 0 always belongs to subset 0 and is its anchor, so the tables only list the anchors of
    // the other subsets.
    if (pixel == 0) return true;
    if (m.subsets == 2) return pixel == kAnchor2[partition];
    if (m.subsets == 3) return pixel == kAnchor3Second[partition] || pixel == kAnchor3Third[partition];
    return false;
}

void ReadIndices(BitReader& bits, const Bc7Mode& m, int32_t partition, int32_t width, bool onlyFirstAnchor,
                 uint8_t out[16])
{
    for (int32_t pixel = 0; pixel < 16; ++pixel) {
        const bool anchor = onlyFirstAnchor ? pixel == 0 : IsAnchor(m, partition, pixel);
        // An anchor's missing top bit counts as 0, so a 3-bit anchor index can only be 0 to 3. One
        // wrong anchor would shift every later index in the block.
        out[pixel] = static_cast<uint8_t>(bits.Take(anchor ? width - 1 : width));
    }
}

uint8_t Interpolate(uint8_t e0, uint8_t e1, uint32_t weight)
{
    // Adding 32 rounds to nearest. Weights 0 and 64 return the endpoints exactly, and 0 to 255 at
    // weight 21 gives 5387 >> 6 = 84.
    return static_cast<uint8_t>(((64 - weight) * e0 + weight * e1 + 32) >> 6);
}

}  // namespace

// The first 8 bytes hold alpha: two endpoints, then sixteen 3-bit indices. The last 8 hold colour:
// two 565 endpoints, then sixteen 2-bit indices. Output is 4 x 4 RGBA, row by row.
void BlockDecode_BC3(const uint8_t block[kBlockBytes], uint8_t out[64])
{
    uint8_t alphas[8], colours[4][3];
    AlphaPalette(block[0], block[1], alphas);
    ColourPalette(block + 8, colours);
    uint64_t alphaBits = 0;
    for (int32_t i = 0; i < 6; ++i) alphaBits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    // The top byte is widened to unsigned first, since as an int it could be shifted into the sign
    // bit.
    const uint32_t colourBits = block[12] | block[13] << 8 | block[14] << 16 | static_cast<uint32_t>(block[15]) << 24;
    for (int32_t pixel = 0; pixel < 16; ++pixel) {
        const uint8_t* c = colours[(colourBits >> (2 * pixel)) & 3];
        uint8_t* o = out + pixel * 4;
        o[0] = c[0];
        o[1] = c[1];
        o[2] = c[2];
        o[3] = alphas[(alphaBits >> (3 * pixel)) & 7];
    }
}

void BlockDecode_BC7(const uint8_t block[kBlockBytes], uint8_t out[64])
{
    // Without this exit countr_zero would give 8, one past the end of kModes.
    if (block[0] == 0) {  // the reserved mode: transparent black
        memset(out, 0, 64);
        return;
    }
    // The mode is the number of zero bits before the first set one, so 0x40 in the first byte is
    // mode 6. The skip below also passes the set bit itself.
    const int32_t mode = std::countr_zero(block[0]);
    const Bc7Mode& m = kModes[mode];
    BitReader bits(block);
    bits.Skip(mode + 1);
    // From here the reads must follow the order of the fields in the block: partition, rotation,
    // selector, endpoints, indices.
    const int32_t partition = static_cast<int32_t>(bits.Take(m.partitionBits));
    const uint32_t rotation = bits.Take(m.rotationBits);
    const bool swapIndices = bits.Take(m.selectorBits) != 0;
    Bc7Endpoints e;
    ReadEndpoints(bits, m, &e);
    uint8_t primary[16], secondary[16];
    ReadIndices(bits, m, partition, m.indexBits, false, primary);
    if (m.index2Bits) ReadIndices(bits, m, partition, m.index2Bits, true, secondary);
    // The secondary set is only filled, and only chosen, when the mode has one; otherwise colour
    // and alpha share primary. The selector bit trades the two sets, so in mode 4 colour gets the
    // 3-bit indices and alpha the 2-bit ones.
    const uint8_t* colourIndex = m.index2Bits && swapIndices ? secondary : primary;
    const uint8_t* alphaIndex = m.index2Bits && !swapIndices ? secondary : primary;
    // The weight table has to follow the chosen set, as the two sets can differ in width.
    const uint8_t* colourWeights = Weights(colourIndex == primary ? m.indexBits : m.index2Bits);
    const uint8_t* alphaWeights = Weights(alphaIndex == primary ? m.indexBits : m.index2Bits);
    for (int32_t pixel = 0; pixel < 16; ++pixel) {
        const auto& ends = e.value[SubsetOf(m, partition, pixel)];
        uint8_t* o = out + pixel * 4;
        const uint32_t cw = colourWeights[colourIndex[pixel]], aw = alphaWeights[alphaIndex[pixel]];
        for (int32_t ch = 0; ch < 3; ++ch) o[ch] = Interpolate(ends[0][ch], ends[1][ch], cw);
        o[3] = Interpolate(ends[0][3], ends[1][3], aw);
        // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. This comes after
        // interpolation, because the channel in the alpha place used alpha's own indices and
        // weights.
        if (rotation) std::swap(o[3], o[rotation - 1]);
    }
}

bool BlockDecode_Handles(int32_t format) { return format == TEXFORMAT_DXT5 || format == TEXFORMAT_BC7; }

// Writes tightly packed RGBA rows, so out needs width x height x 4 bytes, and blocks must hold
// every block of the rounded-up grid. For other formats it returns false and leaves out untouched.
bool BlockDecode_Level(int32_t format, const uint8_t* blocks, int32_t width, int32_t height, uint8_t* out)
{
    if (!BlockDecode_Handles(format)) return false;
    void (*decode)(const uint8_t*, uint8_t*) = format == TEXFORMAT_BC7 ? BlockDecode_BC7 : BlockDecode_BC3;
    // Rounds up, so a level 5 pixels wide has 2 blocks across, and the second gives only 1 column.
    const int32_t across = (width + 3) / 4, down = (height + 3) / 4;
    // The decoders always write all 16 pixels, so each block lands here first and only the part
    // inside the level is copied.
    uint8_t pixels[64];
    for (int32_t by = 0; by < down; ++by) {
        for (int32_t bx = 0; bx < across; ++bx, blocks += kBlockBytes) {
            decode(blocks, pixels);
            // Blocks on the right and bottom edges may reach past the level.
            const int32_t w = std::min(4, width - bx * 4), h = std::min(4, height - by * 4);
            for (int32_t y = 0; y < h; ++y)
                memcpy(out + ((static_cast<size_t>(by) * 4 + y) * width + bx * 4) * 4, pixels + y * 16,
                       static_cast<size_t>(w) * 4);
        }
    }
    return true;
}
