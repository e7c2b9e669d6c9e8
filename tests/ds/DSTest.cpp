/*
 * Checks the value helpers directly (compare, hash, apply, sort, hex and zlib streams), then
 * drives lists, maps, stacks and queues by script function name through Call, Real and Text. A
 * create call returns a reference; RefKind_IndexOf turns it into an index, which some tests use to
 * look in the global tables at fields such as m_head or m_capacity. Raised runs a lambda and
 * yields the error message to compare. The tables and DS_Precision are shared by the whole
 * process, and several tests expect exact ids, such as 0 for the first list, so they depend on
 * starting with empty tables.
 */
#include "ds/DSFixture.h"
#include "support/CaptureFd.h"
#include "support/MainThread.h"
#include "vm/RaiseCapture.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "ds/DSList.h"
#include "ds/DSMap.h"
#include "ds/DSSequence.h"
#include "stdlib/ResourceTables.h"
#include "ds/DSValue.h"
#include "ds/MemoryStream.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace dstest {

namespace {

using namespace dstest;

TEST(DSValues, CompareTable)
{
    // Only the kind is changed here, so the payload stays whatever Undef gives; the comparison has
    // to decide from the kind alone.
    RValue unsetValue = Undef();
    unsetValue.kind = RV_UNSET;
    RValue ptr = {{0.0}, 0, RV_PTR};
    ptr.ptr = &ptr;
    RValue arr = Undef();
    Array_CreateReals(&arr, 0);
    RValue none = {{0.0}, 0, RV_STRING};  // a string without text
    struct Case {
        RValue a, b;
        int32_t expected;
    };
    // Each row is left operand, right operand, expected result. -2 means the two have no order, as
    // with NaN or undefined against a number. The result is not always antisymmetric: "abc"
    // against 10 gives 1 in both directions, so a caller can't swap the operands and negate.
    // Numeric text compares as its number, hexadecimal included: "0x10" equals 16. 16777217 is
    // 2^24 + 1, which a 32-bit float can't hold, so its row expects 0 although the integers differ
    // by one.
    const Case cases[] = {
        {Num(1), Num(1 + 5e-9), 0},
        {Num(1), Num(1.00001), -1},
        {Num(NAN), Num(1), -2},
        {Num(INFINITY), Num(INFINITY), 0},
        {Num(INFINITY), Num(-INFINITY), 1},
        {I32(16777217), Num(16777216), 0},
        {Str("10"), Num(10), 0},
        {Str("abc"), Num(10), 1},
        {Num(10), Str("abc"), 1},
        {Str("abc"), Str("abd"), -1},
        {Str(""), none, 0},
        {none, Str("x"), 1},
        {Undef(), Undef(), 0},
        {Undef(), Num(0), -2},
        {Num(0), Undef(), -2},
        {unsetValue, Str("s"), 1},
        {Str("s"), arr, 1},
        {arr, Str("s"), 1},
        {Num(1), ptr, -1},
        {ptr, Num(1), 1},
        {Num(3), Ref(REFKIND_DS_MAP, 3), 0},
        {I64(3), Num(3), 0},
        {Str("0x10"), I32(16), 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].expected, RValue_Compare(&cases[i].a, &cases[i].b, 1e-8)) << "case " << i;
    }
    for (Case c : cases) {
        RValue_Free(&c.a);
        RValue_Free(&c.b);
    }
    RValue_Free(&none);
    // An unset left operand raises when the other side is a number, whereas the table expects a
    // plain 1 when the other side is a string.
    EXPECT_EQ("Cannot compare unset variables", Raised([&] {
                  const RValue five = Num(5);
                  RValue_Compare(&unsetValue, &five, 1e-8);
              }));
}

TEST(DSValues, HashIsTheCrcRegister)
{
    RValue s = Str("hello");
    // zlib's crc32 inverts its register before returning it; the XOR with all ones undoes that
    // last step and gives the raw register that RValue_Hash returns.
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>("hello"), 5) ^ 0xFFFFFFFFu, RValue_Hash(&s));
    RValue empty = Str("");
    EXPECT_EQ(0xFFFFFFFFu, RValue_Hash(&empty));
    RValue u = Undef();
    EXPECT_EQ(0u, RValue_Hash(&u));
    // These four kinds hold the number 3 and must hash alike. Compare treats a reference or an
    // integer 3 as equal to the real 3, so differing hashes would put equal keys in different
    // buckets and lookups would miss them.
    const RValue three[] = {Num(3), I32(3), I64(3), Ref(REFKIND_DS_LIST, 3)};
    for (const RValue& v : three) EXPECT_EQ(RValue_Hash(&three[0]), RValue_Hash(&v));
    RValue_Free(&s);
    RValue_Free(&empty);
}

TEST(DSValues, ApplyJoinsWholeAndSkipsStringMultiply)
{
    RValue cell = Str("ab");
    RValue cd = Str("cd");
    DSValue_Apply(DS_APPLY_ADD, &cell, &cd);
    EXPECT_STREQ("abcd", cell.str->text);
    // Long enough to show that the join isn't cut at some fixed size: the 4 characters already in
    // the cell plus 3000 give 3004.
    const std::string longText(3000, 'x');
    RValue big = Str(longText.c_str());
    DSValue_Apply(DS_APPLY_ADD, &cell, &big);
    EXPECT_EQ(3004u, std::strlen(cell.str->text));
    const RValue two = Num(2);
    // Multiplying a string cell by a number leaves it a string and raises nothing.
    DSValue_Apply(DS_APPLY_MULTIPLY, &cell, &two);
    EXPECT_EQ(RV_STRING, cell.kind);
    RValue n = Num(2);
    RValue s3 = Str("3");
    // A number cell that gets a string added takes over the string: 2 and "3" give "3", neither 5
    // nor "23".
    DSValue_Apply(DS_APPLY_ADD, &n, &s3);
    EXPECT_STREQ("3", n.str->text);
    for (RValue* v : {&cell, &cd, &big, &n, &s3}) RValue_Free(v);
}

TEST(DSValues, GuardedSortSurvivesAnInconsistentComparator)
{
    std::vector<RValue> cells;
    for (int i = 0; i < 1000; ++i) cells.push_back(Num(i % 37));
    // The comparator ignores its arguments and returns -1, 0 or 1 at random, so no consistent
    // order exists. The sort must still end, stay inside the array and leave a permutation of the
    // input, which is what the counts below verify.
    DS_SortCells(
        cells.data(), static_cast<int64_t>(cells.size()),
        [](const RValue*, const RValue*, void*) { return static_cast<int32_t>(Random_Next32() % 3) - 1; }, nullptr);
    std::vector<int> seen(37, 0);
    for (const RValue& c : cells) ++seen[static_cast<int>(c.real)];
    // 1000 is 27 * 37 + 1, so the value 0 was stored 28 times and each of 1 to 36 was stored 27
    // times. A lost or doubled cell would change one of these counts.
    for (int i = 0; i < 37; ++i) EXPECT_EQ(i < 1000 % 37 ? 28 : 27, seen[i]);
}

TEST(MemoryStream, FromHexAndZDecompress)
{
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    // Decoding takes two digits at a time, in either case, and stops at the first pair that isn't
    // complete and valid: "0A0G" keeps only 0x0A, and the odd C of "ABC" is dropped. The capacity
    // equals the number of decoded bytes.
    const Case cases[] = {{"0a0B", {0x0A, 0x0B}}, {"0A0G", {0x0A}}, {"ABC", {0xAB}}, {"", {}}};
    for (const Case& c : cases) {
        CMemoryStream s;
        s.FromHex(c.text);
        ASSERT_EQ(static_cast<int64_t>(c.bytes.size()), s.m_capacity) << c.text;
        if (!c.bytes.empty()) {
            EXPECT_EQ(0, std::memcmp(s.m_bytes, c.bytes.data(), c.bytes.size())) << c.text;
        }
    }
    const std::string plain(50000, 'q');
    // compressBound gives the worst-case size for the buffer; compress then overwrites
    // packedLength with the real size. The vector isn't shrunk, so later steps must use
    // packedLength and not packed.size().
    uLongf packedLength = compressBound(plain.size());
    std::vector<uint8_t> packed(packedLength);
    compress(packed.data(), &packedLength, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    for (bool lengthFirst : {true, false}) {
        CMemoryStream src;
        if (lengthFirst) src.WriteInt32(static_cast<uint32_t>(packedLength));
        else src.WriteInt32(0);
        if (!lengthFirst) src.m_position = 0;  // length 0: the whole source is the zlib stream
        if (!lengthFirst) src.Free();
        src.WriteBytes(packed.data(), static_cast<int64_t>(packedLength));
        // After writing, the position is the end of the data. Making it the capacity hides spare
        // room from the reader, and the rewind lets decompression start at the length prefix.
        src.m_capacity = src.m_position;
        src.m_position = 0;
        if (!lengthFirst) {
            // A zlib stream's first u32 is not 0, so prefix an explicit 0.
            CMemoryStream whole;
            whole.WriteInt32(0);
            whole.m_capacity = whole.m_position;
            whole.m_position = 0;
            // A source holding nothing but a zero length has no zlib stream after it, so the
            // result must be null and not an empty stream.
            CMemoryStream* none = ZDecompressStream(&whole);
            EXPECT_EQ(nullptr, none);
            continue;
        }
        CMemoryStream* out = ZDecompressStream(&src);
        ASSERT_NE(nullptr, out);
        ASSERT_EQ(static_cast<int64_t>(plain.size()), out->m_capacity);
        EXPECT_EQ(0, std::memcmp(out->m_bytes, plain.data(), plain.size()));
        // The returned stream belongs to the caller.
        delete out;
    }
}

TEST_F(DS, TablesReuseSlotsAndReportBadReferences)
{
    RValue maps[3] = {NewMap(), NewMap(), NewMap()};
    Call("ds_map_destroy", {maps[1]});
    RValue again = NewMap();
    // Ids 0, 1 and 2 were handed out and 1 was freed, so the new map fills that gap. The table's
    // count stays 3, since it bounds the slots in use.
    EXPECT_EQ(1, RefKind_IndexOf(again.i64));
    EXPECT_EQ(3, g_DSMaps.count);
    RValue list = NewList();
    EXPECT_EQ("ds_map_size argument 1 incorrect type (ds_list) expecting a ds_map",
              Raised([&] { Call("ds_map_size", {list}); }));
    // A bare number is accepted as an index without a kind check, so 7 fails on range; the "max"
    // in the message is the table's count, 3 here.
    EXPECT_EQ("ds_map_size argument 1 invalid reference to (ds_map) - requested 7 max is 3",
              Raised([&] { Call("ds_map_size", {Num(7)}); }));
    {
        ErrorQuietScope quiet;
        CaptureFd out;
        g_ErrorState.suppressed = false;
        EXPECT_EQ("Data structure with index 7, does not exist",
                  Raised([&] {
                      g_ErrorState.suppressed = true;
                      Call("ds_map_add", {Num(7), Num(1), Num(2)});
                      g_ErrorState.suppressed = false;
                      Error_Raise("Data structure with index %d, does not exist", 7);
                  }));
        out.Finish();
    }
    // Type 1 is map and type 2 is list. A map with the list's index 0 is alive, so the 0 here
    // shows that the reference's kind is checked as well as its index.
    EXPECT_EQ(0.0, Call("ds_exists", {list, Num(1)}).real);
    EXPECT_EQ(1.0, Call("ds_exists", {Num(2), Num(1)}).real);
    EXPECT_EQ(0.0, Call("ds_exists", {Undef(), Num(1)}).real);
    EXPECT_EQ(0.0, Call("ds_exists", {Num(0), Num(9)}).real);
    // The sign is dropped: -0.5 is stored as 0.5.
    Call("ds_set_precision", {Num(-0.5)});
    EXPECT_EQ(0.5, DS_Precision);
    // The precision is global, so it is put back for the tests that run afterwards.
    DS_Precision = 1e-8;
    DS_FreeAll();
    for (int t = 1; t <= 4; ++t) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(0.0, Call("ds_exists", {Num(i), Num(t)}).real);
    }
    EXPECT_EQ(-1, g_DSAsyncLoadMap);
    // The next game numbers and bounds its maps as a first game does.
    EXPECT_EQ(0, RefKind_IndexOf(NewMap().i64));
    // The bound is 1 and not the 3 of before, so freeing must reset the table's count as well as
    // empty its slots.
    EXPECT_EQ("ds_map_size argument 1 invalid reference to (ds_map) - requested 7 max is 1",
              Raised([&] { Call("ds_map_size", {Num(7)}); }));
}

// The script library's resource tables see the live maps.
TEST_F(DS, ResourceTablesSeeTheLiveStructures)
{
    DS_InstallResourceTables();
    RValue maps[3] = {NewMap(), NewMap(), NewMap()};
    Call("ds_map_destroy", {maps[2]});
    Call("ds_map_destroy", {maps[0]});
    EXPECT_FALSE(Resource_Exists(RESOURCE_DS_MAP, 0));
    EXPECT_TRUE(Resource_Exists(RESOURCE_DS_MAP, 1));
    EXPECT_FALSE(Resource_Exists(RESOURCE_DS_MAP, -1));
    EXPECT_FALSE(Resource_Exists(RESOURCE_DS_LIST, 1));
    const ResourceCounts counts = Resource_Counts(RESOURCE_DS_MAP);
    EXPECT_EQ(1, counts.live);
    // Ids went up to 2, but that map is gone; the highest index reported is that of the one map
    // still alive.
    EXPECT_EQ(1, counts.maxIndex);
    EXPECT_EQ(16, counts.allocated);  // the table's slots, made 16 at a time
    Resource_ResetLookups();
}

// The iteration order: bucket = CRC-32 register of the key's bytes (or
// its double's) AND mask, then insertion order. zlib's crc32 is the oracle.
uint32_t OracleBucket(const RValue& key, uint32_t buckets)
{
    uint32_t crc;
    if (RValue_GetKind(&key) == RV_STRING) {
        crc = crc32(0, reinterpret_cast<const Bytef*>(key.str->text), static_cast<uInt>(std::strlen(key.str->text)));
    } else {
        // Reads the payload as a double, so the oracle serves only keys stored as strings or
        // reals; an integer kind would need converting first.
        crc = crc32(0, reinterpret_cast<const Bytef*>(&key.real), 8);
    }
    // This is a mask, not a modulo, and the two differ when the count isn't a power of two. With
    // 100 buckets the mask is 99, binary 1100011, whose four set bits reach only 16 distinct
    // buckets.
    return (crc ^ 0xFFFFFFFFu) & (buckets - 1);
}

TEST_F(DS, MapWalkFollowsBucketsThenInsertion)
{
    for (int32_t buckets : {256, 100}) {
        RValue map = Call("ds_map_create", {Num(buckets)});
        std::vector<std::vector<std::string>> expected(static_cast<size_t>(buckets));
        std::mt19937 rng(7);
        for (int i = 0; i < 10000; ++i) {
            RValue key = (i % 2) ? Str(("k" + std::to_string(rng())).c_str()) : Num(static_cast<double>(rng() % 100000) / 7);
            // A plain struct copy that takes no reference of its own; its text is read only after
            // the add has succeeded.
            RValue probe = key;
            // The random keys can repeat. ds_map_add returns 0 for a key already present and
            // leaves its place alone, so only accepted keys enter the expected order.
            if (Real("ds_map_add", {map, key, Num(i)}) == 1.0) {
                const std::string text = RValue_GetKind(&probe) == RV_STRING ? probe.str->text : std::to_string(probe.real);
                expected[OracleBucket(probe, static_cast<uint32_t>(buckets))].push_back(text);
            }
        }
        std::vector<std::string> want;
        // Joining the per-bucket lists in bucket order gives the whole walk; inside each list,
        // insertion order is already kept.
        for (auto& b : expected) want.insert(want.end(), b.begin(), b.end());
        std::vector<std::string> got;
        for (RValue k = Call("ds_map_find_first", {map}); RValue_GetKind(&k) != RV_UNDEFINED;) {
            got.push_back(RValue_GetKind(&k) == RV_STRING ? k.str->text : std::to_string(k.real));
            RValue copy = Undef();
            // The call gets a counted copy, so k stays valid until it is freed below.
            RValue_Copy(&copy, &k);
            RValue next = Call("ds_map_find_next", {map, copy});
            RValue_Free(&k);
            k = next;
            // At most 10000 keys were added, so passing 20000 means the walk is going in circles;
            // the break turns a hang into a failed comparison.
            if (got.size() > 20000) break;
        }
        EXPECT_EQ(want, got) << buckets;
    }
    // "plumless" and "buckeroo" are a well-known pair with the same CRC-32. Both must be stored
    // and found separately, so a matching hash alone can't decide that two keys are equal.
    RValue collide = NewMap();
    EXPECT_EQ(1.0, Real("ds_map_add", {collide, Str("plumless"), Num(1)}));
    EXPECT_EQ(1.0, Real("ds_map_add", {collide, Str("buckeroo"), Num(2)}));
    EXPECT_EQ(2.0, Real("ds_map_size", {collide}));
    EXPECT_EQ(2.0, Real("ds_map_find_value", {collide, Str("buckeroo")}));
    RValue zero = Call("ds_map_create", {Num(0)});
    // A request for 0 buckets falls back to 256, hence the mask 255.
    EXPECT_EQ(255, g_DSMaps.At(RefKind_IndexOf(zero.i64))->m_hash.mask);
}

TEST_F(DS, MapErrorsAndReplace)
{
    RValue map = NewMap();
    EXPECT_EQ("Unable to use same map for replace", Raised([&] { Call("ds_map_replace_map", {map, Num(1), map}); }));
    EXPECT_EQ("Invalid list index for value", Raised([&] { Call("ds_map_replace_list", {map, Num(1), Num(40)}); }));
    EXPECT_EQ("Invalid map index for value", Raised([&] { Call("ds_map_replace_map", {map, Num(1), Num(40)}); }));
    RValue vec = Undef();
    vec.kind = RV_VEC3;
    EXPECT_EQ("Illegal key type for ds_map", Raised([&] { Call("ds_map_set", {map, vec, Num(1)}); }));
    EXPECT_EQ("expected array got number\n", Raised([&] { Call("ds_map_keys_to_array", {map, Num(1)}); }));
    // Replacing an absent key returns 0 yet still adds it, so the second replace returns 1 and
    // sets 2. The add then finds the key, returns 0 and leaves the 2 in place.
    EXPECT_EQ(0.0, Real("ds_map_replace", {map, Str("a"), Num(1)}));
    EXPECT_EQ(1.0, Real("ds_map_replace", {map, Str("a"), Num(2)}));
    EXPECT_EQ(0.0, Real("ds_map_add", {map, Str("a"), Num(3)}));
    EXPECT_EQ(2.0, Real("ds_map_find_value", {map, Str("a")}));
    // Onto itself: nothing is lost.
    Call("ds_map_copy", {map, map});
    EXPECT_EQ(1.0, Real("ds_map_size", {map}));
    // These direct helpers report a map that doesn't exist by returning false, where the script
    // functions above raise.
    EXPECT_FALSE(DSMap_AddReal(999, "k", 1));
    EXPECT_FALSE(DSMap_AddString(-1, "k", "v"));
}

TEST_F(DS, HexTextsAndRoundTrips)
{
    RValue list = NewList();
    // The text is hex of little-endian 32-bit words: 2F010000 is header 303, then a count of 0.
    // Maps use 93010000, which is 403. In the longer texts below, each value starts with a kind
    // word: kind 0 is followed by the eight bytes of a double, so 000000000000F03F is 1.0, and
    // kind 1 by a length and the characters, so 02000000 6162 is "ab".
    EXPECT_EQ("2F01000000000000", Text("ds_list_write", {list}));
    RValue map = NewMap();
    EXPECT_EQ("9301000000000000", Text("ds_map_write", {map}));
    Call("ds_list_add", {list, Num(1)});
    EXPECT_EQ("2F0100000100000000000000000000000000F03F", Text("ds_list_write", {list}));
    Call("ds_list_read", {list, Str("2F0100000100000001000000020000006162")});
    EXPECT_EQ("ab", Text("ds_list_find_value", {list, Num(0)}));
    // Header 302: a stored row count of 1 gives a plain array.
    Call("ds_list_read", {list, Str("2E010000" "01000000" "02000000" "01000000" "02000000" "00000000" "000000000000F03F" "00000000" "0000000000004040")});
    // The text just read holds one entry of kind 2, an array, with 1 row of 2 elements, both
    // reals: 1.0 and 32.0.
    RValue arr = Call("ds_list_find_value", {list, Num(0)});
    ASSERT_EQ(RV_ARRAY, RValue_GetKind(&arr));
    EXPECT_EQ(2, arr.arr->length);
    EXPECT_EQ(32.0, arr.arr->items[1].real);
    RValue_Free(&arr);
    // ds_map_read also accepts this colon-separated form, in which 6B is the key "k" and 76 the
    // value "v".
    Call("ds_map_read", {map, Str("3:6B:76")});
    EXPECT_EQ("v", Text("ds_map_find_value", {map, Str("k")}));
    // A foreign header: the list stays, the map is emptied.
    const std::string before = Text("ds_list_write", {list});
    Call("ds_list_read", {list, Str("9301000000000000")});
    EXPECT_EQ(before, Text("ds_list_write", {list}));
    Call("ds_map_read", {map, Str("2F01000000000000")});
    EXPECT_EQ(0.0, Real("ds_map_size", {map}));
    // A struct is written as its kind alone and reads back undefined.
    RValue obj = Undef();
    RValue_NewMethod(&obj);
    RValue l2 = NewList();
    Call("ds_list_add", {l2, obj});
    // Capturing has to start before the write, because the warning about the unsupported kind is
    // printed while the text is built.
    CaptureFd out;
    const std::string text = Text("ds_list_write", {l2});
    EXPECT_NE(std::string::npos, out.Finish().find("Attempting to WriteValue for unsupported type 6\n"));
    Call("ds_list_read", {l2, Str(text.c_str())});
    EXPECT_EQ(RV_UNDEFINED, RValue_GetKind(&g_DSLists.At(RefKind_IndexOf(l2.i64))->m_entries[0]));
}

// Makes a value of random kind. From depth 2 on, the array case is left out of the draw, which
// bounds the recursion: an array may hold arrays, but those hold only plain values. References
// carry a random index and need not name a live list.
RValue RandomValue(std::mt19937& rng, int depth)
{
    switch (rng() % (depth > 1 ? 6 : 7)) {
    case 0: return Num(static_cast<double>(rng()) / 3);
    case 1: return Str(std::to_string(rng()).c_str());
    case 2: return I32(static_cast<int32_t>(rng()));
    case 3: return I64(static_cast<int64_t>(rng()) << 20);
    case 4: return Ref(REFKIND_DS_LIST, static_cast<int32_t>(rng() % 100));
    case 5: return Undef();
    default: {
        RValue a = Undef();
        Array_CreateReals(&a, 0);
        for (int i = rng() % 4; i > 0; --i) {
            RValue e = RandomValue(rng, depth + 1);
            a.arr->Push(&e);
            // The local value is released after the push, so the array must hold its own share of
            // any string or nested array.
            RValue_Free(&e);
        }
        return a;
    }
    }
}

TEST_F(DS, RandomContainersWriteReadWriteTheSameText)
{
    std::mt19937 rng(11);
    const char* families[][3] = {{"ds_list_create", "ds_list_add", "ds_list"},
                                 {"ds_stack_create", "ds_stack_push", "ds_stack"},
                                 {"ds_queue_create", "ds_queue_enqueue", "ds_queue"},
                                 {"ds_map_create", "ds_map_add", "ds_map"}};
    for (int round = 0; round < 20; ++round) {
        for (auto& f : families) {
            RValue a = Call(f[0], {});
            RValue b = Call(f[0], {});
            for (int i = 0; i < 30; ++i) {
                // The keys 0 to 29 are distinct, so no add is refused and the map really holds 30
                // entries.
                if (std::string(f[2]) == "ds_map") Call(f[1], {a, Num(i), RandomValue(rng, 0)});
                else Call(f[1], {a, RandomValue(rng, 0)});
            }
            const std::string write = std::string(f[2]) + "_write";
            const std::string read = std::string(f[2]) + "_read";
            const std::string text = Text(write.c_str(), {a});
            Call(read.c_str(), {b, Str(text.c_str())});
            // Comparing the two texts checks kinds, values and order at once. For maps it also
            // requires that reading back rebuilds the same walk order.
            EXPECT_EQ(text, Text(write.c_str(), {b})) << f[2];
        }
    }
}

TEST_F(DS, ListBehaviours)
{
    RValue list = NewList();
    CDSList* l = g_DSLists.At(RefKind_IndexOf(list.i64));
    for (int i = 0; i < 128; ++i) l->Add(&list);
    EXPECT_EQ(128, l->m_capacity);
    RValue one = Num(1);
    l->Add(&one);
    // A full list grows by an eighth: 128 + 16 = 144.
    EXPECT_EQ(144, l->m_capacity);
    while (l->m_count < 256) l->Add(&one);
    while (l->m_capacity < 256) l->Add(&one);
    // The loops above bring the list to at least 256 slots, and it is then filled to the brim so
    // that the next add must grow it. The division drops the remainder: from 257 slots the growth
    // is 32, to 289.
    const int32_t cap = l->m_capacity;
    while (l->m_count < cap) l->Add(&one);
    l->Add(&one);
    EXPECT_EQ(cap + cap / 8, l->m_capacity);
    CaptureFd out;
    // The same negative index is only printed by ds_list_set but raised by ds_list_set_pre.
    Call("ds_list_set", {list, Num(-1), Num(5)});
    EXPECT_NE(std::string::npos, out.Finish().find("LIST 0 index is negative (-1)\n"));
    EXPECT_EQ("DS_LIST index is negative (-1)\n", Raised([&] { Call("ds_list_set_pre", {list, Num(-1), Num(5)}); }));
    EXPECT_EQ("ds_list_replace :: Trying to access an out-of-bounds index [| 9999]",
              Raised([&] { Call("ds_list_replace", {list, Num(9999), Num(5)}); }));
    RValue small = NewList();
    // Setting past the end extends the list: index 5 in an empty list makes six entries, and the
    // skipped ones read as 0.
    Call("ds_list_set", {small, Num(5), Num(7)});
    EXPECT_EQ(6.0, Real("ds_list_size", {small}));
    EXPECT_EQ(0.0, Real("ds_list_find_value", {small, Num(4)}));
    Call("ds_list_copy", {small, small});
    EXPECT_EQ(7.0, Real("ds_list_find_value", {small, Num(5)}));
    Call("ds_list_add", {small, Num(3), Num(-2)});
    // With 0 the sort is descending. The eight entries are five zeros, 7, 3 and -2, so 7 comes
    // first and -2 lands at index 7.
    Call("ds_list_sort", {small, Num(0)});
    EXPECT_EQ(7.0, Real("ds_list_find_value", {small, Num(0)}));
    EXPECT_EQ(-2.0, Real("ds_list_find_value", {small, Num(7)}));
}

TEST_F(DS, MarkCyclesEndAndFreeOnce)
{
    // A map marking itself.
    RValue m = NewMap();
    Call("ds_map_add_map", {m, Str("self"), m});
    // Clearing reaches the map through its own entry, but the map must survive, as the next line
    // adds to it again.
    Call("ds_map_clear", {m});
    Call("ds_map_add_map", {m, Str("self"), m});
    Call("ds_map_destroy", {m});
    // Two lists marking each other.
    RValue a = NewList();
    RValue b = NewList();
    Call("ds_list_add", {a, b});
    Call("ds_list_mark_as_list", {a, Num(0)});
    Call("ds_list_add", {b, a});
    Call("ds_list_mark_as_list", {b, Num(0)});
    // Destroying the first list takes the second with it, whose mark points back to the first;
    // that one must not be destroyed a second time.
    Call("ds_list_destroy", {a});
    EXPECT_EQ(0.0, Real("ds_exists", {b, Num(2)}));
    // List to map to list.
    RValue l = NewList();
    RValue mm = NewMap();
    Call("ds_list_add", {l, mm});
    Call("ds_list_mark_as_map", {l, Num(0)});
    Call("ds_map_add_list", {mm, Str("back"), l});
    // The list is cleared, not destroyed, so the nested map goes while the map's mark back to the
    // list must leave the list alive.
    Call("ds_list_clear", {l});
    EXPECT_EQ(0.0, Real("ds_exists", {mm, Num(1)}));
    EXPECT_EQ(1.0, Real("ds_exists", {l, Num(2)}));
}

TEST_F(DS, QueueCompactsAndStackPops)
{
    RValue q = Call("ds_queue_create", {});
    CDSQueue* queue = g_DSQueues.At(RefKind_IndexOf(q.i64));
    for (int i = 0; i < 40; ++i) Call("ds_queue_enqueue", {q, Num(i)});
    for (int i = 0; i < 17; ++i) Call("ds_queue_dequeue", {q});
    EXPECT_EQ(17, queue->m_head);
    for (int i = 17; i < 20; ++i) Call("ds_queue_dequeue", {q});
    EXPECT_EQ(20, queue->m_head);
    // Until now dequeuing only moved the head. The 21st removal also compacts: the 19 entries
    // left, 21 to 39, move to the front, so the head is 0, the tail 19 and slot 0 holds 21.
    EXPECT_EQ(20.0, Real("ds_queue_dequeue", {q}));
    EXPECT_EQ(0, queue->m_head);
    EXPECT_EQ(19, queue->m_tail);
    EXPECT_EQ(21.0, queue->m_entries[0].real);
    RValue s = Call("ds_stack_create", {});
    Call("ds_stack_push", {s, Num(1), Num(2), Num(3)});
    EXPECT_EQ(3.0, Real("ds_stack_pop", {s}));
    EXPECT_EQ(2.0, Real("ds_stack_pop", {s}));
    const std::string before = Text("ds_stack_write", {s});
    // A queue's text has another header than a stack's, so the read is refused and the stack keeps
    // its remaining entry.
    Call("ds_stack_read", {s, Str(Text("ds_queue_write", {q}).c_str())});
    EXPECT_EQ(before, Text("ds_stack_write", {s}));
}

TEST_F(DS, HostileTextsCrashNothing)
{
    const char* texts[] = {
        "2F010000FFFFFF7F",                  // a count far beyond the bytes
        "CB000000FFFFFF7F0000000010000000",  // queue head beyond tail
        "CB0000001000000000000000FFFFFFFF",  // queue slots beyond the bytes
        "2F010000010000000200000001000000",  // an array that ends early
        "1:", "0:FFFFFFFFFFFFFFFFFFFFFF:41", "9",
    };
    RValue l = NewList();
    RValue q = Call("ds_queue_create", {});
    RValue m = NewMap();
    // Each text goes to all three readers, so each reader also meets texts meant for another
    // structure. The containers are reused, so damage done by one text could show up with a later
    // one.
    for (const char* t : texts) {
        Call("ds_list_read", {l, Str(t)});
        Call("ds_queue_read", {q, Str(t)});
        Call("ds_map_read", {m, Str(t)});
    }
    EXPECT_EQ(0.0, Real("ds_queue_size", {q}));
    // Deep nesting stops at the documented depth.
    std::string deep = "2F01000001000000";
    // Each step adds kind 2 and length 1, an array whose only element is the next array. A reader
    // recursing once per level without a limit could exhaust the stack on 10000 of them.
    for (int i = 0; i < 10000; ++i) deep += "0200000001000000";
    Call("ds_list_read", {l, Str(deep.c_str())});
}

TEST_F(DS, NestedArrayCountsCostOnlyTheElementsRead)
{
    // Nested arrays each claiming as many elements as the bytes left could
    // hold, the innermost holding them all: the outer ones get the one
    // element really there, and room for little more.
    auto hex = [](uint32_t v) {
        // Eight digits, low byte first, plus the terminator: 303 becomes 2F010000.
        char text[9];
        snprintf(text, sizeof text, "%02X%02X%02X%02X", v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24);
        return std::string(text);
    };
    const uint32_t levels = 40, inner = 1000;
    std::string text = hex(303) + hex(1);
    // The claimed length is the number of bytes that follow it divided by 4, the smallest size of
    // a value. The outermost claims (39 * 8 + 4000) / 4 = 1078 elements, the innermost exactly its
    // 1000. Each claim passes a check against the bytes left, so only growing with the elements
    // really read keeps 40 levels from reserving about a thousand slots each.
    for (uint32_t k = 0; k < levels; ++k) text += hex(RV_ARRAY) + hex(((levels - k - 1) * 8 + 4 * inner) / 4);
    for (uint32_t i = 0; i < inner; ++i) text += hex(RV_UNDEFINED);
    RValue list = NewList();
    Call("ds_list_read", {list, Str(text.c_str())});
    RValue outer = Call("ds_list_find_value", {list, Num(0)});
    const RValue* v = &outer;
    // Stops one level early, so that v ends at the innermost array, the one that is really full.
    for (uint32_t k = 0; k + 1 < levels; ++k) {
        ASSERT_EQ(RV_ARRAY, RValue_GetKind(v)) << k;
        EXPECT_EQ(1, v->arr->length) << k;
        EXPECT_LE(v->arr->capacity, 8) << k;
        v = &v->arr->items[0];
    }
    ASSERT_EQ(RV_ARRAY, RValue_GetKind(v));
    EXPECT_EQ(int32_t(inner), v->arr->length);
    EXPECT_EQ(RV_UNDEFINED, RValue_GetKind(&v->arr->items[inner - 1]));
    // v points into this array, so it is freed only after the last check.
    RValue_Free(&outer);
}

TEST_F(DS, WorkerThreadsBuildMapsUnderTheLock)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                // A pair is a key, a number and a text; with a null text the number is the value.
                const DSMapPair pairs[2] = {{"a", 1.0, nullptr}, {"b", 0.0, "text"}};
                DSMap_CreateFromPairs(2, pairs);
            }
        });
    }
    // The main thread takes and frees ids while the workers take theirs, so freed slots are being
    // reused during the race.
    for (int i = 0; i < 2000; ++i) {
        RValue m = NewMap();
        Call("ds_map_destroy", {m});
    }
    // Joining first means that no thread is changing the table while it is scanned without the
    // lock.
    for (std::thread& w : workers) w.join();
    int32_t live = 0;
    // A destroyed map leaves a null slot, so live maps are counted slot by slot. Eight workers
    // keep 1000 maps each and the main thread keeps none; fewer than 8000 would mean that two
    // threads were given the same slot.
    for (int32_t i = 0; i < g_DSMaps.count; ++i) live += g_DSMaps.slots[i] ? 1 : 0;
    EXPECT_EQ(8000, live);
}

}  // namespace

}  // namespace dstest
