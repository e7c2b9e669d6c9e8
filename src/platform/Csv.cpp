/*
 * Turns comma-separated text into rows of strings and copies them into a grid through two hooks
 * filled by a higher layer. CSV_Load reads the whole file, parses it, and frees the bytes before
 * the grid is created, since the rows own copies of their text. The first row alone decides the
 * grid's width. The script built-in only checks its argument and passes the name on.
 */
#include "platform/Csv.h"

#include "core/Error.h"
#include "platform/FileBuiltinsInternal.h"
#include "platform/Files.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"

#include <cstring>

namespace {

CsvGridHooks g_hooks;

class CsvReader {
public:
    std::vector<CsvRow> rows;

    void Take(const char* text, size_t size)
    {
        // A pair of quotes counts only inside a quoted section: a,"b""c" gives the fields a and
        // b"c, while "" at the start of a field opens and closes at once and leaves it empty.
        for (size_t i = 0; i < size; ++i) {
            const char c = text[i];
            const bool pairedQuote = c == '"' && i + 1 < size && text[i + 1] == '"';
            if (m_quoted) {
                if (pairedQuote) ++i;
                if (c != '"' || pairedQuote) m_field += c;
                m_quoted = c != '"' || pairedQuote;
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
                EndLine();
            } else {
                // Commas and quotes count as content too, so a line holding just "," becomes a row
                // of two empty fields.
                m_lineHasContent = true;
                if (c == '"') {
                    m_quoted = true;
                } else if (c == ',') {
                    EndField();
                } else {
                    m_field += c;
                }
            }
        }
        // The last line may lack a line end; after one that had it, this call adds nothing.
        EndLine();
    }

private:
    void EndField()
    {
        m_row.push_back(std::move(m_field));
        // A moved-from string has no guaranteed value, so it is emptied before the next field.
        m_field.clear();
    }
    void EndLine()
    {
        if (!m_lineHasContent) return;
        EndField();
        rows.push_back(std::move(m_row));
        m_row.clear();
        m_lineHasContent = false;
    }

    CsvRow m_row;
    std::string m_field;
    bool m_quoted = false;
    bool m_lineHasContent = false;
};

void NoGrid(RValue& result)
{
    result.kind = RV_REF;
    result.flags = 0;
    result.i64 = RefKind_MakeHandle(REFKIND_DS_GRID, -1);
}

// The low 32 bits of the handle carry the index, so the reference from NoGrid reads back as -1.
int32_t GridIndex(const RValue& grid) { return RValue_GetKind(&grid) == RV_REF ? static_cast<int32_t>(grid.i64) : -1; }

}  // namespace

CsvGridHooks& CSV_GridHooks() { return g_hooks; }

std::vector<CsvRow> CSV_Parse(const char* text, size_t size)
{
    CsvReader reader;
    reader.Take(text, text ? strnlen(text, size) : 0);
    return std::move(reader.rows);
}

int32_t CSV_Load(RValue& result, const char* name)
{
    // Set first, so that each early return leaves a valid reference to no grid.
    NoGrid(result);
    int32_t size = 0;
    uint8_t* block = File_LoadWhole(File_FindForReading(name), &size);
    if (!block) return -1;
    const std::vector<CsvRow> rows = CSV_Parse(reinterpret_cast<const char*>(block), static_cast<size_t>(size));
    Mem_Free(block);
    if (rows.empty() || !g_hooks.createGrid) return -1;
    const auto width = static_cast<int32_t>(rows[0].size());
    g_hooks.createGrid(result, width, static_cast<int32_t>(rows.size()));
    if (GridIndex(result) < 0 || !g_hooks.setText) return GridIndex(result);
    for (size_t y = 0; y < rows.size(); ++y) {
        // With a first row of 3 fields, a later row of 5 loses its last two, and a row of 2 leaves
        // its third cell as createGrid made it.
        const size_t fields = std::min(rows[y].size(), static_cast<size_t>(width));
        for (size_t x = 0; x < fields; ++x)
            g_hooks.setText(result, static_cast<int32_t>(x), static_cast<int32_t>(y), rows[y][x].c_str());
    }
    return GridIndex(result);
}

namespace {

FILE_BUILTIN(F_LoadCsv)
{
    (void)argc;
    if (RValue_GetKind(&args[0]) == RV_STRING) return static_cast<void>(CSV_Load(result, QZGS(args, 0)));
    NoGrid(result);
    Error_Raise("load_csv - parameter should be a filename");
}

constexpr FileFunctionEntry kCsvFunctions[] = {{"load_csv", F_LoadCsv, 1}};

}  // namespace

void File_RegisterCsvFunctions() { File_AddFunctions(kCsvFunctions); }
