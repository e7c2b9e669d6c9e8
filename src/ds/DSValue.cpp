/*
 * Gives the data structures their rules for comparing, hashing, combining and sorting RValues.
 * RValue_Compare picks a helper by the kind of the left value, and the helper branches on the kind
 * of the right one; 0 means equal, -2 means the pair cannot be compared, and 1 also serves for
 * pairs that are merely different. Both hash functions go through HashKeyBytes, so they see the
 * same bytes for a key and differ only in the hash applied. DSValue_Apply changes one cell in
 * place, and DS_SortCells orders an array by a caller's comparison.
 */
#include "ds/DSValue.h"

#include "core/Error.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "vm/Conversions.h"
#include "vm/NumberParse.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Bools keep their value in the real field just as numbers do, and refs are read through i32 like
// int32 values, so each pair can share its branches below.
inline bool IsReal(uint32_t k) { return k == RV_NUMBER || k == RV_BOOL; }
inline bool IsInt(uint32_t k) { return k == RV_INT32 || k == RV_REF; }

// Both sides must have the same type, so callers choose the width by casting. No tolerance applies
// here.
template <class T>
int32_t Exact(T a, T b)
{
    return a == b ? 0 : (a < b ? -1 : 1);
}

// The tolerance is inclusive: with 0.01, a difference of -0.005 gives 0 and -0.02 gives -1. A NaN
// fails both tests and comes out as 1, which is why CompareReals looks for it first.
int32_t Tolerant(double d, double tolerance)
{
    if (std::fabs(d) <= tolerance) return 0;
    return d < 0 ? -1 : 1;
}

int32_t CompareReals(double a, double b, double tolerance)
{
    double d = a - b;
    // Infinity minus infinity of the same sign is NaN, yet the two are equal, so the difference is
    // set to 0. Opposite infinities give an infinite difference and order normally. Any other NaN
    // makes the pair incomparable.
    if (std::isnan(d) && std::isinf(a) && std::isinf(b)) d = 0.0;
    if (std::isnan(d)) return -2;
    return Tolerant(d, tolerance);
}

// The subtraction is done in single precision, where whole numbers above 16777216 are no longer
// all distinct: the int 16777217 becomes 16777216 and compares equal to that number.
int32_t RealVsInt(float a, float b, double tolerance) { return Tolerant(static_cast<double>(a - b), tolerance); }

const char* Text(const RValue* v) { return v->str ? v->str->text : nullptr; }

bool ParseReal(const RValue* s, double* out)
{
    const char* t = Text(s);
    return String_ToReal(t ? t : "", out);
}
bool ParseInt64(const RValue* s, int64_t* out)
{
    const char* t = Text(s);
    return String_ToInt64(t ? t : "", out);
}
// Returns whether the text could be read as a bool; the value itself goes to out. Missing text is
// parsed as an empty string, as in the two parsers above.
bool ParseBool(const RValue* s, int32_t* out)
{
    const char* t = Text(s);
    bool failed = false;
    const bool b = String_ToBoolChecked(t ? t : "", false, &failed);
    *out = b ? 1 : 0;
    return !failed;
}

int32_t CompareStrings(const RValue* a, const RValue* b)
{
    const char* ta = Text(a);
    const char* tb = Text(b);
    // Missing text equals empty text. Against non-empty text the result is 1 whichever side is
    // missing, so it tells a difference and not an order.
    if (!ta || !tb) {
        const char* other = ta ? ta : tb;
        return (!other || !*other) ? 0 : 1;
    }
    const int c = std::strcmp(ta, tb);  // strcmp compares as unsigned bytes
    return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

// Fallback for kinds with no rule of their own: a number on the left gives -1, any other kind
// gives 1.
int32_t DefaultRule(uint32_t ka) { return ka == RV_NUMBER ? -1 : 1; }

int32_t CompareAddresses(const void* a, const void* b)
{
    if (a == b) return 0;
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b) ? 1 : -1;
}

// Kinds that undefined cannot be compared with (-2).
bool UndefinedRefuses(uint32_t k)
{
    return k == RV_NUMBER || k == RV_OBJECT || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL || k == RV_REF;
}

// A number uses the tolerance against numeric kinds and parsed strings. A bool uses it only
// against numbers and bools; against integers and strings it is cut to an integer and compared
// exactly.
int32_t CompareRealFirst(const RValue* a, const RValue* b, uint32_t ka, uint32_t kb, double tol)
{
    const bool number = ka == RV_NUMBER;
    if (IsReal(kb)) return CompareReals(a->real, b->real, tol);
    if (IsInt(kb)) {
        if (number) return RealVsInt(static_cast<float>(a->real), static_cast<float>(b->i32), tol);
        return Exact(static_cast<int32_t>(a->real), b->i32);
    }
    if (kb == RV_INT64) {
        if (number) return Tolerant(a->real - static_cast<double>(b->i64), tol);
        return Exact(static_cast<int64_t>(a->real), b->i64);
    }
    if (kb == RV_STRING) {
        if (number) {
            double parsed;
            // Text that does not parse is simply different, so the result is 1 and no error is
            // raised.
            return ParseReal(b, &parsed) ? Tolerant(a->real - parsed, tol) : 1;
        }
        int32_t parsed;
        return ParseBool(b, &parsed) ? Exact(static_cast<int32_t>(a->real), parsed) : 1;
    }
    if (kb == RV_ARRAY) return 1;
    if (kb == RV_UNDEFINED) return -2;
    return DefaultRule(ka);
}

int32_t CompareIntFirst(const RValue* a, const RValue* b, uint32_t ka, uint32_t kb, double tol)
{
    // Two refs must agree in all 64 bits, while a ref against an int32 compares the i32 field
    // alone.
    if (ka == RV_REF && kb == RV_REF) return Exact(a->i64, b->i64);
    if (IsInt(kb)) return Exact(a->i32, b->i32);
    if (kb == RV_NUMBER) return RealVsInt(static_cast<float>(a->i32), static_cast<float>(b->real), tol);
    if (kb == RV_BOOL) return Exact(a->i32, static_cast<int32_t>(b->real));
    if (kb == RV_INT64) return Exact(static_cast<int64_t>(a->i32), b->i64);
    if (kb == RV_STRING) {
        int64_t parsed;
        return ParseInt64(b, &parsed) ? Exact(a->i32, static_cast<int32_t>(parsed)) : 1;
    }
    if (kb == RV_UNDEFINED) return -2;
    return 1;
}

int32_t CompareInt64First(const RValue* a, const RValue* b, uint32_t kb, double tol)
{
    // The int64 is turned into a double, which is exact only up to 2^53; the other integer
    // branches stay in 64-bit integers and lose nothing.
    if (kb == RV_NUMBER) return Tolerant(static_cast<double>(a->i64) - b->real, tol);
    if (kb == RV_BOOL) return Exact(a->i64, static_cast<int64_t>(b->real));
    if (IsInt(kb)) return Exact(a->i64, static_cast<int64_t>(b->i32));
    if (kb == RV_INT64) return Exact(a->i64, b->i64);
    if (kb == RV_STRING) {
        int64_t parsed;
        return ParseInt64(b, &parsed) ? Exact(a->i64, parsed) : 1;
    }
    if (kb == RV_UNDEFINED) return -2;
    return 1;
}

// Mirrors the string branches of the helpers above with the sides swapped: the text is parsed to
// suit the other value's kind. Failure gives 1 here too, so unparsable text and a number give 1 in
// either order.
int32_t CompareStringFirst(const RValue* a, const RValue* b, uint32_t kb, double tol)
{
    if (kb == RV_STRING) return CompareStrings(a, b);
    if (kb == RV_NUMBER) {
        double parsed;
        return ParseReal(a, &parsed) ? Tolerant(parsed - b->real, tol) : 1;
    }
    if (IsInt(kb)) {
        int64_t parsed;
        return ParseInt64(a, &parsed) ? Exact(static_cast<int32_t>(parsed), b->i32) : 1;
    }
    if (kb == RV_INT64) {
        int64_t parsed;
        return ParseInt64(a, &parsed) ? Exact(parsed, b->i64) : 1;
    }
    if (kb == RV_BOOL) {
        int32_t parsed;
        return ParseBool(a, &parsed) ? Exact(parsed, static_cast<int32_t>(b->real)) : 1;
    }
    return 1;
}

int32_t CompareUnset(uint32_t ka, uint32_t kb)
{
    const uint32_t other = ka == RV_UNSET ? kb : ka;
    // The kinds listed here lead to the error below. The rest, such as strings and undefined, get
    // DefaultRule, which gives 1 because a number on the left would already have raised.
    const bool comparable = other == RV_NUMBER || other == RV_ARRAY || other == RV_OBJECT || other == RV_INT32 ||
                            other == RV_INT64 || other == RV_BOOL || other == RV_REF || other == RV_UNSET;
    if (!comparable) return DefaultRule(ka);
    Error_Raise("Cannot compare unset variables");
    return 0;
}

}  // namespace

int32_t RValue_Compare(const RValue* a, const RValue* b, double tolerance)
{
    const uint32_t ka = RValue_GetKind(a);
    const uint32_t kb = RValue_GetKind(b);
    // Unset is handled before the switch so that it is caught on either side.
    if (ka == RV_UNSET || kb == RV_UNSET) return CompareUnset(ka, kb);
    switch (ka) {
    case RV_NUMBER:
    case RV_BOOL:
        return CompareRealFirst(a, b, ka, kb, tolerance);
    case RV_INT32:
    case RV_REF:
        return CompareIntFirst(a, b, ka, kb, tolerance);
    case RV_INT64:
        return CompareInt64First(a, b, kb, tolerance);
    case RV_STRING:
        return CompareStringFirst(a, b, kb, tolerance);
    case RV_ARRAY:
        // Arrays are compared by identity, not by contents: only the same non-null array gives 0.
        // Two different arrays give 1 in both orders.
        if (kb == RV_ARRAY) return (a->arr && a->arr == b->arr) ? 0 : 1;
        if (kb == RV_UNDEFINED) return a->arr ? 1 : 0;
        return 1;
    case RV_UNDEFINED:
        if (kb == RV_UNDEFINED) return 0;
        // Undefined equals an array value whose pointer is null, matching the same rule in the
        // array case above.
        if (kb == RV_ARRAY) return b->arr ? 1 : 0;
        return UndefinedRefuses(kb) ? -2 : 1;
    case RV_PTR:
        return kb == RV_PTR ? CompareAddresses(a->ptr, b->ptr) : 1;
    case RV_OBJECT:
        if (kb == RV_OBJECT) return CompareAddresses(a->obj, b->obj);
        return kb == RV_UNDEFINED ? -2 : 1;
    default:
        return 1;
    }
}

namespace {

// Calls hash on the bytes that stand for the value as a map key: a
// string's text, a pointer's bits or a number as a double. Undefined and
// unset stand for no bytes at all (a null pointer).
template <class Hash>
uint32_t HashKeyBytes(const RValue* value, Hash hash)
{
    switch (RValue_GetKind(value)) {
    case RV_STRING: {
        const char* t = Text(value);
        // Missing text hashes like an empty string. A non-null pointer is passed even for length
        // 0, which keeps it apart from undefined.
        return t ? hash(t, std::strlen(t)) : hash("", 0);
    }
    case RV_ARRAY:
    case RV_PTR:
    case RV_VEC3:
    case RV_OBJECT:
    case RV_VEC4:
    case RV_VEC44:
    case RV_ACCESSOR:
        return hash(&value->i64, 8);
    case RV_UNDEFINED:
    case RV_UNSET:
        return hash(nullptr, 0);
    // Numeric kinds are brought to a double first, so the int32 5, the int64 5 and the number 5.0
    // share one hash. The string "5" is hashed from its text instead.
    default: {
        double d;
        switch (RValue_GetKind(value)) {
        case RV_INT32:
        case RV_REF:
            d = value->i32;
            break;
        case RV_INT64:
            d = static_cast<double>(value->i64);
            break;
        default:
            d = RValue_ToReal(value);
            break;
        }
        return hash(&d, 8);
    }
    }
}

}  // namespace

uint32_t RValue_Hash(const RValue* value)
{
    return HashKeyBytes(value, [](const void* bytes, size_t n) {
        // A null pointer marks undefined or unset and gives 0 without running the checksum.
        return bytes ? CRC32_Update(0xFFFFFFFFu, bytes, n) : 0u;
    });
}

uint32_t RValue_KeyedHash(const RValue* value)
{
    return HashKeyBytes(value, [](const void* bytes, size_t n) {
        // The result depends on Hash_ProcessKey() and is cut to its low 32 bits.
        return bytes ? static_cast<uint32_t>(Hash_Keyed(bytes, n, Hash_ProcessKey())) : 0u;
    });
}

// Other kinds give an empty string, but a string value without text gives null, so callers must be
// ready for it.
const char* RValue_GetCString(const RValue* value)
{
    if (RValue_GetKind(value) != RV_STRING) return "";
    return Text(value);
}

namespace {

// The number of a grid cell for add and multiply.
double CellNumber(const RValue* cell, bool instanceIds)
{
    switch (RValue_GetKind(cell)) {
    case RV_NUMBER:
    case RV_BOOL:
        return cell->real;
    case RV_INT32:
    case RV_REF:
        return cell->i32;
    case RV_INT64:
        return static_cast<double>(cell->i64);
    case RV_STRING: {
        double parsed = 0.0;
        const char* t = Text(cell);
        if (!String_ToReal(t ? t : "", &parsed)) {
            Error_Raise("unable to convert string \"%s\" to number", t ? t : "");
            return 0.0;
        }
        return parsed;
    }
    case RV_UNSET:
        Error_Raise("REAL argument is unset");
        return 0.0;
    case RV_OBJECT:
        // Only multiply passes instanceIds as true. Instance objects then count as their number,
        // and other objects fall through to the type error.
        if (instanceIds && cell->obj && cell->obj->m_objectKind == OBJECT_KIND_INSTANCE) return RValue_ToReal(cell);
        [[fallthrough]];
    default:
        Error_Raise("REAL argument incorrect type %s", RValue_KindName(cell));
        return 0.0;
    }
}

void SetCellReal(RValue* cell, double value)
{
    // Releases the old contents first, so the caller must have read the cell's number before
    // calling.
    RValue_Free(cell);
    cell->real = value;
    cell->flags = 0;
    cell->kind = RV_NUMBER;
}

double ValueNumber(const RValue* value)
{
    return RValue_GetKind(value) == RV_NUMBER ? value->real : RValue_ToReal(value);
}

void AddStrings(RValue* cell, const RValue* value)
{
    // Joined whole: a fixed buffer would cut long texts.
    const char* a = Text(cell);
    const char* b = Text(value);
    // The joined text is a separate buffer, so it stays valid while RValue_SetString replaces the
    // cell's own text.
    std::string joined = a ? a : "";
    joined += b ? b : "";
    RValue_SetString(cell, joined.c_str());
}

}  // namespace

void DSValue_Apply(int32_t operation, RValue* cell, const RValue* value)
{
    const bool cellString = cell->kind == RV_STRING;
    const bool valueString = value->kind == RV_STRING;
    switch (operation) {
    case DS_APPLY_SET:
        RValue_Copy(cell, value);
        return;
    case DS_APPLY_ADD:
        // Two strings are joined, so "ab" and "c" give "abc", and two values that are neither
        // strings nor objects are summed, so 3 and 4 give 7. A string paired with another kind, or
        // an object on either side, makes the new value replace the cell.
        if (cellString && valueString) {
            AddStrings(cell, value);
        } else if (!cellString && !valueString && RValue_GetKind(cell) != RV_OBJECT &&
                   RValue_GetKind(value) != RV_OBJECT) {
            const double c = CellNumber(cell, false);
            SetCellReal(cell, c + ValueNumber(value));
        } else {
            RValue_Copy(cell, value);
        }
        return;
    case DS_APPLY_MULTIPLY:
        // Multiplying leaves the cell unchanged when either side is a string.
        if (cellString || valueString) return;
        {
            const double c = CellNumber(cell, true);
            SetCellReal(cell, ValueNumber(value) * c);
        }
        return;
    default:
        return;
    }
}

namespace {

// What stays the same through the recursion. The scratch space is shared because each recursive
// call finishes before its caller fills it.
struct SortRun {
    DSCompareFn compare;
    void* context;
    RValue* scratch;
};

void MergeSort(RValue* cells, int64_t n, const SortRun& run)
{
    if (n < 2) return;
    if (n <= 8) {
        // Insertion sort: each step compares inside [0, i] only.
        for (int64_t i = 1; i < n; ++i) {
            // Cells are moved as raw bits with no reference counting, so the compare function must
            // not change or free them. Any negative result counts as before; equal cells stay in
            // order.
            const RValue moving = cells[i];
            int64_t j = i;
            while (j > 0 && run.compare(&moving, &cells[j - 1], run.context) < 0) {
                cells[j] = cells[j - 1];
                --j;
            }
            cells[j] = moving;
        }
        return;
    }
    const int64_t half = n / 2;
    MergeSort(cells, half, run);
    MergeSort(cells + half, n - half, run);
    // Only the left half needs saving. The write position k equals i plus the right cells already
    // taken, so it stays behind j while left cells remain, and no unread right cell is
    // overwritten. If the left half runs out first, the remaining right cells are already in
    // place.
    std::memcpy(static_cast<void*>(run.scratch), cells, static_cast<size_t>(half) * sizeof(RValue));
    int64_t i = 0, j = half, k = 0;
    while (i < half && j < n) {
        // Take the right run's cell only when it orders strictly first: stable.
        if (run.compare(&cells[j], &run.scratch[i], run.context) < 0) {
            cells[k++] = cells[j++];
        } else {
            cells[k++] = run.scratch[i++];
        }
    }
    while (i < half) cells[k++] = run.scratch[i++];
}

}  // namespace

void DS_SortCells(RValue* cells, int64_t n, DSCompareFn compare, void* context)
{
    if (n < 2 || !cells) return;
    // The largest left half is n / 2 cells, so this is enough at every depth; for n = 9 it
    // allocates 5 and uses 4.
    const size_t bytes = static_cast<size_t>(n / 2 + 1) * sizeof(RValue);
    auto* scratch = static_cast<RValue*>(MemoryManager::AllocOrRaise(bytes, __FILE__, __LINE__, false));
    if (!scratch) return;
    MergeSort(cells, n, SortRun{compare, context, scratch});
    // The scratch cells are bit copies of values the array still holds, so the block is freed
    // without releasing them.
    MemoryManager::Free(scratch);
}

bool DS_RoomForNext(ScriptArray* array, int64_t count)
{
    if (array->length < array->capacity) return true;
    // Doubles the capacity, starting at 8, but stops at count, the expected size. A full array of
    // 8 with count 10 reserves 10, not 16; with count 100 it reserves 16. If count is already
    // reached, one more cell is still reserved.
    const int64_t doubled = std::max<int64_t>(8, int64_t{array->capacity} * 2);
    return array->Reserve(std::max<int64_t>(array->length + 1, std::min(count, doubled)));
}
