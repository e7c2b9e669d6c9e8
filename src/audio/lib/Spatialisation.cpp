// Per-channel gains and the Doppler ratio of a source for one block.
#include "audio/lib/ALContext.h"
#include "audio/lib/Mixer.h"

#include <algorithm>
#include <cmath>

namespace {

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Sqrt(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }
float Pow(float a, float b) { return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b))); }

// Right-handed: X cross Y gives Z. The out array must not be one of the inputs, as they are still
// read after out[0] is written.
void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

struct ListenerFrame {
    float position[3];      // X right, Y up, Z behind
    float direction[3];
    float velocity[3];
    float listenerVelocity[3];
};

// Projects v on the listener's axes, which must have unit length. Forward is negated because Z
// points behind: a source 2 units ahead gets z = -2. As with Cross, out must not overlap v.
void ToListener(const float* v, const float* r, const float* up, const float* f, float* out)
{
    out[0] = Dot(v, r);
    out[1] = Dot(v, up);
    out[2] = -Dot(v, f);
}

ListenerFrame FrameOf(const ALsource* s, const QZOpenALContext* c)
{
    ListenerFrame frame{};
    // A relative source is already given in the listener's axes. Its listenerVelocity stays zero,
    // so Doppler depends on the source's own velocity alone.
    if (s->sourceRelative) {
        std::copy(s->position, s->position + 3, frame.position);
        std::copy(s->direction, s->direction + 3, frame.direction);
        std::copy(s->velocity, s->velocity + 3, frame.velocity);
        return frame;
    }
    float f[3] = {c->listenerAt[0], c->listenerAt[1], c->listenerAt[2]};
    float up[3] = {c->listenerUp[0], c->listenerUp[1], c->listenerUp[2]};
    Vec3_Normalize(f);
    Vec3_Normalize(up);
    float r[3];
    // Forward (0,0,-1) and up (0,1,0) give right (1,0,0). The result is normalised again because
    // at and up need not be perpendicular, which would make it shorter than 1.
    Cross(f, up, r);
    Vec3_Normalize(r);
    const float d[3] = {s->position[0] - c->listenerPosition[0], s->position[1] - c->listenerPosition[1],
                        s->position[2] - c->listenerPosition[2]};
    ToListener(d, r, up, f, frame.position);
    // Directions and velocities are only rotated; the listener's position is subtracted from the
    // source's position alone.
    ToListener(s->direction, r, up, f, frame.direction);
    ToListener(s->velocity, r, up, f, frame.velocity);
    ToListener(c->listenerVelocity, r, up, f, frame.listenerVelocity);
    return frame;
}

// With ref 1, rolloff 1 and distance 4 the gain is 1/4. A distance below ref gives more than 1
// (0.5 gives 2) unless the caller clamps it. A ref or denominator that is not positive gives 1.
float InverseLaw(float ref, float r, float d)
{
    const float den = ref + r * (d - ref);
    return ref > 0 && den > 0 ? ref / den : 1.0f;
}

float Attenuation(const ALsource* s, float distance)
{
    const float ref = s->referenceDistance, max = s->maxDistance, r = s->rolloffFactor;
    const float c = std::min(std::max(distance, ref), max);
    switch (s->distanceModel) {
    case AL_INVERSE_DISTANCE: return InverseLaw(ref, r, distance);
    case AL_INVERSE_DISTANCE_CLAMPED: return max < ref ? 1.0f : InverseLaw(ref, r, c);
    // With ref 1, max 11 and rolloff 1, distance 6 gives 1 - 5/10 = 0.5. A rolloff above 1 can
    // make this negative; Mixer_SourceGains3D then raises the product to at least minGain.
    case AL_LINEAR_DISTANCE: return max != ref ? 1 - r * (std::min(distance, max) - ref) / (max - ref) : 1.0f;
    case AL_LINEAR_DISTANCE_CLAMPED:
        return max < ref || max == ref ? 1.0f : 1 - r * (std::min(c, max) - ref) / (max - ref);
    case AL_EXPONENT_DISTANCE: return distance > 0 && ref > 0 ? Pow(distance / ref, -r) : 1.0f;
    case AL_EXPONENT_DISTANCE_CLAMPED: return max < ref || !(c > 0 && ref > 0) ? 1.0f : Pow(c / ref, -r);
    case AL_INVERSE_DISTANCE_FADE:
        if (!(ref < max && ref > 0 && ref + r * (c - ref) > 0)) return 1.0f;
        // The first factor is 1 at ref and 0 at max, so the sound fades out fully instead of
        // stopping at a floor. With ref 1, max 9, rolloff 1 and c 3 it is 0.75^(1/3), about 0.909,
        // times 1/3, about 0.303.
        return Pow((max - c) / (max - ref), c / max) * (ref / (ref + r * (c - ref)));
    case AL_EXPONENT_DISTANCE_FADE:
        if (!(ref < max && ref > 0)) return 1.0f;
        return Pow((max - c) / (max - ref), c / max) * Pow(c / ref, -r);
    default: return 1.0f;
    }
}

float ConeFactor(const ALsource* s, const float* toListener, const float* direction)
{
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN.
    const double cosine = std::clamp(static_cast<double>(Dot(toListener, direction)), -1.0, 1.0);
    const float angle = static_cast<float>(std::acos(cosine)) * 180.0f / 3.1415927f;
    const float inner = s->coneInnerAngle, outer = s->coneOuterAngle, og = s->coneOuterGain;
    if (angle > outer) return og;
    // Equal angles have no transition zone: the inner cone's edge counts as inside.
    if (angle < inner || !(outer > inner)) return 1.0f;
    // Linear between the cones: inner 30, outer 90, outer gain 0.2 and angle 60 give 1 - 0.8 *
    // 30/60 = 0.6.
    return 1 + (og - 1) * (angle - inner) / (outer - inner);
}

float DopplerRatio(const ALsource* s, const QZOpenALContext* c, const float* toListener, const ListenerFrame& f)
{
    const float df = s->dopplerFactor * c->dopplerFactor;
    // Also keeps the division for vmax below from dividing by zero.
    if (df == 0.0f) return 1.0f;
    const float ss = c->speedOfSound * c->dopplerVelocity;
    const float vmax = ss / df;
    // Keeps speeds below that of sound; at the upper limit the denominator in the return is df
    // rather than zero.
    auto limit = [vmax](float v) { return v >= vmax ? vmax - 1 : v <= -vmax ? 1 - vmax : v; };
    const float vs = limit(Dot(toListener, f.velocity));
    const float vl = limit(Dot(toListener, f.listenerVelocity));
    // Both speeds are measured along the line from source to listener, so an approaching source
    // raises the pitch and a retreating listener lowers it. With ss 340, df 1, vs 34 and vl 0 the
    // ratio is 340/306, about 1.11.
    return (ss - vl * df) / (ss - vs * df);
}

}  // namespace

void Vec3_Normalize(float* v)
{
    const float length = Sqrt(Dot(v, v));
    // A zero vector stays zero. A source at the listener's own position thus has no direction, and
    // both Doppler speeds come out as 0.
    if (length == 0.0f) return;
    for (int i = 0; i < 3; ++i) v[i] /= length;
}

// Maps a direction to one of 512 steps, clockwise from the front: right is 128, behind 256, left
// 384. Front 1 and right 1 give 64; front -1 and right -1 give 64, then 192, then 320. The modulo
// folds 512, reached just left of front, back to 0.
int32_t PanningTableIndex(float front, float right)
{
    const float sum = std::fabs(front) + std::fabs(right);
    int32_t k = sum > 0 ? static_cast<int32_t>(128.0f * std::fabs(right) / sum + 0.5f) : 0;
    if (front < 0) k = 256 - k;
    if (right < 0) k = 512 - k;
    return k % 512;
}

void Mixer_SourceGains3D(const ALsource* s, const QZOpenALContext* c, const ALCdevice_struct* device, float gain,
                         SourceGains* out, bool panning)
{
    ListenerFrame f = FrameOf(s, c);
    float* p = f.position;
    float toListener[3] = {-p[0], -p[1], -p[2]};
    Vec3_Normalize(toListener);
    float direction[3] = {f.direction[0], f.direction[1], f.direction[2]};
    Vec3_Normalize(direction);
    const float distance = Sqrt(Dot(p, p));
    const float a = Attenuation(s, distance);
    const float k = ConeFactor(s, toListener, direction);
    // The floor applies before the listener's gain, so turning the listener down still quiets a
    // source held at minGain.
    const float g = std::max(a * gain * k, s->minGain) * c->listenerGain;
    const int32_t n = std::min(device->channelCount, kMaxOutputChannels);
    *out = SourceGains();
    // Such a source still fades with distance and cone, since g already includes both; only
    // panning and Doppler are left out.
    if (s->noSpatialisation) {
        out->pitchRatio = 1.0f;
        for (int32_t i = 0; i < n; ++i) out->channel[i] = g;
        return;
    }
    out->pitchRatio = DopplerRatio(s, c, toListener, f);
    float x = p[0], z = p[2];
    // Inside the reference distance x and z shrink below unit length, so the sound spreads over
    // the speakers instead of jumping sides as it passes the listener.
    const float len = std::max(distance, s->referenceDistance);
    if (len > 0) {
        x /= len;
        z /= len;
    }
    const float* row = device->panningTable[PanningTableIndex(-z, x)];
    const float dir = Sqrt(x * x + z * z);
    // Equal shares whose squares add up to 1: about 0.707 each for two channels.
    const float ambient = 1.0f / Sqrt(static_cast<float>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t role = device->channelRoles[i];
        // With reference distance 4 and a source 1 unit to the right, dir is 0.25: a quarter of
        // the table's gain plus three quarters of the ambient share. The low-frequency channel
        // gets g unpanned.
        out->channel[i] = role != SPEAKER_LOW_FREQUENCY && panning ? g * (dir * row[role] + ambient * (1 - dir)) : g;
    }
}
