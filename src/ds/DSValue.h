// Value operations the containers share: comparison with a tolerance, the
// CRC-32-register hash of map keys, the grid cell operation, and the one
// sort every container (and later the array built-ins) uses.
#pragma once

#include "core/RValue.h"

#include <cstdint>

struct ScriptArray;

// 0 equal, -1 a first, 1 a after (or different without order), -2 not
// comparable. Raises "Cannot compare unset variables" for unset against a
// comparable kind (0 when the raise returns).
int32_t RValue_Compare(const RValue* a, const RValue* b, double tolerance);

// The CRC-32 register (no final inversion) of a string's bytes or of a
// number's double; undefined and unset hash to 0.
uint32_t RValue_Hash(const RValue* value);

// A keyed hash (Hash_Keyed under the process key) of the same bytes, so
// that values with one CRC-32 input share it too; undefined and unset give 0.
uint32_t RValue_KeyedHash(const RValue* value);

enum DSApplyOp : int32_t { DS_APPLY_SET = 1, DS_APPLY_ADD = 2, DS_APPLY_MULTIPLY = 3 };
// The grid cell operation: set, add or multiply in place.
void DSValue_Apply(int32_t operation, RValue* cell, const RValue* value);

// A string value's text (null for a string without text); "" for others.
const char* RValue_GetCString(const RValue* value);

// Sorts n 16-byte cells in place by a three-way comparator (negative: a
// before b). A merge sort: stable, and whatever the comparator answers
// (inconsistent, not a strict weak order) it never reads or writes outside
// the cells and every cell ends up exactly once in the result.
using DSCompareFn = int32_t (*)(const RValue* a, const RValue* b, void* context);
void DS_SortCells(RValue* cells, int64_t n, DSCompareFn compare, void* context);

// Room for one more element in an array being read that says it holds
// count: a few slots first, then doubling, never more than count. A damaged
// count then costs no more memory than the elements really read, and
// storing stays linear. False when memory ran out (reported).
bool DS_RoomForNext(ScriptArray* array, int64_t count);
