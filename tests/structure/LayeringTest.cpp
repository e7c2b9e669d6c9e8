// The engine's layering rule, checked over the source tree: a folder never
// includes a header of a higher layer, a folder's internal headers stay in
// that folder, the subsystems above the world form no include circle, and
// nothing is declared weak.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace layering_test {

namespace fs = std::filesystem;

namespace {

// Layers from the bottom; every other folder is a subsystem above the world.
// Networking sits above those subsystems, rollback above networking, the
// debugging tools above everything, and the program entry (main.cpp and
// app, which installs every subsystem) on top.
constexpr int kUpperLayer = 5;

int LayerOf(const std::string& folder)
{
    static const std::map<std::string, int> kLayers = {
        {"os", 0}, {"core", 1}, {"vm", 2}, {"startup", 3}, {"world", 4},
        {"net", 6}, {"rollback", 7}, {"debug", 8}, {"app", 9},
    };
    if (folder.empty()) return 9;
    auto it = kLayers.find(folder);
    return it == kLayers.end() ? kUpperLayer : it->second;
}

struct LayerReport {
    std::vector<std::string> upward;    // "file:line includes header"
    std::vector<std::string> internal;  // another folder's internal header
    std::vector<std::string> weak;      // weak declarations
    std::vector<std::string> circles;   // "a -> b -> a" among the subsystems above the world
};

std::string TopFolder(const fs::path& relative)
{
    auto it = relative.begin();
    if (std::next(it) == relative.end()) return "";  // a file directly in src/
    return it->string();
}

bool IsComment(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line.compare(first, 2, "//") == 0;
}

// Depth-first search for a circle through the include graph of the upper
// subsystems; each circle is reported once, from its smallest folder.
void FindCircles(const std::map<std::string, std::set<std::string>>& graph, std::vector<std::string>* out)
{
    std::set<std::string> reported;
    std::function<void(const std::string&, std::vector<std::string>&)> walk =
        [&](const std::string& at, std::vector<std::string>& path) {
            auto edges = graph.find(at);
            if (edges == graph.end()) return;
            for (const std::string& next : edges->second) {
                if (next == path.front()) {
                    if (*std::min_element(path.begin(), path.end()) != path.front()) continue;
                    std::string text;
                    for (const std::string& f : path) text += f + " -> ";
                    text += next;
                    if (reported.insert(text).second) out->push_back(text);
                } else if (std::find(path.begin(), path.end(), next) == path.end()) {
                    path.push_back(next);
                    walk(next, path);
                    path.pop_back();
                }
            }
        };
    for (const auto& [folder, edges] : graph) {
        std::vector<std::string> path{folder};
        walk(folder, path);
    }
}

LayerReport CheckSourceTree(const fs::path& src)
{
    static const std::regex kInclude(R"(^\s*#\s*include\s*"(([A-Za-z0-9_]+)/[^"]*)\")");
    static const std::regex kWeak(R"(__attribute__\s*\(\(\s*weak|\[\[\s*gnu::weak\s*\]\]|#\s*pragma\s+weak)");
    LayerReport report;
    std::map<std::string, std::set<std::string>> upperGraph;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const fs::path relative = fs::relative(file, src);
        const std::string folder = TopFolder(relative);
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            // Only lines that name one of the patterns' words go through them.
            const bool mayBeWeak = line.find("weak") != std::string::npos;
            const bool mayInclude = line.find("include") != std::string::npos;
            if ((!mayBeWeak && !mayInclude) || IsComment(line)) continue;
            const std::string where = relative.generic_string() + ":" + std::to_string(number);
            if (mayBeWeak && std::regex_search(line, kWeak)) report.weak.push_back(where);
            std::smatch m;
            if (!mayInclude || !std::regex_search(line, m, kInclude)) continue;
            const std::string header = m[1], target = m[2];
            if (!fs::exists(src / header)) continue;  // not one of ours
            if (LayerOf(target) > LayerOf(folder)) report.upward.push_back(where + " includes " + header);
            if (target != folder && header.size() > 10 && header.ends_with("Internal.h"))
                report.internal.push_back(where + " includes " + header);
            if (LayerOf(folder) == kUpperLayer && LayerOf(target) == kUpperLayer && target != folder) upperGraph[folder].insert(target);
        }
    }
    FindCircles(upperGraph, &report.circles);
    return report;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) text += "  " + l + "\n";
    return text;
}

class SyntheticTree : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("ravlin-layers-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    void Write(const std::string& path, const std::string& text)
    {
        fs::create_directories((m_root / path).parent_path());
        std::ofstream(m_root / path) << text;
    }

    fs::path m_root;
};

TEST_F(SyntheticTree, FindsEachKindOfBreach)
{
    Write("core/Value.h", "#pragma once\n#include \"vm/Call.h\"\n#include <vector>\n");
    Write("core/GCInternal.h", "#pragma once\n");
    Write("core/Value.cpp", "#include \"core/Value.h\"\n#include \"core/GCInternal.h\"\n");
    Write("vm/Call.h", "#pragma once\n#include \"core/Value.h\"\n#include \"core/GCInternal.h\"\n");
    Write("vm/Call.cpp", "__attribute__((weak)) int a();\n[[gnu::weak]] int b();\n#pragma weak c\n// __attribute__((weak)) in a comment\n");
    Write("draw/Sprite.h", "#include \"gfx/Page.h\"\n#include \"world/Room.h\"\n");
    Write("gfx/Page.h", "#include \"draw/Sprite.h\"\n#include \"missing/Header.h\"\n");
    Write("world/Room.h", "#pragma once\n");
    Write("main.cpp", "#include \"draw/Sprite.h\"\n");

    const LayerReport r = CheckSourceTree(m_root);
    EXPECT_EQ(r.upward, (std::vector<std::string>{"core/Value.h:2 includes vm/Call.h"}));
    EXPECT_EQ(r.internal, (std::vector<std::string>{"vm/Call.h:3 includes core/GCInternal.h"}));
    EXPECT_EQ(r.weak, (std::vector<std::string>{"vm/Call.cpp:1", "vm/Call.cpp:2", "vm/Call.cpp:3"}));
    EXPECT_EQ(r.circles, (std::vector<std::string>{"draw -> gfx -> draw"}));
}

// Networking may use every subsystem below it, rollback may use networking,
// the debugging tools anything; nothing below includes them.
TEST_F(SyntheticTree, NetworkingRollbackAndDebuggingSitOnTop)
{
    Write("ds/Buffer.h", "#pragma once\n#include \"net/Socket.h\"\n");
    Write("world/Async.cpp", "#include \"net/Socket.h\"\n");
    Write("gfx/Device.cpp", "#include \"debug/Overlay.h\"\n");
    Write("net/Socket.h", "#pragma once\n#include \"ds/Buffer.h\"\n#include \"world/Async.h\"\n");
    Write("net/Socket.cpp", "#include \"rollback/Session.h\"\n");
    Write("world/Async.h", "#pragma once\n");
    Write("rollback/Session.h", "#pragma once\n#include \"net/Socket.h\"\n");
    Write("rollback/Session.cpp", "#include \"debug/Overlay.h\"\n");
    Write("debug/Overlay.h",
          "#pragma once\n#include \"gfx/Device.h\"\n#include \"net/Socket.h\"\n#include \"rollback/Session.h\"\n");
    Write("gfx/Device.h", "#pragma once\n");
    Write("main.cpp", "#include \"debug/Overlay.h\"\n#include \"rollback/Session.h\"\n");

    const LayerReport r = CheckSourceTree(m_root);
    EXPECT_EQ(r.upward, (std::vector<std::string>{
                            "ds/Buffer.h:2 includes net/Socket.h",
                            "gfx/Device.cpp:1 includes debug/Overlay.h",
                            "net/Socket.cpp:1 includes rollback/Session.h",
                            "rollback/Session.cpp:1 includes debug/Overlay.h",
                            "world/Async.cpp:1 includes net/Socket.h",
                        }));
    EXPECT_TRUE(r.circles.empty()) << Lines(r.circles);
}

TEST(Layering, TheEngineKeepsItsLayers)
{
    const LayerReport r = CheckSourceTree(fs::path(RAVLIN_SOURCE_DIR) / "src");
    EXPECT_TRUE(r.upward.empty()) << "a lower layer includes a higher one:\n" << Lines(r.upward);
    EXPECT_TRUE(r.internal.empty()) << "another folder's internal header:\n" << Lines(r.internal);
    EXPECT_TRUE(r.weak.empty()) << "weak symbols:\n" << Lines(r.weak);
    EXPECT_TRUE(r.circles.empty()) << "include circles between subsystems:\n" << Lines(r.circles);
}

// The layer docs/DESIGN.md's folder table gives each folder of src: the
// folders named in a row's folder column, and for the row of the
// subsystems above the world, the folders its text lists after the colon.
std::map<std::string, int> DesignFolderLayers(const fs::path& src)
{
    static const std::regex kRow(R"(^\| (\d+|top) \| ([^|]*) \| ([^|]*) \|)");
    static const std::regex kSrcFolder(R"(src/(\w+))");
    static const std::regex kWord(R"(\w+)");
    std::map<std::string, int> layers;
    std::ifstream in(src.parent_path() / "docs/DESIGN.md");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, kRow)) continue;
        const int layer = m[1] == "top" ? LayerOf("") : std::stoi(m[1]);
        const std::string text = m[3];
        const bool upper = layer == kUpperLayer;
        const std::regex& name = upper ? kWord : kSrcFolder;
        const std::string where = upper ? text.substr(text.find(':') + 1) : m[2].str();
        for (std::sregex_iterator it(where.begin(), where.end(), name), end; it != end; ++it) {
            const std::string folder = upper ? it->str() : (*it)[1].str();
            if (fs::is_directory(src / folder)) layers[folder] = layer;
        }
    }
    return layers;
}

// The design notes name every folder of src at the layer the check above
// holds it to.
TEST(Layering, TheDesignNotesNameEveryFolderAtItsLayer)
{
    const fs::path src = fs::path(RAVLIN_SOURCE_DIR) / "src";
    const std::map<std::string, int> named = DesignFolderLayers(src);
    for (const auto& entry : fs::directory_iterator(src)) {
        if (!entry.is_directory()) continue;
        const std::string folder = entry.path().filename().string();
        const auto it = named.find(folder);
        if (it == named.end())
            ADD_FAILURE() << "docs/DESIGN.md's folder table does not name src/" << folder;
        else
            EXPECT_EQ(LayerOf(folder), it->second) << "the layer docs/DESIGN.md gives src/" << folder;
    }
}

}  // namespace

}  // namespace layering_test
