// buffer_copy_stride: count rows of size bytes, each row's source and
// destination a stride further on. A side that wraps takes its positions
// modulo its size; on a side that does not, the copy stops at the first
// byte outside it. A negative offset is first taken modulo that side's
// size, and a grow destination is first resized to hold every row.
#pragma once

#include "ds/Buffer.h"

#include <cstdint>

void Buffer_CopyStride(IBuffer* src, int64_t srcOffset, int32_t size, int32_t srcStride, int32_t count, IBuffer* dst,
                       int64_t dstOffset, int32_t dstStride);
