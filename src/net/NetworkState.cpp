/*
 * Holds the networking lock and settings, and writes byte runs to the debug console as hex,
 * sixteen to a line.
 */
#include "net/NetworkState.h"

#include "core/DebugConsole.h"
#include "startup/Options.h"

#include <cctype>
#include <string>

NetworkSettings g_NetworkSettings;

std::recursive_mutex& Network_Lock()
{
    // Made at the first call, so it is ready however early a caller comes.
    static std::recursive_mutex lock;
    return lock;
}

void Network_HexDump(const uint8_t* bytes, size_t count)
{
    for (size_t line = 0; line < count; line += 16) {
        // The last line may be short: 20 bytes give lines at 00000000 and 00000010, the second
        // with 4 bytes.
        const size_t end = std::min(count, line + 16);
        char cell[16];
        std::string text;
        snprintf(cell, sizeof cell, "%08x", unsigned(line));
        text = std::string(cell) + " :: ";
        for (size_t i = line; i < end; ++i) {
            snprintf(cell, sizeof cell, " %02x", bytes[i]);
            text += cell;
        }
        text += "\t";
        for (size_t i = line; i < end; ++i) {
            text += ' ';
            text += isalnum(bytes[i]) ? char(bytes[i]) : '.';
        }
        g_DebugConsole.Output("%s\n", text.c_str());
    }
}

void Network_DebugDump(const char* tag, const uint8_t* bytes, size_t count)
{
    if (!g_ProgramOptions.networkDebug) return;
    g_DebugConsole.Output("%s", tag);
    Network_HexDump(bytes, count);
}
