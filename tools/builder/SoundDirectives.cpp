// The sound directives of the text description (see DescriptionDirectives.h).
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

// Splits each word from index from on at its first '='. A bare word counts as a flag with the
// value "1", and a value may itself hold '=': "file=a=b" gives "file" and "a=b". Order and repeats
// are kept.
std::vector<std::pair<std::string, std::string>> Description_Keys(const std::vector<std::string>& w, size_t from)
{
    std::vector<std::pair<std::string, std::string>> keys;
    for (size_t i = from; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        keys.emplace_back(w[i].substr(0, eq), eq == std::string::npos ? "1" : w[i].substr(eq + 1));
    }
    return keys;
}

bool Description_ReadFile(const std::string& folder, const std::string& name, std::vector<uint8_t>* bytes,
                          std::string* error)
{
    // A name that starts with '/' is used as it stands, as is any name when folder is empty;
    // "snd/a.ogg" with folder "game" opens "game/snd/a.ogg".
    const std::string path = folder.empty() || name[0] == '/' ? name : folder + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) return *error = "cannot read " + path, false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

namespace {

// Fills a local description and appends it only at the end, so a bad key or an unreadable file
// adds no sound to the game.
bool Sound(const std::vector<std::string>& w, const std::string& folder, GameDescription* game, std::string* error)
{
    if (w.size() < 3) return *error = "'sound' needs NAME KIND", false;
    GameSoundDesc s;
    s.name = w[1];
    s.kind = static_cast<int32_t>(strtol(w[2].c_str(), nullptr, 0));
    // Kept apart from the value because index=0 equals the default, yet must still stop the step
    // after the loop from setting -1 for a sound with a file.
    bool indexed = false;
    for (const auto& [key, text] : Description_Keys(w, 3)) {
        const char* v = text.c_str();
        if (key == "group") {
            if (!Description_Reference(*game, DescriptionAsset::AudioGroup, text, &s.group, error)) return false;
        }
        else if (key == "index") s.index = static_cast<int32_t>(strtol(v, nullptr, 0)), indexed = true;
        else if (key == "gain") s.gain = strtof(v, nullptr);
        else if (key == "pitch") s.pitch = strtof(v, nullptr);
        else if (key == "duration") s.duration = strtof(v, nullptr);
        else if (key == "flags") s.flags = static_cast<uint32_t>(strtoul(v, nullptr, 0));
        else if (key == "file") {
            // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, which keeps the
            // whole text; "music/a.ogg" becomes "a.ogg".
            s.fileName = text.substr(text.find_last_of('/') + 1);
            if (!Description_ReadFile(folder, text, &s.file, error)) return false;
        } else return *error = "unknown sound key '" + key + "'", false;
    }
    // A streamed sound has no entry in its group's AUDO chunk.
    if (!s.fileName.empty() && !indexed) s.index = -1;
    game->sounds.push_back(std::move(s));
    return true;
}

}  // namespace

// False has two meanings: with handled set it is a failure described in error, with handled clear
// the word is no sound directive and error is untouched. w must hold at least one word.
bool Sounds_ParseDirective(const std::vector<std::string>& w, const std::string& folder, GameDescription* game,
                           bool* handled, std::string* error)
{
    *handled = true;
    const std::string& d = w[0];
    if (d == "sound") return Sound(w, folder, game, error);
    if (d == "unused-sound") {
        // The empty entry still takes up a sound number, so the sounds after it keep theirs.
        game->sounds.emplace_back();
        game->sounds.back().unused = true;
        return true;
    }
    if (d == "audio-group") {
        if (w.size() < 2) return *error = "'audio-group' needs a name", false;
        game->audioGroups.push_back({false, w[1], w.size() > 2 ? w[2] : std::string()});
        return true;
    }
    if (d == "audio-data") {
        if (w.size() < 2) return *error = "'audio-data' needs a file", false;
        GameAudioDataDesc data;
        if (!Description_ReadFile(folder, w[1], &data.bytes, error)) return false;
        game->audioData.push_back(std::move(data));
        return true;
    }
    *handled = false;
    return false;
}
