/*
 * Runs a table of names through AtName_Path, where @ separates directories, and expects either the
 * spelled path or a refusal that gives a reason and leaves the path empty.
 */
#include "startup/AtNames.h"

#include <gtest/gtest.h>

namespace at_names_test {

TEST(AtNames, NamesSpellPathsAndEscapesAreRefused)
{
    struct Case {
        const char* name;
        bool ok;
        const char* path;
    };
    // Success with an empty path means the name has no @. Dots are refused only as a whole part,
    // so a..b passes.
    const Case cases[] = {
        {"plain.txt", true, ""},        {"a@b@c.txt", true, "a/b/c.txt"}, {"x@y.txt", true, "x/y.txt"},
        {"@a.txt", false, ""},          {"a@@b.txt", false, ""},           {"a@", false, ""},
        {"..@x.txt", false, ""},        {"a@..@x.txt", false, ""},         {"a@.@x", false, ""},
        {"a\\b@c.txt", false, ""},      {"a..b@c.txt", true, "a..b/c.txt"},
    };
    for (const Case& c : cases) {
        std::string path;
        std::string why;
        EXPECT_EQ(c.ok, AtName_Path(c.name, &path, &why)) << c.name;
        EXPECT_EQ(c.path, path) << c.name;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
}

}  // namespace at_names_test
