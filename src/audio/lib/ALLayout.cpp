// Channel layout and panning table of an output device.
#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"

#include <cmath>

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// The role does double duty: it names the output channel and is the column of the panning table
// that FillRow writes, so it must stay below kMaxOutputChannels.
struct Speaker {
    int32_t role;
    float degrees;
};

// channels counts the outputs, speakerCount only those that panning feeds. 5.1 has 6 and 5,
// because its low frequency channel has no direction.
struct Layout {
    int32_t channels;
    int32_t speakerCount;
    Speaker speakers[7];       // by increasing angle
    int32_t roles[8];          // output order
};

// The values index kLayouts, so both must keep the same order. kNone lies one past the last entry
// and must be ruled out before indexing.
enum LayoutKind { kMono, kStereo, kQuad, k51, k61, k71, kNone };

constexpr Layout kLayouts[] = {
    {1, 1, {{SPEAKER_FRONT_CENTER, 0}}, {SPEAKER_FRONT_CENTER}},
    {2, 2, {{SPEAKER_FRONT_LEFT, -90}, {SPEAKER_FRONT_RIGHT, 90}}, {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT}},
    {4, 4,
     {{SPEAKER_BACK_LEFT, -135}, {SPEAKER_FRONT_LEFT, -45}, {SPEAKER_FRONT_RIGHT, 45}, {SPEAKER_BACK_RIGHT, 135}},
     {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT}},
    {6, 5,
     {{SPEAKER_BACK_LEFT, -110}, {SPEAKER_FRONT_LEFT, -30}, {SPEAKER_FRONT_CENTER, 0}, {SPEAKER_FRONT_RIGHT, 30},
      {SPEAKER_BACK_RIGHT, 110}},
     {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LOW_FREQUENCY, SPEAKER_BACK_LEFT,
      SPEAKER_BACK_RIGHT}},
    {7, 6,
     {{SPEAKER_SIDE_LEFT, -90}, {SPEAKER_FRONT_LEFT, -30}, {SPEAKER_FRONT_CENTER, 0}, {SPEAKER_FRONT_RIGHT, 30},
      {SPEAKER_SIDE_RIGHT, 90}, {SPEAKER_BACK_CENTER, 180}},
     {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LOW_FREQUENCY, SPEAKER_BACK_CENTER,
      SPEAKER_SIDE_LEFT, SPEAKER_SIDE_RIGHT}},
    {8, 7,
     {{SPEAKER_BACK_LEFT, -150}, {SPEAKER_SIDE_LEFT, -90}, {SPEAKER_FRONT_LEFT, -30}, {SPEAKER_FRONT_CENTER, 0},
      {SPEAKER_FRONT_RIGHT, 30}, {SPEAKER_SIDE_RIGHT, 90}, {SPEAKER_BACK_RIGHT, 150}},
     {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LOW_FREQUENCY, SPEAKER_BACK_LEFT,
      SPEAKER_BACK_RIGHT, SPEAKER_SIDE_LEFT, SPEAKER_SIDE_RIGHT}},
};

LayoutKind KindOf(int32_t format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: return kMono;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: return kStereo;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: return kQuad;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return k51;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return k61;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return k71;
    default: return kNone;
    }
}

// Each quarter of the circle takes 128 rows: rows 0 to 255 climb from 0 to just under 180 degrees,
// rows 256 to 511 from -180 to just under 0. The steps are uneven, since the angle is an
// arctangent: row 32 gives atan(32 / 96), about 18.4 degrees, and row 64 gives 45. A lookup must
// use the same mapping. den never falls below 1.
float RowAngle(int p)
{
    auto angle = [](int num, int den) {
        const float ratio = static_cast<float>(num) / static_cast<float>(den);
        return static_cast<float>(std::atan(static_cast<double>(ratio)));
    };
    if (p < 128) return angle(p, 128 - p);
    if (p < 256) return angle(p - 128, 256 - p) + kHalfPi;
    if (p < 384) return angle(p - 256, 384 - p) - kPi;
    return angle(p - 384, 512 - p) - kHalfPi;
}

void FillRow(float* row, const Layout& layout, const float* angles, float theta)
{
    const int n = layout.speakerCount;
    for (int i = 0; i + 1 < n; ++i) {
        if (angles[i] <= theta && theta < angles[i + 1]) {
            // t goes from 0 at one speaker to a quarter turn at the next, so the squares of the
            // two gains add up to 1. Stereo at 0 degrees: 90 * 90 / 180 = 45 degrees, about 0.707
            // each.
            const float t = (theta - angles[i]) * kHalfPi / (angles[i + 1] - angles[i]);
            row[layout.speakers[i].role] = std::cos(t);
            row[layout.speakers[i + 1].role] = std::sin(t);
            return;
        }
    }
    // Between the last speaker and the first, across the back (or the front).
    if (theta < angles[0]) theta += kTwoPi;
    // Stereo at -135 degrees has become 225 here: (225 - 90) * 90 / 180 = 67.5 degrees, about 0.38
    // to the right and 0.92 to the left.
    const float t = (theta - angles[n - 1]) * kHalfPi / (angles[0] + kTwoPi - angles[n - 1]);
    row[layout.speakers[n - 1].role] = std::cos(t);
    row[layout.speakers[0].role] = std::sin(t);
}

void FillTable(ALCdevice_struct* device, const Layout& layout)
{
    float angles[7];
    for (int i = 0; i < layout.speakerCount; ++i)
        angles[i] = static_cast<float>(layout.speakers[i].degrees * 3.14159265358979323846 / 180.0);
    for (int p = 0; p < kPanningRows; ++p) {
        float* row = device->panningTable[p];
        for (int s = 0; s < kMaxOutputChannels; ++s) row[s] = 0.0f;
        // FillRow would write cos and then sin to the same column for a lone speaker, so mono gets
        // full gain in every direction instead.
        if (layout.speakerCount == 1) {
            row[layout.speakers[0].role] = 1.0f;
            continue;
        }
        FillRow(row, layout, angles, RowAngle(p));
    }
}

}  // namespace

void Device_SetupChannelLayout(ALCdevice_struct* device)
{
    const LayoutKind kind = KindOf(device->format);
    // A format without a layout keeps the previous count, table and roles, but SetChannelRoles
    // still runs.
    if (kind != kNone) {
        const Layout& layout = kLayouts[kind];
        device->channelCount = layout.channels;
        for (int i = 0; i < kMaxOutputChannels; ++i) device->channelRoles[i] = 0;
        // These roles are in speaker order. The base SetChannelRoles replaces them with the output
        // order, low frequency included; an override may set its own.
        for (int i = 0; i < layout.speakerCount; ++i) device->channelRoles[i] = layout.speakers[i].role;
        FillTable(device, layout);
    }
    device->SetChannelRoles();
}

void ALCdevice_struct::SetChannelRoles()
{
    const LayoutKind kind = KindOf(format);
    if (kind == kNone) return;
    const Layout& layout = kLayouts[kind];
    for (int i = 0; i < layout.channels; ++i) channelRoles[i] = layout.roles[i];
}
