// The frame's walk of the asynchronous request list, observed through its
// payload hooks: which requests complete, in what order, with which payload
// slot, and what becomes of their maps, buffers and records.
#include "support/CaptureFd.h"

#include "world/AsyncDispatch.h"
#include "world/AsyncPost.h"
#include "world/AsyncRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace async_dispatch_test {

namespace {

// The tests put requests on the list, walk it with Async_DispatchAll() and compare one shared log
// with the exact lines they expect. The payload hooks and the request callbacks write to that same
// log, so the order between completing a request, destroying its map and freeing its record can be
// checked. The fixture installs the hooks with a fresh log before each test, and afterwards
// empties the list and clears the hooks.
struct Seen {
    std::vector<std::string> log;
    int32_t slot = -1;
    // Maps made by CreateMap count from 100, which keeps them apart from the small map numbers the
    // tests choose themselves.
    int32_t nextMap = 100;
    std::vector<int32_t> gone;  // maps a script already destroyed
};
Seen g_seen;

// Writes the whole payload as one log line, such as "map id=4 status=1"; a pair without text shows
// its number cut to an integer.
int32_t CreateMap(int32_t count, const AsyncMapPair* pairs)
{
    std::string text = "map";
    for (int32_t i = 0; i < count; ++i)
        text += std::string(" ") + pairs[i].key + "=" + (pairs[i].text ? pairs[i].text : std::to_string(int(pairs[i].number)));
    g_seen.log.push_back(text);
    return g_seen.nextMap++;
}

// A map listed in `gone` returns false and leaves no log line, so a "destroy" entry stands for a
// map that was really there.
bool DestroyMap(int32_t map)
{
    for (int32_t g : g_seen.gone)
        if (g == map) return false;
    g_seen.log.push_back("destroy " + std::to_string(map));
    return true;
}

void FreeBuffer(int32_t buffer) { g_seen.log.push_back("buffer " + std::to_string(buffer)); }

// A request whose completion logs the slot it found and returns `number`.
struct Probe {
    int32_t number;
    int32_t map;
};
// The slot is logged before it is overwritten, so a map number left behind by the previous request
// would show up in the log.
int32_t ProbeComplete(AsyncRequest* r, void* user, int32_t* slot)
{
    const auto* p = static_cast<const Probe*>(user);
    g_seen.log.push_back("complete " + std::to_string(r->m_id) + " slot " + std::to_string(*slot));
    *slot = p->map;
    return p->number;
}
void ProbeFree(AsyncRequest* r) { g_seen.log.push_back("free " + std::to_string(r->m_id)); }

class AsyncDispatch : public testing::Test {
protected:
    void SetUp() override
    {
        g_seen = Seen{};
        Async_PayloadHooks() = {&g_seen.slot, CreateMap, DestroyMap, FreeBuffer};
    }
    void TearDown() override
    {
        // Requests still listed may point to Probe locals of a test body that has already
        // returned. The reset does not complete them, and ProbeFree reads only the request itself,
        // so those pointers are not followed.
        AsyncRequest_ResetList();
        Async_PayloadHooks() = {};
    }

    // The constructor itself links the request into the list, at the tail or the head; the walk or
    // the reset frees it later, so callers do not delete it.
    AsyncRequest* Request(Probe* probe, bool atTail = true)
    {
        return new AsyncRequest(nullptr, 0, ProbeComplete, ProbeFree, probe, atTail);
    }
};

TEST_F(AsyncDispatch, CompleteRequestsFireInListOrderAndLeaveNothingBehind)
{
    Probe fired{80, 7}, dropped{65, 8}, below{59, -1};
    AsyncRequest* a = Request(&fired);
    AsyncRequest* b = Request(&dropped);
    AsyncRequest* c = Request(&below);
    AsyncRequest* idle = Request(&fired);
    AsyncRequest* off = Request(&fired);
    // Complete but disabled: the walk has to pass over it, which shows that the state alone is not
    // enough.
    off->m_enabled = false;
    off->m_state = ASYNC_COMPLETE;
    // The ids are copied now because the walk frees these three requests before the expected log
    // is built.
    const int32_t ids[] = {a->m_id, b->m_id, c->m_id};
    for (AsyncRequest* r : {a, b, c}) r->m_state = ASYNC_COMPLETE;
    Async_DispatchAll();
    // Every number is completed and its map destroyed, whether or not
    // objects can answer it; the slot is -1 before each completion.
    std::vector<std::string> expected;
    // The third probe leaves -1 in the slot, so it has no map to destroy; the other two give maps
    // 7 and 8.
    for (int i = 0; i < 3; ++i) {
        expected.push_back("complete " + std::to_string(ids[i]) + " slot -1");
        if (i < 2) expected.push_back("destroy " + std::to_string(7 + i));
        expected.push_back("free " + std::to_string(ids[i]));
    }
    EXPECT_EQ(expected, g_seen.log);
    EXPECT_EQ(-1, g_seen.slot);
    // Pending and disabled requests stay.
    EXPECT_EQ(idle, AsyncRequest_Head());
    EXPECT_EQ(off, idle->m_next);
    EXPECT_EQ(nullptr, off->m_next);
    // The tail follows what left the list: later posts go after `off`, also
    // once the last request was taken out again.
    AsyncRequest* later = Request(&fired);
    EXPECT_EQ(later, off->m_next);
    AsyncRequest_Remove(later);
    AsyncRequest* again = Request(&fired);
    EXPECT_EQ(again, off->m_next);
    EXPECT_EQ(nullptr, again->m_next);
}

TEST_F(AsyncDispatch, PostedEventsKeepTheirOrderAndFreeTheirBuffers)
{
    Async_PostEvent(11, 75);
    Async_PostEventWithBuffer(12, 3, 73);
    Async_PostEvent(13, 80);
    Async_DispatchAll();
    // Buffer 3 is freed right after map 12 of the same event and before the next event is handled.
    EXPECT_EQ((std::vector<std::string>{"destroy 11", "destroy 12", "buffer 3", "destroy 13"}), g_seen.log);
    EXPECT_EQ(nullptr, AsyncRequest_Head());
}

TEST_F(AsyncDispatch, ATickThatCompletesIsDispatchedInTheSameVisit)
{
    Probe probe{72, 5};
    AsyncRequest* r = Request(&probe);
    // The request starts out pending and only its tick marks it complete, so the walk must look at
    // the state after the tick, not before.
    r->m_tick = [](AsyncRequest* self) {
        g_seen.log.push_back("tick");
        self->m_state = ASYNC_COMPLETE;
    };
    const std::string id = std::to_string(r->m_id);
    Async_DispatchAll();
    EXPECT_EQ((std::vector<std::string>{"tick", "complete " + id + " slot -1", "destroy 5", "free " + id}), g_seen.log);
}

// Whatever the walk's events post, at the tail or at the head, waits for
// the next frame: a completion that posts again each time runs once a frame.
TEST_F(AsyncDispatch, WhatTheWalkPostsWaitsForTheNextFrame)
{
    // Static because the lambda below captures nothing, and because the request using it completes
    // only in the next walk.
    static Probe head{80, 22};
    auto* first = new AsyncRequest(nullptr, 0, [](AsyncRequest*, void*, int32_t* slot) {
        Async_PostEvent(21, 80);
        (new AsyncRequest(nullptr, 0, ProbeComplete, nullptr, &head, false))->m_state = ASYNC_COMPLETE;
        *slot = 20;
        return 80;
    }, nullptr, nullptr, true);
    first->m_state = ASYNC_COMPLETE;
    Async_DispatchAll();
    EXPECT_EQ((std::vector<std::string>{"destroy 20"}), g_seen.log);
    g_seen.log.clear();
    Async_DispatchAll();
    // Entry 0 is the completion line of the request posted at the head. Its map 22 goes before 21,
    // though 21 was posted first, since 21 went to the tail.
    ASSERT_EQ(3u, g_seen.log.size());
    EXPECT_EQ("destroy 22", g_seen.log[1]);
    EXPECT_EQ("destroy 21", g_seen.log[2]);
    EXPECT_EQ(nullptr, AsyncRequest_Head());

    g_seen.log.clear();
    // Static so that the lambda can name itself without a capture: each completion posts a
    // successor that is already complete.
    static AsyncCompletion again = [](AsyncRequest*, void*, int32_t* slot) {
        (new AsyncRequest(nullptr, 0, again, nullptr, nullptr, true))->m_state = ASYNC_COMPLETE;
        *slot = 30;
        return 80;
    };
    (new AsyncRequest(nullptr, 0, again, nullptr, nullptr, true))->m_state = ASYNC_COMPLETE;
    // Three walks give three completions; a walk that also took in what it had just posted would
    // never end. The successor posted by the third one is left on the list.
    for (int frame = 0; frame < 3; ++frame) Async_DispatchAll();
    EXPECT_EQ((std::vector<std::string>{"destroy 30", "destroy 30", "destroy 30"}), g_seen.log);
    ASSERT_NE(nullptr, AsyncRequest_Head());
    EXPECT_EQ(nullptr, AsyncRequest_Head()->m_next);
}

TEST_F(AsyncDispatch, TransfersInProgressReportEachFrameAndStay)
{
    Probe probe{62, -1};
    AsyncRequest* r = new AsyncRequest("http://h/x", 0, ProbeComplete, ProbeFree, &probe, true);
    r->m_state = ASYNC_PROGRESS;
    r->m_contentLength = 300;
    r->m_dataLength = 120;
    Async_DispatchAll();
    Async_DispatchAll();
    const std::string map = "map id=" + std::to_string(r->m_id) +
                            " status=1 url=http://h/x contentLength=300 sizeDownloaded=120";
    // Each walk builds a new map, 100 and then 101, and destroys it again. No "complete" or "free"
    // line appears, as the transfer is still running.
    EXPECT_EQ((std::vector<std::string>{map, "destroy 100", map, "destroy 101"}), g_seen.log);
    EXPECT_EQ(r, AsyncRequest_Head());
}

TEST_F(AsyncDispatch, APayloadTheScriptDestroyedIsReportedNotDestroyedAgain)
{
    g_seen.gone = {9};
    Async_PostEvent(9, 80);
    CaptureFd out;
    Async_DispatchAll();
    EXPECT_NE(std::string::npos,
              out.Finish().find("DestroyDsMap Attempting to destroy map that has already been destroyed 9\n"));
    // DestroyMap refused map 9 without logging, so the printed message is the only trace.
    EXPECT_TRUE(g_seen.log.empty());
}

TEST_F(AsyncDispatch, IdsCountUpAcrossKindsAndTheResetFreesWithoutEvents)
{
    const int32_t first = AsyncRequest_NextId();
    Probe probe{80, 4};
    AsyncRequest* r = Request(&probe, false);
    Async_PostEvent(6, 80);
    EXPECT_EQ(first, r->m_id);
    // Asking for the next id does not use it up: the request got `first`, the posted event `first`
    // + 1.
    EXPECT_EQ(first + 2, AsyncRequest_NextId());
    AsyncRequest_ResetList();
    // Only the free callback ran: there is no completion, and map 6 of the posted event is not
    // destroyed.
    EXPECT_EQ((std::vector<std::string>{"free " + std::to_string(first)}), g_seen.log);
    EXPECT_EQ(nullptr, AsyncRequest_Head());
}

}  // namespace

}  // namespace async_dispatch_test
