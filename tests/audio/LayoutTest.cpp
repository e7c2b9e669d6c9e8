// Channel layouts, panning tables and the SDL device's channel counts.
#include "support/AudioTestDevice.h"

#include "audio/lib/Devices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace layout_test {

namespace {

// Builds test devices per format and checks the layout each one derives: its channel count, the
// role of each channel and the gains in its panning table. The table is indexed by row and then by
// role, not by channel. The last test ties SDL channel counts to these formats, so the two
// mappings have to stay in step.
constexpr float kHalf = 0.70710677f;

struct Gain {
    int row, role;
    float value;
};

TEST(ChannelLayout, CountsRolesAndTableRowsPerFormat)
{
    struct Case {
        int32_t format;
        int32_t channels;
        std::vector<int32_t> roles;
        std::vector<Gain> gains;  // exact unless near kHalf
    };
    const Case cases[] = {
        {AL_FORMAT_MONO16, 1, {2}, {{0, 2, 1.0f}, {200, 2, 1.0f}, {511, 2, 1.0f}}},
        {AL_FORMAT_STEREO_FLOAT32, 2, {0, 1},
         {{0, 0, kHalf}, {0, 1, kHalf}, {128, 1, 1.0f}, {128, 0, 0.0f}, {384, 0, 1.0f}, {384, 1, 0.0f},
          {256, 0, kHalf}, {256, 1, kHalf}}},
        {AL_FORMAT_QUAD32, 4, {0, 1, 4, 5}, {{0, 0, kHalf}, {0, 1, kHalf}, {256, 4, kHalf}, {256, 5, kHalf}}},
        {AL_FORMAT_51CHN16, 6, {0, 1, 2, 3, 4, 5}, {{0, 2, 1.0f}, {0, 0, 0.0f}, {0, 1, 0.0f}}},
        {AL_FORMAT_61CHN32, 7, {0, 1, 2, 3, 6, 7, 8}, {{0, 2, 1.0f}, {256, 6, 1.0f}, {384, 7, 1.0f}}},
        {AL_FORMAT_71CHN32, 8, {0, 1, 2, 3, 4, 5, 7, 8}, {{0, 2, 1.0f}, {128, 8, 1.0f}, {384, 7, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        AudioTestDevice d(c.format);
        EXPECT_EQ(d.channelCount, c.channels);
        // Roles are compared in channel order. With seven channels, channel 4 has role 6, so a
        // channel index cannot stand in for a table column.
        EXPECT_EQ(std::vector<int32_t>(d.channelRoles, d.channelRoles + c.channels), c.roles);
        for (const Gain& g : c.gains) EXPECT_NEAR(d.panningTable[g.row][g.role], g.value, 1e-6) << g.row << "/" << g.role;
        for (int p = 0; p < kPanningRows; ++p) {
            EXPECT_EQ(d.panningTable[p][SPEAKER_LOW_FREQUENCY], 0.0f);
            float power = 0;
            for (float g : d.panningTable[p]) power += g * g;
            // The squared gains of a row add up to 1, so power stays constant from row to row: row
            // 0 in stereo gives 0.7071² + 0.7071² = 1.
            ASSERT_NEAR(power, 1.0f, 1e-5) << "row " << p;
        }
    }
    // Exactly on a speaker: that speaker alone.
    AudioTestDevice stereo(AL_FORMAT_STEREO16);
    EXPECT_EQ(stereo.panningTable[128][1], 1.0f);
    EXPECT_EQ(stereo.panningTable[384][0], 1.0f);
}

TEST(ChannelLayout, RearFormatsKeepWhatTheyHad)
{
    AudioTestDevice d(0x1207);
    // Two channels are still reported, but the table stays all zero, so the power rule above does
    // not hold for this format.
    EXPECT_EQ(d.channelCount, 2);
    for (int p = 0; p < kPanningRows; ++p)
        for (float g : d.panningTable[p]) ASSERT_EQ(g, 0.0f);
}

TEST(SdlDevice, ChannelCountsWithALayoutAndTheRestReopenAsStereo)
{
    const std::pair<int32_t, int32_t> cases[] = {
        {1, AL_FORMAT_MONO_FLOAT32}, {2, AL_FORMAT_STEREO_FLOAT32}, {4, AL_FORMAT_QUAD32}, {6, AL_FORMAT_51CHN32},
        {7, AL_FORMAT_61CHN32},      {8, AL_FORMAT_71CHN32},        {3, 0},               {5, 0},
        {9, 0},
    };
    for (auto [channels, format] : cases) {
        EXPECT_EQ(SdlDevice_FormatForChannels(channels), format) << channels;
        // Format 0 marks a count without a layout (3, 5 and 9 here), which leaves no device to
        // build.
        if (format) {
            EXPECT_EQ(AudioTestDevice(format).channelCount, channels);
        }
    }
}

}  // namespace

}  // namespace layout_test
