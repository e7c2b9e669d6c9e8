/*
 * Serialises paths, timelines, tags and backgrounds as chunks at the end of one growing byte
 * vector, where a position is also the file offset. Each chunk reserves its size word and offset
 * lists as zeros, appends the entries, then patches their positions in. A path, timeline or
 * background marked unused keeps its slot at zero. The same positions go into BuiltAssetEntries.
 * Offsets are absolute, so the vector must already hold all that precedes the chunk.
 */
#include "builder/AssetWriters.h"

#include "builder/ByteWriter.h"

#include <cstring>
#include <map>

namespace {

// Each distinct text once, so that equal tags share one address.
uint32_t SharedText(std::vector<uint8_t>* out, std::map<std::string, uint32_t>* written, const std::string& text)
{
    auto it = written->find(text);
    if (it != written->end()) return it->second;
    // Unlike Bytes_Text, an empty text is stored too, so its offset points at a real terminator.
    const uint32_t at = Bytes_Pos(out);
    out->insert(out->end(), text.begin(), text.end());
    // The terminator goes in before the padding: from an aligned start "abc" takes 4 bytes, but
    // "abcd" takes 8.
    out->push_back(0);
    while (out->size() % 4) out->push_back(0);
    return (*written)[text] = at;
}

void BackgroundEntry(std::vector<uint8_t>* out, const GameBackgroundDesc& b, uint32_t name, uint32_t pageEntry)
{
    Bytes_Put(out, name);
    for (bool flag : {b.transparent, b.smooth, b.preload}) Bytes_Put(out, flag ? 1 : 0);
    Bytes_Put(out, pageEntry);
    Bytes_Put(out, static_cast<uint32_t>(b.version));
    // Below version 2 the entry ends here, after six words.
    if (b.version < 2) return;
    for (int32_t v : {b.tileWidth, b.tileHeight, b.separatorX, b.separatorY, b.columns, b.frameCount, b.tileCount,
                      b.sprite})
        Bytes_Put(out, static_cast<uint32_t>(v));
    // Low word first, like the bytes within a word: a length of 0x100000002 is written as 2, then
    // 1.
    Bytes_Put(out, static_cast<uint32_t>(static_cast<uint64_t>(b.frameLength)));
    Bytes_Put(out, static_cast<uint32_t>(static_cast<uint64_t>(b.frameLength) >> 32));
    for (uint32_t f : b.frames) Bytes_Put(out, f);
}

}  // namespace

void Objects_WriteEventRecord(std::vector<uint8_t>* out, int32_t number, int32_t codeIndex, bool noAction,
                              uint32_t* actionAt)
{
    Bytes_Put(out, static_cast<uint32_t>(number));
    Bytes_Put(out, noAction ? 0 : 1);
    const uint32_t field = Bytes_Pos(out);
    Bytes_Put(out, 0);
    // Without an action the record is three words with count and offset 0, and *actionAt keeps its
    // old value.
    if (noAction) return;
    Bytes_Set(out, field, Bytes_Pos(out));
    if (actionAt) *actionAt = Bytes_Pos(out);
    // The zeros bring the code index to byte 32, so the action takes 36 bytes and the whole record
    // 48.
    out->insert(out->end(), 32, 0);
    Bytes_Put(out, static_cast<uint32_t>(codeIndex));
}

void Paths_WriteChunk(std::vector<uint8_t>* out, const std::vector<GamePathDesc>& paths, BuiltAssetEntries* built)
{
    uint32_t sizeAt;
    const uint32_t list = Bytes_BeginChunk(out, "PATH", paths.size(), &sizeAt);
    built->pathAt.assign(paths.size(), 0);
    for (size_t i = 0; i < paths.size(); ++i) {
        const GamePathDesc& p = paths[i];
        if (p.unused) continue;
        // The name has to go out before the entry's position is taken, or its bytes would sit
        // where the entry's first word belongs.
        const uint32_t name = Bytes_Text(out, p.name);
        Bytes_Set(out, list + 4 * i, Bytes_Pos(out));
        built->pathAt[i] = Bytes_Pos(out);
        Bytes_Put(out, name);
        Bytes_Put(out, static_cast<uint32_t>(p.kind));
        Bytes_Put(out, p.closed ? 1 : 0);
        Bytes_Put(out, static_cast<uint32_t>(p.precision));
        Bytes_Put(out, static_cast<uint32_t>(p.points.size()));
        // A point takes three floats whatever its vector holds: {5, 7} is written as 5, 7, 100,
        // and a fourth value is dropped.
        for (const std::vector<float>& point : p.points)
            for (size_t k = 0; k < 3; ++k) Bytes_Put(out, Bytes_FloatBits(k < point.size() ? point[k] : 100.0f));
    }
    // The size counts what follows the size word, so an empty path list gives 4, the slot count
    // alone.
    Bytes_EndChunk(out, sizeAt);
}

void Timelines_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameTimelineDesc>& timelines,
                          int32_t (*codeIndex)(const std::string& name, const void* context), const void* context,
                          BuiltAssetEntries* built)
{
    uint32_t sizeAt;
    const uint32_t list = Bytes_BeginChunk(out, "TMLN", timelines.size(), &sizeAt);
    built->timelineAt.assign(timelines.size(), 0);
    built->momentRecordAt.assign(timelines.size(), {});
    for (size_t i = 0; i < timelines.size(); ++i) {
        const GameTimelineDesc& t = timelines[i];
        if (t.unused) continue;
        const uint32_t name = Bytes_Text(out, t.name);
        Bytes_Set(out, list + 4 * i, Bytes_Pos(out));
        built->timelineAt[i] = Bytes_Pos(out);
        Bytes_Put(out, name);
        Bytes_Put(out, static_cast<uint32_t>(t.moments.size()));
        const uint32_t moments = Bytes_Pos(out);
        // The whole table of time and record offset pairs comes first, because the patching below
        // steps through it 8 bytes at a time; the records follow it.
        for (const GameMomentDesc& m : t.moments) {
            Bytes_Put(out, static_cast<uint32_t>(m.time));
            Bytes_Put(out, 0);
        }
        for (size_t j = 0; j < t.moments.size(); ++j) {
            const GameMomentDesc& m = t.moments[j];
            // Moments without code get a 0 here, so that this list has the same indices as
            // t.moments.
            built->momentRecordAt[i].push_back(m.code.empty() ? 0 : Bytes_Pos(out));
            if (m.code.empty()) continue;
            // The extra 4 skips the time word: moment 2 has its offset word at moments + 20.
            Bytes_Set(out, moments + 8 * j + 4, Bytes_Pos(out));
            Objects_WriteEventRecord(out, 0, codeIndex(m.code, context), false, nullptr);
        }
    }
    Bytes_EndChunk(out, sizeAt);
}

void Tags_WriteChunk(std::vector<uint8_t>* out, const GameTagsDesc& tags, BuiltAssetEntries* built)
{
    out->insert(out->end(), {'T', 'A', 'G', 'S'});
    const uint32_t sizeAt = Bytes_Pos(out);
    Bytes_Put(out, 0);
    Bytes_Put(out, tags.version);
    Bytes_Put(out, static_cast<uint32_t>(tags.names.size()));
    built->tagNamesAt = Bytes_Pos(out);
    for (size_t i = 0; i < tags.names.size(); ++i) Bytes_Put(out, 0);
    Bytes_Put(out, static_cast<uint32_t>(tags.assets.size()));
    const uint32_t entries = Bytes_Pos(out);
    for (size_t i = 0; i < tags.assets.size(); ++i) Bytes_Put(out, 0);
    // One map serves both the name list and the assets, so an asset's tag that is also a listed
    // name points at the same bytes.
    std::map<std::string, uint32_t> written;
    for (size_t i = 0; i < tags.names.size(); ++i)
        Bytes_Set(out, built->tagNamesAt + 4 * i, SharedText(out, &written, tags.names[i]));
    built->tagAssetAt.clear();
    for (size_t i = 0; i < tags.assets.size(); ++i) {
        // SharedText may append bytes, so an asset's texts are all settled before its entry
        // starts; writing them in between would split the entry.
        std::vector<uint32_t> texts;
        for (const std::string& t : tags.assets[i].tags) texts.push_back(SharedText(out, &written, t));
        Bytes_Set(out, entries + 4 * i, Bytes_Pos(out));
        built->tagAssetAt.push_back(Bytes_Pos(out));
        Bytes_Put(out, static_cast<uint32_t>(tags.assets[i].key));
        Bytes_Put(out, static_cast<uint32_t>(texts.size()));
        for (uint32_t t : texts) Bytes_Put(out, t);
    }
    Bytes_EndChunk(out, sizeAt);
}

void Backgrounds_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameBackgroundDesc>& backgrounds,
                            const std::vector<uint32_t>& pageEntryAt, BuiltAssetEntries* built)
{
    uint32_t sizeAt;
    const uint32_t list = Bytes_BeginChunk(out, "BGND", backgrounds.size(), &sizeAt);
    built->backgroundAt.assign(backgrounds.size(), 0);
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        const GameBackgroundDesc& b = backgrounds[i];
        if (b.unused) continue;
        const uint32_t name = Bytes_Text(out, b.name);
        Bytes_Set(out, list + 4 * i, Bytes_Pos(out));
        built->backgroundAt[i] = Bytes_Pos(out);
        // A negative index means no page and is written as 0. An index past the table makes at()
        // throw, which leaves the chunk's size word unpatched.
        const uint32_t page = b.pageEntry >= 0 ? pageEntryAt.at(static_cast<size_t>(b.pageEntry)) : 0;
        BackgroundEntry(out, b, name, page);
    }
    Bytes_EndChunk(out, sizeAt);
}
