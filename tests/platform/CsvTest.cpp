// load_csv: files read into grids as Python's csv module reads them, and
// hostile files.
#include "support/SandboxFixture.h"

#include "ds/DSCore.h"
#include "ds/DSGrid.h"
#include "platform/Csv.h"

namespace csv_test {

namespace {

// Writes CSV text into the sandbox, loads it through load_csv and compares the resulting grid as
// flat text, either with the output of Python's csv module or with literals. The fixture installs
// the grid hooks before each test and afterwards frees the grids, which Loaded leaves allocated.
class Csv : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        DSGrid_InstallFileHooks();
    }
    void TearDown() override
    {
        DS_FreeAll();
        CSV_GridHooks() = {};
        SandboxTest::TearDown();
    }

    // The grid load_csv makes of the text, one line per row, cells joined
    // by '|'; "-1" when there is none.
    std::string Loaded(const std::string& text)
    {
        WriteFile(bundle + "t.csv", text);
        const RValue grid = Call("load_csv", {Text("t.csv")});
        const CDSGrid* g = g_DSGrids.At(static_cast<int32_t>(grid.i64));
        if (!g) return "-1";
        std::string shown;
        for (int32_t y = 0; y < g->m_height; ++y) {
            for (int32_t x = 0; x < g->m_width; ++x) {
                // A cell without a string shows as ~, which sets it apart from an empty string:
                // the short row 1 under a,b gives 1|~.
                const RValue* cell = g->Cell(x, y);
                shown += (x ? "|" : "") + std::string(RValue_GetKind(cell) == RV_STRING ? cell->str->text : "~");
            }
            shown += "\n";
        }
        return shown;
    }
};

TEST_F(Csv, FilesReadAsPythonReadsThem)
{
    const std::string text =
        "name,\"quoted, comma\",\"doubled \"\"quote\"\"\"\r\n"
        "\"multi\nline\", spaced ,\r\n"
        "\n"
        "1,2,3\n"
        "\"\",x,\"\"\"\"\r"
        "last,row,here";
    WriteFile(bundle + "t.csv", text);
    // newline='' keeps Python from translating the \r\n and lone \r endings. The reader returns
    // blank lines as empty rows, which are skipped because load_csv makes no row of them.
    const std::string python = Python(
        "import csv, io, sys\n"
        "text = open('game/t.csv', newline='').read()\n"
        "for row in csv.reader(text.splitlines(keepends=True)):\n"
        "    if row: sys.stdout.write('|'.join(row[:3]) + '\\n')\n");
    EXPECT_EQ(python, Loaded(text));
}

TEST_F(Csv, RowsColumnsAndMissingFiles)
{
    // The first row fixes the width, so 1,2,3 under a,b loses its 3. The explicit length 11 keeps
    // the embedded NUL in the string; loading stops there.
    const std::pair<std::string, std::string> cases[] = {
        {"a,\"b,c\",d\n1,\"\"\"\",3\n", "a|b,c|d\n1|\"|3\n"},
        {"\"one\"\n\"two\"\n\"three\"\n", "one\ntwo\nthree\n"},
        {"a,b\n1\n1,2,3\n", "a|b\n1|~\n1|2\n"},
        {"", "-1"},
        {"\r\n\n\r", "-1"},
        {std::string("a,b\0,c\nd,e\n", 11), "a|b\n"},
        // An unterminated quote runs to the end of the text.
        {"a,\"b\nc,d\n", "a|b\nc,d\n\n"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(shown, Loaded(text)) << text;
    const RValue missing = Call("load_csv", {Text("missing.csv")});
    EXPECT_EQ(RV_REF, RValue_GetKind(&missing));
    EXPECT_EQ(-1, static_cast<int32_t>(missing.i64));
    EXPECT_EQ("load_csv - parameter should be a filename", Raised("load_csv", {Real(1)}));
}

TEST_F(Csv, WideRowsStayLinear)
{
    std::string wide;
    for (int i = 0; i < 100000; ++i) wide += (i ? "," : "") + std::to_string(i % 10);
    const std::string shown = Loaded(wide + "\n" + wide + "\n");
    // Each row is 100,000 digits and 99,999 separators, and Loaded ends both rows with a newline.
    EXPECT_EQ(2 * 199999u + 2, shown.size());
}

}  // namespace

}  // namespace csv_test
