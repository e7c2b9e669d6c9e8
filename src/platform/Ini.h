// INI documents: parsed whole when opened, edited in memory, and written
// back whole (normalised: no comments or blank lines, every value quoted)
// when closed or flushed after a change. Names compare byte-wise. Main
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct INIKey {
    std::string value;
    int32_t index = 0;  // insertion order within the section
};

struct INISection {
    std::map<std::string, INIKey> keys;
    int32_t index = 0;  // insertion order within the document
    int32_t keyCounter = 0;
};

class INIFile {
public:
    // A document named for write-back; loaded (save area first, then the
    // bundle; the bundle only when bundleOnly) and parsed when load is set.
    INIFile(const char* name, bool load, bool bundleOnly);
    // A nameless document parsed from the text (never written to a file).
    static INIFile* FromText(const std::string& text);

    // Parses the text into the document; sections and keys already there win.
    void Parse(const std::string& text);
    const INISection* FindSection(const std::string& name) const;
    const INIKey* FindKey(const std::string& section, const std::string& key) const;
    // Stores a value, making the section and key when missing; marks dirty.
    void SetValue(const std::string& section, const std::string& key, const std::string& value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);
    // The document's text; written to its file first when dirty and named.
    std::string Serialise();

    bool dirty = false;

private:
    INIFile() = default;
    INISection* AddSection(const std::string& name);

    std::string m_name;  // "" for a document made from text
    std::map<std::string, INISection> m_sections;
    int32_t m_sectionCounter = 0;
};
