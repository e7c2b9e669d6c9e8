/*
 * Turns INI text into nested maps and back. IniReader walks the text once with a single position,
 * and Parse drives it: it jumps to the first '[', then takes keys and headers in turn until the
 * text ends or one of them cannot be read. Sections and keys carry index numbers from growing
 * counters, because the maps sort by name while Serialise writes in insertion order. Edits set the
 * dirty flag; Serialise writes the file and clears the flag.
 */
#include "platform/Ini.h"

#include "core/MemoryManager.h"
#include "platform/Files.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsCommentStart(char c) { return c == '#' || c == ';'; }

// One pass over the text of a document.
class IniReader {
public:
    explicit IniReader(const std::string& text) : m_text(text)
    {
        // A UTF-8 byte order mark is stepped over.
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) m_at = 3;
    }

    bool AtEnd() const { return m_at >= m_text.size(); }
    // Needs a position inside the text, so callers test AtEnd first.
    char Peek() const { return m_text[m_at]; }

    // Skips blanks and comments; true when a line end or a comment was
    // passed.
    bool SkipBlanksAndComments()
    {
        bool passedLine = false;
        while (!AtEnd()) {
            if (IsCommentStart(Peek())) {
                SkipComment();
                passedLine = true;
            } else if (IsBlank(Peek())) {
                passedLine |= IsLineEnd(Peek());
                ++m_at;
            } else {
                break;
            }
        }
        return passedLine;
    }

    // To the first '[' of the text; false when there is none.
    bool SeekFirstSection()
    {
        SkipBlanksAndComments();
        // With no '[' left, find gives npos and the minimum turns it into the text's size, which
        // AtEnd then reports. Keys before the first section are lost here.
        m_at = std::min(m_text.find('[', m_at), m_text.size());
        return !AtEnd();
    }

    // '[' name ']'; false (the parse ends) without a ']'.
    bool ReadHeader(std::string* name)
    {
        // Expects the position on the '['. The name is taken as it stands, blanks included: "[ a
        // ]" names the section " a ".
        const size_t close = m_text.find(']', m_at + 1);
        if (close == std::string::npos) return false;
        *name = m_text.substr(m_at + 1, close - m_at - 1);
        m_at = close + 1;
        return true;
    }

    // KEY_NONE means a '[' or the end of the text comes next, KEY_DROPPED a key without a value,
    // and KEY_END that no '=' is left, which stops the parse.
    enum KeyResult { KEY_NONE, KEY_DROPPED, KEY_READ, KEY_END };

    KeyResult ReadKey(std::string* name, std::string* value)
    {
        SkipBlanksAndComments();
        if (AtEnd() || Peek() == '[') return KEY_NONE;
        const size_t equals = m_text.find('=', m_at);
        if (equals == std::string::npos) return KEY_END;
        // Blanks and comment signs just before the '=' are cut from the name: "speed ;= 5" gives
        // "speed".
        size_t end = equals;
        while (end > m_at && (IsBlank(m_text[end - 1]) || IsCommentStart(m_text[end - 1]))) --end;
        *name = m_text.substr(m_at, end - m_at);
        // For "a=" followed by a line "b=2", the skip below passes the line end and stops at 'b',
        // so a is dropped and the next call reads b.
        m_at = equals + 1;
        // A value that is empty or only a comment on its line does not
        // exist, except an empty one at the very end of the text.
        if (SkipBlanksAndComments()) return KEY_DROPPED;
        *value = AtEnd() ? std::string() : ReadValue();
        return KEY_READ;
    }

private:
    void SkipComment()
    {
        while (!AtEnd() && !IsLineEnd(Peek())) ++m_at;
        // CR LF is consumed as one line end, which leaves the position at the start of the next
        // line.
        if (!AtEnd() && Peek() == '\r') ++m_at;
        if (!AtEnd() && Peek() == '\n') ++m_at;
    }

    std::string ReadValue()
    {
        // Between quotes, comment signs and outer blanks belong to the value: "a;b" in quotes
        // stays a;b. A missing closing quote ends the value at the line end.
        const char quote = Peek();
        if (quote == '"' || quote == '\'') {
            const size_t start = ++m_at;
            while (!AtEnd() && Peek() != quote && !IsLineEnd(Peek())) ++m_at;
            std::string value = m_text.substr(start, m_at - start);
            while (!AtEnd() && !IsLineEnd(Peek())) ++m_at;  // the rest of the line
            return value;
        }
        // An unquoted value stops at a comment sign and loses its trailing blanks, so 5 ; lives
        // gives 5.
        const size_t start = m_at;
        while (!AtEnd() && !IsLineEnd(Peek()) && !IsCommentStart(Peek())) ++m_at;
        size_t end = m_at;
        while (end > start && (m_text[end - 1] == ' ' || m_text[end - 1] == '\t')) --end;
        return m_text.substr(start, end - start);
    }

    const std::string& m_text;
    size_t m_at = 0;
};

// Double quotes, unless the value holds one and no single quote: the
// reader takes both, and a '"' inside '"' would cut the value.
char QuoteFor(const std::string& value)
{
    return value.find('"') != std::string::npos && value.find('\'') == std::string::npos ? '\'' : '"';
}

// Returns pointers into the map sorted by index; they hold only while the items stay in the map.
// The counters give each item its own index, so ties cannot upset the order.
template <typename Map>
std::vector<typename Map::const_pointer> InInsertionOrder(const Map& map)
{
    std::vector<typename Map::const_pointer> items;
    items.reserve(map.size());
    for (const auto& item : map) items.push_back(&item);
    std::sort(items.begin(), items.end(), [](auto a, auto b) { return a->second.index < b->second.index; });
    return items;
}

}  // namespace

// When the file cannot be loaded, the document stays empty but keeps its name, so a later change
// can still create the file.
INIFile::INIFile(const char* name, bool load, bool bundleOnly) : m_name(name ? name : "")
{
    if (!load || m_name.empty()) return;
    std::string path;
    if (bundleOnly) {
        File_ResolveBundlePath(path, m_name.c_str());
    } else {
        path = File_FindForReading(m_name.c_str());
    }
    int32_t size = 0;
    uint8_t* block = File_LoadWhole(path, &size);
    if (!block) return;
    Parse(std::string(reinterpret_cast<const char*>(block), static_cast<size_t>(size)));
    Mem_Free(block);
}

INIFile* INIFile::FromText(const std::string& text)
{
    auto* document = new INIFile;
    document->Parse(text);
    return document;
}

// Call it only for a name not yet in the map: an existing section would get a new index and move
// to the end of the written text. The pointer stays valid until the section is erased, since map
// nodes do not move.
INISection* INIFile::AddSection(const std::string& name)
{
    INISection& section = m_sections[name];
    section.index = m_sectionCounter++;
    return &section;
}

// The first of two equal names wins, for sections as for keys. [a] x=1 x=2 [a] y=3 on separate
// lines leaves only x=1 in a: the second x is already there, and the repeated header sets current
// to null, so y is skipped. The dirty flag is not touched.
void INIFile::Parse(const std::string& text)
{
    IniReader reader(text);
    if (!reader.SeekFirstSection()) return;
    INISection* current = nullptr;  // null while a repeated header's keys are skipped
    std::string name;
    std::string value;
    while (!reader.AtEnd()) {
        const IniReader::KeyResult key = reader.ReadKey(&name, &value);
        if (key == IniReader::KEY_END) break;
        if (key == IniReader::KEY_READ && current && !current->keys.count(name)) {
            current->keys[name] = INIKey{value, current->keyCounter++};
        }
        // Past this line the reader stands on a '[', since KEY_NONE comes back only there or at
        // the end of the text.
        if (key != IniReader::KEY_NONE || reader.AtEnd()) continue;
        if (reader.Peek() != '[' || !reader.ReadHeader(&name)) break;
        current = m_sections.count(name) ? nullptr : AddSection(name);
    }
}

const INISection* INIFile::FindSection(const std::string& name) const
{
    const auto found = m_sections.find(name);
    return found == m_sections.end() ? nullptr : &found->second;
}

const INIKey* INIFile::FindKey(const std::string& section, const std::string& key) const
{
    const INISection* s = FindSection(section);
    if (!s) return nullptr;
    const auto found = s->keys.find(key);
    return found == s->keys.end() ? nullptr : &found->second;
}

void INIFile::SetValue(const std::string& section, const std::string& key, const std::string& value)
{
    dirty = true;
    // This section name is a command channel and is never stored. The flag set above makes the
    // flush write even when nothing else has changed.
    if (section == "SYSTEM_COMMAND") {
        if (key == "INI_FILE_FLUSH" && value == "NOW") Serialise();
        return;
    }
    auto found = m_sections.find(section);
    INISection* s = found == m_sections.end() ? AddSection(section) : &found->second;
    // An existing key keeps its index, so overwriting a value does not move its line in the file.
    auto [entry, added] = s->keys.try_emplace(key);
    if (added) entry->second.index = s->keyCounter++;
    entry->second.value = value;
}

bool INIFile::DeleteKey(const std::string& section, const std::string& key)
{
    // Set even when nothing is found to delete, so the next Serialise of a named document writes
    // the file. A section that loses its last key stays and is still written as a bare header.
    dirty = true;
    const auto found = m_sections.find(section);
    return found != m_sections.end() && found->second.keys.erase(key) > 0;
}

bool INIFile::DeleteSection(const std::string& section)
{
    dirty = true;
    return m_sections.erase(section) > 0;
}

// A section a with x set to 1 becomes the lines [a] and x="1", each ended by CR LF.
std::string INIFile::Serialise()
{
    std::string text;
    for (const auto* section : InInsertionOrder(m_sections)) {
        text += "[" + section->first + "]\r\n";
        for (const auto* key : InInsertionOrder(section->second.keys)) {
            const char quote = QuoteFor(key->second.value);
            text += key->first + "=" + quote + key->second.value + quote + "\r\n";
        }
    }
    // A nameless document skips the write but still has its flag cleared.
    if (dirty && !m_name.empty()) File_SaveWhole(m_name.c_str(), text.data(), static_cast<int32_t>(text.size()));
    dirty = false;
    return text;
}
