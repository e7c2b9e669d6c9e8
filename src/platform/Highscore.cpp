/*
 * Keeps a fixed table of high scores, best first, behind the script functions that add to, query,
 * clear and draw it. The table is read from hiscore.dat in the save area on first use, and an
 * added score only marks it as changed until Highscore_SaveIfChanged writes it out. The file is a
 * small binary image: a four-byte mark, the total size, then one padded entry per place, with all
 * integers little-endian. Registration resets the table and its flags, so it must come before a
 * game's first call.
 */
#include "platform/Highscore.h"

#include "platform/FileBuiltinsInternal.h"
#include "platform/Files.h"
#include "vm/ArgGetters.h"

#include <cstring>

namespace {

constexpr char kMagic[4] = {'H', 'I', 'S', 'C'};
constexpr int32_t kMaxNameBytes = 256;
constexpr uint8_t kPadding = 0xF0;

HighscoreEntry g_table[kHighscorePlaces];
// True once the file was tried or the table was cleared by script; either way the file is not read
// again until the next registration.
bool g_loaded = false;
bool g_changed = false;
HighscoreDrawHooks g_drawHooks;

int32_t ReadInt32(const uint8_t* at)
{
    uint32_t v = 0;
    // Assembles the bytes from the highest down, so the result does not depend on the machine's
    // byte order or on alignment: 2C 01 00 00 gives 300.
    for (int i = 3; i >= 0; --i) v = v << 8 | at[i];
    return static_cast<int32_t>(v);
}

void AppendInt32(std::vector<uint8_t>* out, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Rounds up to a multiple of 4: 0 stays 0, 3 becomes 4, 5 becomes 8.
size_t Padded(size_t n) { return (n + 3) & ~size_t{3}; }

// One entry at `at`; false (nothing taken) when it does not fit in the
// data or states a length no entry may have.
bool ReadHighscoreEntry(const uint8_t* bytes, size_t end, size_t* at, HighscoreEntry* entry)
{
    // Needs *at <= end, which the caller checks; the unsigned subtraction would wrap otherwise.
    if (end - *at < 4) return false;
    const int32_t length = ReadInt32(bytes + *at);
    if (length < 0 || length > kMaxNameBytes) return false;
    const size_t n = static_cast<size_t>(length);
    // The name with its padding and the score must both fit before the entry is touched. A name of
    // 3 bytes needs 4 + 4 behind its length field, 12 bytes in all.
    if (end - *at - 4 < Padded(n) + 4) return false;
    entry->hasName = n > 0;
    entry->name.assign(reinterpret_cast<const char*>(bytes + *at + 4), n);
    entry->score = ReadInt32(bytes + *at + 4 + Padded(n));
    *at += 4 + Padded(n) + 4;
    return true;
}

void LoadOnce()
{
    if (!g_loaded) Highscore_Load();
    // Set even when nothing could be read, so a missing file is not tried again on every call.
    g_loaded = true;
}

std::string HighscorePath()
{
    std::string path;
    File_ResolveSavePath(path, "hiscore.dat");
    return path;
}

}  // namespace

void Highscore_SaveIfChanged()
{
    if (g_changed) Highscore_Save(HighscorePath());
}

HighscoreDrawHooks& Highscore_DrawHooks() { return g_drawHooks; }

void Highscore_Clear()
{
    for (HighscoreEntry& e : g_table) e = HighscoreEntry{"<nobody>", true, 0};
}

// Places count from 1 and are not checked here; callers test IsPlace or loop within the range.
const HighscoreEntry& Highscore_At(int32_t place) { return g_table[place - 1]; }

bool Highscore_Read(const uint8_t* bytes, size_t size)
{
    if (size < 8 || std::memcmp(bytes, kMagic, 4) != 0) return false;
    const int32_t total = ReadInt32(bytes + 4);
    // The stated total may be smaller than the data, and bytes behind it are ignored; a larger one
    // rejects the file with the table untouched.
    if (total < 0 || static_cast<size_t>(total) > size) return false;
    const size_t end = static_cast<size_t>(total);
    size_t at = 8;
    for (HighscoreEntry& e : g_table) {
        // A short or damaged entry ends the reading but not the success: places already read stay,
        // and the rest keep what they held. A total below 8 stops before the first entry.
        if (at > end || !ReadHighscoreEntry(bytes, end, &at, &e)) break;
    }
    return true;
}

std::vector<uint8_t> Highscore_Image()
{
    std::vector<uint8_t> image(kMagic, kMagic + 4);
    // Holds the place of the total size, which is filled in below once the length is known.
    AppendInt32(&image, 0);
    for (const HighscoreEntry& e : g_table) {
        const std::string& name = e.hasName ? e.name : std::string();
        AppendInt32(&image, static_cast<int32_t>(name.size()));
        image.insert(image.end(), name.begin(), name.end());
        image.resize(image.size() + Padded(name.size()) - name.size(), kPadding);
        AppendInt32(&image, e.score);
    }
    const auto total = static_cast<uint32_t>(image.size());
    for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    return image;
}

void Highscore_Load()
{
    int32_t size = 0;
    uint8_t* bytes = File_LoadWhole(HighscorePath(), &size);
    if (bytes) Highscore_Read(bytes, static_cast<size_t>(size));
    Mem_Free(bytes);
    g_changed = false;
}

void Highscore_Save(const std::string& path)
{
    const std::vector<uint8_t> image = Highscore_Image();
    File_SaveWhole(path.c_str(), image.data(), static_cast<int32_t>(image.size()));
    g_changed = false;
}

namespace {

bool IsPlace(int32_t place) { return place >= 1 && place <= kHighscorePlaces; }

std::string NameArg(const RValue* args, int32_t index)
{
    const char* text = QZGS(args, index);
    return text ? text : "";
}

// A name the file could not read back would cost the places below it: it
// is cut to the longest stored name, at a character boundary.
std::string FitName(std::string name)
{
    if (name.size() <= static_cast<size_t>(kMaxNameBytes)) return name;
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

FILE_BUILTIN(F_HighscoreClear)
{
    (void)argc;
    (void)args;
    (void)result;
    // Without this the next call would load the file over the cleared table.
    g_loaded = true;
    Highscore_Clear();
}

FILE_BUILTIN(F_HighscoreAdd)
{
    (void)argc;
    (void)result;
    LoadOnce();
    std::string name = NameArg(args, 0);
    const int32_t score = QZGI32(args, 1);
    int32_t place = 0;
    while (place < kHighscorePlaces && g_table[place].score >= score) ++place;
    // Equal scores stay ahead of the new one, so adding 30 to 50, 30, 20 takes place 3. A score no
    // better than the last place changes nothing.
    if (place == kHighscorePlaces) return;
    // Moves from the bottom up so that no entry is overwritten before it was passed on; the last
    // one drops out.
    for (int32_t i = kHighscorePlaces - 1; i > place; --i) g_table[i] = std::move(g_table[i - 1]);
    g_table[place] = HighscoreEntry{FitName(std::move(name)), true, score};
    g_changed = true;
}

FILE_BUILTIN(F_HighscoreValue)
{
    (void)argc;
    LoadOnce();
    const int32_t place = QZGI32(args, 0);
    File_ResultReal(result, IsPlace(place) ? Highscore_At(place).score : 0);
}

FILE_BUILTIN(F_HighscoreName)
{
    (void)argc;
    LoadOnce();
    const int32_t place = QZGI32(args, 0);
    File_ResultText(result, IsPlace(place) && Highscore_At(place).hasName ? Highscore_At(place).name : std::string());
}

FILE_BUILTIN(F_DrawHighscore)
{
    (void)argc;
    (void)result;
    LoadOnce();
    const int32_t x1 = QZGI32(args, 0);
    const int32_t y1 = QZGI32(args, 1);
    const int32_t x2 = QZGI32(args, 2);
    // Integer division: the rows start at y1, and any remainder is left as space at the bottom.
    const int32_t step = (QZGI32(args, 3) - y1) / kHighscorePlaces;
    if (!g_drawHooks.drawText) return;
    for (int32_t place = 1; place <= kHighscorePlaces; ++place) {
        const HighscoreEntry& e = Highscore_At(place);
        const auto y = static_cast<float>(y1 + (place - 1) * step);
        if (e.hasName) g_drawHooks.drawText(static_cast<float>(x1), y, e.name.c_str());
        const std::string score = std::to_string(e.score);
        // Scores are right-aligned to x2 by their measured width; without a width hook they start
        // at x2.
        const float width = g_drawHooks.textWidth ? g_drawHooks.textWidth(score.c_str()) : 0;
        g_drawHooks.drawText(static_cast<float>(x2) - width, y, score.c_str());
    }
}

constexpr FileFunctionEntry kHighscoreFunctions[] = {
    {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2},
    {"highscore_value", F_HighscoreValue, 1},
    {"highscore_name", F_HighscoreName, 1},
    {"draw_highscore", F_DrawHighscore, 4},
};

}  // namespace

void File_RegisterHighscoreFunctions()
{
    // A new game reads its own table, even after another game in this run.
    Highscore_Clear();
    g_loaded = false;
    g_changed = false;
    File_AddFunctions(kHighscoreFunctions);
}
