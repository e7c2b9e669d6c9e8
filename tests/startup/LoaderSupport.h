// What the loader tests share: a fixture that builds a game, loads it and
// runs its scripts, and small byte helpers for damaging built files.
#pragma once

#include "builder/GameBuilder.h"
#include "harness/VMHarness.h"
#include "vm/Values.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "startup/ChunkLoop.h"
#include "startup/GameHeader.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"
#include "vm/NumberParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace loader_test {

inline std::vector<double> g_recorded;

inline void Add(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += args[i].real;
    result = Real(sum);
}
inline void Record(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { g_recorded.push_back(args[0].real); }
inline void Fail(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Error_Raise("failing on purpose"); }

// The corpus test's loading routine may have registered these names first.
inline void Register(const char* name, TRoutine handler, int32_t argc)
{
    int32_t id;
    if (Function_Find(name, &id)) {
        Function_Replace(name, handler);
    } else {
        Function_Add(name, handler, argc);
    }
}

inline void RegisterBuiltIns()
{
    Register("t_add", Add, -1);
    Register("t_record", Record, 1);
    Register("t_fail", Fail, 0);
}

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
}

class LoaderTest : public testing::Test {
protected:
    VMHarness vm;  // the main-thread marking and the variable tables the VM expects
    BuiltGame built;

    void SetUp() override
    {
        RegisterBuiltIns();
        g_recorded.clear();
    }
    void TearDown() override
    {
        Load_Reset();
        WadFile_Free();
        Options_Reset();
    }

    // One script, so that every chunk the builder writes is there.
    static GameDescription SmallGame(uint8_t version = 17)
    {
        GameDescription g;
        g.version = version;
        g.AddScript("main", version >= 15 ? "push.i.e 1\nconv.i.v\npop.v.v $v$ {local}\nret.e"
                                          : "push.d 1\nconv.d.v\npop.v.v $v$ {local}\nret.e");
        return g;
    }

    BuiltGame Build(const GameDescription& g)
    {
        BuiltGame game;
        std::string error;
        EXPECT_TRUE(Game_Build(g, &game, &error)) << error;
        return game;
    }

    // Builds, loads (both passes) and prepares the scripts.
    bool Load(const GameDescription& g)
    {
        built = Build(g);
        return LoadBytes(built.bytes);
    }
    static bool LoadBytes(const std::vector<uint8_t>& bytes)
    {
        WadFile_SetImage(bytes.data(), bytes.size());
        return Code_Load() && LoadGameData() && Script_Prepare();
    }

    std::string RunScript(const char* fullName)
    {
        const CScriptEntry* script = Script_Get(Script_FindIndexByName(fullName));
        if (!script || !script->m_code) return "no script";
        const VMRun run = vm.RunCode(script->m_code);
        return run.ok ? ShowValue(run.value) : "error: " + run.error;
    }

    static void Put32(std::vector<uint8_t>* bytes, uint32_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    static uint32_t Get32(const std::vector<uint8_t>& bytes, uint32_t at)
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        return v;
    }
    // Appends a chunk and fixes the container's size.
    static void AppendChunk(std::vector<uint8_t>* bytes, const char* tag, const std::vector<uint8_t>& data)
    {
        bytes->insert(bytes->end(), tag, tag + 4);
        const uint32_t at = static_cast<uint32_t>(bytes->size());
        bytes->resize(bytes->size() + 4);
        Put32(bytes, at, static_cast<uint32_t>(data.size()));
        bytes->insert(bytes->end(), data.begin(), data.end());
        Put32(bytes, 4, static_cast<uint32_t>(bytes->size() - 8));
    }
    // The offset of a NUL-terminated text in the file.
    static uint32_t FindText(const std::vector<uint8_t>& bytes, const char* text)
    {
        const size_t n = strlen(text) + 1;
        for (size_t i = 0; i + n <= bytes.size(); ++i)
            if (memcmp(bytes.data() + i, text, n) == 0) return static_cast<uint32_t>(i);
        return 0;
    }
};

}  // namespace loader_test
