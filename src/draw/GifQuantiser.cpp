/*
 * Reduces a set of RGBA pixels to 256 colours and finds the palette entry closest to a given
 * colour. The constructor seeds the neurons with a grey ramp and keeps only a pointer to the
 * pixels, so they must stay alive until Run has finished. Run pulls neurons towards sampled
 * pixels, rounds them to integers, sorts them by green and indexes the result. Palette and Map
 * read that sorted table, so both need Run first, and the positions they use agree with each
 * other.
 */
#include "draw/GifQuantiser.h"

#include <cmath>
#include <utility>

namespace {

constexpr int32_t kCycles = 100;
constexpr int32_t kSampling = 30;
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kInitialRadius = 32 << kRadiusBiasShift;
constexpr int32_t kInitialAlpha = 1024;
constexpr double kAlphaScale = 1024.0;
constexpr int32_t kAlphaDecrease = (kSampling - 1) / 3 + 30;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = 1.0;

// A stride through the pixels that is not a divisor of their count.
int32_t Stride(int32_t n)
{
    // A stride sharing no factor with n visits every pixel before repeating one. For n = 998, 499
    // divides it, so 491 is taken. A count divisible by all three is at least 119319383, too large
    // for an int32_t to be a multiple of 503 as well.
    for (int32_t prime : {499, 491, 487})
        if (n % prime != 0) return prime;
    return 503;
}

int32_t RadiusOf(int32_t radius)
{
    // The radius carries six fractional bits: 2048 means 32 neurons. Anything under 128 gives 0,
    // which turns neighbour moves off.
    const int32_t rad = radius >> kRadiusBiasShift;
    return rad <= 1 ? 0 : rad;
}

}  // namespace

GifQuantiser::GifQuantiser(const uint8_t* pixels, int32_t count) : m_pixels(pixels), m_count(count)
{
    for (int32_t i = 0; i < kSize; ++i) {
        // Neuron 2 starts black and is replaced by the first sample in Learn. The others run from
        // 0 at i = 3 to about 254 at i = 255.
        const double v = i < kSpecials ? (i == 1 ? 255.0 : 0.0) : (i - kSpecials) * 255.0 / (kSize - kSpecials);
        m_network[i][0] = m_network[i][1] = m_network[i][2] = v;
        m_freq[i] = 1.0 / kSize;
        m_bias[i] = 0;
    }
}

void GifQuantiser::Run()
{
    Learn();
    BuildColourMap();
    BuildGreenIndex();
}

int32_t GifQuantiser::Special(double b, double g, double r) const
{
    // Exact comparison works because the fixed neurons hold whole byte values and no move reaches
    // them.
    for (int32_t i = 0; i < kSpecials; ++i)
        if (m_network[i][0] == b && m_network[i][1] == g && m_network[i][2] == r) return i;
    return -1;
}

int32_t GifQuantiser::Contest(double b, double g, double r)
{
    // Two contests run at once: nearest uses the plain distance, winner the distance less the
    // bias. Being nearest costs a neuron 1 of bias while the rest slowly gain some, so neglected
    // neurons win in time and the palette spreads out.
    double bestDistance = 1e30, bestBiased = 1e30;
    int32_t nearest = -1, winner = -1;
    for (int32_t i = kSpecials; i < kSize; ++i) {
        const double* n = m_network[i];
        const double distance = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
        if (distance < bestDistance) bestDistance = distance, nearest = i;
        const double biased = distance - m_bias[i];
        if (biased < bestBiased) bestBiased = biased, winner = i;
        m_freq[i] -= m_freq[i] * kBeta;
        m_bias[i] += m_freq[i] * kBetaGamma;
    }
    m_freq[nearest] += kBeta;
    m_bias[nearest] -= kBetaGamma;
    return winner;
}

void GifQuantiser::Move(int32_t i, double factor, double b, double g, double r)
{
    double* n = m_network[i];
    n[0] -= (n[0] - b) * factor;
    n[1] -= (n[1] - g) * factor;
    n[2] -= (n[2] - r) * factor;
}

void GifQuantiser::MoveNeighbours(int32_t winner, int32_t rad, int32_t alpha, double b, double g, double r)
{
    // Both bounds are exclusive, and lo is at least 2, which keeps the fixed neurons still. The
    // pull weakens with distance: for rad 32, m = 16 gives 0.75 of a. rad must not be 0, as rad2
    // is a divisor.
    const int32_t hi = winner + rad < kSize ? winner + rad : kSize;
    const int32_t lo = winner - rad > kSpecials - 1 ? winner - rad : kSpecials - 1;
    const double a = alpha / kAlphaScale, rad2 = static_cast<double>(rad) * rad;
    int32_t j = winner + 1, k = winner - 1, m = 0;
    while (j < hi || k > lo) {
        const double factor = (rad2 - static_cast<double>(m) * m) * a / rad2;
        ++m;
        if (j < hi) Move(j++, factor, b, g, r);
        if (k > lo) Move(k--, factor, b, g, r);
    }
}

void GifQuantiser::Learn()
{
    const int32_t samples = m_count / kSampling;
    // Frames below 3000 pixels would have no schedule step: one sample at least.
    const int32_t step = samples / kCycles > 0 ? samples / kCycles : 1;
    const int32_t stride = Stride(m_count);
    int32_t radius = kInitialRadius, rad = RadiusOf(radius), alpha = kInitialAlpha;
    int64_t p = 0;
    for (int32_t i = 0; i < samples;) {
        const uint8_t* px = m_pixels + p * 4;
        const double b = px[2], g = px[1], r = px[0];
        // Set before the Special test, so the first sample matches its own neuron and trains
        // nothing.
        if (i == 0) m_network[2][0] = b, m_network[2][1] = g, m_network[2][2] = r;
        if (Special(b, g, r) < 0) {
            const int32_t winner = Contest(b, g, r);
            if (winner >= kSpecials) {
                Move(winner, alpha / kAlphaScale, b, g, r);
                if (rad > 0) MoveNeighbours(winner, rad, alpha, b, g, r);
            }
        }
        p += stride;
        while (p >= m_count) p -= m_count;
        // Each step shrinks the pull and the reach: alpha goes from 1024 to 998, radius from 2048
        // to 1980, and so rad from 32 to 30.
        if (++i % step == 0) {
            alpha -= alpha / kAlphaDecrease;
            radius -= radius / 30;
            rad = RadiusOf(radius);
        }
    }
}

void GifQuantiser::BuildColourMap()
{
    for (int32_t k = 0; k < kSize; ++k) {
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t v = static_cast<int32_t>(m_network[k][c] + 0.5);
            m_map[k][c] = v < 0 ? 0 : v > 255 ? 255 : v;
        }
        m_map[k][3] = k;
    }
}

void GifQuantiser::BuildGreenIndex()
{
    // A green that occurs gets the middle of its run; a missing one gets the start of the next
    // higher run. With sorted greens 0, 0, 0, 5, entry 0 becomes 1 and entries 1 to 4 become 3.
    int32_t previous = 0, start = 0;
    for (int32_t i = 0; i < kSize; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < kSize; ++j)
            if (m_map[j][1] < m_map[smallest][1]) smallest = j;
        if (smallest != i)
            for (int32_t c = 0; c < 4; ++c) std::swap(m_map[i][c], m_map[smallest][c]);
        const int32_t green = m_map[i][1];
        if (green != previous) {
            m_greenIndex[previous] = (start + i) >> 1;
            for (int32_t j = previous + 1; j < green; ++j) m_greenIndex[j] = i;
            previous = green;
            start = i;
        }
    }
    m_greenIndex[previous] = (start + kSize - 1) >> 1;
    for (int32_t j = previous + 1; j < kSize; ++j) m_greenIndex[j] = kSize - 1;
}

void GifQuantiser::Palette(uint8_t out[256][3]) const
{
    for (int32_t k = 0; k < kSize; ++k) {
        out[k][0] = static_cast<uint8_t>(m_map[k][2]);
        out[k][1] = static_cast<uint8_t>(m_map[k][1]);
        out[k][2] = static_cast<uint8_t>(m_map[k][0]);
    }
}

int32_t GifQuantiser::Map(int32_t red, int32_t green, int32_t blue) const
{
    // 1000 exceeds the largest possible distance, 765, so the first entry considered is accepted.
    // The search walks outwards from the green index, and a side ends once its green difference
    // alone reaches best, since later entries there are no closer in green.
    int32_t best = 1000, found = -1;
    // The distance of entry e, or `best` as soon as it reaches it.
    auto consider = [&](int32_t e, int32_t greenDistance) {
        int32_t d = greenDistance + std::abs(m_map[e][0] - blue);
        if (d >= best) return;
        d += std::abs(m_map[e][2] - red);
        if (d < best) best = d, found = e;
    };
    int32_t up = m_greenIndex[green], down = up - 1;
    while (up < kSize || down >= 0) {
        if (up < kSize) {
            const int32_t d = m_map[up][1] - green;
            if (d >= best) {
                up = kSize;
            } else {
                // d is negative when the colour is greener than the whole map, because the search
                // then starts at the last entry.
                consider(up++, std::abs(d));
            }
        }
        if (down >= 0) {
            const int32_t d = green - m_map[down][1];
            if (d >= best) {
                down = -1;
            } else {
                consider(down--, std::abs(d));
            }
        }
    }
    return found;
}
