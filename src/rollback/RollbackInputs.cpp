/*
 * Packs a player's inputs into a small bit block and turns a current and a previous block back
 * into a script struct. The definition, labels over constants in ascending order, is the whole
 * description of the layout: encoder and decoder both walk it from the front and advance by
 * Rollback_InputBitWidth, so they must work from the same list. Parsing fixes the bytes per
 * player, and the buffers are sized from that before Rollback_GetInput reads them. The shared
 * state sits in g_RollbackGame.inputs; mock entries there bypass the blocks and are read straight
 * from the devices.
 */
#include "rollback/RollbackInputs.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableMap.h"
#include "core/VariableNames.h"
#include "input/Gamepad.h"
#include "input/IOState.h"
#include "vm/StructBuilder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

// Both ends of each range are inclusive. The two analogue constants lie inside the pad range, so
// the button test has to leave them out.
enum : int32_t {
    kPadFirst = 32769,
    kPadAnalogueA = 32775,
    kPadAnalogueB = 32776,
    kPadLast = 32784,
    kAxisFirst = 32785,
    kAxisLast = 32788,
    kRoomMouseX = 40960,
    kRoomMouseY = 40961,
    kWindowMouseX = 40962,
    kWindowMouseY = 40963,
    kWheelUp = 40964,
    kWheelDown = 40965,
};

bool IsPadButton(int32_t c) { return c >= kPadFirst && c <= kPadLast && c != kPadAnalogueA && c != kPadAnalogueB; }
bool IsAnalogue(int32_t c) { return c == kPadAnalogueA || c == kPadAnalogueB; }
bool IsAxis(int32_t c) { return c >= kAxisFirst && c <= kAxisLast; }
bool IsRoomMouse(int32_t c) { return c == kRoomMouseX || c == kRoomMouseY; }
bool IsWindowMouse(int32_t c) { return c == kWindowMouseX || c == kWindowMouseY; }

// Numbers of any width count as reals in a definition.
bool ReadNumber(const RValue* v, int32_t* out)
{
    // A real loses its fraction in the cast, so 65.9 is taken as constant 65. Strings, arrays and
    // other kinds leave the output untouched.
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
        *out = static_cast<int32_t>(v->real);
        return true;
    case RV_INT32:
    case RV_INT64:
        *out = static_cast<int32_t>(v->i64);
        return true;
    default:
        return false;
    }
}

// Calls fn(name, value) for every set member in the order of the struct's table.
template <class Fn>
void ForEachMember(CScriptObject* object, Fn fn)
{
    VariableMap* map = object ? object->m_variables : nullptr;
    if (!map || !map->Entries()) return;
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        const VariableMapEntry& e = map->Entries()[i];
        // Unused slots and unset values are passed over, as are names that begin with "<u". The
        // order is that of the hash table, so a caller that needs a fixed order has to sort.
        if (e.hash <= 0 || RValue_GetKind(e.value) == RV_UNSET) continue;
        const char* name = Variable_GetName(e.key);
        if (name && std::strncmp(name, "<u", 2) != 0) fn(name, e.value);
    }
}

GamepadDevice* Pad() { return GamePad_Count() > 0 ? GamePad_Get(0) : nullptr; }

// Dereferences the pad without a test, so callers check Pad() for null first.
float AxisOf(GamepadDevice* pad, int32_t c) { return pad->AxisValue(GamePad_MapAxis(0, c)); }

void RoomMouse(int32_t wx, int32_t wy, int32_t* rx, int32_t* ry)
{
    *rx = wx;
    *ry = wy;
    // The outputs already hold the window position, which stands when no hook is installed. They
    // are written again after a refusal because the hook may have changed them before it failed.
    if (Input_Hooks().windowToRoom && !Input_Hooks().windowToRoom(wx, wy, rx, ry, true)) {
        *rx = wx;
        *ry = wy;
    }
}

// What the local devices give for a constant, as the block stores it.
int64_t SourceValue(int32_t c)
{
    // Constants 1 to 5 are mouse buttons and are kept out of the key table; the range test also
    // keeps the index within 0 to 255.
    if (c == 0 || (c >= 6 && c <= 255)) return g_IOState.keyDown[c] ? 1 : 0;
    if (c >= 1 && c <= 5) return IO_MouseButtonCheck(0, c) ? 1 : 0;
    if (IsRoomMouse(c)) {
        int32_t rx = 0, ry = 0;
        if (c == kRoomMouseX) RoomMouse(g_IOState.windowMouseX, 0, &rx, &ry);
        else RoomMouse(0, g_IOState.windowMouseY, &rx, &ry);
        return c == kRoomMouseX ? rx : ry;
    }
    if (IsWindowMouse(c)) return c == kWindowMouseX ? g_IOState.windowMouseX : g_IOState.windowMouseY;
    if (c == kWheelUp) return g_IOState.wheelUp[0];
    if (c == kWheelDown) return g_IOState.wheelDown[0];
    GamepadDevice* pad = Pad();
    if (!pad) return 0;
    if (IsPadButton(c)) return pad->ButtonCheck(GamePad_MapButton(0, c)) ? 1 : 0;
    // Scaled to whole steps of 1/250, so a trigger at 0.5 is stored as 125 and a full one as 250,
    // which still fits in 8 bits.
    if (IsAnalogue(c)) return static_cast<int64_t>(pad->ButtonValue(GamePad_MapButton(0, c)) * 250.0f);
    // Moves -1..1 onto 0..500: -1 gives 0, the centre gives 250 and 0.5 gives 375. The decoder
    // applies the exact inverse, so the two formulas change together.
    if (IsAxis(c)) return static_cast<int64_t>((AxisOf(pad, c) + 1.0f) * 500.0f * 0.5f);
    return 0;
}

// Stores the value's highest bit first, while positions inside a byte count from its lowest bit.
// The value 250 in 8 bits at position 0 therefore makes the byte 0x5F. Bits are only ever set, so
// the block must be zeroed beforehand, and whatever lies past the end of the block is dropped.
void WriteBits(uint8_t* block, int32_t size, int32_t position, int32_t width, uint64_t value)
{
    for (int32_t k = 0; k < width; ++k) {
        const int32_t at = position + k;
        if (at / 8 >= size) return;
        if ((value >> (width - 1 - k)) & 1u) block[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
    }
}

// Mirror of WriteBits: the first bit read becomes the highest of the result. Positions past the
// end of the block read as 0.
uint64_t ReadBits(const uint8_t* block, int32_t size, int32_t position, int32_t width)
{
    uint64_t value = 0;
    for (int32_t k = 0; k < width; ++k) {
        const int32_t at = position + k;
        const bool bit = at / 8 < size && ((block[at / 8] >> (at % 8)) & 1u);
        value = (value << 1) | (bit ? 1u : 0u);
    }
    return value;
}

// The members written in one decoding call: a non-zero value is not overwritten.
class InputFields {
public:
    explicit InputFields(CScriptObject* s) : m_s(s) {}

    // Lets several constants share one label. With "left" on 37 and 65 and only 65 held, the 0
    // from 37 is replaced by the 1 from 65; in the opposite case the later 0 is ignored. The
    // suffixed names are tracked separately, so each of them is merged on its own.
    void Set(const std::string& name, double value)
    {
        for (auto& [written, nonZero] : m_written) {
            if (written != name) continue;
            if (nonZero) return;
            nonZero = value != 0;
            m_s->AddReal(name.c_str(), value);
            return;
        }
        m_written.emplace_back(name, value != 0);
        m_s->AddReal(name.c_str(), value);
    }

private:
    CScriptObject* m_s;
    std::vector<std::pair<std::string, bool>> m_written;
};

void ThreeBools(CScriptObject* s, const std::string& label, bool held, bool pressed, bool released)
{
    s->AddBool(label.c_str(), held);
    s->AddBool((label + "_pressed").c_str(), pressed);
    s->AddBool((label + "_released").c_str(), released);
}

// A mock entry's members straight from the local devices.
void SetMockField(CScriptObject* s, const RollbackInputDef& e)
{
    const int32_t c = e.constant;
    GamepadDevice* pad = Pad();
    // Mouse buttons are tested before the keys because 1 to 5 also fall inside the key range of
    // the next branch.
    if (c >= 1 && c <= 5) {
        ThreeBools(s, e.label, IO_MouseButtonCheck(0, c), IO_MouseButtonPressed(0, c), IO_MouseButtonReleased(0, c));
    } else if (c >= 0 && c <= 255) {
        ThreeBools(s, e.label, g_IOState.keyDown[c], g_IOState.keyPressed[c], g_IOState.keyReleased[c]);
    } else if (IsPadButton(c)) {
        const int32_t b = GamePad_MapButton(0, c);
        // Without a pad nothing is set, so a member the decoder made under the same label keeps
        // its value.
        if (pad) ThreeBools(s, e.label, pad->ButtonCheck(b), pad->ButtonPressed(b), pad->ButtonReleased(b));
    } else if (IsAnalogue(c)) {
        if (pad) s->AddReal(e.label.c_str(), pad->ButtonValue(GamePad_MapButton(0, c)));
    } else if (IsAxis(c)) {
        if (pad) s->AddReal(e.label.c_str(), AxisOf(pad, c));
    } else if (IsRoomMouse(c)) {
        int32_t rx = 0, ry = 0;
        RoomMouse(g_IOState.windowMouseX, g_IOState.windowMouseY, &rx, &ry);
        s->AddInt(e.label.c_str(), c == kRoomMouseX ? rx : ry, 0);
    } else if (IsWindowMouse(c)) {
        s->AddInt(e.label.c_str(), c == kWindowMouseX ? g_IOState.windowMouseX : g_IOState.windowMouseY, 0);
    } else {
        // Constants outside the groups above, the wheel among them, still get their three members,
        // all false.
        ThreeBools(s, e.label, false, false, false);
    }
}

void Resize(std::vector<uint8_t>& block, size_t size)
{
    // Only a change of size clears the block; at an equal size the old contents stay.
    if (block.size() != size) block.assign(size, 0);
}

}  // namespace

// The widths follow from the stored ranges: 0..250 fits in 8 bits, 0..500 in 9, and a window
// coordinate up to 16383 in 14. A room coordinate can be negative and takes a full 32. Everything
// else is one held bit. The layout of the whole block depends on these numbers.
int32_t Rollback_InputBitWidth(int32_t c)
{
    if (IsAnalogue(c)) return 8;
    if (IsAxis(c)) return 9;
    if (IsRoomMouse(c)) return 32;
    if (IsWindowMouse(c)) return 14;
    return 1;
}

void Rollback_ParseInputDefinition(CScriptObject* definition)
{
    struct Entry {
        std::string label;
        int32_t constant;
        bool bad;
    };
    std::vector<Entry> entries;
    ForEachMember(definition, [&](const char* label, const RValue* v) {
        int32_t c = 0;
        if (ReadNumber(v, &c)) {
            entries.push_back({label, c, false});
            return;
        }
        const ScriptArray* array = RValue_GetKind(v) == RV_ARRAY ? v->arr : nullptr;
        bool bad = !array;
        // Stops at the first element that is not a number. Entries pushed before it do no harm,
        // since the bad marker makes the check below refuse the whole definition. An empty array
        // adds no entry at all.
        for (int32_t k = 0; array && k < array->length && !bad; ++k) {
            bad = !ReadNumber(&array->items[k], &c);
            if (!bad) entries.push_back({label, c, false});
        }
        if (bad) entries.push_back({label, 0, true});
    });
    if (entries.empty()) {
        Error_Raise("Empty input definition.");
        return;
    }
    // Checked in full before anything changes: a refused definition keeps the previous one.
    std::vector<RollbackInputDef> parsed;
    // A constant may appear once in the whole definition, even under different labels; a label may
    // have many constants.
    std::unordered_set<int32_t> seen;
    int32_t bits = 0;
    for (const Entry& e : entries) {
        if (e.bad) {
            Error_Raise("Input definition with label %s is not a real value or array of reals.", e.label.c_str());
            return;
        }
        if (!seen.insert(e.constant).second) {
            Error_Raise("Input definition contains constant %d twice which is not allowed.", e.constant);
            return;
        }
        bits += Rollback_InputBitWidth(e.constant);
        g_OutputConsole.Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", e.label.c_str(),
                               e.constant, bits);
        parsed.push_back({e.label, e.constant});
    }
    if (bits > kRollbackInputMaxBits) {
        Error_Raise("Input definition needs %d bits, more than the %d allowed.", bits, kRollbackInputMaxBits);
        return;
    }
    // The struct's table order is arbitrary, so sorting is what gives each constant its fixed
    // place. With a on 65 and left on 37, left takes bit 0 and a takes bit 1.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const RollbackInputDef& a, const RollbackInputDef& b) { return a.constant < b.constant; });
    g_RollbackGame.inputs.definition = std::move(parsed);
    // Rounded up to whole bytes: 12 keys need 12 bits, and (12 + 7) / 8 gives 2.
    g_RollbackGame.inputs.size = (bits + 7) / 8;
}

void Rollback_ParseMockInput(int32_t player, CScriptObject* definition)
{
    std::vector<RollbackInputDef> parsed;
    bool realsOnly = true;
    ForEachMember(definition, [&](const char* label, const RValue* v) {
        int32_t c = 0;
        // An array is refused here, unlike in the input definition: a mock label stands for
        // exactly one constant.
        if (!ReadNumber(v, &c)) realsOnly = false;
        parsed.push_back({label, c});
    });
    if (parsed.empty()) {
        Error_Raise("Empty mock input definition for player_id %d.", player);
        return;
    }
    if (!realsOnly) {
        Error_Raise("Mock definition contains non-real value.");
        return;
    }
    for (const RollbackInputDef& e : parsed)
        g_OutputConsole.Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n",
                               e.label.c_str(), e.constant, player);
    // Replaces the player's earlier mock entries as a whole, and only after both checks have
    // passed.
    g_RollbackGame.inputs.mock[player] = std::move(parsed);
}

void Rollback_DefaultInputDefinition()
{
    static const RollbackInputDef kDefault[] = {{"w", 87},   {"a", 65},   {"s", 83},  {"d", 68},
                                                {"z", 90},   {"x", 88},   {"c", 67},  {"space", 32},
                                                {"up", 38},  {"left", 37}, {"down", 40}, {"right", 39}};
    std::vector<RollbackInputDef> entries(std::begin(kDefault), std::end(kDefault));
    std::sort(entries.begin(), entries.end(),
              [](const RollbackInputDef& a, const RollbackInputDef& b) { return a.constant < b.constant; });
    g_RollbackGame.inputs.definition = std::move(entries);
    // Twelve keys at one bit each fill 12 bits, hence 2 bytes. This has to be kept in step with
    // the table above.
    g_RollbackGame.inputs.size = 2;
}

// Takes the block size from the current definition, so a definition parsed later needs another
// call. lastFrame and synced hold the blocks of all players in one run, size times players bytes
// long.
void Rollback_AllocInputBuffers(int32_t players)
{
    RollbackInputs& in = g_RollbackGame.inputs;
    const size_t size = static_cast<size_t>(std::max(in.size, 0));
    in.playerCount = players;
    Resize(in.local, size);
    in.current.resize(static_cast<size_t>(players));
    in.previous.resize(static_cast<size_t>(players));
    for (auto& block : in.current) Resize(block, size);
    for (auto& block : in.previous) Resize(block, size);
    Resize(in.lastFrame, size * static_cast<size_t>(players));
    Resize(in.synced, size * static_cast<size_t>(players));
}

void Rollback_FreeInputBuffers()
{
    RollbackInputs& in = g_RollbackGame.inputs;
    in.mock.clear();
    in.current.clear();
    in.previous.clear();
    // With a count of 0, Rollback_GetInput refuses every id and never indexes the emptied vectors.
    in.playerCount = 0;
}

// The values array must hold one entry for each definition entry, in the same order, already
// scaled as SourceValue does it.
void Rollback_EncodeValues(const std::vector<RollbackInputDef>& definition, const int64_t* values, uint8_t* block,
                           int32_t size)
{
    std::memset(block, 0, static_cast<size_t>(size));
    int32_t position = 0;
    for (size_t k = 0; k < definition.size(); ++k) {
        const int32_t width = Rollback_InputBitWidth(definition[k].constant);
        WriteBits(block, size, position, width, static_cast<uint64_t>(values[k]));
        position += width;
    }
}

const uint8_t* Rollback_EncodeLocalInput(int32_t* size)
{
    RollbackInputs& in = g_RollbackGame.inputs;
    Resize(in.local, static_cast<size_t>(std::max(in.size, 0)));
    // Needed even after Resize, which keeps the old bits when the size is unchanged; a released
    // key would otherwise stay set.
    std::fill(in.local.begin(), in.local.end(), 0);
    int32_t position = 0;
    for (const RollbackInputDef& e : in.definition) {
        const int32_t width = Rollback_InputBitWidth(e.constant);
        WriteBits(in.local.data(), in.size, position, width, static_cast<uint64_t>(SourceValue(e.constant)));
        position += width;
    }
    *size = in.size;
    // Points into the shared buffer, so the contents last only until the next encoding or resize.
    return in.local.data();
}

CScriptObject* Rollback_DecodeBlocks(const std::vector<RollbackInputDef>& definition, const uint8_t* current,
                                     const uint8_t* previous, int32_t size)
{
    RValue holder;
    CScriptObject* s = StructBuilder_New(&holder).s;
    InputFields fields(s);
    int32_t position = 0;
    for (const RollbackInputDef& e : definition) {
        const int32_t c = e.constant;
        const int32_t width = Rollback_InputBitWidth(c);
        const uint64_t bits = ReadBits(current, size, position, width);
        if (IsRoomMouse(c)) {
            // The cast through 32 bits restores the sign: -5 is stored as 0xFFFFFFFB and comes
            // back as -5.
            fields.Set(e.label, static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(bits))));
        } else if (IsWindowMouse(c)) {
            fields.Set(e.label, static_cast<float>(bits));
        } else if (IsAnalogue(c)) {
            fields.Set(e.label, static_cast<double>(bits) / 250.0);
        } else if (IsAxis(c)) {
            fields.Set(e.label, static_cast<double>(bits) / 500.0 * 2.0 - 1.0);
        } else {
            // The edges come from comparing the same bit in both blocks: 0 then 1 is pressed, 1
            // then 0 is released, and a key held through both is neither.
            const bool p = ReadBits(previous, size, position, 1) != 0;
            const bool now = bits != 0;
            fields.Set(e.label, now);
            fields.Set(e.label + "_pressed", now && !p);
            fields.Set(e.label + "_released", p && !now);
        }
        position += width;
    }
    return s;
}

void Rollback_GetInput(int32_t player, bool syncTest, RValue* out)
{
    RollbackInputs& in = g_RollbackGame.inputs;
    if (player < 0 || player >= in.playerCount) {
        Error_Raise("Input player_id %d is out of range.", player);
        return;
    }
    const auto p = static_cast<size_t>(player);
    CScriptObject* s = Rollback_DecodeBlocks(in.definition, in.current[p].data(), in.previous[p].data(), in.size);
    const auto mock = syncTest ? in.mock.find(player) : in.mock.end();
    if (mock != in.mock.end()) {
        // Runs after the decoding so that the device values are written last for labels that occur
        // in both.
        for (const RollbackInputDef& e : mock->second) SetMockField(s, e);
    }
    RValue_Free(out);
    RValue_SetObject(out, s);
}
