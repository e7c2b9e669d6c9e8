// scripts/install-deps against stand-ins for dpkg-query and apt-get: one
// query for every package, and apt-get only for what is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace install_deps_test {
namespace {

// A file that cannot be opened reads as an empty string. The test relies on this: the apt log does
// not exist until apt-get is first called.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A final newline adds no extra line: "a\nb\n" gives two entries and an empty text none.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class InstallDepsTest : public testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char name[] = "/tmp/ravlin-deps-XXXXXX";
        dir = mkdtemp(name);
        // dpkg-query reports every package it is asked about as installed,
        // except those listed in "absent"; each call is logged.
        Tool("dpkg-query", "printf '%s\\n' \"$*\" >> " + dir + "/queries\n"
                           "for p in \"$@\"; do case $p in -*) continue;; esac\n"
                           "  grep -qx \"$p\" " + dir + "/absent 2>/dev/null || echo \"$p installed\"; done\n");
        Tool("apt-get", "echo \"$*\" >> " + dir + "/apt\n");
        // Answers 0, the user number of root, whatever user runs the tests.
        Tool("id", "echo 0\n");
        std::ofstream(dir + "/absent").close();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The stream closes at the end of its statement, so the script is complete before it is made
    // executable.
    void Tool(const std::string& name, const std::string& body)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
    }

    // Returns the status from std::system, 0 when the script succeeds. The fixture's folder comes
    // first in PATH, so its tools hide the real ones.
    int Run(const std::string& flag)
    {
        const std::string command = "PATH=" + dir + ":/usr/bin:/bin bash " RAVLIN_SOURCE_DIR "/scripts/install-deps " + flag +
                                    " > " + dir + "/out 2>&1";
        return std::system(command.c_str());
    }
};

TEST_F(InstallDepsTest, OneQueryAndAnInstallOfWhatIsMissingOnly)
{
    ASSERT_EQ(0, Run(""));
    EXPECT_EQ(1u, Lines(ReadAll(dir + "/queries")).size());
    EXPECT_EQ("", ReadAll(dir + "/apt"));
    const std::string play = ReadAll(dir + "/queries");
    // The spaces on both sides match a whole package name, not part of a longer one.
    EXPECT_NE(std::string::npos, play.find(" libsdl2-dev ")) << play;
    EXPECT_EQ(std::string::npos, play.find(" xvfb ")) << play;  // only the tests use it

    // Restarts the query count, so the 2 expected below is one query from each of the next two
    // runs.
    std::filesystem::remove(dir + "/queries");
    std::ofstream(dir + "/absent") << "xvfb\nsox\n";
    ASSERT_EQ(0, Run("")) << ReadAll(dir + "/out");
    EXPECT_EQ("", ReadAll(dir + "/apt"));  // the tests' packages are not needed to play
    ASSERT_EQ(0, Run("--tests")) << ReadAll(dir + "/out");
    EXPECT_EQ(2u, Lines(ReadAll(dir + "/queries")).size());
    const std::vector<std::string> apt = Lines(ReadAll(dir + "/apt"));
    ASSERT_FALSE(apt.empty());
    // Only the last call is compared, so other apt-get calls may come before it.
    EXPECT_EQ("install -y --no-install-recommends xvfb sox", apt.back());
}

}  // namespace
}  // namespace install_deps_test
