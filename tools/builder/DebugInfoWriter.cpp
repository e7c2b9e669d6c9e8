#include "builder/DebugInfoWriter.h"

#include "builder/ByteWriter.h"

namespace {

size_t Append(std::vector<uint8_t>& out, uint32_t v)
{
    out.resize(out.size() + 4);
    Bytes_Set(&out, out.size() - 4, v);
    return out.size() - 4;
}

}  // namespace

std::vector<uint8_t> DebugInfo_Write(const std::vector<std::string>& instanceNames)
{
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M'};
    const size_t body = Append(out, 0);
    out.insert(out.end(), {'I', 'N', 'S', 'T'});
    const size_t chunk = Append(out, 0);
    const size_t start = out.size();
    Append(out, uint32_t(instanceNames.size()));
    std::vector<size_t> entries;
    for (size_t i = 0; i < instanceNames.size(); ++i) entries.push_back(Append(out, 0));
    for (size_t i = 0; i < instanceNames.size(); ++i) {
        Bytes_Set(&out, entries[i], uint32_t(out.size()));
        const size_t record = Append(out, 0);
        if (instanceNames[i].empty()) continue;
        Bytes_Set(&out, record, uint32_t(out.size()));
        out.insert(out.end(), instanceNames[i].begin(), instanceNames[i].end());
        out.push_back(0);
    }
    Bytes_Set(&out, chunk, uint32_t(out.size() - start));
    Bytes_Set(&out, body, uint32_t(out.size() - 8));
    return out;
}
