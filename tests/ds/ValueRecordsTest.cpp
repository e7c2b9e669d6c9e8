// Value records and the global section of saved games: exact bytes, round
// trips, and damaged counts that must not be trusted.
#include "DSFixture.h"
#include "vm/Values.h"

#include "core/ObjectOps.h"
#include "core/ScriptObject.h"
#include "ds/Buffer.h"
#include "ds/ValueRecords.h"
#include "startup/CodeTable.h"
#include "vm/BuiltinVariables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace value_records_test {

namespace {

// Writes script values into growing buffers, compares the raw bytes as hex text, then rewinds and
// reads the values back. Damaged input is put together word by word with PutS32 and wrapped by
// BufferOf in a fixed buffer of just that size, so a wrong count has nothing behind it. The
// GlobalSection tests do the same for a whole set of globals. They work on process-wide state: the
// current global object, g_VariableCounts and g_GlobalVarFlags. The fixture sets the slot count
// before it allocates the global object, and puts all three back at the end.
std::unique_ptr<IBuffer> GrowBuffer() { return std::make_unique<IBuffer>(16, BUFFER_GROW, 1); }

// The written bytes as hex, a space between fields given by their widths.
std::string Hex(const IBuffer& b)
{
    std::string text;
    char pair[3];
    for (int32_t i = 0; i < b.m_usedSize; ++i) {
        snprintf(pair, sizeof pair, "%02X", b.m_data[i]);
        text += pair;
    }
    return text;
}

std::unique_ptr<IBuffer> BufferOf(const std::vector<uint8_t>& bytes)
{
    auto b = std::make_unique<IBuffer>(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    if (!bytes.empty()) memcpy(b->m_data, bytes.data(), bytes.size());  // an empty vector's data() may be null
    return b;
}

// Appends the word in the machine's own byte order. The hex expected in these tests, such as
// FEFFFFFF for -2, is little-endian.
void PutS32(std::vector<uint8_t>& bytes, int32_t n)
{
    uint8_t four[4];
    memcpy(four, &n, 4);
    bytes.insert(bytes.end(), four, four + 4);
}

// Takes over the items: each is freed right after its push, so the array has to hold its own share
// of strings and nested arrays. The caller frees the returned array.
RValue ArrayOf(std::vector<RValue> items)
{
    RValue a = Undefined();
    Array_CreateReals(&a, 0);
    for (RValue& v : items) {
        a.arr->Push(&v);
        RValue_Free(&v);
    }
    return a;
}

RValue ReadBack(IBuffer& b, bool* ok = nullptr)
{
    // Writing leaves the position at the end of the data, so the read has to start from a rewind.
    b.m_position = 0;
    RValue out = Undefined();
    const bool read = RValue_ReadFromBuffer(&out, &b);
    if (ok) *ok = read;
    return out;
}

TEST(ValueRecords, WriteTheFieldsOfEachKindAndReadThemBack)
{
    RValue marked = Real(7);
    // A real has kind 0, so the kind word becomes 0x01000000, which matches none of the plain
    // kinds.
    marked.kind |= 0x01000000;
    // A record is a kind word followed by the payload. The array of 1 and "a" gives kind 2, count
    // 2, then two whole records: kind 0 with the eight bytes of 1.0, and kind 1 with 61 and a
    // closing zero. A bool keeps its value as an eight-byte double, while undefined is the kind
    // word alone.
    struct Case {
        RValue value;
        const char* bytes;
        const char* shown;  // of the value read back
    } cases[] = {
        {Real(1.5), "00000000" "000000000000F83F", "real 1.5"},
        {dstest::Str("abc"), "01000000" "61626300", "string abc"},
        {ArrayOf({Real(1), dstest::Str("a")}),
         "02000000" "02000000" "00000000000000000000F03F" "01000000" "6100", "array [real 1] [string a]"},
        {Undefined(), "05000000", "undefined"},
        {Bool(1), "0D000000" "000000000000F03F", "bool 1"},
        {Int32(-2), "07000000" "FEFFFFFF", "kind 7"},
        {Int64(0x123456789A), "0A000000" "9A78563412000000", "int64 78187493530"},
        // A kind word with a mark is no value a load can restore.
        {marked, "05000000", "undefined"},
    };
    for (Case& c : cases) {
        auto b = GrowBuffer();
        RValue_WriteToBuffer(&c.value, b.get());
        EXPECT_EQ(Hex(*b), c.bytes) << c.shown;
        bool ok = false;
        RValue back = ReadBack(*b, &ok);
        EXPECT_TRUE(ok) << c.shown;
        // Records carry no total length, so a read that stopped short or ran over would misplace
        // whatever record follows.
        EXPECT_EQ(b->m_position, b->m_usedSize) << c.shown;
        // The marked real comes back as undefined; the other cases keep their own kind.
        EXPECT_EQ(back.kind, c.value.kind == marked.kind ? uint32_t{RV_UNDEFINED} : c.value.kind) << c.shown;
        EXPECT_EQ(ShowValue(back), c.shown);
        // ShowValue prints just "kind 7" for this kind, so the number needs its own check.
        if (back.kind == RV_INT32) {
            EXPECT_EQ(back.i32, -2);
        }
        RValue_Free(&back);
        RValue_Free(&c.value);
    }
}

// A struct cannot be restored: it is saved as undefined, and a record that
// claims the struct kind (or any kind with nothing behind it) is damage.
TEST(ValueRecords, AStructIsSavedAsUndefinedAndAnArrayWithoutRecordAsEmpty)
{
    CScriptObject* object = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    RValue value;
    RValue_SetObject(&value, object);
    auto b = GrowBuffer();
    RValue_WriteToBuffer(&value, b.get());
    EXPECT_EQ(Hex(*b), "05000000");
    CScriptObject::Free(object, false);
    // The kinds tried include 0x01000001, which is the string kind 1 with the same mark bit as
    // above, and 0x77.
    for (uint32_t kind : {uint32_t{RV_PTR}, uint32_t{RV_OBJECT}, uint32_t{RV_ACCESSOR}, 0x01000001u, 0x77u}) {
        std::vector<uint8_t> bytes;
        PutS32(bytes, static_cast<int32_t>(kind));
        // Eight payload bytes follow, enough for a double or an int64, so the refusal comes from
        // the kind and not from a lack of data.
        for (int i = 0; i < 8; ++i) bytes.push_back(0x41);
        auto claimed = BufferOf(bytes);
        bool ok = true;
        RValue back = ReadBack(*claimed, &ok);
        EXPECT_FALSE(ok) << kind;
        EXPECT_EQ(back.kind, uint32_t{RV_UNDEFINED}) << kind;
    }

    // The kind says array but the payload is zero, so there is no array to take a length from. It
    // is written with count 0 and read back as a real array of length 0.
    const RValue bare = MakeValue(RV_ARRAY, 0);
    auto c = GrowBuffer();
    RValue_WriteToBuffer(&bare, c.get());
    EXPECT_EQ(Hex(*c), "02000000" "00000000");
    RValue empty = ReadBack(*c);
    ASSERT_EQ(RValue_GetKind(&empty), uint32_t{RV_ARRAY});
    EXPECT_EQ(empty.arr->length, 0);
}

TEST(ValueRecords, CountsThatCannotBeRightStopTheRead)
{
    std::vector<uint8_t> negative, tooMany, truncated, deep;
    PutS32(negative, RV_ARRAY);
    PutS32(negative, -1);
    PutS32(tooMany, RV_ARRAY);
    // The count claims 2147483647 elements, yet a single undefined record follows.
    PutS32(tooMany, 0x7FFFFFFF);
    PutS32(tooMany, RV_UNDEFINED);
    PutS32(truncated, RV_ARRAY);
    PutS32(truncated, 2);
    PutS32(truncated, RV_NUMBER);
    // The first of two elements is a number with one of its eight payload bytes present.
    truncated.push_back(0);
    // The loop runs kValueRecordMaxNesting + 1 times, which puts the innermost value one array
    // deeper than the limit.
    for (int32_t i = 0; i <= kValueRecordMaxNesting; ++i) {
        PutS32(deep, RV_ARRAY);
        PutS32(deep, 1);
    }
    PutS32(deep, RV_UNDEFINED);
    for (const auto* bytes : {&negative, &tooMany, &truncated, &deep}) {
        auto b = BufferOf(*bytes);
        bool ok = true;
        RValue out = ReadBack(*b, &ok);
        EXPECT_FALSE(ok) << bytes->size();
        ASSERT_EQ(RValue_GetKind(&out), uint32_t{RV_ARRAY});
        // The outer array survives a failed read, but its storage must not be sized from the
        // claimed count. Reserving for the count in tooMany would ask for over two billion
        // elements.
        EXPECT_LE(out.arr->capacity, 8);
    }
    auto empty = BufferOf({});
    bool ok = true;
    const RValue none = ReadBack(*empty, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(none.kind, uint32_t{RV_UNDEFINED});
}

class GlobalSection : public testing::Test {
protected:
    static constexpr int32_t kSlots = 3;
    // Far above the three slots, so this variable lives in the global's variable map.
    static constexpr int32_t kMapId = 100007;

    void SetUp() override
    {
        // NewGlobal allocates by slot, and saving and loading compare against this count, so it is
        // set first.
        g_VariableCounts.globals = kSlots;
        NewGlobal();
    }
    void TearDown() override
    {
        // The current global is detached before the objects are freed, so it is not left pointing
        // at freed memory.
        Object_SetGlobal(nullptr);
        for (CScriptObject* g : m_globals) CScriptObject::Free(g, false);
        g_GlobalVarFlags.SetLength(0);
        g_VariableCounts.globals = 0;
    }
    CScriptObject* NewGlobal()
    {
        CScriptObject* g = CScriptObject::Allocate(kSlots, RV_UNSET, OBJECT_KIND_STRUCT);
        // Replaced globals stay listed here until TearDown, because a round trip uses one object
        // for saving and another for loading.
        m_globals.push_back(g);
        Object_SetGlobal(g);
        return g;
    }
    // Takes over the value and frees it once the global has been set.
    static void Set(int32_t id, RValue v)
    {
        Variable_Global_SetBySlot(id, kNoIndex, &v);
        RValue_Free(&v);
    }
    static std::string Shown(int32_t id)
    {
        RValue v = Undefined();
        Variable_Global_GetBySlot(id, kNoIndex, &v, false, false);
        std::string text = ShowValue(v);
        RValue_Free(&v);
        return text;
    }
    // The section of the current globals: 1.5, "two", [3] and "map" in
    // the map, flags 0 1 0 1.
    std::unique_ptr<IBuffer> SavedSection()
    {
        Set(0, Real(1.5));
        Set(1, dstest::Str("two"));
        Set(2, ArrayOf({Real(3)}));
        Set(kMapId, dstest::Str("map"));
        g_GlobalVarFlags.SetLength(4);
        g_GlobalVarFlags.data[1] = g_GlobalVarFlags.data[3] = 1;
        auto b = GrowBuffer();
        Variable_Global_Save(b.get());
        b->m_position = 0;
        return b;
    }

    std::vector<CScriptObject*> m_globals;
};

TEST_F(GlobalSection, RoundTripsValuesFlagsAndMapVariables)
{
    auto b = SavedSection();
    // A new global holds none of the saved values, so what is shown below can come only from the
    // buffer.
    CScriptObject* fresh = NewGlobal();
    fresh->FindOrAddVariable(kMapId);  // the loaded game declares the same map variable
    // Ten flags against four in the section: the load has to replace the old length, not just fill
    // in the front.
    g_GlobalVarFlags.SetLength(10);
    ASSERT_TRUE(Variable_Global_Load(b.get()));
    EXPECT_EQ(b->m_position, b->m_usedSize);
    EXPECT_EQ(Shown(0), "real 1.5");
    EXPECT_EQ(Shown(1), "string two");
    EXPECT_EQ(Shown(2), "array [real 3]");
    EXPECT_EQ(Shown(kMapId), "string map");
    // Variable 0 may sit in a fixed slot or in the variable map; the flags must be right in either
    // place.
    const RValue* first = fresh->FixedSlot(0) ? fresh->FixedSlot(0) : fresh->m_variables->Find(0);
    EXPECT_EQ(first->flags, uint32_t{RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE});
    ASSERT_EQ(g_GlobalVarFlags.length, 4);
    EXPECT_EQ(std::vector<uint8_t>(g_GlobalVarFlags.data, g_GlobalVarFlags.data + 4), (std::vector<uint8_t>{0, 1, 0, 1}));
}

TEST_F(GlobalSection, AGameWithOneMoreGlobalRefusesTheSection)
{
    auto b = SavedSection();
    // Raised after saving, so the section says 3 slots while the game now has 4.
    g_VariableCounts.globals = kSlots + 1;
    EXPECT_NE(RaisedBy([&] { Variable_Global_Load(b.get()); }).find("Save game format has changed"),
              std::string::npos);
    // The same mismatch raised an error above; with errors quiet the load reports it through its
    // result instead.
    ErrorQuietScope quiet;
    EXPECT_FALSE(Variable_Global_Load(b.get()));
    // Position 4 is just past the leading slot count, so the values behind it are left unread.
    EXPECT_EQ(b->m_position, 4);
}

TEST_F(GlobalSection, ADamagedSectionIsRefusedWithoutTrustingItsCounts)
{
    std::vector<uint8_t> bytes;
    PutS32(bytes, kSlots);
    for (int32_t i = 0; i < kSlots; ++i) PutS32(bytes, RV_UNDEFINED);
    PutS32(bytes, 0x40000000);  // flags claimed far past the bytes left
    auto b = BufferOf(bytes);
    EXPECT_FALSE(Variable_Global_Load(b.get()));
    // The buffer holds 4 + 3 * 4 + 4 = 20 bytes, so nothing is left after the flag count of
    // 1073741824. The flags must not be resized to that claim.
    EXPECT_EQ(g_GlobalVarFlags.length, 0);
}

}  // namespace

}  // namespace value_records_test
