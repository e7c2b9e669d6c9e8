// The limit on sizes scripts give for what they make: a buffer, a grid, a
// surface, a vertex buffer, a sprite made from a surface, an array's items
// (ScriptArray::kMaxItems). A larger size is a script's mistake (often a
// negative number read as unsigned), refused with the allocation error
// before anything is allocated.
#pragma once

#include <cstdint>

constexpr uint64_t kScriptSizeLimit = uint64_t{1} << 30;  // 1 GiB

// True when `bytes` is within the limit; otherwise the allocation failure
// is raised and false returned (if the raise returns).
bool ScriptSize_Check(uint64_t bytes);
