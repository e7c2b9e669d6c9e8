// INI documents: what each text reads as (shown by the text it writes
// back), the built-ins, and hostile text.
#include "support/SandboxFixture.h"

#include "platform/Ini.h"

#include <memory>

namespace ini_test {

namespace {

using Ini = SandboxTest;

// Parsing and writing back makes the result visible as text: quoted values, CRLF line ends, and
// whatever the parser dropped missing. The caller owns the document from FromText.
std::string Normalised(const std::string& text)
{
    std::unique_ptr<INIFile> document(INIFile::FromText(text));
    return document->Serialise();
}

TEST_F(Ini, TextsReadAsTheirNormalisedForm)
{
    // An unquoted value ends at a comment sign or line break and loses its outer spaces, while
    // quotes keep a ';' or '#'. A key with nothing before the line break is dropped, but "k=" at
    // the end of the text keeps an empty value. The first of two equal keys or sections wins, and
    // the second section is skipped with all its keys, so m=3 is lost. A key's name runs up to the
    // next '=', even across a line break, as "noequals" shows. Text before the first section is
    // ignored.
    const std::pair<std::string, std::string> cases[] = {
        {"[a]\nx = 1 ; note\ny=\"a;b\"\n", "[a]\r\nx=\"1\"\r\ny=\"a;b\"\r\n"},
        {"[s]\nk=\nm=1\n", "[s]\r\nm=\"1\"\r\n"},
        {"[s]\nk=", "[s]\r\nk=\"\"\r\n"},
        {"[s]\nk= ;c\n", "[s]\r\n"},
        {"[s]\n;comment\nkey=1\n", "[s]\r\nkey=\"1\"\r\n"},
        {"[s]\r\n#comment\r\nkey=1\r\n", "[s]\r\nkey=\"1\"\r\n"},
        {"[s]\r;comment\rkey=1\r", "[s]\r\nkey=\"1\"\r\n"},
        {"[s]\nk=1\n[s]\nk=2\nm=3\n[t]\n", "[s]\r\nk=\"1\"\r\n[t]\r\n"},
        {"[s]\nk=1\nk=2\n", "[s]\r\nk=\"1\"\r\n"},
        {"k=0\nbefore\n[s]\nk=1\n", "[s]\r\nk=\"1\"\r\n"},
        {"[s]\na b = c d  \n", "[s]\r\na b=\"c d\"\r\n"},
        {"[s]\nnoequals\nk=1\n", "[s]\r\nnoequals\nk=\"1\"\r\n"},
        {"[s]\nq='it # is' rest\n", "[s]\r\nq=\"it # is\"\r\n"},
        {"\xEF\xBB\xBF[b]\nz=9", "[b]\r\nz=\"9\"\r\n"},
        {"[b]\n[a]\nz=1\n", "[b]\r\n[a]\r\nz=\"1\"\r\n"},
        // Hostile texts end the parse cleanly.
        {"[s]\nk=1\n[broken\nx=2\n", "[s]\r\nk=\"1\"\r\n"},
        {"[s]\nk=1\nno equals at all", "[s]\r\nk=\"1\"\r\n"},
        {"no section at all\nk=1\n", ""},
        {std::string("[s\0t]\nk=a\0b\n", 13), std::string("[s\0t]\r\nk=\"a\0b\"\r\n", 16)},
        {"[s]\nlong=" + std::string(1 << 20, 'v') + "\n", "[s]\r\nlong=\"" + std::string(1 << 20, 'v') + "\"\r\n"},
        {"[s]\n" + std::string(1 << 20, '[') , "[s]\r\n"},
    };
    // The message shows just the first 40 bytes, since two of the texts are over a megabyte long.
    for (const auto& [text, written] : cases) EXPECT_EQ(written, Normalised(text)) << text.substr(0, 40);
}

TEST_F(Ini, BuiltinsReadWriteAndWriteBackToTheSaveArea)
{
    WriteFile(bundle + "cfg.ini", "[a]\nx=1\n");
    Call("ini_open", {Text("cfg.ini")});
    EXPECT_EQ("1", String("ini_read_string", {Text("a"), Text("x"), Text("d")}));
    // The key is missing, so the default comes back, turned into text although it was given as a
    // number.
    EXPECT_EQ("7", String("ini_read_string", {Text("a"), Text("missing"), Real(7)}));
    // Section names are case-sensitive: "A" is not "a", so this gives the default too.
    EXPECT_EQ("d", String("ini_read_string", {Text("A"), Text("x"), Text("d")}));
    EXPECT_EQ(1, Number("ini_read_real", {Text("a"), Text("x"), Real(5)}));
    EXPECT_EQ(5, Number("ini_read_real", {Text("a"), Text("y"), Real(5)}));
    // Reals are stored as text with six decimals, which is why the closed document shows
    // "1.500000".
    Call("ini_write_real", {Text("a"), Text("r"), Real(1.5)});
    // A value that contains double quotes is written between single quotes, so that it reads back
    // whole after the reopening below.
    Call("ini_write_string", {Text("b"), Text("say"), Text("he said \"hi\"")});
    EXPECT_EQ(1, Number("ini_key_exists", {Text("a"), Text("r")}));
    EXPECT_EQ(1, Number("ini_section_exists", {Text("b")}));
    // An empty name leaves the open document in place, so the earlier changes must still be in the
    // text that ini_close returns.
    Call("ini_open", {Text("")});  // nothing changes
    Call("ini_key_delete", {Text("a"), Text("x")});
    Call("ini_write_string", {Text("c"), Text("v"), Text("abc")});
    // The key exists but its text is not a number, so the answer is 0. The default is for a
    // missing key.
    EXPECT_EQ(0, Number("ini_read_real", {Text("c"), Text("v"), Real(5)}));
    Call("ini_section_delete", {Text("c")});
    // Closing returns the written text and saves it. The deleted key x and section c are gone from
    // it.
    const std::string closed = String("ini_close");
    EXPECT_EQ("[a]\r\nr=\"1.500000\"\r\n[b]\r\nsay='he said \"hi\"'\r\n", closed);
    EXPECT_EQ(closed, ReadFile(save + "cfg.ini"));
    EXPECT_EQ("[a]\nx=1\n", ReadFile(bundle + "cfg.ini"));
    // Nothing is open any more, so a second close gives an empty string and raises no error.
    EXPECT_EQ("", String("ini_close"));

    // Both places now hold a cfg.ini. Section b exists just in the saved one, so finding it shows
    // that the save area is read first.
    Call("ini_open", {Text("cfg.ini")});
    EXPECT_EQ("he said \"hi\"", String("ini_read_string", {Text("b"), Text("say"), Text("")}));
    Call("ini_close");
}

TEST_F(Ini, FlushWritesAtOnceAndStoresNothing)
{
    Call("ini_open", {Text("sub/f.ini")});
    Call("ini_write_string", {Text("s"), Text("k"), Text("v")});
    // A write changes the document in memory; the file appears on a flush or a close.
    EXPECT_FALSE(Exists(save + "sub/f.ini"));
    // This section and key form a command and not an entry. NOW writes the file at once, and the
    // text saved holds no trace of the command.
    Call("ini_write_string", {Text("SYSTEM_COMMAND"), Text("INI_FILE_FLUSH"), Text("NOW")});
    EXPECT_EQ("[s]\r\nk=\"v\"\r\n", ReadFile(save + "sub/f.ini"));
    // Another value under the same names is not stored either, as the missing section below shows.
    Call("ini_write_string", {Text("SYSTEM_COMMAND"), Text("INI_FILE_FLUSH"), Text("LATER")});
    EXPECT_EQ(0, Number("ini_section_exists", {Text("SYSTEM_COMMAND")}));
    Call("ini_open_from_string", {Text("[x]\ny=1\n")});  // closes the first, nameless from here
    // The document made from a string has no file name, but closing it still returns its text.
    EXPECT_EQ("[x]\r\ny=\"1\"\r\n", String("ini_close"));
}

TEST_F(Ini, WithoutADocumentTheBuiltinsRaise)
{
    // Reads, writes and deletions each have their own message. The reads raise even though a
    // default is passed, because the default stands in for a missing key and not for a missing
    // document.
    const struct {
        const char* function;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"ini_read_string", {Text("s"), Text("k"), Text("d")}, "Trying to read from undefined INI file"},
        {"ini_read_real", {Text("s"), Text("k"), Real(1)}, "Trying to read from undefined INI file"},
        {"ini_key_exists", {Text("s"), Text("k")}, "Trying to read from undefined INI file"},
        {"ini_section_exists", {Text("s")}, "Trying to read from undefined INI file"},
        {"ini_write_string", {Text("s"), Text("k"), Text("v")}, "Trying to write to undefined INI file"},
        {"ini_write_real", {Text("s"), Text("k"), Real(1)}, "Trying to write to undefined INI file"},
        {"ini_key_delete", {Text("s"), Text("k")}, "Trying to change undefined INI file"},
        {"ini_section_delete", {Text("s")}, "Trying to change undefined INI file"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, Raised(c.function, c.args)) << c.function;
}

}  // namespace

}  // namespace ini_test
