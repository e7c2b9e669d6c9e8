// Shared by the posing tests: skeletons read from JSON text, the tiny
// skeleton of gen_skeleton.py and the numpy model's output of pose_model.py.
#pragma once

#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/Skeleton.h"
#include "skeleton/runtime/SkeletonJson.h"

#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pose_test {

inline std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a python tool of tests/skeleton and returns where it wrote (a file of
// this process: the tests run side by side).
inline std::filesystem::path RunTool(const std::string& script, const std::string& args, const std::string& out)
{
    const std::filesystem::path path = PythonCheckFile(out);
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/skeleton/" + script + " " + args +
                                " " + path.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// One line of the model's output: its tag and its numbers.
struct ModelLine {
    std::string tag;
    std::vector<double> values;
};

inline std::vector<ModelLine> Model(const std::string& kind)
{
    std::ifstream in(RunTool("pose_model.py", kind, "model_" + kind + ".txt"));
    std::vector<ModelLine> lines;
    for (std::string text; std::getline(in, text);) {
        std::stringstream split(text);
        ModelLine line;
        split >> line.tag;
        for (double v; split >> v;) line.values.push_back(v);
        lines.push_back(line);
    }
    return lines;
}

// Skeleton data read from JSON text; the atlas has no regions.
class SkeletonFile {
public:
    explicit SkeletonFile(const std::string& json)
    {
        static const char kAtlas[] = "page.png\nsize: 8, 8\n";
        m_atlas = Atlas_Create(kAtlas, sizeof kAtlas - 1, "", nullptr, {});
        m_json = SkeletonJson_Create(m_atlas);
        data = SkeletonJson_ReadSkeletonData(m_json, json.c_str());
        EXPECT_NE(data, nullptr) << (m_json->error ? m_json->error : "");
    }
    ~SkeletonFile()
    {
        SkeletonData_Dispose(data);
        SkeletonJson_Dispose(m_json);
        Atlas_Dispose(m_atlas);
    }
    SkeletonFile(const SkeletonFile&) = delete;
    SkeletonFile& operator=(const SkeletonFile&) = delete;

    SkeletonData* data = nullptr;

private:
    Atlas* m_atlas = nullptr;
    SkeletonJson* m_json = nullptr;
};

inline std::string TinyJson()
{
    const std::filesystem::path dir = PythonCheckFile("tiny_skeleton");
    std::filesystem::create_directories(dir);
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/skeleton/gen_skeleton.py tiny " +
                                dir.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    return Slurp(dir / "tiny.json");
}

// A skeleton that is disposed with the test.
struct SkeletonPtr {
    explicit SkeletonPtr(SkeletonData* data) : skeleton(Skeleton_Create(data)) {}
    ~SkeletonPtr() { Skeleton_Dispose(skeleton); }
    SkeletonPtr(const SkeletonPtr&) = delete;
    SkeletonPtr& operator=(const SkeletonPtr&) = delete;
    Skeleton* operator->() const { return skeleton; }
    Skeleton* skeleton;
};

// Within `tolerance` relative to the value, or absolute below 1.
inline ::testing::AssertionResult Near(double got, double want, double tolerance = 1e-4)
{
    if (std::abs(got - want) <= tolerance * std::max(1.0, std::abs(want))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want;
}

// Resets the process-wide Y direction when a test ends.
struct YDownScope {
    explicit YDownScope(int32_t value) { Bone_yDown = value; }
    ~YDownScope() { Bone_yDown = 0; }
};

}  // namespace pose_test
