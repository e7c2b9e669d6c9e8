// Rows of values a test game prints, one "tag value" line each, with
// statements between them: the code that prints them and the check of
// what the program printed.
#pragma once

#include "program/ScriptText.h"

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace program_test {

struct PrintedRow {
    std::string tag;       // empty: a statement between printed rows
    std::string value;     // assembly that pushes the value printed
    std::string expected;  // the line "tag value" the game prints
};

inline PrintedRow Step(const std::string& code) { return {"", code, ""}; }

inline std::string PrintRows(const std::vector<PrintedRow>& rows)
{
    std::string code;
    for (const PrintedRow& r : rows) code += r.tag.empty() ? r.value : Say(r.tag, {r.value});
    return code;
}

// Each row's line, and each of `lines` somewhere, in what the run printed.
inline void ExpectPrinted(const ProgramRun& run, const std::vector<PrintedRow>& rows, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
    for (const PrintedRow& r : rows) {
        if (!r.tag.empty()) {
            EXPECT_NE(std::string::npos, run.out.find(r.tag + " " + r.expected + "\n")) << r.tag << "\n" << run.out;
        }
    }
}

// The lines the program printed that start with one of the tags, in order.
inline std::string PrintedLines(const std::string& out, std::initializer_list<const char*> tags)
{
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        for (const char* tag : tags)
            if (line.rfind(std::string(tag) + " ", 0) == 0) kept += line + "\n";
    return kept;
}

}  // namespace program_test
