// Asset references of the text description: a whole number is an index as
// given; any other word names an asset of the kind declared on an earlier
// line, and a name that matches none is an error.
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include <cerrno>

namespace {

// The whole word is a number in Description_Int's notation.
bool WholeNumber(const std::string& text)
{
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    strtoll(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

template <typename Asset>
int32_t IndexOf(const std::vector<Asset>& assets, const std::string& name)
{
    for (size_t i = 0; i < assets.size(); ++i)
        if (assets[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

int32_t Find(const GameDescription& g, DescriptionAsset kind, const std::string& name)
{
    switch (kind) {
    case DescriptionAsset::Object: return IndexOf(g.objects, name);
    case DescriptionAsset::Sprite: return IndexOf(g.sprites, name);
    case DescriptionAsset::Room: return IndexOf(g.rooms, name);
    case DescriptionAsset::Sequence: return IndexOf(g.sequences, name);
    case DescriptionAsset::Font: return IndexOf(g.fonts, name);
    case DescriptionAsset::Tileset: return IndexOf(g.backgrounds, name);
    case DescriptionAsset::ParticleSystem: return IndexOf(g.particleSystems, name);
    case DescriptionAsset::AudioGroup: return IndexOf(g.audioGroups, name);
    }
    return -1;
}

const char* KindName(DescriptionAsset kind)
{
    switch (kind) {
    case DescriptionAsset::Object: return "object";
    case DescriptionAsset::Sprite: return "sprite";
    case DescriptionAsset::Room: return "room";
    case DescriptionAsset::Sequence: return "sequence";
    case DescriptionAsset::Font: return "font";
    case DescriptionAsset::Tileset: return "tile set";
    case DescriptionAsset::ParticleSystem: return "particle system";
    case DescriptionAsset::AudioGroup: return "audio group";
    }
    return "asset";
}

}  // namespace

bool Description_Reference(const GameDescription& game, DescriptionAsset kind, const std::string& text, int32_t* index,
                           std::string* error)
{
    if (WholeNumber(text)) {
        *index = Description_Int(text);
        return true;
    }
    *index = Find(game, kind, text);
    if (*index >= 0) return true;
    *error = std::string("no ") + KindName(kind) + " named '" + text + "' before this line";
    return false;
}
