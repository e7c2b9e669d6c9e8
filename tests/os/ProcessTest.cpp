// Starting a process: it runs in the given folder and keeps only the
// standard streams and the one descriptor handed to it; its exit code is
// seen once it has ended.
#include "support/WaitFor.h"

#include "os/Process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace process_test {

namespace {

TEST(Process, TheNewProcessRunsInItsFolderWithOnlyTheDescriptorHandedToIt)
{
    const std::string dir = testing::TempDir() + "ravlin-process-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // Descriptors open without close-on-exec, like the block, below and
    // above the one handed over, numbered clear of those the child opens.
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    const int below = fcntl(ends[0], F_DUPFD, 40);
    const int keep = fcntl(ends[1], F_DUPFD, 50);
    const int above = fcntl(ends[0], F_DUPFD, 60);
    int pid = -1;
    ASSERT_EQ(0, os::Process_Spawn("/bin/sh", {"sh", "-c", "pwd > where; ls /proc/self/fd > fds; exit 3"}, dir, keep,
                                   &pid));
    int status = -1;
    WaitFor([&] { return os::Process_Ended(pid, &status); }, std::chrono::milliseconds(1));
    EXPECT_EQ(3, status);
    std::ifstream where(dir + "/where");
    std::string folder;
    std::getline(where, folder);
    EXPECT_EQ(std::filesystem::canonical(dir).string(), folder);
    // ls lists its own descriptors: the standard ones, the one handed over
    // and the folder it reads.
    std::ifstream fds(dir + "/fds");
    std::string listed(std::istreambuf_iterator<char>(fds), {});
    EXPECT_NE(std::string::npos, ("\n" + listed).find("\n" + std::to_string(keep) + "\n")) << listed;
    for (const int closed : {below, above})
        EXPECT_EQ(std::string::npos, ("\n" + listed).find("\n" + std::to_string(closed) + "\n")) << listed;
    for (const int fd : {ends[0], ends[1], below, keep, above}) close(fd);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(ENOENT, os::Process_Spawn("/bin/sh", {"sh"}, dir + "/gone", -1, &pid));
}

}  // namespace

}  // namespace process_test
