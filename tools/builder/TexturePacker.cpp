/*
 * Packs frames onto square pages in shelves and adds the outcome to a game. TexturePacker_Pack
 * takes each frame whole or trimmed, sorts the parts by height and lays them left to right,
 * starting a new shelf or page when room runs out. Its entries count pages within the result;
 * TexturePacker_AddToGame encodes the pages and shifts those numbers past the pages the game
 * already has.
 */
#include "builder/TexturePacker.h"

#include "builder/TextureChunks.h"
#include "draw/PNGWriter.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

struct Rect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// The smallest rectangle holding every pixel with alpha; 1 x 1 at the origin when there is none.
Rect Opaque(const PackFrame& f)
{
    // The bounds start inside out, so the first pixel with alpha sets all four, and x1 stays -1
    // when there is none.
    int32_t x0 = f.width, y0 = f.height, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.width; ++x) {
            if (!f.rgba[(static_cast<size_t>(y) * f.width + x) * 4 + 3]) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return {0, 0, 1, 1};
    // Both ends are inclusive: columns 2 to 5 make a width of 4.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The shelf being filled: x is the next free column, and page -1 means no page is open yet.
struct Shelf {
    int32_t page = -1, x = 0, y = 0, height = 0;
};

// Copies row by row because frame and page differ in width. The caller must have made sure that
// the part fits.
void Blit(const PackFrame& f, const Rect& from, PackedPage* page, int32_t x, int32_t y)
{
    for (int32_t row = 0; row < from.h; ++row)
        memcpy(&page->rgba[(static_cast<size_t>(y + row) * page->width + x) * 4],
               &f.rgba[(static_cast<size_t>(from.y + row) * f.width + from.x) * 4], static_cast<size_t>(from.w) * 4);
}

}  // namespace

bool TexturePacker_Pack(const std::vector<PackFrame>& frames, int32_t pageSize, bool trim, PackResult* out)
{
    *out = PackResult();
    std::vector<Rect> parts(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        parts[i] = trim ? Opaque(frames[i]) : Rect{0, 0, frames[i].width, frames[i].height};
        // Checked for all parts before any page is made, so every part fits on an empty page and a
        // failure leaves the result empty.
        if (parts[i].w > pageSize || parts[i].h > pageSize) return false;
    }
    std::vector<size_t> order(frames.size());
    std::iota(order.begin(), order.end(), 0);
    // Tallest first, so the first part on a shelf sets a height that holds for the rest. The
    // stable sort keeps equal heights in frame order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return parts[a].h > parts[b].h; });
    out->entries.resize(frames.size());
    Shelf shelf;
    for (size_t i : order) {
        const Rect& r = parts[i];
        if (shelf.page < 0 || shelf.x + r.w > pageSize) {
            // The old height must be added to y before it is replaced. With pages of 16 and parts
            // 6 x 5, 6 x 4 and 6 x 3, the third would end at 18, so it starts a shelf at y 5.
            shelf.y += shelf.height, shelf.x = 0, shelf.height = r.h;
            if (shelf.page < 0 || shelf.y + r.h > pageSize) {
                out->pages.push_back({pageSize, pageSize, std::vector<uint8_t>(static_cast<size_t>(pageSize) * pageSize * 4)});
                shelf = {static_cast<int32_t>(out->pages.size()) - 1, 0, 0, r.h};
            }
        }
        Blit(frames[i], r, &out->pages[static_cast<size_t>(shelf.page)], shelf.x, shelf.y);
        // Indexed by frame and not by packing order, so entries match the frames given.
        TPE& e = out->entries[i];
        auto s16 = [](int32_t v) { return static_cast<int16_t>(v); };
        // The offsets are where the part lay in its frame, and the last sizes are the untrimmed
        // frame's. Crop size equals packed size, as nothing is scaled.
        e = {s16(shelf.x), s16(shelf.y), s16(r.w), s16(r.h), s16(r.x), s16(r.y), s16(r.w), s16(r.h),
             s16(frames[i].width), s16(frames[i].height), s16(shelf.page)};
        shelf.x += r.w;
    }
    return true;
}

int32_t TexturePacker_AddToGame(const PackResult& packed, bool raw, GameDescription* game)
{
    const auto firstPage = static_cast<int16_t>(game->texturePages.size());
    for (const PackedPage& page : packed.pages) {
        GameTexturePageDesc desc;
        desc.width = static_cast<int16_t>(page.width);
        desc.height = static_cast<int16_t>(page.height);
        if (raw) {
            desc.data = TextureChunks_Raw(page.width, page.height, 0, page.rgba);
        } else {
            PNG_EncodeRGBA(page.rgba.data(), page.width, page.height, &desc.data, nullptr);
        }
        game->texturePages.push_back(std::move(desc));
    }
    // Taken before the entries are added, so frame f of the packed set has entry first + f.
    const auto first = static_cast<int32_t>(game->pageEntries.size());
    for (TPE e : packed.entries) {
        // With two pages already in the game, packed page 1 becomes page 3.
        e.texturePage = static_cast<int16_t>(e.texturePage + firstPage);
        game->pageEntries.push_back(e);
    }
    return first;
}
