#include "builder/SkeletonWriter.h"

#include "builder/ByteWriter.h"
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include "draw/PNGWriter.h"
#include "skeleton/SkeletonText.h"

#include <cstdlib>
#include <sstream>

namespace {

// Blank text gives an empty string. The carriage return is in the set so that lines ending in CR
// LF read the same.
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// A part that is not a number counts as 0, and an empty value gives no parts, so callers check the
// count before indexing.
std::vector<int32_t> Numbers(const std::string& value)
{
    std::vector<int32_t> out;
    std::stringstream in(value);
    std::string part;
    while (std::getline(in, part, ',')) out.push_back(static_cast<int32_t>(strtol(Trim(part).c_str(), nullptr, 10)));
    return out;
}

// Scrambles a copy in place, so the bytes added still number text.size(), the length written
// earlier in the block.
void Put(std::vector<uint8_t>* out, const std::string& text, bool scramble)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (scramble) SkeletonText_Scramble(bytes.data(), bytes.size());
    out->insert(out->end(), bytes.begin(), bytes.end());
}

}  // namespace

// A line without a colon names a page at the start or after a blank line, and a region otherwise.
// Lines with a colon belong to the open region, or to the page when none is open. Pass regions in
// empty: the last loop swaps the sides of each rotated region it finds, earlier ones included.
void SkeletonAtlas_Read(const std::string& text, std::vector<SkeletonAtlasPage>* pages,
                        std::vector<SkeletonAtlasRegion>* regions)
{
    std::stringstream in(text);
    std::string line;
    bool newPage = true;
    SkeletonAtlasRegion* region = nullptr;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        if (t.empty()) {
            newPage = true;
            region = nullptr;
            continue;
        }
        const size_t colon = t.find(':');
        if (colon == std::string::npos) {
            if (newPage) {
                pages->push_back({t, 0, 0});
                newPage = false;
            } else {
                regions->push_back(SkeletonAtlasRegion{t, static_cast<int32_t>(pages->size()) - 1});
                // Taken anew after each push_back, which may move the vector's storage.
                region = &regions->back();
            }
            continue;
        }
        const std::string key = Trim(t.substr(0, colon));
        const std::vector<int32_t> v = Numbers(t.substr(colon + 1));
        const std::string value = Trim(t.substr(colon + 1));
        // Both pages and regions have a size key; a null region tells that this one is the page's.
        if (!region && key == "size" && v.size() >= 2 && !pages->empty()) {
            pages->back().width = v[0], pages->back().height = v[1];
        } else if (region && key == "bounds" && v.size() >= 4) {
            region->x = v[0], region->y = v[1], region->width = v[2], region->height = v[3];
        } else if (region && key == "xy" && v.size() >= 2) {
            region->x = v[0], region->y = v[1];
        } else if (region && key == "size" && v.size() >= 2) {
            region->width = v[0], region->height = v[1];
        } else if (region && key == "rotate") {
            region->rotated = value == "true" || value == "90";
        }
    }
    // Waits for the last line because rotate may come before or after the size. The sides then
    // describe the area on the page: bounds 4,0,4,8 with rotate 90 becomes 8 wide and 4 high.
    for (SkeletonAtlasRegion& r : *regions)
        if (r.rotated) std::swap(r.width, r.height);
}

// Wraps after ten colours: region 12 looks like region 2.
uint32_t SkeletonAtlas_RegionColour(size_t index)
{
    static const uint32_t kColours[] = {0xFF3030E0u, 0xFF40C040u, 0xFFE06030u, 0xFF40E0F0u, 0xFFC040C0u,
                                        0xFFE0D040u, 0xFF2090F0u, 0xFF602010u, 0xFFC0C0C0u, 0xFF505050u};
    return kColours[index % (sizeof kColours / sizeof kColours[0])];
}

std::vector<std::vector<uint8_t>> SkeletonAtlas_DrawPages(const std::string& atlas,
                                                          std::vector<SkeletonAtlasPage>* pages)
{
    std::vector<SkeletonAtlasRegion> regions;
    SkeletonAtlas_Read(atlas, pages, &regions);
    std::vector<std::vector<uint8_t>> pixels;
    // A page without a size still gets one pixel. Skeletons_AddPages encodes with the same lower
    // bound, so buffer and dimensions agree.
    for (const SkeletonAtlasPage& p : *pages)
        pixels.emplace_back(static_cast<size_t>(std::max(p.width, 1)) * std::max(p.height, 1) * 4, 0);
    for (size_t i = 0; i < regions.size(); ++i) {
        const SkeletonAtlasRegion& r = regions[i];
        if (r.page < 0 || static_cast<size_t>(r.page) >= pages->size()) continue;
        const SkeletonAtlasPage& p = (*pages)[static_cast<size_t>(r.page)];
        const uint32_t c = SkeletonAtlas_RegionColour(i);
        // Clipping to the page keeps the writes inside the buffer: an 8 by 4 region at 4,0 on an 8
        // by 8 page fills x 4 to 7 and y 0 to 3. Where regions overlap, the later one shows.
        for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, p.height); ++y)
            for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.width, p.width); ++x)
                memcpy(&pixels[static_cast<size_t>(r.page)][(static_cast<size_t>(y) * p.width + x) * 4], &c, 4);
    }
    return pixels;
}

std::vector<uint8_t> Skeleton_WriteBlock(const SkeletonSpriteDesc& d, size_t pageCount)
{
    std::vector<uint8_t> out;
    std::vector<std::array<uint32_t, 3>> records = d.records;
    if (!d.recordsGiven) {
        std::vector<SkeletonAtlasPage> pages;
        std::vector<SkeletonAtlasRegion> regions;
        SkeletonAtlas_Read(d.atlas, &pages, &regions);
        // A pageCount of 0 still lets one record through.
        for (size_t i = 0; i < pages.size() && i < std::max<size_t>(pageCount, 1); ++i)
            records.push_back({static_cast<uint32_t>(pages[i].width), static_cast<uint32_t>(pages[i].height), 0});
    }
    Bytes_Put(&out, d.version);
    Bytes_Put(&out, 0u);
    Bytes_Put(&out, static_cast<uint32_t>(d.json.size()));
    Bytes_Put(&out, static_cast<uint32_t>(d.atlas.size()));
    // Up to version 1 a single page size stands before the texts, in a header of 28 bytes. Later
    // versions have a 20 byte header and put the records after the texts, with no padding between:
    // 10 bytes of JSON, 5 of atlas and one record make 20 + 15 + 12 = 47, padded to 48 at the end.
    if (d.version <= 1) {
        const std::array<uint32_t, 3> first = records.empty() ? std::array<uint32_t, 3>{0, 0, 0} : records[0];
        Bytes_Put(&out, 0u);
        Bytes_Put(&out, first[0]);
        Bytes_Put(&out, first[1]);
        Put(&out, d.json, d.scramble);
        Put(&out, d.atlas, d.scramble);
    } else {
        Bytes_Put(&out, static_cast<uint32_t>(records.size()));
        Put(&out, d.json, d.scramble);
        Put(&out, d.atlas, d.scramble);
        for (const auto& r : records)
            for (uint32_t v : r) Bytes_Put(&out, v);
    }
    while (out.size() % 4) out.push_back(0);
    return out;
}

// Uses the same test by which Skeletons_AddPages picks its sprites.
bool Skeletons_Present(const GameDescription& game)
{
    for (const GameSpriteDesc& s : game.sprites)
        if (s.kind == 2 && s.skeleton) return true;
    return false;
}

// Appends to the texture pages and page entries, so indices already in use stay valid. Call it
// once, as a second run would append another set of pages.
bool Skeletons_AddPages(GameDescription* game, std::string* error)
{
    for (GameSpriteDesc& s : game->sprites) {
        if (s.kind != 2 || !s.skeleton) continue;
        std::vector<std::vector<uint8_t>> files = s.skeleton->pageFiles;
        std::vector<SkeletonAtlasPage> pages;
        // Given files are taken as they are; pages then stays empty and their entries get size 0.
        if (files.empty()) {
            const std::vector<std::vector<uint8_t>> pixels = SkeletonAtlas_DrawPages(s.skeleton->atlas, &pages);
            for (size_t i = 0; i < pixels.size(); ++i) {
                files.emplace_back();
                const char* failure = nullptr;
                if (!PNG_EncodeRGBA(pixels[i].data(), std::max(pages[i].width, 1), std::max(pages[i].height, 1),
                                    &files.back(), &failure))
                    return *error = "a page of skeleton " + s.name + " cannot be encoded", false;
            }
        }
        s.vectorEntries.clear();
        for (size_t i = 0; i < files.size(); ++i) {
            GameTexturePageDesc page;
            page.data = files[i];
            const int16_t w = static_cast<int16_t>(i < pages.size() ? pages[i].width : 0);
            const int16_t h = static_cast<int16_t>(i < pages.size() ? pages[i].height : 0);
            page.width = w, page.height = h;
            TPE e;
            e.w = e.cropWidth = e.untrimmedWidth = w;
            e.h = e.cropHeight = e.untrimmedHeight = h;
            // This index and the one for the page entry below are read before their push_back, so
            // they name the element about to be added.
            e.texturePage = static_cast<int16_t>(game->texturePages.size());
            game->texturePages.push_back(std::move(page));
            s.vectorEntries.push_back(static_cast<int32_t>(game->pageEntries.size()));
            game->pageEntries.push_back(e);
        }
    }
    return true;
}

// Check handled first, because the result is false both for another directive and for an error.
// The sprite joins the game only after all keys are read, so a failed line leaves the game as it
// was.
bool Skeletons_ParseDirective(const std::vector<std::string>& w, const std::string& folder, GameDescription* game,
                              bool* handled, std::string* error)
{
    *handled = !w.empty() && w[0] == "skeleton-sprite";
    if (!*handled) return false;
    if (w.size() < 2) return *error = "skeleton-sprite needs NAME", false;
    GameSpriteDesc s;
    s.name = w[1];
    s.kind = 2;
    s.version = 1;
    s.bboxMode = 1;
    s.collisionKind = 0;
    SkeletonSpriteDesc k;
    for (const auto& [key, value] : Description_Keys(w, 2)) {
        std::vector<uint8_t> bytes;
        // These keys name files to load. page may be repeated, and the files keep the order given.
        const bool file = key == "json" || key == "atlas" || key == "page";
        if (file && !Description_ReadFile(folder, value, &bytes, error)) return false;
        if (key == "json") k.json.assign(bytes.begin(), bytes.end());
        else if (key == "atlas") k.atlas.assign(bytes.begin(), bytes.end());
        else if (key == "page") k.pageFiles.push_back(std::move(bytes));
        else if (key == "version") k.version = static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 0));
        else if (key == "ox") s.originX = static_cast<int32_t>(strtol(value.c_str(), nullptr, 0));
        else if (key == "oy") s.originY = static_cast<int32_t>(strtol(value.c_str(), nullptr, 0));
        else if (key == "collision") s.collisionKind = static_cast<int32_t>(strtol(value.c_str(), nullptr, 0));
        else if (key == "playback") s.playbackSpeed = strtof(value.c_str(), nullptr);
        else if (key == "playback-type") s.playbackSpeedType = static_cast<int32_t>(strtol(value.c_str(), nullptr, 0));
        else return *error = "skeleton-sprite: unknown key " + key, false;
    }
    s.skeleton = std::move(k);
    game->sprites.push_back(std::move(s));
    return true;
}
