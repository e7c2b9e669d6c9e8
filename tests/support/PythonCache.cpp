// Python that a test runs keeps the modules it compiles in the build
// folder, whatever the environment says: nothing a test run makes lands in
// the source tree beside the scripts.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool g_pythonCachePlaced = setenv("PYTHONPYCACHEPREFIX", RAVLIN_PYTHON_CACHE, 1) == 0;

}  // namespace
