// The engine against the reference library, through the peer program, on
// a generated table of shape, distance and time-of-impact queries: every
// answer agrees within 1e-5 (relative for masses and inertias).
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/TimeOfImpact.h"
#include "physics/peer/QueryTable.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace physics {
#include "physics/peer/QueryRunner.inc"
}  // namespace physics

namespace peer_comparison_test {

namespace {

// Sends a generated query table both to a separate peer process, by way of a file and a pipe, and
// to the in-process runner, then compares the two replies line by line as numbers. Line i of
// either reply is taken as the answer to query i, so the line counts are asserted before any index
// is used. Agree picks the tolerance from the query's first word.
std::vector<double> NumbersOf(const std::string& line)
{
    std::vector<double> numbers;
    std::istringstream in(line);
    for (double v; in >> v;) numbers.push_back(v);
    return numbers;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string PeerAnswers(const std::vector<std::string>& table)
{
    const std::string path = PythonCheckFile("physics-queries.txt");
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before the peer opens it. A named stream could still hold text in its buffer when
    // popen runs.
    std::ofstream(path) << [&] {
        std::string text;
        for (const std::string& line : table) text += line + '\n';
        return text;
    }();
    FILE* pipe = popen((std::string(RAVLIN_PHYSICS_PEER) + " < " + path).c_str(), "r");
    std::string answers;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) answers.append(buffer, n);
    pclose(pipe);
    return answers;
}

// Masses and inertias (the first and last number of a mass answer)
// compare relatively, everything else absolutely.
bool Agree(const std::string& query, size_t index, size_t count, double ours, double theirs)
{
    // In a mass answer of four numbers, indices 0 and 3 compare relatively and 1 and 2 absolutely.
    const bool relative = query == "mass" && (index == 0 || index + 1 == count);
    const double tolerance = relative ? 1e-5 * std::fabs(theirs) : 1e-5;
    return std::fabs(ours - theirs) <= tolerance;
}

TEST(PhysicsPeer, QueriesAgreeWithTheReferenceLibrary)
{
    const std::vector<std::string> table = QueryTable(70).Make(300);
    const std::vector<std::string> theirs = LinesOf(PeerAnswers(table));
    const std::vector<std::string> ours = LinesOf(physics::AnswerTable(table));
    ASSERT_EQ(table.size(), theirs.size());
    ASSERT_EQ(table.size(), ours.size());
    std::map<std::string, int> checked;
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string query = table[i].substr(0, table[i].find(' '));
        const std::vector<double> a = NumbersOf(ours[i]), b = NumbersOf(theirs[i]);
        // An empty answer counts as a disagreement, and equal sizes are settled first because the
        // loop below indexes b by a's length.
        bool same = a.size() == b.size() && !a.empty();
        for (size_t k = 0; same && k < a.size(); ++k) same = Agree(query, k, a.size(), a[k], b[k]);
        EXPECT_TRUE(same) << table[i] << "\n  ours:   " << ours[i] << "\n  theirs: " << theirs[i];
        ++checked[query];
    }
    // Guards against a table that leaves a kind of query out.
    EXPECT_EQ(8u, checked.size());
}

}  // namespace

}  // namespace peer_comparison_test
