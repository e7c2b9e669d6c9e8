// Libraries opened on first use or preloaded in the background: a missing
// library or function gives an error that names it, the table stays
// unloaded (null), the reason is told once, and every caller from any
// thread gets the same answer.
#include "os/LibraryLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace library_loader_test {

namespace {

struct MathApi {
    double (*cosine)(double);
    double (*sine)(double);
};

struct Told {
    static inline int count = 0;
    static inline std::string why;
    static void Record(const std::string& text)
    {
        ++count;
        why = text;
    }
};

void BindMath(os::LibraryTable& t, MathApi* m)
{
    t.Bind(m->cosine, "cos");
    t.Bind(m->sine, "sin");
}

void BindMissingFunction(os::LibraryTable& t, MathApi* m)
{
    t.Bind(m->cosine, "cos");
    t.Bind(m->sine, "ravlin_no_such_function");
}

TEST(LibraryLoader, APresentLibraryFillsItsTableOnce)
{
    os::LazyLibrary<MathApi> library({"libm.so.6"}, BindMath);
    Told::count = 0;
    const MathApi* math = library.Get(Told::Record);
    ASSERT_NE(nullptr, math);
    EXPECT_DOUBLE_EQ(1.0, math->cosine(0.0));
    EXPECT_EQ(math, library.Get(Told::Record));
    EXPECT_EQ(0, Told::count);
}

TEST(LibraryLoader, APreloadedTableIsTheOneGetGives)
{
    os::LazyLibrary<MathApi> library({"libm.so.6"}, BindMath);
    Told::count = 0;
    library.Preload();
    library.Preload();  // one thread, one load
    const MathApi* math = library.Get(Told::Record);
    ASSERT_NE(nullptr, math);
    EXPECT_DOUBLE_EQ(0.0, math->sine(0.0));
    EXPECT_EQ(0, Told::count);
}

struct MissingCase {
    const char* what;
    std::vector<const char*> names;
    void (*bind)(os::LibraryTable&, MathApi*);
    const char* named;  // the error names this
};

TEST(LibraryLoader, AMissingLibraryOrFunctionIsNamedOnceAndLeavesNoTable)
{
    const MissingCase cases[] = {
        {"library", {"libravlin-no-such-library.so.7"}, BindMath, "libravlin-no-such-library.so.7"},
        {"second library", {"libm.so.6", "libravlin-no-such-library.so.7"}, BindMath, "libravlin-no-such-library.so.7"},
        {"function", {"libm.so.6"}, BindMissingFunction, "ravlin_no_such_function"},
    };
    for (const MissingCase& c : cases) {
        for (const bool preloaded : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (preloaded ? ", preloaded" : ""));
            os::LazyLibrary<MathApi> library(c.names, c.bind);
            Told::count = 0;
            // The background load fails silently: the callers below are told.
            if (preloaded) library.Preload();
        // Callers on several threads at once: one load, one report.
            std::vector<std::thread> callers;
            std::vector<const MathApi*> got(4, reinterpret_cast<const MathApi*>(1));
            for (size_t i = 0; i < got.size(); ++i) callers.emplace_back([&, i] { got[i] = library.Get(Told::Record); });
            for (std::thread& t : callers) t.join();
            for (const MathApi* g : got) EXPECT_EQ(nullptr, g);
            EXPECT_EQ(nullptr, library.Get(Told::Record));
            EXPECT_EQ(1, Told::count);
            EXPECT_NE(std::string::npos, Told::why.find(c.named)) << Told::why;
        }
    }
}

}  // namespace

}  // namespace library_loader_test
