// A file sandbox of its own per test: a bundle (the game file's folder), a
// save area ($XDG_DATA_HOME/Proj/), a folder outside both, a chosen
// current directory, the sandbox switch and empty path lists. The file
// built-ins are registered into a fresh function table and called by name.
#pragma once

#include "support/CaptureFd.h"
#include "vm/RaiseCapture.h"
#include "vm/Values.h"

#include "core/RValue.h"
#include "platform/FileFunctions.h"
#include "platform/Files.h"
#include "platform/OSInfo.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class SandboxTest : public testing::Test {
protected:
    std::string root;     // everything below is removed at the end
    std::string bundle;   // root/game/, the game file's folder
    std::string save;     // root/data/Proj/
    std::string outside;  // root/outside/, granted nothing

    void SetUp() override
    {
        char name[] = "/tmp/ravlin-sandbox-XXXXXX";
        root = mkdtemp(name);
        bundle = root + "/game/";
        save = root + "/data/Proj/";
        outside = root + "/outside/";
        std::filesystem::create_directories(bundle);
        std::filesystem::create_directories(outside);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("TMPDIR", root.c_str(), 1);
        g_GameHeader.projectName = "Proj";
        SetSandboxOff(false);
        g_ProgramOptions.gameFile = bundle + "game.win";
        Game_FreePaths();
        Printed([] { Game_GetSavePrePend(); });  // said once, when first computed
        File_ClearPathLists();
        m_savedCwd = std::filesystem::current_path();
        SetCurrentDirectory(outside);
        Function_Shutdown();
        InitFileFunctions();
    }

    void TearDown() override
    {
        m_kept.FreeAll();
        Function_Shutdown();
        File_RemoveTempDirectory();
        File_ClearPathLists();
        std::filesystem::current_path(m_savedCwd);
        unsetenv("TMPDIR");
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // What the start of another game does to the file built-ins.
    static void StartNewGame()
    {
        Function_Shutdown();
        InitFileFunctions();
    }

    static void SetCurrentDirectory(const std::string& path) { std::filesystem::current_path(path); }
    static void SetSandboxOff(bool off) { g_GameOptions.noSandbox = off; }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    // Script values for calls; freed at the end of the test.
    RValue Text(const char* text)
    {
        RValue v = Undefined();
        RValue_InitString(&v, text);
        return m_kept.Keep(v);
    }
    RValue Text(const std::string& text) { return Text(text.c_str()); }

    RValue Call(const char* name, std::vector<RValue> args = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = Undefined();
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return m_kept.Keep(result);
    }
    double Number(const char* name, std::vector<RValue> args = {})
    {
        const RValue r = Call(name, std::move(args));
        EXPECT_EQ(RV_NUMBER, RValue_GetKind(&r)) << name << ": " << ShowValue(r);
        return r.real;
    }
    std::string String(const char* name, std::vector<RValue> args = {})
    {
        const RValue r = Call(name, std::move(args));
        EXPECT_EQ(RV_STRING, RValue_GetKind(&r)) << name << ": " << ShowValue(r);
        return RValue_GetKind(&r) == RV_STRING && r.str && r.str->text ? r.str->text : "";
    }
    // The message the call raises, without the report's heading ("" when
    // none).
    std::string Raised(const char* name, std::vector<RValue> args = {})
    {
        std::string text = RaisedBy([&] { Call(name, args); });
        const size_t heading = text.rfind(":\n");
        if (heading != std::string::npos) text.erase(0, heading + 2);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // What the calls printed on standard output.
    template <typename Code>
    static std::string Printed(Code&& code)
    {
        CaptureFd capture;
        code();
        fflush(nullptr);
        return capture.Finish();
    }

    // What a Python program printed (files and folders as the test made
    // them: the program runs in the root folder).
    std::string Python(const std::string& program) const
    {
        const std::string path = root + "/.check.py";
        WriteFile(path, program);
        FILE* pipe = popen(("cd '" + root + "' && /usr/bin/python3 '" + path + "' 2>&1").c_str(), "r");
        if (!pipe) return "<cannot run python3>";
        std::string printed;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
        pclose(pipe);
        return printed;
    }

private:
    std::string m_savedCwd;
    KeptValues m_kept;
};
