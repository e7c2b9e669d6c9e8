// The file sandbox: where names resolve, what is refused, and the device id.
#include "platform/Files.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class Files : public testing::Test {
protected:
    std::string root;
    void SetUp() override
    {
        char name[] = "/tmp/ravlin-files-XXXXXX";
        root = mkdtemp(name);
        setenv("XDG_DATA_HOME", (root + "/save").c_str(), 1);
        g_GameHeader.projectName = "Proj";
        g_GameHeader.optionFlags &= ~(1ull << OPTION_NO_SANDBOX);
        g_ProgramOptions.gameFile = root + "/bundle/game.win";
        Game_FreePaths();
    }
    void TearDown() override { std::filesystem::remove_all(root); }
};

TEST_F(Files, NamesResolveIntoTheSaveAreaAndTheBundle)
{
    const std::string save = root + "/save/Proj/";
    const std::pair<const char*, std::string> writes[] = {
        {"a.dat", save + "a.dat"},
        {"dir\\b.dat", save + "dir/b.dat"},
        {"x/../c.dat", save + "c.dat"},
        {"/etc/passwd", ""},
        {"../../escape", ""},
    };
    for (const auto& [name, expected] : writes) {
        std::string out;
        File_ResolveSavePath(out, name);
        EXPECT_EQ(expected, out) << name;
    }
    std::string out;
    EXPECT_EQ(-1, File_ResolveSavePath(out, ""));
    File_ResolveBundlePath(out, "a.dat");
    EXPECT_EQ(root + "/bundle/a.dat", out);
    File_ResolveBundlePath(out, "/etc/passwd");
    EXPECT_EQ("", out);
    EXPECT_FALSE(File_SaveWhole("/tmp/ravlin-refused", "x", 1));
    EXPECT_TRUE(File_SaveWhole("deep/er/f", "xy", 2));
    int32_t size = 0;
    uint8_t* bytes = File_LoadWhole(save + "deep/er/f", &size);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(2, size);
    EXPECT_EQ(0, bytes[2]);
    Mem_Free(bytes);
    File_AddWritePrefix(root.c_str());
    File_ResolveSavePath(out, (root + "/elsewhere").c_str());
    EXPECT_EQ(root + "/elsewhere", out);
    File_ClearPathLists();
}

TEST_F(Files, DeviceIdIsTheMachineIdLine)
{
    std::ifstream in("/etc/machine-id");
    std::string line;
    if (!std::getline(in, line) || line.empty()) GTEST_SKIP() << "no machine id here";
    EXPECT_EQ(line, OS_GetDeviceId());
}

}  // namespace
