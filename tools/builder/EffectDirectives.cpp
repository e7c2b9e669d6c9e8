// The effect directive of the text description (see DescriptionDirectives.h).
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

bool Effects_ParseDirective(const std::vector<std::string>& w, const std::string& folder, GameDescription* game,
                            bool* handled, std::string* error)
{
    *handled = w[0] == "effect";
    if (!*handled) return true;
    // The comma expression stores the message and then yields false as the return value.
    if (w.size() != 3) return *error = "'effect' needs NAME FILE", false;
    std::vector<uint8_t> json;
    if (!Description_ReadFile(folder, w[2], &json, error)) return false;
    // The file's bytes are kept as they are; whether they form valid JSON is not checked here.
    game->effects.push_back({w[1], std::string(json.begin(), json.end())});
    return true;
}
