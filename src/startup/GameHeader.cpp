/*
 * Turns the header, options and language chunks of a game file into globals that other parts read.
 * The readers ask chunk.Need for a range before touching its bytes and fetch texts through
 * ChunkText, so damage is reported and ends the reading with false. The header is read twice:
 * Header_ReadPrePass takes the names, flags and first surface size, then GEN8_Load adds the ids,
 * the copied blocks and the room order. Options_Reset has to run before OPTN_Load, because an
 * older layout changes nothing and would leave the last game's settings in force.
 */
#include "startup/GameHeader.h"

#include "core/Error.h"
#include "core/ScriptArray.h"
#include "os/MessageBox.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "vm/Methods.h"
#include "vm/NumberParse.h"

#include <cstdlib>
#include <cstring>

GameHeader g_GameHeader;
GameOptions g_GameOptions;
GameLanguages g_GameLanguages;
HeaderSwitches g_HeaderSwitches;

namespace {

// Bytes a header of the version must hold for the fields the pre-pass reads.
uint32_t PrePassSize(uint8_t version)
{
    // Each size ends just after the last field read for that version: the debugger port at 124
    // gives 128, the high option word at 116 gives 120, the display name at 100 gives 104, the
    // window flags at 68 give 72 and the project name at 40 gives 44. Reading a further field in
    // the pre-pass means raising the matching size.
    if (version >= 14) return 128;
    if (version >= 12) return 120;
    if (version >= 10) return 104;
    if (version >= 8) return 72;
    return 44;
}

// The text at the offset stored at `at` in the chunk; false on damage.
bool ChunkText(const WadChunk& chunk, uint32_t at, const char* what, const char** out)
{
    bool ok;
    *out = Wad_Text(Wad_ReadU32(chunk.data + at), &ok);
    if (!ok) return Wad_Fail("Damaged game file: the %s of chunk %s is not a text inside the file\n", what,
                             chunk.Name().c_str());
    return true;
}

bool CopyText(const WadChunk& chunk, uint32_t at, const char* what, std::string* out)
{
    const char* text;
    if (!ChunkText(chunk, at, what, &text)) return false;
    // A null text leaves *out as it was, so a default set beforehand, such as the configuration
    // name "Default", survives.
    if (text) *out = text;
    return true;
}

// Checks nothing itself: the caller must have made sure of 72 bytes. Both header readings come
// through here, so -inawindow holds in each; otherwise the second would bring the full-screen bit
// back.
void ReadWindow(const uint8_t* d)
{
    GameHeader& h = g_GameHeader;
    h.windowWidth = Wad_ReadU32(d + 60);
    h.windowHeight = Wad_ReadU32(d + 64);
    h.windowFlags = Wad_ReadU32(d + 68);
    if (g_HeaderSwitches.inAWindow) h.windowFlags &= ~WINDOW_FLAG_FULLSCREEN;
}

// Where the room order's count lies, by version.
uint32_t RoomOrderAt(uint8_t version)
{
    if (version < 8) return 44;
    if (version < 10) return 100;
    // Indexed from version 10, so version 12 takes kAt[2], which is 120.
    static const uint32_t kAt[] = {104, 112, 120, 124};  // versions 10 to 13
    return version < 14 ? kAt[version - 10] : 128;
}

bool ReadRoomOrder(const WadChunk& chunk, uint8_t version)
{
    const uint32_t at = RoomOrderAt(version);
    if (!chunk.Need(at, 4, "the room order")) return false;
    const uint32_t count = Wad_ReadU32(chunk.data + at);
    // Checked before the resize, so a damaged count fails here instead of asking for a huge list.
    // The 4ull keeps the product in 64 bits.
    if (!chunk.Need(at + 4, 4ull * count, "the room order")) return false;
    std::vector<int32_t>& order = g_GameHeader.roomOrder;
    order.resize(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = Wad_ReadI32(chunk.data + at + 4 + 4 * i);
    // Earlier versions store no speed here, so gameSpeed keeps the value it had.
    if (version < 14) return true;
    // The list starts at 132 and the speed lies 40 bytes past its end: with 3 rooms the list ends
    // at 144 and the speed is at 172 + 12 = 184.
    const uint64_t speedAt = 172 + 4ull * count;
    if (!chunk.Need(speedAt, 4, "the game speed")) return false;
    float speed;
    memcpy(&speed, chunk.data + speedAt, 4);
    g_GameHeader.gameSpeed = speed;
    return true;
}

}  // namespace

// Leaves g_GameOptions alone; Options_Reset puts that back.
void Header_Reset()
{
    g_GameHeader = GameHeader();
    g_GameLanguages = GameLanguages();
}

bool Header_ReadPrePass(const WadChunk& chunk)
{
    GameHeader& h = g_GameHeader;
    // The version byte decides how long the header must be, so the first two bytes are checked on
    // their own.
    if (!chunk.Need(0, 2, "the version")) return false;
    const uint8_t version = chunk.data[1];
    if (!chunk.Need(0, PrePassSize(version), "the header")) return false;
    const uint8_t* d = chunk.data;
    g_WadFile.header = d;
    h.debuggerDisabled = d[0] != 0;
    h.version = version;
    h.configName = "Default";
    if (!CopyText(chunk, 8, "configuration name", &h.configName)) return false;
    if (!CopyText(chunk, 40, "project name", &h.projectName)) return false;
    h.gameId = Wad_ReadU32(d + 20);
    // Flags before version 8 are the defaults; restricted mode reads them as they stand.
    const uint32_t flags = version >= 8 ? Wad_ReadU32(d + 68) : h.windowFlags;
    // Tested on the local flags because ReadWindow fills h.windowFlags only further down. The
    // default 0x2 has neither bit, so both come out false before version 8.
    h.restricted = (flags & WINDOW_FLAG_RESTRICTED) != 0;
    h.extensionQueryFlag = (flags & WINDOW_FLAG_EXTENSION_QUERY) != 0;
    if (version >= 10 && !CopyText(chunk, 100, "display name", &h.displayName)) return false;
    Platform_SetDisplayName(h.displayName.c_str());  // the title of message boxes
    h.optionFlags = ~0ull;
    if (version >= 12) h.optionFlags = static_cast<uint64_t>(Wad_ReadU32(d + 116)) << 32 | Wad_ReadU32(d + 112);
    if (version >= 14) h.debuggerPort = Wad_ReadU32(d + 124);
    if (version >= 8) {
        ReadWindow(d);
        // GEN8_Load does not touch the surface size, so it is set here or keeps its default.
        h.surfaceWidth = h.windowWidth;
        h.surfaceHeight = h.windowHeight;
    }
    h.newerLayout = version >= 15;
    return true;
}

// Reads the window fields again but not the names, the surface size or the option flags, which
// stay as the pre-pass left them.
bool GEN8_Load(const WadChunk& chunk)
{
    GameHeader& h = g_GameHeader;
    if (!chunk.Need(0, 44, "the header")) return false;
    const uint8_t* d = chunk.data;
    const uint8_t version = d[1];
    h.gameId = Wad_ReadU32(d + 20);
    for (int i = 0; i < 4; ++i) h.reserved[i] = Wad_ReadU32(d + 24 + 4 * i);
    h.lastInstanceId = Wad_ReadU32(d + 12);
    h.secondIdCounter = Wad_ReadU32(d + 16);
    g_WadFile.header = d;
    h.version = version;
    if (version >= 8) {
        // copied92 is the last field of this block and takes bytes 92 to 99, hence 100.
        if (!chunk.Need(0, 100, "the header")) return false;
        ReadWindow(d);
        memcpy(h.copied76, d + 76, sizeof h.copied76);
        memcpy(h.copied92, d + 92, sizeof h.copied92);
    }
    return ReadRoomOrder(chunk, version);
}

// --- Options --------------------------------------------------------------------

void Options_Reset()
{
    g_GameOptions = GameOptions();
    // These live outside GameOptions, so the assignment above does not reach them. Another such
    // setting in ApplyOptionFlags needs its own line here.
    g_ErrorState.allFatal = false;
    g_ErrorState.dialogsEnabled = true;
    g_ArrayCopyOnWrite = true;
    g_StrictNumberParsing = true;
    g_MethodCallerAsOther = true;
}

namespace {

void ApplyOptionFlags(uint64_t flags)
{
    auto bit = [flags](int n) { return ((flags >> n) & 1) != 0; };
    GameOptions& o = g_GameOptions;
    o.showCursor = bit(OPTION_SHOW_CURSOR);
    o.altEnterFullscreen = bit(OPTION_ALT_ENTER_FULLSCREEN);
    o.skipInactive = bit(OPTION_SKIP_INACTIVE);
    g_ErrorState.allFatal = bit(OPTION_ALL_ERRORS_FATAL);
    o.roundBoundingBoxes = bit(OPTION_ROUND_BBOXES);
    o.noSandbox = bit(OPTION_NO_SANDBOX);
    g_ArrayCopyOnWrite = bit(OPTION_ARRAY_COPY_ON_WRITE);
    o.jsonAllowTrailing = bit(OPTION_JSON_ALLOW_TRAILING);
    // This bit and the next work the other way round: setting bit 31 turns strict parsing off, and
    // setting bit 32 turns g_MethodCallerAsOther off.
    g_StrictNumberParsing = !bit(OPTION_NUMBER_ALLOW_TRAILING);
    g_MethodCallerAsOther = !bit(OPTION_CALL_FLAG);
    o.audioErrorsLogged = bit(OPTION_AUDIO_ERRORS_LOGGED);
    o.instanceChangeAllowed = bit(OPTION_INSTANCE_CHANGE_ALLOWED);
}

// One constant; the engine's own ("@@...") set their values.
void ApplyConstant(const char* name, const char* value)
{
    GameOptions& o = g_GameOptions;
    static const char* const kVersions[] = {"@@VersionMajor", "@@VersionMinor", "@@VersionBuild", "@@VersionRevision"};
    if (strcmp(name, "@@SleepMargin") == 0) {
        o.sleepMargin = static_cast<int32_t>(strtol(value, nullptr, 10));
        // A margin from the command line or the options file wins. Otherwise the call drops a
        // timer override that was chosen against the old margin.
        if (!g_ProgramOptions.sleepMarginSet) Program_SleepMarginChanged();
        return;
    }
    if (strcmp(name, "@@DrawColour") == 0) {
        // Base 0 takes the notation from the prefix: "0x10" gives 16, "10" gives 10.
        o.drawColour = static_cast<uint32_t>(strtoul(value, nullptr, 0));
        o.hasDrawColour = true;
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (strcmp(name, kVersions[i]) == 0) {
            o.version[i] = static_cast<int32_t>(strtol(value, nullptr, 10));
            return;
        }
    }
    // The two lists run in parallel, so a name and its value share an index. A name that occurs
    // twice is kept twice.
    o.constantNames.emplace_back(name);
    o.constantValues.emplace_back(value);
}

bool ReadConstants(const WadChunk& chunk)
{
    if (!chunk.Need(60, 4, "the constant count")) return false;
    const int32_t count = Wad_ReadI32(chunk.data + 60);
    if (count <= 0) return true;
    if (!chunk.Need(64, 8ull * static_cast<uint32_t>(count), "the constants")) return false;
    for (int32_t i = 0; i < count; ++i) {
        const char *name, *value;
        // Entry i is a pair of offsets, name first: entry 2 has its name at 80 and its value at
        // 84. Constants applied before a damaged one stay in force.
        if (!ChunkText(chunk, 64 + 8 * static_cast<uint32_t>(i), "constant name", &name) ||
            !ChunkText(chunk, 68 + 8 * static_cast<uint32_t>(i), "constant value", &value))
            return false;
        ApplyConstant(name ? name : "", value ? value : "");
    }
    return true;
}

}  // namespace

bool OPTN_Load(const WadChunk& chunk)
{
    if (!chunk.Need(0, 8, "the options")) return false;
    // The older layout (a first word of 0 or more) is not read.
    if (Wad_ReadI32(chunk.data) >= 0) return true;
    if (Wad_ReadI32(chunk.data + 4) != 2) return false;
    if (!chunk.Need(0, 64, "the options")) return false;
    // The word at 12 is the high half, widened before the shift because shifting 32 bits by 32 is
    // undefined. A 1 there sets bit 32, OPTION_CALL_FLAG.
    ApplyOptionFlags(static_cast<uint64_t>(Wad_ReadU32(chunk.data + 12)) << 32 | Wad_ReadU32(chunk.data + 8));
    g_GameOptions.windowColour = Wad_ReadU32(chunk.data + 20);
    return ReadConstants(chunk);
}

// --- Languages ------------------------------------------------------------------

namespace {

// Keeps the pointers that ChunkText hands out, not copies of the texts.
bool ReadTextList(const WadChunk& chunk, uint64_t at, uint32_t count, std::vector<const char*>* out)
{
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ChunkText(chunk, static_cast<uint32_t>(at + 4ull * i), "language text", &(*out)[i])) return false;
    }
    return true;
}

}  // namespace

bool LANG_Load(const WadChunk& chunk)
{
    g_GameLanguages = GameLanguages();
    if (!chunk.Need(0, 12, "the language counts")) return false;
    const int32_t languages = Wad_ReadI32(chunk.data + 4);
    const int32_t keys = Wad_ReadI32(chunk.data + 8);
    // No languages or no keys counts as success and leaves the tables empty.
    if (languages <= 0 || keys <= 0) return true;
    // A language takes two offsets, name and region, and then one per key. With 3 keys and 2
    // languages that is 20 bytes each: keys at 12 to 23, languages at 24 and 44, end at 64.
    const uint64_t perLanguage = (2ull + static_cast<uint32_t>(keys)) * 4;
    if (!chunk.Need(12, 4ull * static_cast<uint32_t>(keys) + perLanguage * static_cast<uint32_t>(languages),
                    "the language tables"))
        return false;
    GameLanguages& t = g_GameLanguages;
    if (!ReadTextList(chunk, 12, static_cast<uint32_t>(keys), &t.keys)) return false;
    t.languages.resize(static_cast<uint32_t>(languages));
    uint64_t at = 12 + 4ull * static_cast<uint32_t>(keys);
    for (GameLanguage& language : t.languages) {
        if (!ChunkText(chunk, static_cast<uint32_t>(at), "language name", &language.name) ||
            !ChunkText(chunk, static_cast<uint32_t>(at + 4), "language region", &language.region) ||
            !ReadTextList(chunk, at + 8, static_cast<uint32_t>(keys), &language.strings))
            return false;
        at += perLanguage;
    }
    return true;
}
