/*
 * Turns "texture-group" lines into groups, ties sprites and pages to them and writes the TGIN
 * chunk. The steps have a fixed order: parsing keeps sprites by name, TextureGroups_Resolve looks
 * the names up once the frames are packed, and TextureGroups_Write stores the finished lists.
 * Resolving appends to the groups' lists, so it should run once per game. It also empties and
 * numbers the pages of dynamic groups, so it has to come before the texture pages are written.
 */
#include "builder/TextureGroupWriter.h"

#include "builder/ByteWriter.h"
#include "builder/DescriptionDirectives.h"
#include "builder/SpriteWriter.h"

#include <algorithm>
#include <sstream>

namespace {

// Empty parts are dropped: "a,,b" gives a and b, and an empty text gives no parts.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Comma-separated asset references of the kind (pages: whole numbers).
bool ParseReferences(const GameDescription& game, DescriptionAsset kind, const std::string& text,
                     std::vector<int32_t>* out, std::string* error)
{
    // Stops at the first reference that cannot be resolved; the indices before it are already in
    // the list.
    for (const std::string& part : Split(text)) {
        int32_t index;
        if (!Description_Reference(game, kind, part, &index, error)) return false;
        out->push_back(index);
    }
    return true;
}

uint32_t Here(const std::vector<uint8_t>* out) { return static_cast<uint32_t>(out->size()); }

// Writes the text with a closing zero byte and returns its file offset. It does no padding;
// PutList aligns itself after texts of odd length.
uint32_t PutGroupText(std::vector<uint8_t>* out, const std::string& text)
{
    const uint32_t at = Here(out);
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
    return at;
}

// Returns the offset of the count word, taken after the padding. An empty list still gets a count
// of 0 and an offset of its own.
uint32_t PutList(std::vector<uint8_t>* out, const std::vector<int32_t>& list)
{
    while (out->size() % 4) out->push_back(0);
    const uint32_t at = Here(out);
    Bytes_Put(out, static_cast<uint32_t>(list.size()));
    for (int32_t v : list) Bytes_Put(out, static_cast<uint32_t>(v));
    return at;
}

// The name the engine reads a dynamic group's page from.
std::string PageFileName(const GameTextureGroupDesc& g, uint32_t fileNumber)
{
    // Name "ui", number 2, extension ".png" and directory "tex" give "tex/ui_2.png". The extension
    // must bring its own dot.
    const std::string base = g.name + "_" + std::to_string(fileNumber) + g.extension;
    return g.directory.empty() ? base : g.directory + "/" + base;
}

// Turns each sprite name into the index of the first sprite with that name, and adds the pages its
// frames lie on to the group.
bool JoinSprites(GameDescription* game, GameTextureGroupDesc* g, const std::vector<std::vector<int32_t>>& frameEntries,
                 std::string* error)
{
    for (const std::string& name : g->spriteNames) {
        const auto at = std::find_if(game->sprites.begin(), game->sprites.end(),
                                     [&](const GameSpriteDesc& s) { return s.name == name; });
        if (at == game->sprites.end()) {
            *error = "texture group '" + g->name + "' names no sprite '" + name + "'";
            return false;
        }
        const auto index = static_cast<size_t>(at - game->sprites.begin());
        g->sprites.push_back(static_cast<int32_t>(index));
        // A sprite beyond the end of the frame lists still joins the group but brings no pages.
        if (index >= frameEntries.size()) continue;
        for (int32_t e : frameEntries[index]) {
            const int32_t page = game->pageEntries[static_cast<size_t>(e)].texturePage;
            // Each page is added once: frames on pages 3, 3 and 4 add 3 and 4. The order matters
            // for dynamic groups, whose files are numbered by it.
            if (std::find(g->pages.begin(), g->pages.end(), page) == g->pages.end()) g->pages.push_back(page);
        }
    }
    return true;
}

}  // namespace

bool TextureGroups_ParseDirective(const std::vector<std::string>& w, GameDescription* game, bool* handled,
                                  std::string* error)
{
    *handled = w[0] == "texture-group" || w[0] == "texture-group-version";
    // True with handled false means the line is not for this parser, so the caller has to look at
    // handled as well.
    if (!*handled) return true;
    if (w.size() < 2) {
        *error = "'" + w[0] + "' needs a value";
        return false;
    }
    if (w[0] == "texture-group-version") {
        game->textureGroupVersion = static_cast<int32_t>(strtol(w[1].c_str(), nullptr, 0));
        return true;
    }
    // The group is built aside and added only after every key has parsed, so a wrong line adds no
    // group.
    GameTextureGroupDesc g;
    g.name = w[1];
    for (const auto& [key, value] : Description_Keys(w, 2)) {
        if (key == "type") g.loadType = static_cast<int32_t>(strtol(value.c_str(), nullptr, 0));
        else if (key == "dir") g.directory = value;
        else if (key == "ext") g.extension = value;
        else if (key == "pages") {
            // Page numbers are taken unchecked here, since packing may still add pages;
            // TextureGroups_Resolve checks them for dynamic groups.
            for (const std::string& page : Split(value)) g.pages.push_back(Description_Int(page));
        } else if (key == "sprites") g.spriteNames = Split(value);
        else if (key == "fonts") {
            if (!ParseReferences(*game, DescriptionAsset::Font, value, &g.fonts, error)) return false;
        } else if (key == "tilesets") {
            if (!ParseReferences(*game, DescriptionAsset::Tileset, value, &g.tilesets, error)) return false;
        } else {
            *error = "unknown texture group key '" + key + "'";
            return false;
        }
    }
    game->textureGroups.push_back(std::move(g));
    return true;
}

bool TextureGroups_Resolve(GameDescription* game, const std::vector<std::vector<int32_t>>& frameEntries,
                           std::string* error)
{
    for (GameTextureGroupDesc& g : game->textureGroups) {
        if (!JoinSprites(game, &g, frameEntries, error)) return false;
        // Type 0 keeps its pages in the data file; the groups of other types have theirs moved out
        // below.
        if (g.loadType == 0) continue;
        // File numbers start at 0 in each group and follow its page list: pages 5 and 2 become
        // files 0 and 1.
        uint32_t fileNumber = 0;
        for (int32_t page : g.pages) {
            if (page < 0 || static_cast<size_t>(page) >= game->texturePages.size()) {
                *error = "texture group '" + g.name + "' names no page " + std::to_string(page);
                return false;
            }
            GameTexturePageDesc& p = game->texturePages[static_cast<size_t>(page)];
            p.fileNumber = fileNumber;
            // A page without data still takes a number but makes no file.
            if (!p.data.empty()) game->bundleFiles[PageFileName(g, fileNumber)] = std::move(p.data);
            // A moved-from vector has no promised content, so it is cleared explicitly. The empty
            // data is what makes the TXTR record store offset 0.
            p.data.clear();
            ++fileNumber;
        }
    }
    return true;
}

void TextureGroups_Write(const GameDescription& game, std::vector<uint8_t>* out, BuiltGame* result)
{
    if (game.textureGroups.empty()) return;
    while (out->size() % 4) out->push_back(0);
    const size_t chunk = out->size();
    out->insert(out->end(), {'T', 'G', 'I', 'N', 0, 0, 0, 0});
    result->chunks.emplace("TGIN", Here(out));
    Bytes_Put(out, static_cast<uint32_t>(game.textureGroupVersion));
    Bytes_Put(out, static_cast<uint32_t>(game.textureGroups.size()));
    const size_t list = out->size();
    // Reserves one offset per group; each is set once that group's entry has been written.
    out->resize(list + 4 * game.textureGroups.size());
    for (size_t i = 0; i < game.textureGroups.size(); ++i) {
        const GameTextureGroupDesc& g = game.textureGroups[i];
        // Texts and lists are written ahead of the entry because the entry holds their offsets.
        // They are separate statements, not arguments of one call, so their order in the file is
        // fixed.
        const uint32_t name = PutGroupText(out, g.name), dir = PutGroupText(out, g.directory), ext = PutGroupText(out, g.extension);
        const uint32_t pages = PutList(out, g.pages), sprites = PutList(out, g.sprites);
        const uint32_t fonts = PutList(out, g.fonts), tilesets = PutList(out, g.tilesets);
        // The lists before it are aligned and made of whole words, so the entry starts on a
        // multiple of 4.
        const uint32_t entry = Here(out);
        for (uint32_t v : {name, dir, ext, static_cast<uint32_t>(g.loadType), pages, sprites, fonts, tilesets})
            Bytes_Put(out, v);
        Bytes_Set(out, list + 4 * i, entry);
    }
    while (out->size() % 4) out->push_back(0);
    Bytes_Set(out, chunk + 4, static_cast<uint32_t>(out->size() - chunk - 8));
}
