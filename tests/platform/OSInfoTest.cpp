// The machine facts and folders games read: the kernel version, the cache
// folder (which a project name must not lead out of $XDG_CACHE_HOME) and
// the per-run temporary folder.
#include "platform/Files.h"
#include "platform/OSInfo.h"
#include "startup/GameHeader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace osinfo_test {

namespace {

// Checks the packing of kernel releases into one number, then the making, reuse and removal of the
// cache and temporary folders. The Folders fixture gives each test its own scratch root through
// the environment, and forgets the cache folder on both sides, because File_CacheDirectory goes on
// answering with the first folder it made.
TEST(OSInfo, KernelReleasesGiveMajorTimes65536PlusMinor)
{
    struct Case {
        const char* release;
        // "10.0" is 10 * 65536 + 0 = 655360. A release without a numeric minor part, such as "5"
        // or "4.x", gives -1.
        double version;
    } const cases[] = {{"6.1.0-18-amd64", 6 * 65536 + 1}, {"10.0", 655360}, {"5", -1}, {"abc", -1}, {"4.x", -1}};
    for (const Case& c : cases) EXPECT_EQ(c.version, OS_VersionFromRelease(c.release)) << c.release;
    EXPECT_GT(OS_GetVersion(), 0);
}

class Folders : public testing::Test {
protected:
    std::string root;
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/ravlin-osinfo-XXXXXX";
        root = mkdtemp(name);
        setenv("TMPDIR", root.c_str(), 1);
        setenv("XDG_CACHE_HOME", root.c_str(), 1);
        File_ForgetCacheDirectory();
    }
    void TearDown() override
    {
        File_ForgetCacheDirectory();
        File_RemoveTempDirectory();
        unsetenv("TMPDIR");
        unsetenv("XDG_CACHE_HOME");
        std::filesystem::remove_all(root);
    }
};

TEST_F(Folders, TheCacheFolderIsMadeOnceUnderTheCacheHomeAndNamesThatLeaveItAreRefused)
{
    for (const char* escaping : {"../outside", "a/b", "..", "a\\b", ""}) {
        SCOPED_TRACE(escaping);
        EXPECT_EQ("", File_CacheDirectory(escaping));
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/../outside"));
    EXPECT_EQ(root + "/Proj/", File_CacheDirectory("Proj"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/Proj"));
    EXPECT_EQ(root + "/Proj/", File_CacheDirectory("Other"));  // kept once made
}

TEST_F(Folders, TheTemporaryFolderIsNamedForTheGameAndLastsUntilItIsRemoved)
{
    g_GameHeader.projectName = "Proj";
    // Occupies the name for the current second, so the call has to settle on another one. Should
    // the clock tick in between, the names differ anyway.
    const std::string taken = root + "/Proj." + std::to_string(std::time(nullptr)) + "/";
    std::filesystem::create_directory(taken);
    const std::string dir = File_CreateTempDirectory();
    // Fatal, since back() on an empty string below would be undefined.
    ASSERT_EQ(0u, dir.find(root + "/Proj."));
    EXPECT_NE(taken, dir);
    EXPECT_EQ('/', dir.back());
    EXPECT_EQ(dir, File_CreateTempDirectory());
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(PathList_Contains(READ_PATH_LIST, dir + "x"));
    EXPECT_TRUE(PathList_Contains(WRITE_PATH_LIST, dir + "x"));
    File_RemoveTempDirectory();
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_EQ("", File_TempDirectory());
    for (const char* escaping : {"../x", "a/b", "a\\b", "."}) {
        g_GameHeader.projectName = escaping;
        EXPECT_EQ("", File_CreateTempDirectory()) << escaping;
    }
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(root), {}));  // only the taken one
    // The project name and the path lists are global and would carry over into later tests.
    g_GameHeader.projectName.clear();
    File_ClearPathLists();
}

}  // namespace

}  // namespace osinfo_test
