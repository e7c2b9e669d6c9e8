// Runs the real ravlin executable on games made with the builder, in a
// fresh temporary folder, and collects what it printed and its exit code.
#pragma once

#include "builder/GameBuilder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace program_test {

// Assembly that calls a built-in with number arguments and drops its result.
inline std::string Call(const std::string& name, std::initializer_list<double> args)
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

struct ProgramRun {
    int exitCode = -1;  // 128 + signal when a signal ended it
    std::string out;    // standard output
    std::string err;    // standard error
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProgramTest : public testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char name[] = "/tmp/ravlin-program-XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Where a file the game writes under the relative `name` lands: the
    // project's save area (the runs' XDG_DATA_HOME is the folder's save/).
    std::string InSaveArea(const std::string& name, const std::string& project = "Test") const
    {
        return Path("save/" + project + "/" + name);
    }

    // Builds a game from its text description into the folder.
    void Write(const std::string& name, const std::string& description)
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(description, &game, &error)) << error;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
        // The files the game reads beside it (its bundle).
        for (const auto& [file, bytes] : built.files) {
            std::filesystem::create_directories(std::filesystem::path(Path(file)).parent_path());
            std::ofstream(Path(file), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }

    // Runs ravlin with the arguments in the folder; extra environment
    // entries ("NAME=value") are added. `started` runs with the child's id.
    ProgramRun Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   void (*started)(pid_t, const std::string&) = nullptr)
    {
        std::vector<std::string> argStore = {RAVLIN_EXE};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore = env;
        envStore.push_back("XDG_DATA_HOME=" + dir + "/save");
        envStore.push_back("SDL_VIDEODRIVER=offscreen");
        envStore.push_back("SDL_AUDIODRIVER=dummy");
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "XDG_DATA_HOME=", 14) != 0) envStore.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string outPath = Path(".stdout");
        const std::string errPath = Path(".stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child runs in the game's folder.
        const std::string saved = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        std::filesystem::current_path(saved);
        posix_spawn_file_actions_destroy(&actions);
        ProgramRun run;
        if (spawned != 0) return run;
        if (started) started(pid, dir);
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadFile(outPath);
        run.err = ReadFile(errPath);
        return run;
    }
};

}  // namespace program_test
