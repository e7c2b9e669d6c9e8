// Buffer queues between a decoder and a source: the pool, the two sides
// letting go, block formats and the upload into AL buffers.
#include "support/AudioTestDevice.h"
#include "support/CaptureFd.h"

#include "audio/lib/BufferQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace buffer_queue_test {

namespace {

// Exercises a pool of two-block queues that carry sound data from a decoder to a source and back.
// A block is popped free, given a format, a segment and a byte count, pushed filled, popped by the
// source's side and recycled, after which it is empty and free again. Two release flags, one for
// either side, decide when a queue returns to the pool. The last two tests work on a block
// directly: its choice of format and its upload into the AL buffer paired with it.
class BufferQueueTest : public testing::Test {
protected:
    // Fills a free block with n bytes of 16-bit mono and pushes it filled.
    BufferData* Fill(BufferQueue* queue, uint64_t bytes)
    {
        BufferData* block = queue->PopFree();
        if (!block) return nullptr;
        block->SetFormat(48000, 1, 2);
        block->AddSegment(0, 0);
        block->Commit(bytes);
        queue->PushFilled(block);
        return block;
    }

    AudioTestRig rig;
    BufferQueuePool pool;
};

TEST_F(BufferQueueTest, AnEmptyPoolGrowsAndResizeTrimsTheNewestQueue)
{
    EXPECT_EQ(64u, pool.Size());
    BufferQueue* taken[64];
    for (BufferQueue*& queue : taken) queue = pool.Acquire();
    EXPECT_EQ(0u, pool.Available());

    BufferQueue* extra = pool.Acquire();
    EXPECT_NE(nullptr, extra);
    EXPECT_EQ(65u, pool.Size());
    EXPECT_EQ(0u, pool.Available());

    // Resize does not wait for the 65 queues that are out: afterwards 64 exist and all 64 are
    // available, so the pointers in taken are only compared from here on.
    pool.Resize(64);
    EXPECT_EQ(64u, pool.Size());
    EXPECT_EQ(64u, pool.Available());
    EXPECT_EQ(taken[0], pool.Acquire());  // every queue is available again, oldest first

    pool.Resize(32);
    EXPECT_EQ(32u, pool.Size());
    EXPECT_EQ(32u, pool.Available());
}

TEST_F(BufferQueueTest, AfterTheSourceLetsGoDecodedBlocksComeBackFreeAndTheQueueReturnsWithTheDecoder)
{
    BufferQueue* queue = pool.Acquire();
    // Read after Acquire, so this queue is not counted: 63 of 64 here, and 64 once both sides have
    // let go.
    const size_t available = pool.Available();
    BufferData* kept = queue->PopFree();

    queue->Release(QUEUE_SOURCE_RELEASED);
    EXPECT_EQ(nullptr, queue->PopFree()) << "nothing more is decoded";
    kept->Commit(100);
    queue->PushFilled(kept);
    EXPECT_EQ(nullptr, queue->PopFilled()) << "a push after the release is a free";
    EXPECT_EQ(available, pool.Available()) << "one side alone keeps the queue";

    queue->Release(QUEUE_DECODER_RELEASED);
    EXPECT_EQ(0, queue->GetFlags());
    EXPECT_EQ(available + 1, pool.Available());
    // The queue is back in the pool and is only looked into through the old pointer. Block 0, then
    // block 1, then null shows it was reset to its starting order.
    BufferData* first = queue->PopFree();
    BufferData* second = queue->PopFree();
    EXPECT_EQ(&queue->Block(0), first);
    EXPECT_EQ(&queue->Block(1), second);
    EXPECT_EQ(0u, first->Used());
    EXPECT_EQ(nullptr, queue->PopFree());
}

TEST_F(BufferQueueTest, BlocksTravelInOrderAndComeBackByTheirBuffer)
{
    BufferQueue* queue = pool.Acquire();
    BufferData* a = Fill(queue, 200);
    BufferData* b = Fill(queue, 400);
    EXPECT_EQ(nullptr, queue->PopFree());
    EXPECT_EQ(a, queue->PopFilled());
    // The block is found by its AL buffer, not by pointer, and loses its bytes and segments. b
    // stays filled meanwhile.
    queue->RecycleBuffer(a->ALBuffer());
    EXPECT_EQ(0u, a->Used());
    EXPECT_TRUE(a->Segments().empty());
    EXPECT_EQ(a, queue->PopFree());

    // Putting a back first fixes the order below: the discarded b joins the free blocks behind it.
    queue->PushFree(a);
    queue->DiscardFilled();  // what a seek does with what was not played yet
    EXPECT_EQ(nullptr, queue->PopFilled());
    EXPECT_EQ(a, queue->PopFree());
    EXPECT_EQ(b, queue->PopFree());
    EXPECT_EQ(0u, b->Used());
}

TEST_F(BufferQueueTest, BlockFormatsByChannelsAndSampleWidth)
{
    struct Case {
        int32_t channels, bytes, format;
    } cases[] = {
        {1, 1, AL_FORMAT_MONO8},          {1, 2, AL_FORMAT_MONO16},        {2, 4, AL_FORMAT_STEREO_FLOAT32},
        {2, 8, AL_FORMAT_STEREO_DOUBLE_EXT}, {4, 2, AL_FORMAT_QUAD16},     {6, 4, AL_FORMAT_51CHN32},
        {8, 1, AL_FORMAT_71CHN8},         {3, 2, -1},                      {6, 8, -1},
        {2, 3, -1},                       {9, 2, -1},
    };
    uint8_t memory[16];
    for (const Case& c : cases) {
        BufferData block(memory, sizeof memory, 0);
        CaptureFd out;
        block.SetFormat(44100, c.channels, c.bytes);
        // Capturing ends before the checks, so a failed expectation can still print its message.
        const std::string log = out.Finish();
        EXPECT_EQ(c.format, block.Format()) << c.channels << " channels, " << c.bytes << " bytes";
        EXPECT_EQ(44100, block.Frequency());
        EXPECT_EQ(c.format == -1 ? "Error: Failed to set buffer format\n" : "", log);
    }
}

TEST_F(BufferQueueTest, UploadPointsTheBufferAtTheBlockOrFailsWithoutTouchingIt)
{
    BufferQueue* queue = pool.Acquire();
    BufferData& block = queue->Block(0);
    ALbuffer* buffer = ALbuffer_Find(block.ALBuffer());
    ASSERT_NE(nullptr, buffer);

    // A 16-bit stereo frame takes 4 bytes, so 6 bytes leave half a frame over. The 12 bytes are
    // one whole frame of six channels or two of three, which leaves the format as the only reason
    // to fail. The good case comes last because the checks after the loop read what it left in the
    // buffer.
    struct Case {
        int32_t channels, bytesPerSample;
        uint64_t used;
        int32_t error;
    } cases[] = {
        {1, 2, 0, AL_INVALID_VALUE},   // nothing in it
        {2, 2, 6, AL_INVALID_VALUE},   // not whole frames
        {6, 2, 12, AL_INVALID_ENUM},   // no mixer path for 5.1
        {3, 2, 12, AL_INVALID_ENUM},   // no format at all
        {2, 2, 8, AL_NO_ERROR},
    };
    for (const Case& c : cases) {
        block.Clear();
        CaptureFd out;  // the failed format logs
        block.SetFormat(22050, c.channels, c.bytesPerSample);
        block.AddSegment(0, 1234);
        block.Commit(c.used);
        BufferData_Upload(&block);
        out.Finish();
        EXPECT_EQ(c.error, qzalGetError()) << c.channels << " channels, " << c.used << " bytes";
    }
    EXPECT_EQ(block.Data(), buffer->data);
    EXPECT_EQ(8, buffer->size);
    EXPECT_EQ(22050, buffer->frequency);
    EXPECT_EQ(AL_FORMAT_STEREO16, buffer->format);
    EXPECT_EQ(&block.Segments(), buffer->segments) << "shared, not copied";

    // Buffer id 0 pairs the block with no AL buffer. Two bytes are one whole mono frame, so
    // nothing else is wrong with it.
    BufferData unpaired(block.Data(), 16, 0);
    unpaired.SetFormat(22050, 1, 2);
    unpaired.Commit(2);
    BufferData_Upload(&unpaired);
    EXPECT_EQ(AL_INVALID_VALUE, qzalGetError());
}

}  // namespace

}  // namespace buffer_queue_test
