/*
 * Turns script values into console lines and keeps the switches of the debug overlay. Both message
 * built-ins build their text first and end in DebugOutput_PrintLine, where long lines are split
 * and the debugger copy is posted. The overlay built-ins draw nothing themselves: they change the
 * shared DebugOverlay_Flags, whose windows and collapsed fields are bit masks. Arguments that are
 * left out or undefined keep the overlay's earlier settings.
 */
#include "stdlib/DebugOutput.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/DebugEvents.h"
#include "core/DebugOverlayFlags.h"
#include "startup/GameHeader.h"
#include "stdlib/Results.h"
#include "stdlib/StringFormat.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kInitialTextBytes = 256;
constexpr size_t kLineLimit = 1024;
constexpr size_t kPieceBytes = 1023;
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 4.0f;

// The text of one value. Strings are copied directly, with a missing payload read as empty; other
// kinds are written into a temporary buffer.
std::string ValueText(const RValue* value)
{
    if (RValue_GetKind(value) == RV_STRING) return value->str && value->str->text ? value->str->text : "";
    int32_t capacity = kInitialTextBytes;
    char* start = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(capacity), __FILE__, __LINE__, false));
    // Terminated up front, so the buffer is a valid empty string before the conversion runs.
    start[0] = '\0';
    char* end = start;
    RValue_ToText(end, start, capacity, value);
    // Copied out before the buffer is released, since the returned text must not point into it.
    std::string text(start);
    MemoryManager::Free(start);
    return text;
}

const char* StringText(const RValue* value) { return value->str && value->str->text ? value->str->text : ""; }

// The texts (QZGS) of values[first ..] filling a format, brace escapes on.
std::string Formatted(const char* format, const RValue* values, int32_t first, int32_t count)
{
    std::vector<std::string> texts;
    // Without the clamp, a first beyond count would turn into a huge size_t and make reserve
    // throw.
    texts.reserve(static_cast<size_t>(std::max(count - first, 0)));
    for (int32_t i = first; i < count; ++i) texts.emplace_back(QZGS(values, i));
    return String_FormatPlaceholders(format, texts, true);
}

void F_ShowDebugMessageExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetUndefined(&result);
    if (RValue_GetKind(&args[0]) != RV_STRING) {
        Error_Raise("show_debug_message_ext :: argument 0 is not a string");
        return;
    }
    if (RValue_GetKind(&args[1]) != RV_ARRAY || !args[1].arr) {
        Error_Raise("show_debug_message_ext :: argument 1 is not an array");
        return;
    }
    const ScriptArray* values = args[1].arr;
    // The elements fill the format from index 0, whereas show_debug_message starts at its second
    // argument.
    DebugOutput_PrintLine(Formatted(StringText(&args[0]), values->items, 0, values->length).c_str());
}

void F_IsDebugOverlayOpen(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Bool(result, (DebugOverlay_Flags.windows & DEBUG_OVERLAY_OPEN) != 0);
}

// An optional argument: present and not undefined.
bool Given(const RValue* args, int32_t argc, int32_t index)
{
    return index < argc && RValue_GetKind(&args[index]) != RV_UNDEFINED;
}

void F_ShowDebugOverlay(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetUndefined(&result);
    DebugOverlayFlags& o = DebugOverlay_Flags;
    constexpr uint32_t kOpenMain = DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_MAIN_WINDOW;
    if (argc < 1) return;
    if (QZGB(args, 0)) {
        o.windows |= kOpenMain;
        // Opening also marks the main window collapsed; a second argument of false undoes that
        // below.
        o.collapsed |= kOpenMain;
    } else {
        o.windows &= ~uint32_t{DEBUG_OVERLAY_OPEN};
    }
    // Runs after the first argument has been applied, so an explicit choice overrides the
    // collapsed state set by opening.
    if (Given(args, argc, 1)) {
        if (QZGB(args, 1)) o.collapsed |= kOpenMain;
        else o.collapsed &= ~uint32_t{DEBUG_OVERLAY_MAIN_WINDOW};
    }
    // Out-of-range values are pulled to the nearest limit rather than rejected: a scale of 10
    // becomes 4 and 0.1 becomes 0.5.
    if (Given(args, argc, 2)) o.scale = std::clamp(static_cast<float>(QZGR(args, 2)), kMinScale, kMaxScale);
    if (Given(args, argc, 3)) o.alpha = std::clamp(static_cast<float>(QZGR(args, 3)), 0.0f, 1.0f);
}

// The open bit is shared with show_debug_overlay: showing the log opens the overlay, and hiding it
// clears that bit too, after which is_debug_overlay_open answers false. The main window's bit is
// left as it was.
void F_ShowDebugLog(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetUndefined(&result);
    constexpr uint32_t kOpenLog = DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_LOG_WINDOW;
    if (QZGB(args, 0)) DebugOverlay_Flags.windows |= kOpenLog;
    else DebugOverlay_Flags.windows &= ~kOpenLog;
}

}  // namespace

bool DebugOutput_PostsEvents() { return !g_GameHeader.debuggerDisabled; }

void DebugOutput_PrintLine(const char* text)
{
    const size_t length = strlen(text);
    if (length <= kLineLimit) {
        g_OutputConsole.Output("%s\n", text);
    } else {
        // Counts the pieces before the last one. The minus one keeps the last piece from being
        // empty: 2046 bytes give 2045 / 1023 = 1 full piece and a tail of 1023, while 2047 give
        // two and a tail of 1.
        const size_t pieces = (length - 1) / kPieceBytes;
        for (size_t i = 0; i < pieces; ++i)
            g_OutputConsole.Output("%.*s", static_cast<int>(kPieceBytes), text + i * kPieceBytes);
        g_OutputConsole.Output("%s\n", text + pieces * kPieceBytes);
    }
    // The debugger receives the whole text in one event, whatever the splitting above.
    if (DebugOutput_PostsEvents()) Debug_AddEvent(DEBUG_EVENT_MESSAGE, "%s", text);
}

void F_ShowDebugMessage(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetUndefined(&result);
    // Without a value there is nothing to read: an empty line.
    if (argc < 1) {
        DebugOutput_PrintLine("");
        return;
    }
    // Only a string followed by more values is treated as a format. A lone string is printed as it
    // stands, braces included.
    if (args[0].kind == RV_STRING && argc >= 2) {
        DebugOutput_PrintLine(Formatted(StringText(&args[0]), args, 1, argc).c_str());
        return;
    }
    DebugOutput_PrintLine(ValueText(&args[0]).c_str());
}

void InitDebugOutputFunctions()
{
    Function_Add("show_debug_message", F_ShowDebugMessage, -1);
    Function_Add("show_debug_message_ext", F_ShowDebugMessageExt, 2);
    Function_Add("is_debug_overlay_open", F_IsDebugOverlayOpen, 0);
    Function_Add("show_debug_overlay", F_ShowDebugOverlay, -1);
    Function_Add("show_debug_log", F_ShowDebugLog, 1);
    InitDebugEventFunctions();
}
