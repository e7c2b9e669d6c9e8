/*
 * Checks the code entries of the game data file and writes variable and function ids into their
 * bytecode. STRG_Read and CODE_Read record where the lists lie; Code_CheckTable then checks each
 * entry, marks its words in g_code.code and gives the table to the interpreter. VARI_Load and
 * FUNC_Load turn names into ids, and LinkChains follows each name's occurrences through the code,
 * overwriting them in the image. They share g_code.patched, so an operand is linked once at most,
 * and both refuse to run before Code_CheckTable has sized the bitmaps.
 */
#include "startup/CodeTable.h"

#include "core/VariableNames.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/HandlerPrep.h"
#include "vm/Listing.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Set from the VARI header in the newer layout. The older layout declares no counts, so the reset
// values stay.
VariableCounts g_VariableCounts;
// BUILTIN_USAGE bits gathered by FUNC_ReadUsage from the function names, until CodeTable_Reset
// clears them.
uint32_t g_BuiltinUsage = 0;

namespace {

// The string table as the interpreter and the listing see it. There is no
// second string table in the file.
class WadStrings : public IStringTables {
public:
    const char* String(int32_t index) const override { return Wad_String(index); }
    const char* SecondString(int32_t) const override { return nullptr; }
};

// A byte range of the image, as file offsets.
struct CodeRange {
    // The first byte of the range; end is one past the last, so an empty block has begin equal to
    // end.
    uint64_t begin;
    uint64_t end;
};

// One bit per 4-byte word of the image.
struct WordBits {
    std::vector<uint64_t> bits;

    // One element covers 64 words, or 256 bytes: an image of 1000 bytes gets 1000 / 256 + 1 = 4
    // elements. The extra one holds the remainder and keeps the vector non-empty, which VARI_Load
    // and FUNC_Load take as the sign that the code table was checked.
    void Reset(uint32_t imageSize) { bits.assign(imageSize / 256 + 1, 0); }
    // Does no range check, so callers must first make sure that the word lies inside the image.
    bool Test(uint64_t word) const { return (bits[word / 64] >> (word % 64)) & 1; }
    void Set(uint64_t word) { bits[word / 64] |= 1ull << (word % 64); }
    // Sets the words [from, to).
    void SetRange(uint64_t from, uint64_t to)
    {
        // Single words up to a multiple of 64, then whole elements, then the rest: for 60 to 200
        // it sets 60..63 singly, 64..191 as two elements and 192..199 singly.
        for (; from < to && from % 64; ++from) Set(from);
        for (; from + 64 <= to; from += 64) bits[from / 64] = ~0ull;
        for (; from < to; ++from) Set(from);
    }
};

// The table given to the interpreter points into these vectors, so they must not be resized while
// it is in use.
struct CodeState {
    WadStrings strings;
    GameCodeTable table;
    std::vector<const uint8_t*> entries;
    std::vector<const char*> sources;           // from the debug information, per code entry
    std::vector<const int32_t*> positionBlocks;  // likewise
    WordBits code;     // the words inside a code block: where chains may lead
    WordBits patched;  // operands already linked
};
CodeState g_code;

// --- Strings -----------------------------------------------------------------------

bool CheckString(uint32_t index, uint32_t offset)
{
    // Offset 0 is an allowed empty slot, for which Wad_String returns null.
    if (offset == 0) return true;
    const uint8_t* at = Wad_At(offset, 4);
    const uint64_t length = at ? Wad_ReadU32(at) : 0;
    // A string is a 4-byte length, the text and a zero byte: at offset 100 with length 5, bytes
    // 104 to 109 must exist and byte 109 must be 0. The 64-bit length keeps length + 1 from
    // wrapping.
    if (at && Wad_HasRange(offset + 4ull, length + 1) && at[4 + length] == 0) return true;
    return Wad_Fail("Damaged game file: string %u (at %u) is not a terminated text inside the file\n", index, offset);
}

// --- Code entries ------------------------------------------------------------------------

// Where an entry's bytecode lies; false (with a failure) when outside the image.
bool EntryBlock(uint32_t index, const uint8_t* entry, bool newer, CodeRange* block)
{
    const int32_t length = Wad_ReadI32(entry + 4);
    // In the newer layout the distance counts from its own field: an entry at 1000 holding -200
    // has its code at 1000 + 12 - 200 = 812. In the older layout the code follows the 8-byte entry
    // directly.
    const uint8_t* words = newer ? entry + 12 + static_cast<int64_t>(Wad_ReadI32(entry + 12)) : entry + 8;
    const uint32_t start = newer ? Wad_ReadU32(entry + 16) : 0;
    // The length is tested for being negative first, so the casts after it are exact. The start
    // offset may equal the length but not exceed it.
    if (length < 0 || length % 4 != 0 || !Wad_Contains(words, static_cast<uint64_t>(length)) ||
        start % 4 != 0 || start > static_cast<uint32_t>(length))
        return Wad_Fail("Damaged game file: the bytecode of code entry %u lies outside the file\n", index);
    block->begin = static_cast<uint64_t>(words - g_WadFile.image);
    block->end = block->begin + static_cast<uint64_t>(length);
    bool ok;
    Wad_Text(Wad_ReadU32(entry), &ok);
    if (!ok) return Wad_Fail("Damaged game file: the name of code entry %u is not a text inside the file\n", index);
    return true;
}

// Marks the whole words of the block as code.
void MarkCode(const CodeRange& block) { g_code.code.SetRange((block.begin + 3) / 4, block.end / 4); }

// --- Reference chains --------------------------------------------------------------------

enum class Chain { VariableOlder, VariableNewer, FunctionOlder, FunctionNewer };

// Reads the signed byte distance to the next occurrence. The shifts drop the upper bits and extend
// the sign, 29 bits remaining in the older layout and 28 in the newer: 0x0FFFFFF8 in a newer
// variable operand means -8. Function operands use the whole word.
int32_t LinkDistance(Chain kind, uint32_t raw)
{
    switch (kind) {
    case Chain::VariableOlder: return static_cast<int32_t>(raw << 3) >> 3;
    case Chain::VariableNewer: return static_cast<int32_t>(raw << 4) >> 4;
    default: return static_cast<int32_t>(raw);
    }
}

uint32_t LinkedWord(Chain kind, uint32_t raw, uint32_t instruction, int32_t id)
{
    const uint32_t uid = static_cast<uint32_t>(id);
    switch (kind) {
    case Chain::VariableOlder:
    // The top five bits of the operand survive and the id fills the lower 27: 0xA0000010 with id
    // 0x186A7 becomes 0xA00186A7.
    case Chain::VariableNewer: return (raw & ~0x07FFFFFFu) | (uid & 0x07FFFFFFu);
    case Chain::FunctionOlder: return uid;
    // The instruction word before the operand decides: with 0xFFF5 in its low half, id 12 is
    // stored as 0x0500000C, otherwise as plain 12.
    case Chain::FunctionNewer: return (instruction & 0xFFFF) == 0xFFF5 ? uid | 0x05000000u : uid;
    }
    return uid;
}

bool ChainFault(const char* name, int32_t occurrence, const char* what)
{
    return Wad_Fail("Damaged game file: the reference chain of %s %s at occurrence %d\n", name ? name : "", what,
                    occurrence);
}

// One name's chain: where it stands and how many occurrences are left.
struct ChainWalk {
    const char* name;
    // Signed and 64 bits wide, so a distance leading before the image or past its end does not
    // wrap and is caught by the next LinkStep.
    int64_t at;  // the next occurrence: its instruction word (its operand in the newer FUNC layout)
    int32_t count;
    // Occurrences linked so far; the chain is finished when this reaches count, and the last
    // distance is not followed.
    int32_t step;
    int32_t id;
};

// Links the next occurrence of the chain and moves to the one after.
bool LinkStep(Chain kind, ChainWalk& c)
{
    const int64_t operand = kind == Chain::FunctionNewer ? c.at : c.at + 4;
    // The instruction word and its operand both lie in code.
    const uint64_t word = static_cast<uint64_t>(operand) / 4;
    // The lower limit of 4 guarantees a preceding word, and the size test must come before the
    // bitmap lookups, which do not check their index.
    if (operand < 4 || operand % 4 != 0 || operand >= g_WadFile.size || !g_code.code.Test(word - 1) ||
        !g_code.code.Test(word))
        return ChainFault(c.name, c.step, "leaves the code");
    // A linked operand holds an id in place of its distance, so it cannot be followed again. This
    // also ends circular chains, however large their count.
    if (g_code.patched.Test(word)) return ChainFault(c.name, c.step, "comes back to an operand already linked");
    g_code.patched.Set(word);
    uint8_t* site = g_WadFile.image + operand;
    // Read before the write below, which destroys the distance. For an older variable at 1000 with
    // distance 48, the operand at 1004 is overwritten and the walk moves on to 1048.
    const uint32_t raw = Wad_ReadU32(site);
    Wad_WriteU32(site, LinkedWord(kind, raw, Wad_ReadU32(site - 4), c.id));
    c.at += LinkDistance(kind, raw);
    ++c.step;
    if (c.step < c.count && c.at >= 0 && c.at < g_WadFile.size) __builtin_prefetch(g_WadFile.image + c.at);
    return true;
}

// Writes each chain's id into every occurrence. A chain is a linked list
// through the code, so one walk waits on memory at every step: several
// chains advance side by side to keep more than one read in flight.
bool LinkChains(Chain kind, std::vector<ChainWalk>& chains)
{
    constexpr size_t kLanes = 16;
    ChainWalk* lanes[kLanes];
    size_t active = 0, next = 0;
    for (;;) {
        while (active < kLanes && next < chains.size()) {
            // The lanes hold pointers into the vector, so it must not grow during the walk. A name
            // with no occurrences takes no lane.
            ChainWalk& c = chains[next++];
            if (c.count < 0) return ChainFault(c.name, 0, "has a negative length");
            if (c.count > 0) lanes[active++] = &c;
        }
        if (active == 0) return true;
        for (size_t i = 0; i < active;) {
            if (!LinkStep(kind, *lanes[i])) return false;
            if (lanes[i]->step == lanes[i]->count) {
                // The last active lane fills the gap and i stays put, so the moved chain still
                // gets its step in this round. Free lanes are refilled at the start of the next
                // one.
                lanes[i] = lanes[--active];
            } else {
                ++i;
            }
        }
    }
}

// Success does not promise a name: the result can be null, which VariablesOlder and
// ResolveFunction test for themselves.
bool EntryName(uint32_t offset, const char* what, const char** name)
{
    bool ok;
    *name = Wad_Text(offset, &ok);
    if (!ok) return Wad_Fail("Damaged game file: a %s name is not a text inside the file\n", what);
    return true;
}

// --- VARI ---------------------------------------------------------------------------

bool VariablesOlder(const WadChunk& chunk)
{
    VARI_InitTables(0, 0);
    std::vector<ChainWalk> chains;
    // Subtracting is safe from wrapping because at never passes the size. A chunk of 30 bytes
    // gives entries at 0 and 12, and the last 6 bytes are ignored.
    for (uint64_t at = 0; chunk.size - at >= 12; at += 12) {
        const uint8_t* e = chunk.data + at;
        const char* name;
        if (!EntryName(Wad_ReadU32(e), "variable", &name)) return false;
        if (!name) return Wad_Fail("Damaged game file: a variable without a name\n");
        const int32_t id = Variable_FindOrAddInstanceName(name);
        chains.push_back({name, Wad_ReadU32(e + 8), Wad_ReadI32(e + 4), 0, id});
    }
    return LinkChains(Chain::VariableOlder, chains);
}

bool VariablesNewer(const WadChunk& chunk)
{
    // The 12-byte header and one 20-byte entry need 32 bytes; anything shorter declares no
    // variables and is not damage.
    if (chunk.size < 32) {
        g_VariableCounts = VariableCounts();
        VARI_InitTables(0, 0);
        return true;
    }
    // Rounds up, so a partial last entry counts: 112 bytes give 5 and 115 bytes give 6.
    const uint32_t capacity = (chunk.size - 12 + 19) / 20;
    VariableCounts counts{Wad_ReadU32(chunk.data), Wad_ReadU32(chunk.data + 4), Wad_ReadU32(chunk.data + 8)};
    // Every declared variable has an entry: larger counts are damage, and
    // would size the tables and the global object beyond the file.
    if (counts.globals > capacity || counts.instances > capacity || counts.localLimit > capacity)
        return Wad_Fail("Damaged game file: VARI declares more variables than it holds\n");
    // Comes after the limit check because this 2 is not a declared count. It gives the global
    // object at least two slots.
    if (counts.instances == 0) counts.instances = 2;
    g_VariableCounts = counts;
    VARI_InitTables(static_cast<int32_t>(counts.globals), static_cast<int32_t>(capacity));
    std::vector<ChainWalk> chains;
    for (uint64_t at = 12; chunk.size - at >= 20; at += 20) {
        const uint8_t* e = chunk.data + at;
        // A zero name offset ends the list, even when more bytes follow.
        if (Wad_ReadU32(e) == 0) break;
        const char* name;
        if (!EntryName(Wad_ReadU32(e), "variable", &name)) return false;
        const int32_t id = VARI_FindOrAddName(name);
        if (id < 0) return Wad_Fail("Error on load\nUnable to find variable %s\n", name);
        chains.push_back({name, Wad_ReadU32(e + 16), Wad_ReadI32(e + 12), 0, id});
    }
    return LinkChains(Chain::VariableNewer, chains);
}

// --- FUNC ---------------------------------------------------------------------------

// Resolves the entry's name and queues its chain.
bool ResolveFunction(const uint8_t* e, std::vector<ChainWalk>* chains)
{
    const char* name;
    if (!EntryName(Wad_ReadU32(e), "function", &name)) return false;
    int32_t id = -1;
    // The name must already be in the function table, so registration has to come before
    // FUNC_Load. One unknown name fails the whole load.
    if (!name || !*name || !Function_Find(name, &id) || id < 0)
        return Wad_Fail("Error on load\nUnable to find function %s\n", name ? name : "");
    chains->push_back({name, Wad_ReadU32(e + 8), Wad_ReadI32(e + 4), 0, id});
    return true;
}

uint32_t UsageOf(const char* name)
{
    if (strncmp(name, "gamepad_", 8) == 0) return BUILTIN_USAGE_GAMEPAD;
    if (strncmp(name, "video_", 6) == 0) return BUILTIN_USAGE_VIDEO;
    return 0;
}

}  // namespace

// --- Entry points ---------------------------------------------------------------------

bool STRG_Read(const WadChunk& chunk)
{
    if (!chunk.Need(0, 4, "the string count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    if (!chunk.Need(4, 4ull * count, "the string list")) return false;
    const uint8_t* list = chunk.data + 4;
    // Every string is checked before the list is published below, which lets Wad_String read
    // without checks of its own.
    for (uint32_t i = 0; i < count; ++i)
        if (!CheckString(i, Wad_ReadU32(list + 4 * i))) return false;
    g_WadFile.stringCount = count;
    g_WadFile.stringList = list;
    return true;
}

const char* Wad_String(int32_t index)
{
    const WadFile& w = g_WadFile;
    if (index < 0 || static_cast<uint32_t>(index) >= w.stringCount) return nullptr;
    const uint32_t offset = Wad_ReadU32(w.stringList + 4 * static_cast<uint32_t>(index));
    // Skips the length word and returns a pointer into the image, valid only while the image is
    // kept.
    return offset ? reinterpret_cast<const char*>(w.image + offset + 4) : nullptr;
}

bool CODE_Read(const WadChunk& chunk)
{
    if (!chunk.Need(0, 4, "the code count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    // Only the list itself is checked here. The entries depend on the header's layout, so
    // Code_CheckTable looks at them after the walk.
    if (!chunk.Need(4, 4ull * count, "the code list")) return false;
    g_WadFile.hasCode = true;
    g_WadFile.codeCount = count;
    g_WadFile.codeList = chunk.data + 4;
    return true;
}

// --- Debug information ------------------------------------------------------------

uint32_t DebugWord(const uint8_t* table, uint32_t index) { return Wad_ReadU32(table + 4 * index); }

// Code entry i's source text in the debug-information image: its source
// record's first word; null when the tables do not reach or the text has
// no end inside the image.
const char* SourceOf(const std::string& image, const DebugInfoTables& d, uint32_t i)
{
    if (i >= d.sourceCount) return nullptr;
    const uint32_t record = DebugWord(d.sources, i);
    if (record == 0 || uint64_t{record} + 4 > image.size()) return nullptr;
    const uint32_t text = Wad_ReadU32(reinterpret_cast<const uint8_t*>(image.data()) + record);
    // The search for the terminator stops at the end of the image: text at 480 in 500 bytes must
    // end within 20.
    if (text == 0 || text >= image.size() || !memchr(image.data() + text, 0, image.size() - text)) return nullptr;
    return image.data() + text;
}

// Code entry i's position block {count, count words of pairs}; null when
// its debug entry is missing, misaligned or runs past the image.
const int32_t* PositionsOf(const std::string& image, const DebugInfoTables& d, uint32_t i)
{
    if (i >= d.codeCount) return nullptr;
    const uint32_t entry = DebugWord(d.codeToDebug, i);
    if (entry >= d.entryCount) return nullptr;
    const uint32_t at = DebugWord(d.entryOffsets, entry);
    // The block is returned as int32_t values, hence the multiple of 4.
    if (at == 0 || at % 4 != 0 || uint64_t{at} + 4 > image.size()) return nullptr;
    const int32_t count = Wad_ReadI32(reinterpret_cast<const uint8_t*>(image.data()) + at);
    // The count is in words, not pairs: 6 means three pairs and needs 4 + 24 = 28 bytes from the
    // block's start.
    if (count < 0 || count % 2 != 0 || uint64_t{at} + 4 + 4ull * static_cast<uint32_t>(count) > image.size()) return nullptr;
    return reinterpret_cast<const int32_t*>(image.data() + at);
}

// The source texts and position blocks of the debug-information file, by
// code entry, for the code objects' line numbers.
void TakeDebugInformation(GameCodeTable* t)
{
    const std::string& image = DebugInfo_Image();
    const DebugInfoTables& d = Game_DebugInfo();
    // One null per code entry first, so an entry without usable debug information simply has none.
    g_code.sources.assign(g_code.entries.size(), nullptr);
    g_code.positionBlocks.assign(g_code.entries.size(), nullptr);
    if (image.empty()) return;
    for (uint32_t i = 0; i < g_code.entries.size(); ++i) {
        g_code.sources[i] = SourceOf(image, d, i);
        g_code.positionBlocks[i] = PositionsOf(image, d, i);
    }
    t->sources = g_code.sources.data();
    t->positionBlocks = g_code.positionBlocks.data();
}

bool Code_CheckTable()
{
    const WadFile& w = g_WadFile;
    const bool newer = g_GameHeader.newerLayout;
    g_code.entries.assign(w.codeCount, nullptr);
    g_code.code.Reset(w.size);
    g_code.patched.Reset(w.size);
    for (uint32_t i = 0; i < w.codeCount; ++i) {
        const uint32_t offset = Wad_ReadU32(w.codeList + 4 * i);
        // The smallest readable entry is 20 bytes in the newer layout and 8 in the older. Offset 0
        // is refused, unlike in the string list.
        const uint8_t* entry = offset ? Wad_At(offset, newer ? 20 : 8) : nullptr;
        if (!entry) return Wad_Fail("Damaged game file: code entry %u lies outside the file\n", i);
        CodeRange block{};
        if (!EntryBlock(i, entry, newer, &block)) return false;
        g_code.entries[i] = entry;
        MarkCode(block);
    }
    GameCodeTable& t = g_code.table;
    t = GameCodeTable();
    t.file = w.image;
    t.fileSize = w.size;
    t.count = static_cast<int32_t>(std::min<uint32_t>(w.codeCount, INT32_MAX));
    t.entries = g_code.entries.data();
    t.newerFormat = newer;
    t.strings = &g_code.strings;
    TakeDebugInformation(&t);
    // Published last, so the interpreter does not get a table with unchecked entries.
    Code_SetGameCode(&t);
    return true;
}

// Rewrites older bytecode in place, using the entries Code_CheckTable collected; the newer layout
// needs no change.
bool CODE_Renumber(const WadChunk&)
{
    if (g_GameHeader.newerLayout) return true;
    for (const uint8_t* entry : g_code.entries) {
        // Checked by Code_CheckTable: the block lies inside the image.
        const int32_t length = Wad_ReadI32(entry + 4);
        if (!VM_RenumberOldCode(const_cast<uint8_t*>(entry) + 8, length))
            return Wad_Fail("Damaged game file: an instruction runs past the end of its code\n");
    }
    return true;
}

bool VARI_Load(const WadChunk& chunk)
{
    if (g_code.patched.bits.empty()) return Wad_Fail("Damaged game file: VARI comes without a code table\n");
    // Set before either reader below adds its first name.
    Variable_SetNewerFormat(g_GameHeader.newerLayout);
    return g_GameHeader.newerLayout ? VariablesNewer(chunk) : VariablesOlder(chunk);
}

bool FUNC_Load(const WadChunk& chunk)
{
    if (g_code.patched.bits.empty()) return Wad_Fail("Damaged game file: FUNC comes without a code table\n");
    std::vector<ChainWalk> chains;
    if (!g_GameHeader.newerLayout) {
        for (uint64_t at = 0; chunk.size - at >= 12; at += 12)
            if (!ResolveFunction(chunk.data + at, &chains)) return false;
        return LinkChains(Chain::FunctionOlder, chains);
    }
    if (!chunk.Need(0, 4, "the function count")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data);
    if (!chunk.Need(4, 12ull * count, "the function entries")) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!ResolveFunction(chunk.data + 4 + 12ull * i, &chains)) return false;
    // All names are resolved before the first operand is written, so an unknown function leaves
    // the code without any function links.
    return LinkChains(Chain::FunctionNewer, chains);
}

void FUNC_ReadUsage(const WadChunk& chunk)
{
    const bool newer = g_GameHeader.newerLayout;
    const uint64_t first = newer ? 4 : 0;
    // Without this a newer chunk under 4 bytes would make the subtraction below wrap.
    if (chunk.size < first) return;
    uint64_t count = (chunk.size - first) / 12;
    // The declared count is limited to what fits: 40 bytes hold (40 - 4) / 12 = 3 entries, even if
    // 5 are declared. Nothing is reported here, since FUNC_Load checks the chunk itself.
    if (newer) count = std::min<uint64_t>(count, Wad_ReadU32(chunk.data));
    for (uint64_t i = 0; i < count; ++i) {
        bool ok;
        const char* name = Wad_Text(Wad_ReadU32(chunk.data + first + 12 * i), &ok);
        if (name) g_BuiltinUsage |= UsageOf(name);
    }
}

void CodeTable_Reset()
{
    // Withdrawn first because the table points into the entries cleared next. A table set by
    // someone else is left alone.
    if (Code_GetGameCode() == &g_code.table) Code_SetGameCode(nullptr);
    g_code.entries.clear();
    // With the bitmaps empty, VARI_Load and FUNC_Load refuse to run until Code_CheckTable has seen
    // the next image.
    g_code.code.bits.clear();
    g_code.patched.bits.clear();
    g_code.table = GameCodeTable();
    g_VariableCounts = VariableCounts();
    g_BuiltinUsage = 0;
}
