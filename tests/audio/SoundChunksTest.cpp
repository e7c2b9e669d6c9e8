// Sounds from builder-made games: the SOND, AGRP and AUDO chunks register
// assets and group 0, the library prepares them at start-up (WAV images as
// buffers, Ogg Vorbis decoded whole), and damaged chunks fail the load.
#include "audio-fixtures/AudioFixtures.h"
#include "builder/GameBuilder.h"
#include "support/CaptureFd.h"

#include "audio/AudioChunks.h"
#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/QZAL.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <iterator>
#include <string>

namespace sound_chunks_test {

namespace {

// An Ogg tone made by the fixture program ("", "cut" or "other").
std::vector<uint8_t> Ogg(int frames, const std::string& variant = "")
{
    // The fixture program is looked up in the directory of the tested program: "/b/ravlin" gives
    // "/b/audio-fixtures". The two must therefore be built into the same place.
    const std::string exe = std::string(RAVLIN_EXE);
    const std::string tool = exe.substr(0, exe.rfind('/')) + "/audio-fixtures";
    // Per process: the tests of this file run in parallel.
    const std::string path = testing::TempDir() + "sound_chunks-" + std::to_string(getpid()) + ".ogg";
    const std::string command = tool + " ogg 440 44100 1 " + std::to_string(frames) + " 0.4 " + path + " " + variant;
    // A failed run gives an empty vector and no test failure of its own, so it shows only later,
    // in what the load or the decoder makes of zero bytes.
    if (system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. An iterator is no uint8_t, so the braces
    // pick the range constructor and the whole file is read.
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::remove(path.c_str());
    return bytes;
}

// The frame count given here is the buffer length the tests expect after start-up, as the image is
// made with the default WavSpec.
std::vector<uint8_t> RampWav(int frames)
{
    fixtures::ToneSpec tone;
    tone.shape = fixtures::ToneShape::Ramp;
    tone.frames = frames;
    return fixtures::WavImage(fixtures::Tone(tone), fixtures::WavSpec{});
}

// `index` is the sound's place among the game's audio data, which need not equal its id. In these
// tests kind 101 goes with WAV images and 103 with Ogg data. The duration is fixed and unrelated
// to the length of the data.
GameSoundDesc Sound(const char* name, int32_t kind, int32_t index)
{
    GameSoundDesc s;
    s.name = name;
    s.kind = kind;
    s.index = index;
    s.duration = 0.25f;
    return s;
}

// The chunk owners, the loaded file and the library are global, so every test installs the owners
// first and takes all of it down again afterwards.
class SoundChunksTest : public testing::Test {
protected:
    void SetUp() override { Audio_InstallChunks(); }
    void TearDown() override
    {
        // The library shuts down first, while the loaded data and the file image are still in
        // place.
        QZAL_Quit();
        Load_Reset();
        WadFile_Free();
        // Clearing the owners leaves none of the three chunks claimed when another test runs in
        // this process.
        Load_SetChunkOwner(Wad_Tag("SOND"), nullptr);
        Load_SetChunkOwner(Wad_Tag("AGRP"), nullptr);
        Load_SetChunkOwner(Wad_Tag("AUDO"), nullptr);
    }

    // Builds the game, lets `damage` change the finished bytes, then loads them. A failed build
    // also returns false but records a test failure, so a test that expects a failed load cannot
    // pass because of it.
    bool Load(const GameDescription& game, const std::function<void(std::vector<uint8_t>&)>& damage = {})
    {
        std::string error;
        if (!Game_Build(game, &built, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // The damage comes after the build, when the offsets in `built` are known, and before the
        // image is handed over.
        if (damage) damage(built.bytes);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        return Code_Load() && LoadGameData();
    }

    // The unused entry in the middle makes ids and data indexes differ: sound 2 plays data 1,
    // which is `second`. A test can thus swap the data of sound 2 while sound 0 stays a good WAV.
    static GameDescription ThreeSounds(std::vector<uint8_t> second)
    {
        GameDescription game;
        game.sounds = {Sound("ramp", 101, 0), {}, Sound("tone", 103, 1)};
        game.sounds[1].unused = true;
        game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
        game.audioData = {{false, RampWav(12000)}, {false, std::move(second)}};
        return game;
    }

    static int32_t BufferFrames(int32_t id)
    {
        // The lock covers both the lookup and the read of the length. An id without a buffer gives
        // -1, which no real length can equal.
        ContextLock hold;
        const ALbuffer* buffer = ALbuffer_Find(id);
        return buffer ? static_cast<int32_t>(buffer->length) : -1;
    }

    // A member, so that the image bytes stay alive after Load returns and the damage callbacks can
    // read the offsets.
    BuiltGame built;
};

TEST_F(SoundChunksTest, EntriesRegisterInOrderAndGroupZeroIsPreparedAtStart)
{
    ASSERT_TRUE(Load(ThreeSounds(Ogg(11025)))) << g_WadFile.error;
    const char* name = nullptr;
    ASSERT_EQ(QZAL_OK, QZAL_AudioGetName(1, &name));
    // An unused entry still takes an id and belongs to no group, which is why "tone" is found at 2
    // and not at 1.
    EXPECT_STREQ("unused", name);
    int32_t id = -1, group = 0;
    ASSERT_EQ(QZAL_OK, QZAL_AudioFind("tone", &id));
    EXPECT_EQ(2, id);
    ASSERT_EQ(QZAL_OK, QZAL_AudioGetGroupId(1, &group));
    EXPECT_EQ(-1, group);
    const char* groupName = nullptr;
    ASSERT_EQ(QZAL_OK, QZAL_GroupGetName(0, &groupName));
    EXPECT_STREQ("audiogroup_default", groupName);

    // The capture must be open before QZAL_Init, because the decoding is logged during that call.
    CaptureFd out;
    ASSERT_EQ(QZAL_OK, QZAL_Init());
    const std::string log = out.Finish();
    EXPECT_NE(std::string::npos, log.find("Decoding tone...\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("Error")) << log;
    int32_t state = -1;
    ASSERT_EQ(QZAL_OK, QZAL_GroupGetState(0, &state));
    EXPECT_EQ(AudioGroupLoaded, state);
    EXPECT_EQ(12000, BufferFrames(Audio_ResolveAsset(0)->alBuffer));
    EXPECT_EQ(11025, BufferFrames(Audio_ResolveAsset(2)->alBuffer));
    // Maps every positive id to 1 and everything else to -1, so both 0 and a negative id count as
    // having no buffer.
    EXPECT_EQ(-1, Audio_ResolveAsset(1)->alBuffer > 0 ? 1 : -1);
}

TEST_F(SoundChunksTest, DataThatDoesNotDecodeLeavesTheSoundWithoutBuffer)
{
    // Format tag 3 is IEEE float in a WAV header. The tone is made of F32 samples to match, so the
    // header and data agree and the format itself is what gets refused.
    fixtures::WavSpec floats;
    floats.formatTag = 3;
    floats.bits = 32;
    fixtures::ToneSpec tone;
    tone.kind = fixtures::SampleKind::F32;
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int32_t kind;
        const char* logged;
    };
    const Case cases[] = {
        {"ogg cut in its headers", Ogg(11025, "cut"), 103, "Vorbis"},
        {"another codec", Ogg(11025, "other"), 103, "Bitstream/page/packet is not Vorbis data.\n"},
        {"wav of floats", fixtures::WavImage(fixtures::Tone(tone), floats), 101,
         "Error: Failed to create AL buffer from file image\n"},
    };
    for (const Case& c : cases) {
        GameDescription game = ThreeSounds(c.data);
        // ThreeSounds gives sound 2 the Ogg kind, so the WAV case has to replace it with 101.
        game.sounds[2].kind = c.kind;
        ASSERT_TRUE(Load(game)) << c.what << ": " << g_WadFile.error;
        CaptureFd out;
        QZAL_Init();
        const std::string log = out.Finish();
        EXPECT_NE(std::string::npos, log.find(c.logged)) << c.what << ": " << log;
        // The load itself succeeds, since the chunks are well formed. Only sound 2 ends without a
        // buffer, and sound 0 shows that one bad sound does not stop the others.
        EXPECT_LE(Audio_ResolveAsset(2)->alBuffer, 0) << c.what;
        EXPECT_GT(Audio_ResolveAsset(0)->alBuffer, 0) << c.what;
        QZAL_Quit();
    }
}

// Writes `v` in little-endian order: 0x40000000 becomes the bytes 00 00 00 40. All four bytes from
// `at` on must lie inside `bytes`.
void Put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(SoundChunksTest, OneDamagedFieldFailsTheLoadWithItsText)
{
    using Entries = std::vector<uint32_t> BuiltSoundEntries::*;
    struct Case {
        const char* chunk;
        uint32_t relative;  // from the chunk's data (0 is the count), or from the entry below
        uint32_t value;
        Entries entries;  // null: the field is in the chunk's head
        size_t entry;
        const char* message;
    };
    // The count is at 0 and the entry offsets follow in steps of four, so 12 in the head is the
    // offset of entry 2. The gain values are the float bit patterns of NaN (0x7FC00000), -1
    // (0xBF800000) and infinity (0x7F800000).
    const Case cases[] = {
        {"SOND", 0, 0x40000000u, nullptr, 0, "Damaged SOND chunk: 1073741824 entries do not fit\n"},
        {"SOND", 12, 0xFFFFFFF0u, nullptr, 0, "Damaged SOND chunk: entry 2 is outside the file\n"},
        {"SOND", 12, 0xFFFFFFF0u, &BuiltSoundEntries::soundAt, 2, "Damaged SOND chunk: entry 2 is outside the file\n"},
        // Gains the mix cannot use: the sound played at a stale gain with
        // an error every tick, or made every output frame non-finite.
        {"SOND", 20, 0x7FC00000u, &BuiltSoundEntries::soundAt, 0, "Damaged SOND chunk: entry 0 has gain nan\n"},
        {"SOND", 20, 0xBF800000u, &BuiltSoundEntries::soundAt, 0, "Damaged SOND chunk: entry 0 has gain -1\n"},
        {"SOND", 20, 0x7F800000u, &BuiltSoundEntries::soundAt, 2, "Damaged SOND chunk: entry 2 has gain inf\n"},
        {"AGRP", 4, 0x7FFFFFFFu, nullptr, 0, "Damaged AGRP chunk: entry 0 is outside the file\n"},
        {"AUDO", 0, 0x10000000u, nullptr, 0, "Damaged AUDO chunk: 268435456 entries do not fit\n"},
        {"AUDO", 0, 0xFFFFFF00u, &BuiltSoundEntries::dataAt, 1, "Damaged AUDO chunk: entry 1 is outside the file\n"},
    };
    for (const Case& c : cases) {
        // The callback runs inside Load once `built` is filled, so each row finds its offset in
        // the game just built. For the first gain row that is soundAt[0] + 20; a row without
        // `entries` starts from the chunk's data instead.
        const bool ok = Load(ThreeSounds(RampWav(100)), [&](std::vector<uint8_t>& bytes) {
            const uint32_t at =
                (c.entries ? (built.sounds.*c.entries)[c.entry] : built.chunks.at(c.chunk)) + c.relative;
            Put(bytes, at, c.value);
        });
        EXPECT_FALSE(ok) << c.chunk;
        EXPECT_EQ(c.message, g_WadFile.error) << c.chunk;
        QZAL_Quit();
    }
}

}  // namespace

}  // namespace sound_chunks_test
