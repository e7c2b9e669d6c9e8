// Arbitrary bytes as a CSV file: nothing may crash, and every row read
// holds at least one field.
#include "platform/Csv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<CsvRow> rows = CSV_Parse(reinterpret_cast<const char*>(data), size);
    for (const CsvRow& row : rows) {
        if (row.empty()) abort();
    }
    return 0;
}
