// The filters' temporary surface pool against a fake surface table: reuse
// by exact size, no allocation after the first frame of a steady filter,
// release after a frame of disuse, and records whose surface went away.
#include "effects/TempSurfaces.h"

#include "support/CaptureFd.h"

#include <gtest/gtest.h>

#include <set>

namespace temp_surface_test {

namespace {

std::set<int32_t> g_live;
int32_t g_created = 0;

int32_t FakeCreate(int32_t, int32_t)
{
    g_live.insert(g_created);
    return g_created++;
}
bool FakeExists(int32_t id) { return g_live.count(id) != 0; }
void FakeDestroy(int32_t id) { g_live.erase(id); }

class TempSurfaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved = TempSurface_Backend();
        g_live.clear();
        g_created = 0;
        TempSurface_Backend() = {FakeCreate, FakeExists, FakeDestroy};
    }
    void TearDown() override
    {
        pool.FreeAll();
        TempSurface_Backend() = saved;
    }
    // One frame of a filter pass at that size, then the manager's sweep.
    int32_t Frame(int32_t frame, int32_t w = 64, int32_t h = 32)
    {
        const int32_t id = pool.Acquire(w, h);
        pool.Release(id, frame);
        pool.Sweep(frame);
        return id;
    }

    TempSurfaceBackend saved{};
    TempSurfacePool pool;
};

TEST_F(TempSurfaceTest, ASteadyFilterAllocatesOnlyInItsFirstFrame)
{
    const int32_t first = Frame(0);
    for (int32_t frame = 1; frame < 50; ++frame) EXPECT_EQ(Frame(frame), first);
    EXPECT_EQ(g_created, 1);
    // Two in use at once need two surfaces; a different size another.
    const int32_t a = pool.Acquire(64, 32), b = pool.Acquire(64, 32), c = pool.Acquire(32, 64);
    EXPECT_TRUE(a != b && b != c && a != c);
    EXPECT_EQ(g_created, 3);
}

TEST_F(TempSurfaceTest, UnusedSurfacesLiveOneFrameAndVanishedOnesAreDropped)
{
    const int32_t id = Frame(10);
    pool.Sweep(11);
    EXPECT_EQ(g_live.count(id), 1u);
    pool.Sweep(12);
    EXPECT_EQ(g_live.count(id), 0u);
    EXPECT_EQ(pool.Count(), 0);

    const int32_t gone = Frame(20);
    g_live.erase(gone);  // freed behind the pool's back
    pool.Sweep(20);
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_NE(pool.Acquire(64, 32), gone);
}

TEST_F(TempSurfaceTest, ReleasingASurfaceNotInUseWarnsAndChangesNothing)
{
    const int32_t id = Frame(0);
    CaptureFd out;
    pool.Release(id, 1);
    EXPECT_EQ(out.Finish(), "Temporary surface " + std::to_string(id) + " released but it is not in use\n");
    pool.Sweep(1);
    EXPECT_EQ(g_live.count(id), 1u);  // still released at frame 0, so kept through frame 1
}

}  // namespace

}  // namespace temp_surface_test
