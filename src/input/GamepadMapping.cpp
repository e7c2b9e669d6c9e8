#include "input/GamepadMapping.h"

#include "core/DebugConsole.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The keys of the targets, in target order.
constexpr const char* kTargetKeys[MAP_TARGET_COUNT] = {
    "a",        "b",       "x",        "y",       "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide",    "start",   "leftstick", "rightstick", "dpup",     "dpdown",        "dpleft",      "dpright",
    "leftx",    "+leftx",  "-leftx",   "lefty",   "+lefty",       "-lefty",        "rightx",      "+rightx",
    "-rightx",  "righty",  "+righty",  "-righty", "back",         "misc1",         "misc2",       "misc3",
    "misc4",    "paddle1", "paddle2",  "paddle3", "paddle4",      "touchpad",      "misc5",       "misc6",
};

// Newest last; the list is read from the back.
std::vector<std::unique_ptr<GamepadMapping>>& List()
{
    static std::vector<std::unique_ptr<GamepadMapping>> list;
    return list;
}

int32_t TargetOf(const std::string& key)
{
    for (int32_t t = 0; t < MAP_TARGET_COUNT; ++t)
        if (strcasecmp(kTargetKeys[t], key.c_str()) == 0) return t;
    return -1;
}

int32_t PlatformOf(const std::string& value)
{
    if (strcasecmp(value.c_str(), "linux") == 0) return MAP_LINUX;
    if (strcasecmp(value.c_str(), "mac os x") == 0) return MAP_MAC;
    if (strcasecmp(value.c_str(), "android") == 0) return MAP_ANDROID;
    return MAP_WINDOWS;
}

const char* PlatformName(int32_t platform)
{
    switch (platform) {
    case MAP_MAC: return "Mac OS X";
    case MAP_ANDROID: return "android";
    case MAP_LINUX: return "linux";
    default: return "Windows";
    }
}

// A number at p (a minus sign allowed, so that what ToString writes for a
// missing number reads back), its end in *end; -1 without digits.
int32_t Number(const char* p, const char** end)
{
    const char* digits = *p == '-' ? p + 1 : p;
    if (*digits < '0' || *digits > '9') {
        *end = p;
        return -1;
    }
    const long v = strtol(p, const_cast<char**>(end), 10);
    return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

void ParseValue(const std::string& value, GamepadMappingEntry* e)
{
    const char* p = value.c_str();
    if (*p == '+') {
        e->flags |= MAP_HALF_POSITIVE;
        ++p;
    } else if (*p == '-') {
        e->flags |= MAP_HALF_NEGATIVE;
        ++p;
    }
    const char letter = *p++;
    const char* end = p;
    if (letter == 'a') {
        e->kind = MAP_AXIS;
        e->index = Number(p, &end);
        if (*end == '~') e->flags |= MAP_INVERTED;
    } else if (letter == 'b') {
        e->kind = MAP_BUTTON;
        e->index = Number(p, &end);
    } else if (letter == 'h') {
        e->kind = MAP_HAT;
        e->index = Number(p, &end);
        e->hatMask = *end == '.' ? Number(end + 1, &end) : -1;
    } else {
        g_DebugConsole.Output("Unable to parse gamepad mapping value - %s", value.c_str());
    }
}

// One "key:value" field; false when it has no colon (the parse ends).
bool ParseField(const std::string& field, GamepadMapping* m)
{
    const size_t colon = field.find(':');
    if (colon == std::string::npos) return false;
    const std::string key = field.substr(0, colon);
    const std::string value = field.substr(colon + 1);
    if (strcasecmp(key.c_str(), "platform") == 0) {
        m->platform = PlatformOf(value);
    } else if (!value.empty()) {
        const int32_t target = TargetOf(key);
        if (target >= 0) ParseValue(value, &m->entries[target]);
    }
    return true;
}

void Push(std::unique_ptr<GamepadMapping> m)
{
    m->listed = true;
    List().push_back(std::move(m));
}

void AppendValue(std::string* out, const GamepadMappingEntry& e)
{
    if (e.kind == MAP_AXIS) {
        if (e.flags & MAP_HALF_POSITIVE) *out += '+';
        else if (e.flags & MAP_HALF_NEGATIVE) *out += '-';
        *out += "a" + std::to_string(e.index);
        if ((e.flags & (MAP_INVERTED | MAP_HALF_POSITIVE | MAP_HALF_NEGATIVE)) == MAP_INVERTED) *out += '~';
    } else if (e.kind == MAP_BUTTON) {
        *out += "b" + std::to_string(e.index);
    } else {
        *out += "h" + std::to_string(e.index) + "." + std::to_string(e.hatMask);
    }
}

void MarkKind(const GamepadMapping& m, int32_t kind, uint8_t* flags, int32_t count)
{
    memset(flags, 0, static_cast<size_t>(count > 0 ? count : 0));
    for (const GamepadMappingEntry& e : m.entries)
        if (e.kind == kind && e.index >= 0 && e.index < count) flags[e.index] = 1;
}

// The candidates of a target: a whole stick tries its halves first.
int32_t Candidates(int32_t target, int32_t out[3])
{
    if (target == MAP_TARGET_LEFTX || target == MAP_TARGET_LEFTY || target == MAP_TARGET_RIGHTX ||
        target == MAP_TARGET_RIGHTY) {
        out[0] = target + 1;
        out[1] = target + 2;
        out[2] = target;
        return 3;
    }
    out[0] = target;
    return 1;
}

void RangeOf(int32_t target, float* low, float* high)
{
    const bool whole = target == MAP_TARGET_LEFTX || target == MAP_TARGET_LEFTY || target == MAP_TARGET_RIGHTX ||
                       target == MAP_TARGET_RIGHTY;
    const bool negative = target == 18 || target == 21 || target == 24 || target == 27;
    *low = whole || negative ? -1.0f : 0.0f;
    *high = negative ? 0.0f : 1.0f;
}

// The entry's 0..1 value; false when the entry does not apply.
bool EntryValue(const GamepadMappingEntry& e, const float* axes, int32_t axisCount, const float* buttons,
                int32_t buttonCount, const int32_t* hats, int32_t hatCount, float* out)
{
    switch (e.kind) {
    case MAP_BUTTON:
        *out = e.index >= 0 && e.index < buttonCount ? buttons[e.index] : 0.0f;
        return true;
    case MAP_HAT:
        *out = e.index >= 0 && e.index < hatCount && (hats[e.index] & e.hatMask) ? 1.0f : 0.0f;
        return true;
    case MAP_AXIS: {
        if (e.index < 0 || e.index >= axisCount) {
            *out = 0.0f;
            return true;
        }
        const float v = (e.flags & MAP_INVERTED) ? -axes[e.index] : axes[e.index];
        if (e.flags & MAP_HALF_POSITIVE) {
            *out = v;
            return v >= 0.0f;
        }
        if (e.flags & MAP_HALF_NEGATIVE) {
            *out = v + 1.0f;
            return v <= 0.0f;
        }
        *out = (v + 1.0f) / 2.0f;
        return true;
    }
    default:
        g_OutputConsole.Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", e.kind);
        return false;
    }
}

}  // namespace

std::unique_ptr<GamepadMapping> GamepadMapping_Parse(const char* text)
{
    if (!text) return nullptr;
    const std::string s = text;
    const size_t first = s.find(',');
    const size_t second = first == std::string::npos ? first : s.find(',', first + 1);
    if (second == std::string::npos) return nullptr;
    auto m = std::make_unique<GamepadMapping>();
    m->guid = s.substr(0, first);
    m->name = s.substr(first + 1, second - first - 1);
    size_t at = second + 1;
    while (at < s.size()) {
        const size_t comma = s.find(',', at);
        const size_t end = comma == std::string::npos ? s.size() : comma;
        if (!ParseField(s.substr(at, end - at), m.get())) break;
        at = end + 1;
    }
    return m;
}

bool GamepadMapping_AddString(const char* text, bool mainChannel)
{
    std::unique_ptr<GamepadMapping> m = GamepadMapping_Parse(text);
    if (!m) {
        (mainChannel ? g_OutputConsole : g_DebugConsole).Output("Unable to parse mapping string - %s\n", text);
        return false;
    }
    Push(std::move(m));
    return true;
}

int32_t GamepadMapping_AddLines(const char* text, size_t length)
{
    int32_t added = 0;
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
        const std::string line(text + at, end - at);
        if (!line.empty() && line[0] != '#' && GamepadMapping_AddString(line.c_str(), true)) ++added;
        at = end;
        while (at < length && (text[at] == '\r' || text[at] == '\n')) ++at;
    }
    return added;
}

int32_t GamepadMapping_LoadBuiltin()
{
    int32_t added = 0;
    for (const char* const* s = kGamepadMappingDatabase; *s; ++s)
        if (GamepadMapping_AddString(*s, true)) ++added;
    return added;
}

const GamepadMapping* GamepadMapping_Find(const char* guid)
{
    const auto& list = List();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->platform == MAP_LINUX && strcasecmp((*it)->guid.c_str(), guid) == 0) return it->get();
    return nullptr;
}

std::string GamepadMapping_ListText()
{
    std::string text;
    const auto& list = List();
    for (auto it = list.rbegin(); it != list.rend(); ++it) text += (*it)->ToString() + "\n";
    return text;
}

void GamepadMapping_Clear() { List().clear(); }

std::string GamepadMapping::ToString() const
{
    std::string out = guid + "," + name + ",platform:" + PlatformName(platform) + ",";
    for (int32_t t = 0; t < MAP_TARGET_COUNT; ++t) {
        if (entries[t].kind == MAP_NONE) continue;
        out += kTargetKeys[t];
        out += ':';
        AppendValue(&out, entries[t]);
        out += ',';
    }
    return out;
}

void GamepadMapping::MarkMappedAxes(uint8_t* flags, int32_t count) const { MarkKind(*this, MAP_AXIS, flags, count); }
void GamepadMapping::MarkMappedButtons(uint8_t* flags, int32_t count) const
{
    MarkKind(*this, MAP_BUTTON, flags, count);
}

float GamepadMapping_Value(const GamepadMapping& m, int32_t target, const float* axes, int32_t axisCount,
                           const float* buttons, int32_t buttonCount, const int32_t* hats, int32_t hatCount)
{
    int32_t candidates[3];
    const int32_t n = Candidates(target, candidates);
    for (int32_t i = 0; i < n; ++i) {
        const GamepadMappingEntry& e = m.entries[candidates[i]];
        float value = 0.0f;
        if (e.kind == MAP_NONE || !EntryValue(e, axes, axisCount, buttons, buttonCount, hats, hatCount, &value))
            continue;
        float low, high;
        RangeOf(candidates[i], &low, &high);
        float result = low + (high - low) * value;
        if (e.flags & MAP_HALF_NEGATIVE) result = high - result;
        // A half axis given for a whole stick would leave the stick's range.
        return std::clamp(result, low, high);
    }
    return 0.0f;
}
