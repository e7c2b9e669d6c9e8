// The check the save-record fuzz targets share: the walk and the reader of
// one record agree on whether the bytes hold a whole record and where it
// ends, and a record read back and written out is stable (NaNs read back
// quiet). Target is what a record is read into (three are made).
#pragma once

#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "ds/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

inline void RecordFuzz_Check(bool condition)
{
    if (!condition) __builtin_trap();
}

// Reads one record at the buffer's position into the target.
template <class Target>
using RecordRead = bool (*)(Target& target, IBuffer* buffer);
// The target's record written out and rewound.
template <class Target>
using RecordWrite = std::unique_ptr<IBuffer> (*)(Target& target);

template <class Target>
void RecordFuzz_Run(const uint8_t* data, size_t size, bool (*skip)(IBuffer*), RecordRead<Target> read,
                    RecordWrite<Target> write, Target (&targets)[3])
{
    static bool started = [] {
        Thread_MarkMainThread();
        GC_SetMultithreaded(false);
        return true;
    }();
    (void)started;
    IBuffer in(static_cast<int32_t>(size), BUFFER_FIXED, 1);
    if (size > 0) memcpy(in.m_data, data, size);
    const bool whole = skip(&in);
    const int32_t end = in.m_position;
    in.m_position = 0;
    RecordFuzz_Check(read(targets[0], &in) == whole);
    if (!whole) return;
    RecordFuzz_Check(in.m_position == end);
    const auto first = write(targets[0]);
    RecordFuzz_Check(read(targets[1], first.get()));
    const auto second = write(targets[1]);
    RecordFuzz_Check(read(targets[2], second.get()));
    const auto last = write(targets[2]);
    RecordFuzz_Check(second->m_usedSize == last->m_usedSize &&
                     memcmp(second->m_data, last->m_data, size_t(last->m_usedSize)) == 0);
}
