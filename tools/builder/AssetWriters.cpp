#include "builder/AssetWriters.h"

#include <cstring>
#include <map>

namespace {

void Put(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Set(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutF(std::vector<uint8_t>* out, float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    Put(out, bits);
}

uint32_t Pos(const std::vector<uint8_t>* out) { return static_cast<uint32_t>(out->size()); }

// A NUL-terminated text padded to 4 bytes; its offset (0 for the empty name).
uint32_t Text(std::vector<uint8_t>* out, const std::string& text)
{
    if (text.empty()) return 0;
    const uint32_t at = Pos(out);
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
    while (out->size() % 4) out->push_back(0);
    return at;
}

// The chunk header and slot list; returns where the offsets start.
uint32_t BeginChunk(std::vector<uint8_t>* out, const char* tag, size_t slots, uint32_t* sizeAt)
{
    out->insert(out->end(), tag, tag + 4);
    *sizeAt = Pos(out);
    Put(out, 0);
    Put(out, static_cast<uint32_t>(slots));
    const uint32_t list = Pos(out);
    for (size_t i = 0; i < slots; ++i) Put(out, 0);
    return list;
}

void EndChunk(std::vector<uint8_t>* out, uint32_t sizeAt) { Set(out, sizeAt, Pos(out) - sizeAt - 4); }

// Each distinct text once, so that equal tags share one address.
uint32_t SharedText(std::vector<uint8_t>* out, std::map<std::string, uint32_t>* written, const std::string& text)
{
    auto it = written->find(text);
    if (it != written->end()) return it->second;
    const uint32_t at = Pos(out);
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
    while (out->size() % 4) out->push_back(0);
    return (*written)[text] = at;
}

void BackgroundEntry(std::vector<uint8_t>* out, const GameBackgroundDesc& b, uint32_t name, uint32_t pageEntry)
{
    Put(out, name);
    for (bool flag : {b.transparent, b.smooth, b.preload}) Put(out, flag ? 1 : 0);
    Put(out, pageEntry);
    Put(out, static_cast<uint32_t>(b.version));
    if (b.version < 2) return;
    for (int32_t v : {b.tileWidth, b.tileHeight, b.separatorX, b.separatorY, b.columns, b.frameCount, b.tileCount,
                      b.sprite})
        Put(out, static_cast<uint32_t>(v));
    Put(out, static_cast<uint32_t>(static_cast<uint64_t>(b.frameLength)));
    Put(out, static_cast<uint32_t>(static_cast<uint64_t>(b.frameLength) >> 32));
    for (uint32_t f : b.frames) Put(out, f);
}

}  // namespace

void Objects_WriteEventRecord(std::vector<uint8_t>* out, int32_t number, int32_t codeIndex, bool noAction,
                              uint32_t* actionAt)
{
    Put(out, static_cast<uint32_t>(number));
    Put(out, noAction ? 0 : 1);
    const uint32_t field = Pos(out);
    Put(out, 0);
    if (noAction) return;
    Set(out, field, Pos(out));
    if (actionAt) *actionAt = Pos(out);
    out->insert(out->end(), 32, 0);
    Put(out, static_cast<uint32_t>(codeIndex));
}

void Paths_WriteChunk(std::vector<uint8_t>* out, const std::vector<GamePathDesc>& paths, BuiltAssetEntries* built)
{
    uint32_t sizeAt;
    const uint32_t list = BeginChunk(out, "PATH", paths.size(), &sizeAt);
    built->pathAt.assign(paths.size(), 0);
    for (size_t i = 0; i < paths.size(); ++i) {
        const GamePathDesc& p = paths[i];
        if (p.unused) continue;
        const uint32_t name = Text(out, p.name);
        Set(out, list + 4 * i, Pos(out));
        built->pathAt[i] = Pos(out);
        Put(out, name);
        Put(out, static_cast<uint32_t>(p.kind));
        Put(out, p.closed ? 1 : 0);
        Put(out, static_cast<uint32_t>(p.precision));
        Put(out, static_cast<uint32_t>(p.points.size()));
        for (const std::vector<float>& point : p.points)
            for (size_t k = 0; k < 3; ++k) PutF(out, k < point.size() ? point[k] : 100.0f);
    }
    EndChunk(out, sizeAt);
}

void Timelines_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameTimelineDesc>& timelines,
                          int32_t (*codeIndex)(const std::string& name, const void* context), const void* context,
                          BuiltAssetEntries* built)
{
    uint32_t sizeAt;
    const uint32_t list = BeginChunk(out, "TMLN", timelines.size(), &sizeAt);
    built->timelineAt.assign(timelines.size(), 0);
    built->momentRecordAt.assign(timelines.size(), {});
    for (size_t i = 0; i < timelines.size(); ++i) {
        const GameTimelineDesc& t = timelines[i];
        if (t.unused) continue;
        const uint32_t name = Text(out, t.name);
        Set(out, list + 4 * i, Pos(out));
        built->timelineAt[i] = Pos(out);
        Put(out, name);
        Put(out, static_cast<uint32_t>(t.moments.size()));
        const uint32_t moments = Pos(out);
        for (const GameMomentDesc& m : t.moments) {
            Put(out, static_cast<uint32_t>(m.time));
            Put(out, 0);
        }
        for (size_t j = 0; j < t.moments.size(); ++j) {
            const GameMomentDesc& m = t.moments[j];
            built->momentRecordAt[i].push_back(m.code.empty() ? 0 : Pos(out));
            if (m.code.empty()) continue;
            Set(out, moments + 8 * j + 4, Pos(out));
            Objects_WriteEventRecord(out, 0, codeIndex(m.code, context), false, nullptr);
        }
    }
    EndChunk(out, sizeAt);
}

void Tags_WriteChunk(std::vector<uint8_t>* out, const GameTagsDesc& tags, BuiltAssetEntries* built)
{
    out->insert(out->end(), {'T', 'A', 'G', 'S'});
    const uint32_t sizeAt = Pos(out);
    Put(out, 0);
    Put(out, tags.version);
    Put(out, static_cast<uint32_t>(tags.names.size()));
    built->tagNamesAt = Pos(out);
    for (size_t i = 0; i < tags.names.size(); ++i) Put(out, 0);
    Put(out, static_cast<uint32_t>(tags.assets.size()));
    const uint32_t entries = Pos(out);
    for (size_t i = 0; i < tags.assets.size(); ++i) Put(out, 0);
    std::map<std::string, uint32_t> written;
    for (size_t i = 0; i < tags.names.size(); ++i)
        Set(out, built->tagNamesAt + 4 * i, SharedText(out, &written, tags.names[i]));
    built->tagAssetAt.clear();
    for (size_t i = 0; i < tags.assets.size(); ++i) {
        std::vector<uint32_t> texts;
        for (const std::string& t : tags.assets[i].tags) texts.push_back(SharedText(out, &written, t));
        Set(out, entries + 4 * i, Pos(out));
        built->tagAssetAt.push_back(Pos(out));
        Put(out, static_cast<uint32_t>(tags.assets[i].key));
        Put(out, static_cast<uint32_t>(texts.size()));
        for (uint32_t t : texts) Put(out, t);
    }
    EndChunk(out, sizeAt);
}

void Backgrounds_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameBackgroundDesc>& backgrounds,
                            const std::vector<uint32_t>& pageEntryAt, BuiltAssetEntries* built)
{
    uint32_t sizeAt;
    const uint32_t list = BeginChunk(out, "BGND", backgrounds.size(), &sizeAt);
    built->backgroundAt.assign(backgrounds.size(), 0);
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        const GameBackgroundDesc& b = backgrounds[i];
        if (b.unused) continue;
        const uint32_t name = Text(out, b.name);
        Set(out, list + 4 * i, Pos(out));
        built->backgroundAt[i] = Pos(out);
        const uint32_t page = b.pageEntry >= 0 ? pageEntryAt.at(static_cast<size_t>(b.pageEntry)) : 0;
        BackgroundEntry(out, b, name, page);
    }
    EndChunk(out, sizeAt);
}
