// The SPRT chunk: one entry per sprite index, read into the sprite table.
// Every count and offset is checked against the chunk before it is used,
// so a damaged entry fails the load naming the sprite and the field.
#include "draw/Sprite.h"
#include "draw/SpriteSequenceHooks.h"
#include "draw/SpriteSkeletonHooks.h"
#include "draw/SpriteTableInternal.h"

#include "gfx/TextureTable.h"
#include "startup/WadFile.h"

#include <cstring>

namespace {

// Goes through the integer reader and copies the 32 bits, so the value needs no alignment in the
// file and no pointer cast.
float ReadF32(const uint8_t* at)
{
    const uint32_t bits = Wad_ReadU32(at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Reads one sprite entry in two steps: ReadName must succeed first, because it checks the 60
// header bytes and sets m_entry, on which At and every later read depend; Load then fills the
// sprite. Positions called relative count from the entry's start, while Inside takes offsets from
// the start of the file, hence the repeated m_entry + relative. Each failure returns false through
// Fail, or from a loader that was called, and leaves the sprite partly filled for the caller to
// delete.
class EntryReader {
public:
    EntryReader(const WadChunk& chunk, uint32_t index) : m_chunk(chunk), m_index(index) {}

    // The name first, so that every later failure can give it.
    bool ReadName(uint32_t offset, const char** name)
    {
        if (!Inside(offset, 60)) return Fail("header", "lies outside the chunk");
        m_entry = offset;
        bool ok;
        *name = Wad_Text(Wad_ReadU32(At(0)), &ok);
        // A null name with ok set is accepted; SPRT_Load then stores the sprite under an empty
        // name.
        if (!ok) return Fail("name", "is not terminated inside the file");
        if (*name) m_name = *name;
        return true;
    }

    bool Load(CSprite* s)
    {
        s->Clear();
        ReadHeader(s);
        // The last header field tells the two layouts apart: -1 means a version block follows,
        // while any other value belongs to the old form.
        const int32_t marker = Wad_ReadI32(At(56));
        if (marker != -1) return LoadOldForm(s, marker);
        if (!Inside(m_entry + 60ull, 16)) return Fail("version block", "runs past the end of the chunk");
        const int32_t version = Wad_ReadI32(At(60));
        s->kind = Wad_ReadI32(At(64));
        s->playbackSpeed = ReadF32(At(68));
        s->playbackSpeedType = Wad_ReadI32(At(72));
        // Where the kind's own data starts, moved on by each optional offset field: 76 for version
        // 1, 80 for version 2 and 84 from version 3 on.
        uint32_t payload = 76;
        if (version >= 2 && !Offset(76, "sequence offset", &s->sequenceOffset, &payload)) return false;
        if (version >= 3 && !Offset(80, "nine-slice offset", &s->nineSliceOffset, &payload)) return false;
        s->payloadOffset = m_entry + payload;
        // The sequence comes last, so its hook gets a sprite whose frames and nine-slice have
        // already been loaded.
        return LoadPayload(s, payload) && Sprite_LoadNineSlice(s, m_index, m_name.c_str()) && LoadSequence(s);
    }

private:
    bool LoadSequence(CSprite* s) const
    {
        const auto load = Sprite_SequenceHooks().load;
        // No sequence offset, or no installed hook, counts as success.
        return !s->sequenceOffset || !load || load(s, m_chunk, static_cast<int32_t>(m_index));
    }

    bool LoadPayload(CSprite* s, uint32_t payload)
    {
        switch (s->kind) {
        case SPRITE_BITMAP:
            if (!Inside(s->payloadOffset, 4)) return Fail("frame count", "lies outside the chunk");
            // The count sits at the payload's start and the entry offsets right after it.
            return LoadFrames(s, payload + 4, Wad_ReadU32(At(payload)));
        case SPRITE_VECTOR:
        case SPRITE_VECTOR2:
        case SPRITE_SKELETON:
            return LoadPageList(s, payload);
        default:
            return true;  // header only
        }
    }

    // Does no checking; the range must have passed Inside first.
    const uint8_t* At(uint64_t relative) const { return g_WadFile.image + m_entry + relative; }
    // Entries are addressed from the start of the file, so the chunk's bounds are needed in the
    // same terms.
    uint64_t ChunkStart() const { return static_cast<uint64_t>(m_chunk.data - g_WadFile.image); }
    // File offset range inside the chunk's data.
    bool Inside(uint64_t offset, uint64_t bytes) const
    {
        const uint64_t start = ChunkStart();
        // Subtracts instead of adding, so a huge size can't wrap around. With a chunk at 1000 of
        // 200 bytes, offset 1150 passes with 50 bytes and fails with 51. Offset 1200 with 0 bytes
        // passes, which lets a block begin exactly at the end.
        return offset >= start && offset - start <= m_chunk.size && bytes <= m_chunk.size - (offset - start);
    }

    bool Fail(const char* field, const char* problem) const
    {
        if (m_name.empty()) return Wad_Fail("Damaged game file: chunk SPRT, sprite %u: %s %s\n", m_index, field, problem);
        return Wad_Fail("Damaged game file: chunk SPRT, sprite %u (%s): %s %s\n", m_index, m_name.c_str(), field,
                        problem);
    }

    // Needs no checks of its own: the last field ends at byte 56, within the 60 that ReadName
    // checked.
    void ReadHeader(CSprite* s) const
    {
        s->width = Wad_ReadI32(At(4));
        s->height = Wad_ReadI32(At(8));
        s->bboxLeft = static_cast<float>(Wad_ReadI32(At(12)));
        s->bboxRight = static_cast<float>(Wad_ReadI32(At(16)));
        s->bboxBottom = static_cast<float>(Wad_ReadI32(At(20)));
        s->bboxTop = static_cast<float>(Wad_ReadI32(At(24)));
        s->transparent = Wad_ReadU32(At(28)) != 0;
        s->smooth = Wad_ReadU32(At(32)) != 0;
        s->preload = Wad_ReadU32(At(36)) != 0;
        s->bboxMode = Wad_ReadI32(At(40));
        s->collisionKind = Wad_ReadI32(At(44));
        s->originX = Wad_ReadI32(At(48));
        s->originY = Wad_ReadI32(At(52));
        s->fromDataFile = true;
    }

    // A block offset of the version block; the payload follows it.
    bool Offset(uint32_t relative, const char* field, uint32_t* out, uint32_t* payload)
    {
        if (!Inside(m_entry + static_cast<uint64_t>(relative), 4)) return Fail(field, "lies outside the chunk");
        *out = Wad_ReadU32(At(relative));
        // Zero means the sprite has no such block. Other offsets are checked against the whole
        // file, not the chunk.
        if (*out && !Wad_At(*out, 4)) return Fail(field, "points outside the file");
        *payload = relative + 4;
        return true;
    }

    bool LoadOldForm(CSprite* s, int32_t marker)
    {
        s->kind = SPRITE_BITMAP;
        // A nonzero marker is itself the frame count, with the entries at 60. A zero marker puts
        // the count at 60 and the entries at 64. A negative marker such as -2 turns into
        // 4294967294 here, which LoadFrames refuses.
        if (marker != 0) return LoadFrames(s, 60, static_cast<uint32_t>(marker));
        if (!Inside(m_entry + 60ull, 4)) return Fail("frame count", "lies outside the chunk");
        return LoadFrames(s, 64, Wad_ReadU32(At(60)));
    }

    // A count and that many entry offsets at `relative`; *end is past them.
    bool ReadEntries(uint64_t relative, uint32_t count, const char* field, std::vector<TPE*>* out, uint64_t* end)
    {
        // Checked before the vector is sized, so a damaged count can't cause a huge allocation.
        if (!Inside(m_entry + relative, 4ull * count)) return Fail(field, "does not fit in the chunk");
        // An entry offset of 0 leaves its slot null, so later frames keep their index.
        out->assign(count, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t offset = Wad_ReadU32(At(relative + 4ull * i));
            if (offset == 0) continue;
            // Entries are read in place (TPAG comes later in the file and
            // rewrites their page fields there).
            uint8_t* entry = Wad_At(offset, sizeof(TPE));
            if (!entry) return Fail("texture page entry", "lies outside the file");
            // The entry is used in place as a TPE, so its offset must suit that type's alignment.
            if (offset % alignof(TPE)) return Fail("texture page entry", "is at an odd offset");
            (*out)[i] = reinterpret_cast<TPE*>(entry);
        }
        *end = relative + 4ull * count;
        return true;
    }

    bool LoadFrames(CSprite* s, uint64_t relative, uint32_t count)
    {
        uint64_t end;
        // The count is stored as a signed 32-bit frameCount.
        if (count > static_cast<uint32_t>(INT32_MAX)) return Fail("frame count", "is out of range");
        if (!ReadEntries(relative, count, "frame count", &s->tpes, &end)) return false;
        s->frameCount = static_cast<int32_t>(count);
        if (!Inside(m_entry + end, 4)) return Fail("mask count", "lies outside the chunk");
        const uint32_t masks = Wad_ReadU32(At(end));
        if (masks > 0 && !CheckMasks(s, end + 4, masks)) return false;
        s->cullRadius = Sprite_CullRadius(s->width, s->height, s->originX, s->originY);
        return true;
    }

    bool CheckMasks(CSprite* s, uint64_t relative, uint32_t masks)
    {
        if (s->bboxRight < s->bboxLeft || s->bboxBottom < s->bboxTop)
            return Fail("bounding box", "is empty, so its masks have no rows");
        // Both box edges are inclusive and a row is padded to whole bytes. Left 0 and right 9 give
        // 10 columns and (10 + 7) / 8 = 2 bytes; top 0 and bottom 4 give 5 rows, so 3 masks take
        // 30 bytes.
        const uint64_t rowBytes = (static_cast<uint64_t>(s->bboxRight - s->bboxLeft + 1) + 7) / 8;
        const uint64_t rows = static_cast<uint64_t>(s->bboxBottom - s->bboxTop + 1);
        if (!Inside(m_entry + relative, masks * rows * rowBytes)) return Fail("masks", "run past the end of the chunk");
        s->storedMaskCount = static_cast<int32_t>(masks);
        s->maskPerFrame = masks == static_cast<uint32_t>(s->frameCount);
        // Points into the file image rather than at a copy, so the image must outlive the sprite's
        // use of it.
        s->storedMasks = At(relative);
        return true;
    }

    bool LoadPageList(CSprite* s, uint32_t payload)
    {
        // Vector layouts begin with a data version before their list.
        uint64_t at = payload;
        uint32_t version = 0;
        if (s->kind != SPRITE_SKELETON) {
            if (!Inside(m_entry + at, 4)) return Fail("vector data version", "lies outside the chunk");
            version = Wad_ReadU32(At(at));
            at += 4;
        }
        // Skeletons always have a page list, SPRITE_VECTOR from data version 8 and SPRITE_VECTOR2
        // from version 1. For older data, `at` stays just past the version, where the vector data
        // then begins.
        if (s->kind == SPRITE_SKELETON || version >= (s->kind == SPRITE_VECTOR ? 8u : 1u)) {
            if (!Inside(m_entry + at, 4)) return Fail("page entry count", "lies outside the chunk");
            if (!ReadEntries(at + 4, Wad_ReadU32(At(at)), "page entry count", &s->tpes, &at)) return false;
        }
        if (s->kind == SPRITE_SKELETON) return LoadSkeleton(s, at);
        return LoadVectorData(s, at, version);
    }

    // The skeleton block, bounded by the chunk's end; its own failures are
    // the skeleton's to report.
    bool LoadSkeleton(CSprite* s, uint64_t relative)
    {
        s->frameCount = INT32_MAX;
        const uint64_t offset = m_entry + relative;
        // Keeps the subtraction below from going under zero; the loader is then told how many
        // bytes remain in the chunk, not the length of its own block.
        if (!Inside(offset, 0)) return Fail("skeleton", "lies outside the chunk");
        const size_t size = static_cast<size_t>(ChunkStart() + m_chunk.size - offset);
        if (const auto load = Sprite_SkeletonHooks().load) load(s, m_name.c_str(), At(relative), size);
        return true;
    }

    // The rest of the entry, bounded by the chunk's end.
    bool LoadVectorData(CSprite* s, uint64_t relative, uint32_t version)
    {
        const uint64_t offset = m_entry + relative;
        if (!Inside(offset, 0)) return Fail("vector data", "lies outside the chunk");
        const size_t size = static_cast<size_t>(ChunkStart() + m_chunk.size - offset);
        std::string failure;
        const bool ok = s->kind == SPRITE_VECTOR
                            ? s->LoadVector(At(relative), size, s->originX, s->originY, &failure)
                            : s->LoadVectorShapes(At(relative), size, s->originX, s->originY, version, &failure);
        return ok || Fail("vector", failure.c_str());
    }

    const WadChunk& m_chunk;
    uint32_t m_index;
    // Offset of the entry from the start of the file, not of the chunk.
    uint32_t m_entry = 0;
    std::string m_name;
};

}  // namespace

// The chunk holds a count, then that many file offsets. The old table is freed before anything is
// checked, so a failed load doesn't bring it back, and sprites stored before the failing entry
// stay in the table.
bool SPRT_Load(const WadChunk& chunk)
{
    Sprite_FreeAll();
    if (!chunk.Need(0, 4, "the sprite count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    if (count >= static_cast<uint32_t>(INT32_MAX) || !chunk.Need(4, 4ull * count, "the sprite list")) return false;
    SpriteTable_Resize(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4 * i);
        // An offset of 0 marks an unused index; nothing is stored there and the later sprites keep
        // their numbers.
        if (offset == 0) continue;
        EntryReader reader(chunk, i);
        const char* name = nullptr;
        auto* sprite = new CSprite();
        if (!reader.ReadName(offset, &name) || !reader.Load(sprite)) {
            // Until SpriteTable_Store is reached the sprite belongs to this loop, so a failed one
            // must be deleted here.
            delete sprite;
            return false;
        }
        SpriteTable_Store(static_cast<int32_t>(i), sprite, name ? name : "");
    }
    return true;
}
