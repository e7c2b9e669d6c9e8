/*
 * Mixes each sample with an older one read from a circular line, and writes the input plus the
 * fed-back echo into that line. SetDeviceParameters sizes the line from the sample rate and
 * channel count, which Process relies on for its wrapping. Parameters pass through Apply, which
 * clamps them and hands them to ramps that Process advances once per frame.
 */
#include "audio/lib/DelayEffect.h"

#include "audio/lib/Host.h"

#include <cmath>
#include <cstring>

DelayLine::~DelayLine() { Host_Free(m_positions); }

void DelayLine::Resize(int32_t channels, int32_t frames)
{
    channels = std::max(channels, 1);
    if (!m_positions || m_positionCount < channels) {
        Host_Free(m_positions);
        m_positions = static_cast<int32_t*>(Host_Alloc(sizeof(int32_t) * channels));
        m_positionCount = channels;
    }
    // The samples go silent, so the positions mean nothing any more; kept,
    // they could lie beyond a shorter line.
    memset(m_positions, 0, sizeof(int32_t) * m_positionCount);
    AudioBuffer::Resize(channels, frames);
}

DelayEffect::DelayEffect(const double* values, int32_t count, const DeviceParameters& device)
{
    for (int32_t i = 0; i < count && i < 4; ++i) Apply(i, values[i], true);
    SetDeviceParameters(device);
}

void DelayEffect::SetDeviceParameters(const DeviceParameters& device)
{
    // Five seconds plus the frame being written.
    const int32_t rate = std::max(device.sampleRate, 0);
    // At 48000 Hz this gives 240001 frames, so the longest offset, 240000, is still shorter than
    // the line.
    m_line.Resize(device.channels, 1 + static_cast<int32_t>(static_cast<float>(kMaxSeconds * rate)));
    m_sampleRate = rate;
}

void DelayEffect::SetParameter(int32_t index, double value) { Apply(index, value, false); }

void DelayEffect::Apply(int32_t index, double value, bool initial)
{
    // Slot 0 is empty because index 0 is the bypass switch, which has no ramp.
    LinearRamp* ramps[] = {nullptr, &m_time, &m_feedback, &m_mix};
    if (index == 0) return SetBypass(value);
    if (index < 1 || index > 3) return;
    ramps[index]->Apply(static_cast<float>(EffectClamp(value, 0.0, index == 1 ? kMaxSeconds : 1.0)), initial);
}

void DelayEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    m_time.BeginBlock();
    m_feedback.BeginBlock();
    m_mix.BeginBlock();
    const bool bypass = GetBypass();
    // The line has the device's channels; a wider block keeps the rest.
    const int32_t n = std::min(channels, m_line.Channels());
    const int32_t length = m_line.Frames(), stride = m_line.Channels();
    float* line = m_line.Data();
    // The read offset, worked out again only while the time changes.
    float time = NAN;
    int32_t whole = 0;
    double frac = 0.0;
    for (int32_t f = 0; f < frames; ++f) {
        const float t = m_time.Advance();
        // The NaN that time starts with equals nothing, so the first frame of a block always works
        // out the offset.
        if (t != time) {
            time = t;
            const double d = m_sampleRate * static_cast<double>(t);
            whole = static_cast<int32_t>(d);
            // At 22050 Hz, 0.125 s is 2756.25 frames: whole is 2756 and frac 0.25, a quarter of
            // the way to the next older frame.
            frac = d - whole;
        }
        const float feedback = m_feedback.Advance(), mix = m_mix.Advance();
        // Bypass only silences the echo; the line is still written, so its contents stay current.
        const float wet = bypass ? 0.0f : mix;
        float* frame = samples + static_cast<size_t>(f) * channels;
        for (int32_t c = 0; c < n; ++c) {
            int32_t& w = m_line.Position(c);
            int32_t r = w - whole;
            // One addition is enough, as whole is less than length.
            if (r < 0) r += length;
            const int32_t r1 = r > 0 ? r - 1 : length - 1;
            const float a = line[c + static_cast<size_t>(r) * stride];
            const float b = line[c + static_cast<size_t>(r1) * stride];
            const float delayed = static_cast<float>((b - a) * frac + a);
            const float x = frame[c];
            // The position moves on after the read, so until here it marks the last frame written
            // and the feedback never needs the sample being computed.
            w = w + 1 == length ? 0 : w + 1;
            line[c + static_cast<size_t>(w) * stride] = static_cast<float>(delayed * feedback + x);
            frame[c] = static_cast<float>(x * (1.0f - wet)) + delayed * wet;
        }
    }
}
