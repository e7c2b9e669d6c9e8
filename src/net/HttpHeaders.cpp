/*
 * Converts header text to and from script maps. Incoming text is cut into lines, and each one is
 * split and stored while the data-structure lock is held. In the other direction the map is first
 * copied into plain strings under the lock, then the copy is walked twice: once to settle the
 * content length and the cookie flag, once to write the block.
 */
#include "net/HttpHeaders.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "ds/DSCore.h"
#include "ds/DSMap.h"
#include "vm/ValueMakers.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// Splits at the first ": " only, so "A: b: c" gives the key "A" and the value "b: c".
void AddLine(CDSMap* map, const char* line, size_t length)
{
    const std::string text(line, length);
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) return;
    RValue key = {{0.0}, 0, RV_UNDEFINED};
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    RValue_InitString(&key, text.substr(0, colon).c_str());
    RValue_InitString(&value, text.c_str() + colon + 2);
    map->Add(&key, &value);
    RValue_Free(&key);
    RValue_Free(&value);
}

// A value as the engine prints it.
std::string Text(const RValue* value)
{
    int32_t capacity = 64;
    char* start = static_cast<char*>(MemoryManager::AllocOrRaise(size_t(capacity), __FILE__, __LINE__, true));
    if (!start) return "";
    char* end = start;
    RValue_ToText(end, start, capacity, value);
    // The length comes from the distance between the two pointers, so the text is copied before
    // the buffer is freed.
    std::string text(start, size_t(end - start));
    MemoryManager::Free(start);
    return text;
}

// One map entry as text. The key's kind is kept because a number or other non-string key also
// becomes text and could no longer be told apart.
struct Line {
    std::string key;
    std::string value;
    bool keyIsString;
};

std::vector<Line> Lines(const CDSMap& map)
{
    std::vector<Line> lines;
    map.ForEach([&lines](const DSMapEntry* e) {
        lines.push_back({Text(&e->key), Text(&e->value), RValue_GetKind(&e->key) == RV_STRING});
    });
    return lines;
}

}  // namespace

void AsyncRequest_SetResponseHeaders(AsyncRequest* request, const char* text, size_t length)
{
    DSLockGuard lock;
    CDSMap* map = DSMap_Get(request->m_headersMap);
    if (!map) {
        g_DebugConsole.Output("Unable to find ResponseHeaders map\n");
        return;
    }
    size_t start = 0;
    // Running up to i == length closes a last line that has no line end. In "A: 1\r\nB: 2" the CR
    // at 4 ends the first line, the LF at 5 yields an empty one that is skipped, and i == 10 ends
    // the second.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\r' && text[i] != '\n') continue;
        if (i > start) AddLine(map, text + start, i - start);
        start = i + 1;
    }
}

std::string HTTP_BuildRequestHeaders(int32_t mapIndex, int32_t* contentLength, bool* cookie)
{
    std::vector<Line> lines;
    {
        DSLockGuard lock;
        const CDSMap* map = DSMap_Get(mapIndex);
        if (!map) return "";
        lines = Lines(*map);
    }
    // This pass must finish before the block is built, since a later entry can still lower the
    // number that gets written. Starting from 10, a value of 4 gives 4 and a value of 20 leaves
    // 10; starting from -1, 20 is taken.
    for (const Line& line : lines) {
        if (!line.keyIsString) continue;
        if (contentLength && strcasecmp(line.key.c_str(), "Content-Length") == 0) {
            // A length no body can have counts as none.
            const long long given = strtoll(line.value.c_str(), nullptr, 10);
            if (given >= 0 && given <= INT32_MAX && (*contentLength < 0 || given < *contentLength))
                *contentLength = static_cast<int32_t>(given);
        }
        if (cookie && strcasecmp(line.key.c_str(), "Cookie") == 0) *cookie = true;
    }
    std::string block;
    for (const Line& line : lines) {
        const bool ours = contentLength && line.keyIsString && line.key == "Content-Length";
        block += line.key + ": " + (ours ? std::to_string(*contentLength) : line.value) + "\r\n";
    }
    return block;
}
