// The path directives of the text description (see DescriptionDirectives.h).
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include <cstdlib>

namespace {

// The path is appended after its keys have parsed, so a bad key leaves the list as it was. The
// comma in the error returns sets the message and then yields false.
bool NewPath(const std::vector<std::string>& w, std::vector<GamePathDesc>* paths, std::string* error)
{
    if (w.size() < 2) return *error = "'path' needs NAME", false;
    GamePathDesc p;
    p.name = w[1];
    p.closed = false;
    for (const auto& [key, text] : Description_Keys(w, 2)) {
        // Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so "010" is 8; text without
        // a number gives 0.
        const int32_t v = static_cast<int32_t>(strtol(text.c_str(), nullptr, 0));
        if (key == "smooth") p.kind = v != 0 ? 1 : 0;
        else if (key == "closed") p.closed = v != 0;
        else if (key == "precision") p.precision = v;
        else return *error = "unknown path key '" + key + "'", false;
    }
    paths->push_back(std::move(p));
    return true;
}

bool PathPoint(const std::vector<std::string>& w, std::vector<GamePathDesc>* paths, std::string* error)
{
    // Points attach to the newest path, which must exist and not be marked unused.
    if (paths->empty() || paths->back().unused) return *error = "'path-point' needs a path before it", false;
    if (w.size() < 3 || w.size() > 4) return *error = "'path-point' needs X Y [SPEED]", false;
    const float speed = w.size() == 4 ? strtof(w[3].c_str(), nullptr) : 100.0f;
    paths->back().points.push_back({strtof(w[1].c_str(), nullptr), strtof(w[2].c_str(), nullptr), speed});
    return true;
}

}  // namespace

bool Paths_ParseDirective(const std::vector<std::string>& w, GameDescription* game, bool* handled, std::string* error)
{
    *handled = w[0] == "path" || w[0] == "path-point";
    // False with *handled unset means the directive belongs elsewhere; false with it set means
    // *error holds a message.
    if (!*handled) return false;
    if (w[0] == "path") return NewPath(w, &game->paths, error);
    return PathPoint(w, &game->paths, error);
}
