// Buffer built-ins called by name, with a save area and a bundle in a
// fresh folder and the sandbox on.
#pragma once

#include "DSFixture.h"
#include "support/CaptureFd.h"

#include "ds/BufferAsync.h"
#include "ds/BufferTable.h"
#include "ds/SecureMap.h"
#include "platform/Files.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "stdlib/Digest.h"
#include "stdlib/Json.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace buftest {

using namespace dstest;

// Each test works in a new temporary folder that stands for both the save area and the bundle.
// SetUp points the program's settings into it and TearDown removes it. The helpers make buffers
// through the registered built-ins, then look at the IBuffer directly, so a test can check bytes,
// position and used size that the built-ins would not show together.
class BufferTest : public DS {
protected:
    std::string root;

    static void SetUpTestSuite()
    {
        DS::SetUpTestSuite();
        static bool registered = false;
        // GoogleTest runs this once per suite, and a suite declared through an alias of this class
        // runs it again, so the static flag keeps the functions from being registered twice.
        if (!registered) {
            InitBufferFunctions();
            InitDigestFunctions();
            InitJsonFunctions();
            DS_InstallJsonHooks();
            Buffer_InstallResourceTable();
        }
        registered = true;
    }
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // literal.
        char name[] = "/tmp/ravlin-buffer-XXXXXX";
        root = mkdtemp(name);
        std::filesystem::create_directories(root + "/bundle");
        // SavePath and BundlePath spell out the folders that follow from these settings. Change
        // the project name or the location of the game file here and they must change too.
        setenv("XDG_DATA_HOME", (root + "/save").c_str(), 1);
        g_GameHeader.projectName = "Proj";
        g_GameOptions.noSandbox = false;
        g_ProgramOptions.gameFile = root + "/bundle/game.win";
        Game_FreePaths();
    }
    void TearDown() override
    {
        // Pending requests can hold references to buffers, so they are dropped before the buffers
        // are freed.
        Buffer_AsyncReset();
        Buffer_FreeAll();
        DS::TearDown();
        std::filesystem::remove_all(root);
    }

    std::string SavePath(const std::string& name) const { return root + "/save/Proj/" + name; }
    std::string BundlePath(const std::string& name) const { return root + "/bundle/" + name; }
    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static RValue Create(int32_t size, int32_t type, int32_t alignment)
    {
        return Call("buffer_create", {Num(size), Num(type), Num(alignment)});
    }
    static int32_t Id(const RValue& b) { return RefKind_IndexOf(b.i64); }
    static IBuffer* Buf(const RValue& b) { return Buffer_Get(Id(b)); }
    // The buffer's bytes 0..size as a string.
    static std::string Bytes(const RValue& b)
    {
        const IBuffer* p = Buf(b);
        // This takes m_size and not m_usedSize, so bytes never written show up as well.
        return std::string(reinterpret_cast<const char*>(p->m_data), size_t(p->m_size));
    }
    static RValue FromBytes(const std::string& bytes, int32_t type = BUFFER_GROW)
    {
        RValue b = Create(int32_t(bytes.size()), type, 1);
        // The bytes bypass buffer_write, so the used size is set by hand and the position stays at
        // the start, ready for reading.
        memcpy(Buf(b)->m_data, bytes.data(), bytes.size());
        Buf(b)->m_usedSize = int32_t(bytes.size());
        return b;
    }
    // Runs python3 on a script with the given standard input; its output.
    std::string Python(const std::string& script, const std::string& input = "")
    {
        const std::string in = root + "/py-in", py = root + "/py.py", out = root + "/py-out";
        WriteFile(in, input);
        WriteFile(py, script);
        const std::string command = "python3 " + py + " < " + in + " > " + out;
        // A script that exits with an error fails the test and is printed, but the test goes on
        // with whatever output there is.
        EXPECT_EQ(0, system(command.c_str())) << script;
        return ReadFile(out);
    }
};

}  // namespace buftest
