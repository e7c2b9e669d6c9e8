/*
 * Substitutes value texts into a format in one left-to-right pass. The stretch from q to p is
 * scanned but not yet copied; a placeholder or an escaped pair first flushes it, then both
 * pointers move past the match. Placeholder spellings come from a shared cache, so matching is a
 * plain prefix comparison.
 */
#include "stdlib/StringFormat.h"

#include <cstdio>
#include <cstring>

namespace {

// "{0}", "{1}", ...: formatted once, grown to the most values ever passed.
// Main thread only, like every caller.
const std::vector<std::string>& Placeholders(size_t count)
{
    static std::vector<std::string> cache;
    while (cache.size() < count) {
        char text[16];
        snprintf(text, sizeof text, "{%d}", static_cast<int>(cache.size()));
        cache.emplace_back(text);
    }
    return cache;
}

// The index of the placeholder at p ("{k}" with a value for k), or -1.
int PlaceholderAt(const char* p, const std::vector<std::string>& placeholders, size_t count)
{
    // Only the first count entries may match, since the cache can hold more from an earlier,
    // larger call.
    for (size_t k = 0; k < count; ++k)
        if (strncmp(p, placeholders[k].c_str(), placeholders[k].size()) == 0) return static_cast<int>(k);
    return -1;
}

bool IsEscape(const char* p) { return (p[0] == '{' && p[1] == '{') || (p[0] == '}' && p[1] == '}'); }

}  // namespace

std::string String_FormatPlaceholders(const char* format, const std::vector<std::string>& values, bool escapes)
{
    if (!format) return "";
    if (values.empty()) return format;
    const std::vector<std::string>& placeholders = Placeholders(values.size());
    std::string out;
    out.reserve(128);
    const char* q = format;
    const char* p = format;
    while (*p) {
        // With escapes, "{{0}}" becomes "{0}": at the first brace no placeholder matches, so the
        // pair is taken as an escape.
        const int k = PlaceholderAt(p, placeholders, values.size());
        if (k >= 0) {
            out.append(q, p).append(values[static_cast<size_t>(k)]);
            p = q = p + placeholders[static_cast<size_t>(k)].size();
        } else if (escapes && IsEscape(p)) {
            out.append(q, p).push_back(*p);
            p = q = p + 2;
        } else {
            ++p;
        }
        while (*p && *p != '{' && *p != '}') ++p;
    }
    return out.append(q);
}
