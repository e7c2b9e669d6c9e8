// Building blocks of the bus effects: values the API thread sets while the
// mix thread reads them, without a lock. Each field is its own relaxed
// atomic; the mix thread takes a new value at the start of its next block.
#pragma once

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>

// Clamps to [lo, hi]; NaN becomes lo.
inline double EffectClamp(double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }
// The int parameters: clamped, then truncated.
inline int32_t EffectClampInt(double v, int32_t lo, int32_t hi)
{
    return static_cast<int32_t>(EffectClamp(v, lo, hi));
}

// A value handed from the API thread to the mix thread; every Post counts,
// even one that repeats the value (a ramp restarts from where it is).
class PostedValue {
public:
    void Post(double v)
    {
        m_value.store(v, std::memory_order_relaxed);
        m_count.fetch_add(1, std::memory_order_release);
    }
    // Mix thread: true once per Post, with the latest value.
    bool Take(double* out)
    {
        const uint32_t count = m_count.load(std::memory_order_acquire);
        if (count == m_seen) return false;
        m_seen = count;
        *out = m_value.load(std::memory_order_relaxed);
        return true;
    }

private:
    std::atomic<double> m_value{0.0};
    std::atomic<uint32_t> m_count{0};
    uint32_t m_seen = 0;
};

// One-pole smoothing towards the target, advanced once per frame.
class SmoothedValue {
public:
    static inline const double kA = std::exp(static_cast<double>(-0.02617993950843811f));
    static inline const double kB = 1.0 - kA;

    // Construction: target and current at once.
    void Init(double v)
    {
        m_target.store(v, std::memory_order_relaxed);
        m_current = v;
    }
    void SetTarget(double v) { m_target.store(v, std::memory_order_relaxed); }
    // A constructor's value (no glide) or a later one (glides).
    void Apply(double v, bool initial) { initial ? Init(v) : SetTarget(v); }
    double Target() const { return m_target.load(std::memory_order_relaxed); }
    double Advance(double target)
    {
        m_current = kB * target + kA * m_current;
        return m_current;
    }

private:
    std::atomic<double> m_target{0.0};
    double m_current = 0.0;
};

// A linear glide over exactly 720 frames to each newly set target.
class LinearRamp {
public:
    static constexpr int32_t kLength = 720;

    // Construction: target and current at once, the value taken already.
    void Init(float v)
    {
        m_request.Post(v);
        double taken;
        m_request.Take(&taken);
        m_target = m_current = v;
    }
    void Set(float v) { m_request.Post(v); }
    // A constructor's value (no ramp) or a later one (ramps).
    void Apply(float v, bool initial) { initial ? Init(v) : Set(v); }
    // Mix thread, at the start of a block: a new target starts its glide.
    void BeginBlock()
    {
        double v;
        if (!m_request.Take(&v)) return;
        m_target = static_cast<float>(v);
        m_steps = kLength;
        m_step = static_cast<float>((static_cast<double>(m_target) - m_current) / kLength);
    }
    float Advance()
    {
        if (m_steps > 0) {
            m_current += m_step;
            --m_steps;
        } else {
            m_current = m_target;
            m_step = 0.0f;
        }
        return m_current;
    }

private:
    PostedValue m_request;
    float m_target = 0.0f, m_current = 0.0f, m_step = 0.0f;
    int32_t m_steps = 0;
};

// A parameter read by the mix thread as it is: one relaxed atomic.
template <typename T>
class RelaxedParam {
public:
    explicit RelaxedParam(T v = T{}) : m_value(v) {}
    void Set(T v) { m_value.store(v, std::memory_order_relaxed); }
    T Get() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<T> m_value;
};
