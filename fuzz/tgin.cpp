// TGIN chunk bodies read into texture groups: any version, count, offset
// or list must give groups or a clean refusal, never a read outside the
// file. The input is both the file and the chunk body; its pages are
// assigned against a table of four ids (two of them outside the table).
#include "gfx/TextureGroup.h"
#include "gfx/TextureTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> file(data, data + size);
    GR_Texture_ClearTable();
    const int32_t page = GR_Texture_AllocSlot();
    GR_Texture_Entry(page)->inUse = 1;
    std::string why;
    if (TGIN_Load(file.data(), file.size(), file.data(), file.size(), &why))
        TextureGroups_AssignPages({page, page, 7, -1});
    for (int32_t i = 0; i < GR_TextureGroup_Count(); ++i) GR_TextureGroup_UpdateStatus(i);
    GR_TextureGroup_Clear();
    GR_Texture_ClearTable();
    return 0;
}
