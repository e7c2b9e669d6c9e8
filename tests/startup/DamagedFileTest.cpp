// Damaged data files: each is a good game from the builder with one field
// corrupted. Every one fails with a clear message and reads nothing outside
// the image (the sanitizer build checks the reads).
#include "support/MainThread.h"
#include "LoaderSupport.h"

#include "startup/CodeTable.h"

#include <functional>

namespace damaged_file_test {

namespace {

using loader_test::LoaderTest;

// The scripts below link only because the base fixture registers t_add and t_record before each
// test.
class DamagedFileTest : public LoaderTest {
protected:
    // Builds a game whose two scripts use a variable and call a built-in,
    // plus a global script.
    static GameDescription Game()
    {
        // Code entries are numbered in the order they are added: a is 0, b is 1 and init is 2.
        // With two scripts and three entries, script index 1 is the last one in use and code index
        // 3 is the first one out of range; the damage table relies on both.
        GameDescription g;
        g.AddScript("a", "push.i.e 1\nconv.i.v\npop.v.v $v$ {local}\npush.l.v $v$\ncall.i t_add {argc=1}\nret.v");
        g.AddScript("b", "push.i.e 2\nconv.i.v\npop.v.v $v$ {local}\nret.e");
        g.code.push_back({"init", "push.i.e 1\nconv.i.v\ncall.i t_record {argc=1}\npopz.v", 0});
        g.globalScripts = {"init"};
        g.globals = {"g1"};
        return g;
    }
};

// A corruption edits the byte copy it is given. It takes positions from the undamaged build
// record, so they stay right whatever has already been overwritten in the copy.
struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const BuiltGame&)> corrupt;
    const char* message;  // the start of the failure text
};

// Gives the offset of the chunk's data, not of its tag: the size word sits 4 bytes earlier, which
// is why some entries below write to Chunk(...) - 4. A tag the builder did not write makes at()
// throw.
uint32_t Chunk(const BuiltGame& g, const char* tag) { return g.chunks.at(tag); }

// Little-endian, one byte at a time, so neither alignment nor host byte order matters. The caller
// must keep at + 3 inside the vector, as nothing is checked here.
void Set(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get(const std::vector<uint8_t>& b, uint32_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}
// The file offset of code entry i's record.
uint32_t CodeEntry(const std::vector<uint8_t>& b, const BuiltGame& g, uint32_t i)
{
    // The chunk data opens with the entry count, followed by one file offset per entry. For entry
    // 2 the offset is therefore read at data + 12.
    return Get(b, Chunk(g, "CODE") + 4 + 4 * i);
}

// The expected text matters as much as the failed load: it shows that the check meant for the
// damaged field stopped the load, not some later one.
TEST_F(DamagedFileTest, EachDamagedFieldFailsTheLoadCleanly)
{
    // Far beyond the end of the small image, yet still positive when read as a signed 32-bit
    // number, so a test for negative values alone would not catch it.
    const uint32_t kFar = 0x7FFFFFF0u;
    const Damage damages[] = {
        {"one byte longer than the container says", [](auto& b, auto&) { b.push_back(0); },
         "Error attempting to load wad file with unexpected size"},
        {"container shorter than its body size", [](auto& b, auto&) { Set(b, 4, Get(b, 4) + 4); },
         "Error attempting to load wad file with unexpected size"},
        {"chunk size past the end", [](auto& b, auto& g) { Set(b, Chunk(g, "CODE") - 4, 0x10000000); },
         "Damaged game file: chunk CODE"},
        {"string count past the chunk", [](auto& b, auto& g) { Set(b, Chunk(g, "STRG"), 0x40000000); },
         "Damaged game file: the string list of chunk STRG"},
        {"string offset outside the image", [=](auto& b, auto& g) { Set(b, Chunk(g, "STRG") + 4, kFar); },
         "Damaged game file: string 0"},
        {"string length past the image", [](auto& b, auto& g) { Set(b, Get(b, Chunk(g, "STRG") + 4), 0x00FFFFFF); },
         "Damaged game file: string 0"},
        {"string without its terminator",
         [](auto& b, auto& g) {
             // A string record is a length word, the characters and then a NUL, so the terminator
             // lies at record + 4 + length.
             const uint32_t at = Get(b, Chunk(g, "STRG") + 4);
             b[at + 4 + Get(b, at)] = 'x';
         },
         "Damaged game file: string 0"},
        {"code count past the chunk", [](auto& b, auto& g) { Set(b, Chunk(g, "CODE"), 0x10000000); },
         "Damaged game file: the code list of chunk CODE"},
        {"code entry outside the image", [=](auto& b, auto& g) { Set(b, Chunk(g, "CODE") + 4, kFar); },
         "Damaged game file: code entry 0 lies outside"},
        {"bytecode length past the image", [](auto& b, auto& g) { Set(b, CodeEntry(b, g, 0) + 4, 0x7FFFFFF0); },
         "Damaged game file: the bytecode of code entry 0"},
        {"bytecode position outside the image", [](auto& b, auto& g) { Set(b, CodeEntry(b, g, 1) + 12, 0x80000000u); },
         "Damaged game file: the bytecode of code entry 1"},
        {"code name without a text", [=](auto& b, auto& g) { Set(b, CodeEntry(b, g, 2), kFar); },
         "Damaged game file: the name of code entry 2"},
        {"variable chain leaves the code", [](auto& b, auto& g) { Set(b, Chunk(g, "VARI") + 12 + 20 + 16, 8); },
         "Damaged game file: the reference chain of v leaves the code"},
        {"variable chain loops back",
         [](auto& b, auto& g) {
             // v is used three times (twice in a, once in b); the last use
             // points back at the first, and the count asks for a fourth.
             const uint32_t first = Get(b, Chunk(g, "VARI") + 12 + 20 + 16);
             // In b, push.i.e and conv.i.v take 4 bytes each, so the pop that uses v starts at 8
             // and its operand word at 12.
             const uint32_t third = g.codeAt.at("vxl_Script_b") + 8;
             // The link to the next use is a distance in the operand's low 28 bits; the top four
             // bits hold something else and are kept. The distance is negative here: -40, for
             // example, would be stored as 0x0FFFFFD8.
             Set(b, third + 4, (Get(b, third + 4) & 0xF0000000u) | ((first - third) & 0x0FFFFFFF));
             Set(b, Chunk(g, "VARI") + 12 + 20 + 12, 4);
         },
         "Damaged game file: the reference chain of v comes back"},
        {"huge occurrence count", [](auto& b, auto& g) { Set(b, Chunk(g, "VARI") + 12 + 20 + 12, 0x7FFFFFFF); },
         "Damaged game file: the reference chain of v"},
        {"variable name outside the image", [=](auto& b, auto& g) { Set(b, Chunk(g, "VARI") + 12 + 20, kFar); },
         "Damaged game file: a variable name"},
        {"more globals declared than entries", [](auto& b, auto& g) { Set(b, Chunk(g, "VARI"), 0x40000000); },
         "Damaged game file: VARI declares more variables"},
        {"function chain leaves the code", [](auto& b, auto& g) { Set(b, Chunk(g, "FUNC") + 4 + 8, 12); },
         "Damaged game file: the reference chain of t_add leaves the code"},
        {"function count past the chunk", [](auto& b, auto& g) { Set(b, Chunk(g, "FUNC"), 0x10000000); },
         "Damaged game file: the function entries of chunk FUNC"},
        {"call of a function that does not exist",
         [](auto& b, auto& g) {
             // The entry holds the offset of the name's first character, not of its length word,
             // so the text can be overwritten directly.
             const uint32_t name = Get(b, Chunk(g, "FUNC") + 4);
             // The new name is exactly as long as t_add, so the length word and the NUL stay
             // correct and only the lookup can fail.
             memcpy(&b[name], "t_nop", 5);
         },
         "Error on load\nUnable to find function t_nop\n"},
        {"script index past the code table", [](auto& b, auto& g) { Set(b, Get(b, Chunk(g, "SCPT") + 4) + 4, 3); },
         "Damaged game file: script vxl_Script_a names code 3"},
        {"script entry outside the image", [=](auto& b, auto& g) { Set(b, Chunk(g, "SCPT") + 8, kFar); },
         "Damaged game file: script 1"},
        {"global script past the code table", [](auto& b, auto& g) { Set(b, Chunk(g, "GLOB") + 4, 77); },
         "Damaged game file: entry 0 of GLOB names code 77"},
        {"header shorter than its version needs", [](auto& b, auto& g) { Set(b, Chunk(g, "GEN8") - 4, 100); },
         "Damaged game file: the header of chunk GEN8"},
        {"project name outside the image", [=](auto& b, auto& g) { Set(b, Chunk(g, "GEN8") + 40, kFar); },
         "Damaged game file: the project name"},
        {"room order count past the header", [](auto& b, auto& g) { Set(b, Chunk(g, "GEN8") + 128, 0x20000000); },
         "Damaged game file: the room order"},
    };
    const BuiltGame good = Build(Game());
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // A fresh copy each time, so that damage never adds up from one entry to the next.
        std::vector<uint8_t> bytes = good.bytes;
        d.corrupt(bytes, good);
        EXPECT_FALSE(LoadBytes(bytes));
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // rest of the message may vary.
        EXPECT_EQ(g_WadFile.error.rfind(d.message, 0), 0u) << g_WadFile.error;
        Load_Reset();
    }
    // The good file loads.
    ASSERT_TRUE(LoadBytes(good.bytes)) << g_WadFile.error;
    // Also shows that the failed loads left nothing behind: a stores 1 in v and passes it to
    // t_add, whose sum of one argument is 1.
    EXPECT_EQ(RunScript("vxl_Script_a"), "real 1");
}

// Truncations at many lengths: never a crash; a file that does not load
// says why. (A cut at a chunk boundary leaves a smaller valid file.)
TEST_F(DamagedFileTest, TruncatedFilesFail)
{
    const BuiltGame good = Build(Game());
    // A step of 7 is not a multiple of the word size, so the cuts fall at every alignment: 0, 7,
    // 14 and 21 leave remainders 0, 3, 2 and 1 modulo 4.
    for (size_t length = 0; length < good.bytes.size(); length += 7) {
        std::vector<uint8_t> bytes(good.bytes.begin(), good.bytes.begin() + static_cast<long>(length));
        // Makes the container size agree with the cut, 13 for a length of 21. Otherwise the size
        // check would refuse each file at once and the chunk readers would never see a truncated
        // chunk. Below 8 bytes there is no complete size word to write.
        if (length >= 8) Set(bytes, 4, static_cast<uint32_t>(length - 8));
        const bool loaded = LoadBytes(bytes);
        EXPECT_TRUE(loaded || !g_WadFile.error.empty()) << length;
        Load_Reset();
    }
}

}  // namespace

namespace {

// Many names pointing into one long stretch without a NUL: each is refused
// without scanning the stretch again; texts that end far away still read.
TEST_F(DamagedFileTest, LongUnterminatedStretchesAreRefusedQuickly)
{
    // The container size can stay 0, because this test calls Wad_Text directly and never runs a
    // load.
    std::vector<uint8_t> bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    bytes.resize(8 + 3 * 1024 * 1024, 'x');
    WadFile_SetImage(bytes.data(), bytes.size());
    bool ok = true;
    for (uint32_t i = 0; i < 100000; ++i) {
        // The last start is 8 + 99999 * 16 = 1599992, about halfway into the 3 MiB, so every call
        // begins inside the stretch. Scanning to the end each time would read over 200 thousand
        // million bytes.
        Wad_Text(8 + i * 16, &ok);
        // Stops at the first text wrongly accepted; a later refusal would otherwise set ok back to
        // false and hide it.
        if (ok) break;
    }
    EXPECT_FALSE(ok);
    bytes.back() = 0;
    // The image is set again because its contents changed: anything remembered about the stretch
    // having no end no longer holds.
    WadFile_SetImage(bytes.data(), bytes.size());
    EXPECT_NE(Wad_Text(9, &ok), nullptr);
    EXPECT_TRUE(ok);
    // An offset equal to the size is one past the last byte, the smallest offset that must be
    // refused. ok is true before this call, so the call itself has to clear it.
    EXPECT_EQ(Wad_Text(static_cast<uint32_t>(bytes.size()), &ok), nullptr);
    EXPECT_FALSE(ok);
}

}  // namespace

}  // namespace damaged_file_test
