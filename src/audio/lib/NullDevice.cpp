// The silent output: mixes on its own thread at the pace of a real device
// into a scratch block, so that sources still advance and end on time.
#include "audio/lib/ALBuffer.h"
#include "audio/lib/Devices.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"
#include "audio/lib/Mixer.h"

ALCdevice_null::~ALCdevice_null()
{
    // The mix thread writes into m_block, so it is joined before the block is freed.
    StopPlayback();
    Host_Free(m_block);
}

void ALCdevice_null::StartPlayback()
{
    if (!m_thread) Host_Thread().create(&m_thread, MixThread, this);
}

void ALCdevice_null::StopPlayback()
{
    if (!m_thread) return;
    Host_Thread().join(m_thread);
    m_thread = nullptr;
}

void ALCdevice_null::BeginClock(int64_t now)
{
    if (!m_block) {
        const size_t bytes = static_cast<size_t>(FormatChannels(format)) * FormatBytesPerSample(format) * updateSize;
        m_block = static_cast<uint8_t*>(Host_Alloc(bytes));
    }
    m_start = now;
    // The period is cut to whole microseconds: 1024 frames at 48000 Hz last 21333.33 µs and give
    // 21333000 ns.
    m_period = static_cast<int64_t>(static_cast<double>(updateSize) / frequency * 1e6) * 1000;
}

int32_t ALCdevice_null::MixDue(int64_t now)
{
    int64_t due = static_cast<int64_t>(static_cast<double>(now - m_start) / 1e9 * frequency);
    int32_t blocks = 0;
    // Only whole blocks are mixed. m_start moves one period per block, so the rest counts towards
    // the next call: 50 ms at 48000 Hz make 2400 frames due, which is two blocks of 1024 with 352
    // left over.
    while (due >= updateSize) {
        Mixer_MixSources(this, m_block, updateSize);
        Mixer_AdvanceSources(this, updateSize);
        due -= updateSize;
        m_start += m_period;
        ++blocks;
    }
    return blocks;
}

int ALCdevice_null::MixThread(void* self)
{
    auto* device = static_cast<ALCdevice_null*>(self);
    device->BeginClock(Audio_Now());
    // Sleeps only when no block was due, so a late thread catches up without pausing.
    while (!Host_Thread().shouldStop(device->m_thread))
        if (device->MixDue(Audio_Now()) == 0) Host_Thread().sleep(1);
    return 0;
}
