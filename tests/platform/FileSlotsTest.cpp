// The numbered text and binary files: what reaches the disk, where, and
// the errors of slots that are not open.
#include "support/SandboxFixture.h"

namespace file_slots_test {

namespace {

using FileSlots = SandboxTest;

// Text written to a slot is held back until file_text_close, so the on-disk check before the close
// and the one after it must stay in this order.
TEST_F(FileSlots, TextWritesExpandLineFeedsAndFormatNumbersLikePrintf)
{
    const RValue file = Call("file_text_open_write", {Text("out/t.txt")});
    ASSERT_EQ(1, file.real);
    // Mixes bare line feeds with a ready-made "\r\n": only the bare ones gain a carriage return,
    // so "b\r\n" must not come out as "b\r\r\n".
    Call("file_text_write_string", {file, Text("a\nb\r\nc\n")});
    // Each number is written with %g's six significant digits and one space after it: 1000000
    // becomes "1e+06 " and 3.14159265 becomes "3.14159 ".
    for (double d : {0.1, 1000000.0, 3.14159265, -2.5e-7}) Call("file_text_write_real", {file, Real(d)});
    Call("file_text_writeln", {file});
    EXPECT_FALSE(Exists(save + "out/t.txt"));  // nothing before the close
    EXPECT_EQ(1, Number("file_text_close", {file}));
    const std::string expected =
        "a\r\nb\r\nc\r\n" + Python("import sys\nsys.stdout.write(''.join('%g ' % d for d in (0.1, 1000000, 3.14159265, -2.5e-7)))") +
        "\r\n";
    EXPECT_EQ(expected, ReadFile(save + "out/t.txt"));
}

TEST_F(FileSlots, TextReadsTakeLinesNumbersAndLineEnds)
{
    // The three lines end in "\r\n", in "\n" and in nothing, so each kind of ending is read once.
    WriteFile(bundle + "in.txt", "abc\r\n  12.5abc\nlast");
    const RValue file = Call("file_text_open_read", {Text("in.txt")});
    // Reading a string stops before the line end and leaves it unread, which is why file_text_eoln
    // gives 1 next and file_text_readln returns the "\r\n" alone.
    EXPECT_EQ("abc", String("file_text_read_string", {file}));
    EXPECT_EQ(1, Number("file_text_eoln", {file}));
    EXPECT_EQ("\r\n", String("file_text_readln", {file}));
    // The number read skips the leading spaces and stops at the first character that cannot belong
    // to it, leaving "abc" for the next read.
    EXPECT_EQ(12.5, Number("file_text_read_real", {file}));
    EXPECT_EQ("abc", String("file_text_read_string", {file}));
    EXPECT_EQ("\n", String("file_text_readln", {file}));
    EXPECT_EQ(0, Number("file_text_eof", {file}));
    EXPECT_EQ("last", String("file_text_readln", {file}));
    EXPECT_EQ(1, Number("file_text_eof", {file}));
    // Reads past the end raise nothing: a line gives "" and a number gives 0.
    EXPECT_EQ("", String("file_text_readln", {file}));
    EXPECT_EQ(0, Number("file_text_read_real", {file}));
    // Closing a slot opened for reading gives 0, while one opened for writing gives 1.
    EXPECT_EQ(0, Number("file_text_close", {file}));

    // A file holding just the UTF-8 byte order mark counts as empty, so the end is reached before
    // any read.
    WriteFile(save + "bom.txt", "\xEF\xBB\xBF");
    const RValue bom = Call("file_text_open_read", {Text("bom.txt")});
    EXPECT_EQ(1, Number("file_text_eof", {bom}));
    const RValue lines = Call("file_text_open_from_string", {Text("x\ny")});
    EXPECT_EQ("x", String("file_text_read_string", {lines}));
    String("file_text_readln", {lines});
    EXPECT_EQ("y", String("file_text_read_string", {lines}));
    EXPECT_EQ(0, Number("file_text_close", {lines}));
    EXPECT_EQ(-1, Number("file_text_open_from_string", {Real(3)}));
    EXPECT_EQ(-1, Number("file_text_open_read", {Text("missing.txt")}));
}

TEST_F(FileSlots, AppendingToABundleFileWritesTheSaveArea)
{
    WriteFile(bundle + "log.txt", "one\r\n");
    const RValue file = Call("file_text_open_append", {Text("log.txt")});
    Call("file_text_write_string", {file, Text("two\n")});
    EXPECT_EQ(1, Number("file_text_close", {file}));
    // The append starts from the bundle's content, and its existing "\r\n" is not expanded again.
    EXPECT_EQ("one\r\ntwo\r\n", ReadFile(save + "log.txt"));
    EXPECT_EQ("one\r\n", ReadFile(bundle + "log.txt"));
    // Opening for writing and closing without a write still creates the file.
    const RValue empty = Call("file_text_open_write", {Text("e.txt")});
    EXPECT_EQ(1, Number("file_text_close", {empty}));
    EXPECT_TRUE(Exists(save + "e.txt"));
}

TEST_F(FileSlots, BinaryFilesGrowWithZerosAndReplaceOnlyAtTheClose)
{
    const RValue file = Call("file_bin_open", {Text("b.bin"), Real(1)});
    // Seeking to 10 in an empty file and writing one byte gives size 11, with zeros at 0 to 9;
    // 0x1FF keeps its low byte, 0xFF.
    Call("file_bin_seek", {file, Real(10)});
    Call("file_bin_write_byte", {file, Real(0x1FF)});
    EXPECT_EQ(11, Number("file_bin_size", {file}));
    EXPECT_EQ(11, Number("file_bin_position", {file}));
    EXPECT_EQ("Error reading byte.", Raised("file_bin_read_byte", {file}));
    EXPECT_EQ(1, Number("file_bin_close", {file}));
    EXPECT_EQ(std::string(10, '\0') + "\xFF", ReadFile(save + "b.bin"));

    // Mode 1 starts empty, yet the 11 old bytes stay on disk until the close replaces them with
    // nothing.
    const RValue again = Call("file_bin_open", {Text("b.bin"), Real(1)});
    EXPECT_EQ(0, Number("file_bin_size", {again}));
    EXPECT_EQ(11u, ReadFile(save + "b.bin").size());
    Call("file_bin_close", {again});
    EXPECT_EQ("", ReadFile(save + "b.bin"));

    WriteFile(bundle + "r.bin", "\x07\x08");
    const RValue read = Call("file_bin_open", {Text("r.bin"), Real(0)});
    // A negative position is taken as 0, so the next read gives the first byte, 7.
    Call("file_bin_seek", {read, Real(-5)});
    EXPECT_EQ(7, Number("file_bin_read_byte", {read}));
    Call("file_bin_write_byte", {read, Real(1)});  // ignored
    EXPECT_EQ(1, Number("file_bin_position", {read}));
    EXPECT_EQ(0, Number("file_bin_close", {read}));
    const RValue both = Call("file_bin_open", {Text("r.bin"), Real(2)});
    Call("file_bin_seek", {both, Real(1)});
    Call("file_bin_write_byte", {both, Real(9)});
    // The rewrite drops both the loaded bytes and the 9 just written; the close then leaves an
    // empty copy in the save area.
    Call("file_bin_rewrite", {both});
    EXPECT_EQ(0, Number("file_bin_size", {both}));
    EXPECT_EQ(1, Number("file_bin_close", {both}));
    EXPECT_EQ("\x07\x08", ReadFile(bundle + "r.bin"));
    EXPECT_EQ("", ReadFile(save + "r.bin"));
}

TEST_F(FileSlots, ThirtyOneSlotsOfEachKind)
{
    for (int i = 1; i <= 31; ++i) {
        // Text and binary files are numbered separately, so both opens return the same i.
        EXPECT_EQ(i, Number("file_text_open_from_string", {Text("x")}));
        EXPECT_EQ(i, Number("file_bin_open", {Text("f" + std::to_string(i)), Real(1)}));
    }
    EXPECT_EQ("Cannot open another file (maximum exceeded).", Raised("file_text_open_write", {Text("more")}));
    EXPECT_EQ("Cannot open another file (maximum exceeded).", Raised("file_bin_open", {Text("more"), Real(1)}));
    // With slot 5 as the single free one, the next open must return 5.
    Number("file_text_close", {Real(5)});
    EXPECT_EQ(5, Number("file_text_open_from_string", {Text("x")}));
}

TEST_F(FileSlots, SlotsThatAreNotOpenRaise)
{
    // These take text slots 1 and 2; the cases below use them for the wrong direction, and 0, -1
    // and 32 lie outside 1 to 31.
    const RValue reading = Call("file_text_open_from_string", {Text("x")});
    const RValue writing = Call("file_text_open_write", {Text("w.txt")});
    const char* const kRead = "File is not opened for reading.";
    const char* const kWrite = "File not opened for writing.";
    const char* const kBinary = "File is not opened.";
    const struct {
        const char* function;
        RValue slot;
        const char* message;
    } cases[] = {
        {"file_text_close", Real(0), "Trying to close text file that has not been opened."},
        {"file_text_close", Real(32), "Trying to close text file that has not been opened."},
        {"file_text_read_string", Real(-1), kRead},
        {"file_text_readln", writing, kRead},
        {"file_text_eof", Real(3), kRead},
        {"file_text_eoln", Real(32), kRead},
        {"file_text_read_real", writing, kRead},
        {"file_text_write_string", reading, kWrite},
        {"file_text_writeln", Real(0), kWrite},
        {"file_text_write_real", Real(-1), kWrite},
        {"file_bin_close", Real(1), "Trying to close unopened file."},
        {"file_bin_rewrite", Real(32), "Trying to rewrite unopened file."},
        {"file_bin_size", Real(0), kBinary},
        {"file_bin_position", Real(-1), kBinary},
        {"file_bin_seek", Real(5), kBinary},
        {"file_bin_read_byte", Real(1), kBinary},
        {"file_bin_write_byte", Real(1), kBinary},
    };
    for (const auto& c : cases) {
        // Every function gets the same second argument, even those that need just a slot; the
        // slot's message is expected all the same.
        EXPECT_EQ(c.message, Raised(c.function, {c.slot, Text("1")})) << c.function << " " << ShowValue(c.slot);
    }
    // A text slot within range that is not open closes quietly with 0, unlike 0 and 32 above.
    EXPECT_EQ(0, Number("file_text_close", {Real(7)}));
}

}  // namespace

}  // namespace file_slots_test
