/*
 * Builds one text listing of a game data file by pointing the global g_WadFile at the bytes and
 * appending section after section to a string. The chunk and string sections walk the raw image,
 * so they appear even when loading fails. The header and code sections read globals that the
 * loader's pre-pass fills, so they come after it. The loader state is process-wide, and is reset
 * before returning.
 */
#include "dumper/WadDump.h"

#include "startup/ChunkLoop.h"
#include "startup/CodeTable.h"
#include "startup/GameHeader.h"
#include "startup/WadFile.h"
#include "vm/CodeObject.h"
#include "vm/Listing.h"

#include <cstdarg>
#include <cstdio>

namespace {

void Line(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string* out, const char* format, ...)
{
    // vsnprintf cuts a piece longer than 1,023 characters to fit.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *out += text;
}

void Chunks(std::string* out)
{
    const WadFile& w = g_WadFile;
    const uint32_t body = w.size >= 8 ? Wad_ReadU32(w.image + 4) : 0;
    // The sum is taken in 64 bits so that a huge body size cannot wrap into a match; a body of 92
    // fits a file of 100 bytes.
    Line(out, "file: %u bytes, container body %u%s\n", w.size, body,
         static_cast<uint64_t>(body) + 8 == w.size ? "" : " (does not match)");
    Wad_WalkChunks([&](const WadChunk& chunk) {
        Line(out, "  %08x  %s  %u bytes\n", chunk.offset, chunk.Name().c_str(), chunk.size);
        return true;
    });
}

// The STRG entries, each cut to 70 bytes; the raw walk checks its own bounds.
void Strings(std::string* out)
{
    Wad_WalkChunks([&](const WadChunk& chunk) {
        if (chunk.tag != Wad_Tag("STRG") || chunk.size < 4) return true;
        const uint32_t count = Wad_ReadU32(chunk.data);
        Line(out, "strings: %u\n", count);
        // The count is not relied on alone: in a 12-byte chunk, entry 1 ends at 4 + 4 + 4 = 12 and
        // is read, while entry 2 would end at 16 and stops the loop.
        for (uint32_t i = 0; i < count && 4 + 4ull * i + 4 <= chunk.size; ++i) {
            const uint32_t at = Wad_ReadU32(chunk.data + 4 + 4 * i);
            bool ok;
            const char* text = Wad_Text(at + 4, &ok);
            if (ok && text) {
                Line(out, "  %5u  \"%.70s\"\n", i, text);
            } else {
                Line(out, "  %5u  <damaged: offset %u>\n", i, at);
            }
        }
        return true;
    });
}

void Code(std::string* out)
{
    const GameCodeTable* table = Code_GetGameCode();
    if (!table) return;
    Line(out, "code: %d entries\n", table->count);
    for (int32_t i = 0; i < table->count; ++i) {
        CCodeObject code(i);
        Line(out, "code %d: %s, %d bytes, %d locals, %d arguments\n", i, code.m_name ? code.m_name : "<no name>",
             code.m_bytecode ? code.m_bytecode->m_length : 0, code.m_locals, code.m_arguments);
        const ListingSource source = Code_ListingSource(&code);
        // Each call returns the next instruction's offset, which must grow for the loop to end.
        for (int32_t at = 0; at < source.length;) {
            std::string line;
            at = Code_FormatInstruction(source, at, &line);
            *out += "    " + line;
        }
    }
}

}  // namespace

std::string Wad_Dump(const std::vector<uint8_t>& bytes, bool* loaded)
{
    std::string out;
    WadFile_SetImage(bytes.data(), bytes.size());
    Chunks(&out);
    Strings(&out);
    // The listing's walk may have failed on damage; the loader reports afresh.
    g_WadFile.error.clear();
    const bool prePass = Code_Load();
    *loaded = prePass && LoadGameData();
    if (!*loaded) {
        Line(&out, "load failed: %s\n", g_WadFile.error.empty() ? "an unknown chunk tag" : g_WadFile.error.c_str());
    }
    // Needs only the pre-pass, so code is still listed when LoadGameData fails.
    if (prePass) {
        Line(&out, "header: version %u, project \"%s\", window %ux%u\n", g_GameHeader.version,
             g_GameHeader.projectName.c_str(), g_GameHeader.windowWidth, g_GameHeader.windowHeight);
        Code(&out);
    } else {
        out += "code not listed: the pre-pass failed\n";
    }
    Load_Reset();
    WadFile_Free();
    return out;
}
