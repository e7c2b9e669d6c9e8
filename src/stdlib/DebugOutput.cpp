#include "stdlib/DebugOutput.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "stdlib/StringFormat.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kInitialTextBytes = 256;
constexpr size_t kLineLimit = 1024;
constexpr size_t kPieceBytes = 1023;

std::string ValueText(const RValue* value)
{
    if (RValue_GetKind(value) == RV_STRING) return value->str && value->str->text ? value->str->text : "";
    int32_t capacity = kInitialTextBytes;
    char* start = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(capacity), __FILE__, __LINE__, false));
    start[0] = '\0';
    char* end = start;
    RValue_ToText(end, start, capacity, value);
    std::string text(start);
    MemoryManager::Free(start);
    return text;
}

}  // namespace

void DebugOutput_PrintLine(const char* text)
{
    const size_t length = strlen(text);
    if (length <= kLineLimit) {
        g_OutputConsole.Output("%s\n", text);
        return;
    }
    const size_t pieces = (length - 1) / kPieceBytes;
    for (size_t i = 0; i < pieces; ++i)
        g_OutputConsole.Output("%.*s", static_cast<int>(kPieceBytes), text + i * kPieceBytes);
    g_OutputConsole.Output("%s\n", text + pieces * kPieceBytes);
}

void F_ShowDebugMessage(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result.kind = RV_UNDEFINED;
    if (argc < 1) return;
    if (args[0].kind == RV_STRING && argc >= 2) {
        std::vector<std::string> values;
        for (int32_t i = 1; i < argc; ++i) values.emplace_back(QZGS(args, i));
        const char* format = args[0].str && args[0].str->text ? args[0].str->text : "";
        DebugOutput_PrintLine(String_FormatPlaceholders(format, values, true).c_str());
        return;
    }
    DebugOutput_PrintLine(ValueText(&args[0]).c_str());
}

void InitDebugOutputFunctions() { Function_Add("show_debug_message", F_ShowDebugMessage, -1); }
