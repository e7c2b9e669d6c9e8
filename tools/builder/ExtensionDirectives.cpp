// The description's EXTN directives (see DescriptionDirectives.h).
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include <cstdlib>
#include <sstream>

namespace {

// Success means that error is still empty, so it must be empty on entry. The count of words
// includes the directive itself.
bool Need(const std::vector<std::string>& w, size_t words, bool parentMissing, std::string* error)
{
    if (w.size() < words) *error = w[0] + ": too few words";
    else if (parentMissing) *error = w[0] + ": no extension or file before it";
    return error->empty();
}

bool Function(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    // The order matters: back() on an empty list is undefined, so files are looked at only once an
    // extension is known to exist.
    const bool missing = game->extensions.empty() || game->extensions.back().files.empty();
    if (!Need(w, 4, missing, error)) return false;
    GameExtensionFunctionDesc f;
    f.name = w[1];
    f.externalName = w[2];
    f.id = Description_Int(w[3]);
    for (const auto& [key, text] : Description_Keys(w, 4)) {
        if (key == "kind") f.kind = Description_Int(text);
        else if (key == "returns") f.returnType = Description_Int(text);
        else if (key == "args") {
            std::istringstream in(text);
            // Splits at commas: args=1,2,2 adds three types, and an empty text adds none.
            for (std::string type; std::getline(in, type, ',');) f.argTypes.push_back(Description_Int(type));
        } else {
            *error = "extension-function: unknown key " + key;
            return false;
        }
    }
    // Reached only when each key was known, so a rejected line adds no half-filled function.
    game->extensions.back().files.back().functions.push_back(f);
    return true;
}

bool File(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    if (!Need(w, 2, game->extensions.empty(), error)) return false;
    GameExtensionFileDesc f;
    f.name = w[1];
    for (const auto& [key, text] : Description_Keys(w, 2)) {
        if (key == "init") f.init = text;
        else if (key == "final") f.final = text;
    }
    game->extensions.back().files.push_back(f);
    return true;
}

}  // namespace

bool Extensions_ParseDirective(const std::vector<std::string>& w, GameDescription* game, bool* handled,
                               std::string* error)
{
    const std::string& d = w[0];
    *handled = d == "extension" || d == "extension-file" || d == "extension-function" || d == "extension-option";
    if (!*handled) return false;
    if (d == "extension-file") return File(w, game, error);
    if (d == "extension-function") return Function(w, game, error);
    if (d == "extension-option") {
        if (!Need(w, 3, game->extensions.empty(), error)) return false;
        // The kind is the line's second argument but the entry's last field; a line without TEXT
        // stores an empty string.
        game->extensions.back().options.push_back({w[1], w.size() > 3 ? w[3] : "", Description_Int(w[2])});
        return true;
    }
    if (!Need(w, 4, false, error)) return false;
    // The entry takes the folder before the name, the reverse of the line's order. It starts
    // without files or options, and later directives fill it through back().
    game->extensions.push_back({w[2], w[1], w[3], {}, {}});
    return true;
}
