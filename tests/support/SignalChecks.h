// Measurements of mixed audio: frequency by zero crossings, the level of
// one frequency (Goertzel), RMS level in dB and the first non-silent frame.
// Samples are interleaved; channel picks one of them.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

struct SignalView {
    const float* samples;
    size_t frames;
    int channels;
    int channel;
    float operator[](size_t frame) const { return samples[frame * channels + channel]; }
};

inline SignalView Channel(const std::vector<float>& interleaved, int channels, int channel)
{
    return {interleaved.data(), interleaved.size() / channels, channels, channel};
}

// Frequency from the first and last upward zero crossing (interpolated).
inline double ZeroCrossingHz(const SignalView& s, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < s.frames; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = (i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

// Amplitude of the component at hz.
inline double GoertzelAmplitude(const SignalView& s, double hz, double rate)
{
    const double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < s.frames; ++i) {
        const double s0 = s[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / s.frames;
}

inline double RmsDb(const SignalView& s)
{
    double sum = 0;
    for (size_t i = 0; i < s.frames; ++i) sum += static_cast<double>(s[i]) * s[i];
    return 10 * std::log10(sum / s.frames);
}

// The first frame whose magnitude is above threshold; frames when none.
inline size_t FirstNonSilent(const SignalView& s, float threshold = 0.0f)
{
    for (size_t i = 0; i < s.frames; ++i)
        if (std::fabs(s[i]) > threshold) return i;
    return s.frames;
}
