// Recording at the library's level: the capture ring, the device list, and
// the input registry on test capture devices that the test feeds.
#include "support/CaptureFd.h"
#include "support/TestCaptureDevice.h"

#include "audio/lib/AudioInput.h"
#include "audio/lib/CaptureRingBuffer.h"
#include "audio/lib/QZAL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace capture_test {

namespace {

// One ring operation: a write (bytes numbered on from the last written
// byte) or a read checked against the numbering; `result` is its return.
struct RingOp {
    char kind;  // 'w' or 'r'
    // Bytes offered to a write or asked of a read. It may be odd or more than the ring can move,
    // and `result` then comes out smaller.
    size_t n;
    size_t result;
};

// One fresh ring and the operations run on it in order. Each expected result depends on what the
// earlier operations left in the ring, so reordering or dropping one changes those after it.
struct RingCase {
    const char* what;
    size_t capacity;
    std::vector<RingOp> ops;
};

TEST(CaptureRing, WholeSamplesInOrderAndOneSampleOfRoomKeptFree)
{
    // Usable room is the capacity rounded down to a whole sample, less one sample of 2 bytes: 9
    // becomes 8 and takes 6. In the wrap case, 8 bytes in and 6 out of a ring of 10 leave 2
    // waiting, so 6 more fit and run past the end of the storage.
    const RingCase cases[] = {
        {"64000 bytes take 63998 before the first read", 64000, {{'w', 64000, 63998}, {'w', 2, 0}, {'r', 64000, 63998}}},
        {"odd writes and reads move whole samples only", 16, {{'w', 3, 2}, {'w', 5, 4}, {'r', 3, 2}, {'r', 1, 0}, {'r', 9, 4}}},
        {"the indices wrap and bytes come out in order", 10, {{'w', 8, 8}, {'r', 6, 6}, {'w', 6, 6}, {'r', 10, 8}}},
        {"a full ring drops until the reader takes some", 8, {{'w', 8, 6}, {'w', 4, 0}, {'r', 2, 2}, {'w', 4, 2}, {'r', 8, 6}}},
        {"an odd capacity is a sample smaller", 9, {{'w', 9, 6}, {'r', 9, 6}}},
        {"a ring of one sample holds nothing", 2, {{'w', 2, 0}, {'r', 2, 0}}},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureRingBuffer ring(c.capacity);
        // Both counters wrap at 256, so the 63998-byte case compares the numbering modulo 256.
        uint8_t nextWritten = 0, nextRead = 0;
        for (const RingOp& op : c.ops) {
            std::vector<uint8_t> bytes(op.n);
            if (op.kind == 'w') {
                for (size_t i = 0; i < op.n; ++i) bytes[i] = static_cast<uint8_t>(nextWritten + i);
                ASSERT_EQ(op.result, ring.Write(bytes.data(), op.n));
                // Only accepted bytes use up numbers. With capacity 8, the first write stores 0 to
                // 5, the refused one nothing, and after a read of 2 the next stores 6 and 7; the
                // last read must then give 2 to 7 without a gap.
                nextWritten = static_cast<uint8_t>(nextWritten + op.result);
                continue;
            }
            ASSERT_EQ(op.result, ring.Read(bytes.data(), op.n));
            for (size_t i = 0; i < op.result; ++i) ASSERT_EQ(static_cast<uint8_t>(nextRead + i), bytes[i]) << i;
            nextRead = static_cast<uint8_t>(nextRead + op.result);
        }
    }
}

TEST(CaptureDevice, AStoppedDeviceStoresSilenceAsTheSamplesArrive)
{
    TestCaptureDevice device("mic");
    // The device has not been started yet, but the samples still count as taken. Feed returns
    // bytes, so three samples give 6.
    EXPECT_EQ(6u, device.Feed({5, 6, 7}));
    device.StartCapture();
    EXPECT_EQ(4u, device.Feed({8, 9}));
    device.StopCapture();
    EXPECT_EQ(2u, device.Feed({10}));
    EXPECT_EQ(6, device.AvailableSamples());
    int16_t out[6];
    // The count goes in as samples and comes back as bytes: 6 samples, 12 bytes.
    EXPECT_EQ(12, device.CaptureSamples(out, 6));
    const int16_t expected[] = {0, 0, 0, 8, 9, 0};
    EXPECT_EQ(0, memcmp(expected, out, sizeof out));

    // A callback larger than any one packet is kept whole, not dropped.
    device.StartCapture();
    // The six earlier samples were read out above, so exactly these 5000 are waiting afterwards.
    EXPECT_EQ(10000u, device.Feed(std::vector<int16_t>(5000, 3)));
    EXPECT_EQ(5000, device.AvailableSamples());
}

class Inputs : public testing::Test {
protected:
    TestCaptureDevices devices{{"first mic", "second mic"}};

    // The recorders live in the library, not in the fixture. Stopping them here closes them while
    // `devices` still exists, and lets the next test count its handles from 0 again.
    void TearDown() override { AudioInput_StopAll(); }

    // Takes a plain function pointer, so only a lambda without captures fits; the call's own
    // result is dropped. Tests that need a local variable open a CaptureFd themselves.
    static std::string Logged(int32_t (*call)())
    {
        CaptureFd out;
        call();
        return out.Finish();
    }
    static int32_t Start(int32_t index)
    {
        int32_t handle = -1;
        const int32_t code = QZAL_InputStart(index, &handle);
        // A refusal comes back as -100 minus its code, so one comparison can check for either a
        // handle or a particular error.
        return code == QZAL_OK ? handle : -100 - code;
    }
    static int32_t Waiting(int32_t handle)
    {
        // -1 stands for a failed query, which keeps it apart from 0 bytes waiting.
        int32_t size = -1;
        return QZAL_InputGetDataSize(handle, &size) == QZAL_OK ? size : -1;
    }
};

TEST_F(Inputs, DevicesAreListedInTheSystemsOrder)
{
    int32_t count = 0;
    ASSERT_EQ(QZAL_OK, QZAL_InputGetCount(&count));
    EXPECT_EQ(2, count);
    const char* name = nullptr;
    ASSERT_EQ(QZAL_OK, QZAL_InputGetInfo(1, &name));
    EXPECT_STREQ("second mic", name);
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_InputGetInfo(2, &name));
    EXPECT_STREQ("Index did not map to an existing audio input device\n", QZAL_GetLastError());

    // Set after a count that succeeded: the next count must ask the system again rather than reuse
    // the earlier list. A failed listing still returns QZAL_OK, with a count of 0.
    devices.listFails = true;
    const std::string logged = Logged([] {
        int32_t n = -1;
        QZAL_InputGetCount(&n);
        return n;
    });
    EXPECT_EQ("no capture devices here\n", logged);
    ASSERT_EQ(QZAL_OK, QZAL_InputGetCount(&count));
    EXPECT_EQ(0, count);
}

TEST_F(Inputs, AListThatOverflowsItsBlockKeepsTheNamesThatFit)
{
    // The second name is the one that does not fit. The short third name is not tried after it,
    // hence a count of 1 and a single message.
    devices.names = {std::string(600, 'a'), std::string(500, 'b'), "c"};
    std::string logged;
    int32_t count = 0;
    {
        CaptureFd out;
        QZAL_InputGetCount(&count);
        logged = out.Finish();
    }
    EXPECT_EQ(1, count);
    EXPECT_EQ("out of space for device string 1\n", logged);
}

TEST_F(Inputs, HandlesAreTakenReturnedAndRefused)
{
    EXPECT_EQ(0, Start(0));
    EXPECT_EQ(1, Start(1));
    // Device 0 already records under handle 0, so a second start is refused instead of sharing or
    // restarting it.
    EXPECT_EQ(-100 - QZAL_INVALID_OPERATION, Start(0));
    EXPECT_STREQ("Audio input device is already active\n", QZAL_GetLastError());
    devices.Opened("first mic")->Feed({1, 2});
    EXPECT_EQ(4, Waiting(0)) << "the first start keeps capturing";

    EXPECT_EQ(QZAL_OK, QZAL_InputStop(0));
    EXPECT_EQ(nullptr, devices.Opened("first mic")) << "stopping closes and frees the device";
    EXPECT_EQ(-1, Waiting(0));
    EXPECT_EQ(0, Start(0)) << "the freed handle is handed out again";

    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_InputStop(5));
    EXPECT_STREQ("Handle did not map to an active audio input\n", QZAL_GetLastError());
    EXPECT_EQ(-100 - QZAL_UNKNOWN_HANDLE, Start(3));
    EXPECT_STREQ("Index does not map to an existing audio input device\n", QZAL_GetLastError());
}

TEST_F(Inputs, StoppedHandlesLeaveGapsThatTheHandleListSkips)
{
    ASSERT_EQ(0, Start(0));
    ASSERT_EQ(1, Start(1));
    ASSERT_EQ(QZAL_OK, QZAL_InputStop(0));
    int32_t n = 0, handle = -1;
    ASSERT_EQ(QZAL_OK, QZAL_InputGetNumHandles(&n));
    // This must hold before the handles are fetched, because `handle` has room for just one.
    ASSERT_EQ(1, n);
    ASSERT_EQ(QZAL_OK, QZAL_InputGetHandles(&handle, n));
    EXPECT_EQ(1, handle);
}

TEST_F(Inputs, ADeviceThatWillNotOpenIsReportedAndLeavesNoRecorder)
{
    devices.openFails = true;
    std::string logged;
    {
        CaptureFd out;
        EXPECT_EQ(-100 - QZAL_FAILED, Start(1));
        logged = out.Finish();
    }
    EXPECT_EQ("Error: Unable to open audio input device 'second mic'\n", logged);
    EXPECT_STREQ("Failed to open audio input device\n", QZAL_GetLastError());
    // Starts at -1 so that a call that writes nothing cannot pass for a count of 0.
    int32_t n = -1;
    QZAL_InputGetNumHandles(&n);
    EXPECT_EQ(0, n);
}

TEST_F(Inputs, DataIsReadInWholeSamplesOfWhatWasCaptured)
{
    ASSERT_EQ(0, Start(0));
    devices.Opened("first mic")->Feed({100, -200, 300});
    int16_t out[3] = {};
    // -2 is even, so only the check of the sign can refuse it. The 3 below is odd but less than
    // the 6 bytes waiting, so only the whole-sample check can.
    EXPECT_EQ(QZAL_OUT_OF_RANGE, QZAL_InputGetData(0, out, -2));
    EXPECT_STREQ("Requested audio input data size cannot be less than 0\n", QZAL_GetLastError());
    EXPECT_EQ(QZAL_OUT_OF_RANGE, QZAL_InputGetData(0, out, 3));
    EXPECT_STREQ("Requested audio input data size must be a multiple of 2\n", QZAL_GetLastError());
    EXPECT_EQ(QZAL_UNKNOWN_HANDLE, QZAL_InputGetData(1, out, 2));
    // Takes all three samples, 6 bytes, and empties the recorder for the last check. Refused
    // requests before it must not have consumed anything.
    ASSERT_EQ(QZAL_OK, QZAL_InputGetData(0, out, 6));
    EXPECT_EQ(-200, out[1]);
    EXPECT_EQ(300, out[2]);
    EXPECT_EQ(QZAL_FAILED, QZAL_InputGetData(0, out, 2)) << "nothing is waiting any more";
}

TEST_F(Inputs, StopAllClosesEveryRecorderAndStartsTheHandlesAgain)
{
    ASSERT_EQ(0, Start(0));
    ASSERT_EQ(1, Start(1));
    // Stopping one first leaves a freed handle waiting for reuse while the other is still active,
    // so StopAll meets both. If the counter survived it, a later start would get 2; if only the
    // freed handle did, 0 would be handed out twice.
    ASSERT_EQ(QZAL_OK, QZAL_InputStop(0));
    AudioInput_StopAll();
    EXPECT_TRUE(devices.open.empty());
    int32_t n = -1;
    QZAL_InputGetNumHandles(&n);
    EXPECT_EQ(0, n);
    EXPECT_EQ(0, Start(1)) << "neither the freed queue nor the counter survive";
    EXPECT_EQ(1, Start(0));
}

}  // namespace

}  // namespace capture_test
