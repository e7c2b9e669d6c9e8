/*
 * Feeds atlas text to the reader and compares the resulting pages, regions and texture coordinates
 * with values worked out by hand. ReadAtlas owns one atlas for a scope and hands the reader two
 * page hooks, which record their calls in file-level variables. The path list is cleared at each
 * read, while the release count grows until a test resets it. The last test also swaps the global
 * memory hooks, so it must measure and restore them in a fixed order.
 */
#include "skeleton/runtime/Atlas.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace atlas_test {

namespace {

// Written by the page hooks, which are plain functions and have no test object to write to.
std::vector<std::string> g_loadedPaths;
int g_released = 0;

void LoadPage(AtlasPage* page, const char* path)
{
    g_loadedPaths.push_back(path);
    page->rendererObject = page;  // anything non-null
}

void ReleasePage(AtlasPage* page)
{
    ++g_released;
    page->rendererObject = nullptr;
}

struct ReadAtlas {
    explicit ReadAtlas(const std::string& text, const char* dir = "")
    {
        // Cleared before the read, because the load hook runs inside Atlas_Create.
        g_loadedPaths.clear();
        // The length is passed explicitly, so the reader works from the size of the text.
        atlas = Atlas_Create(text.data(), static_cast<int32_t>(text.size()), dir, nullptr, {LoadPage, ReleasePage});
    }
    ~ReadAtlas() { Atlas_Dispose(atlas); }
    ReadAtlas(const ReadAtlas&) = delete;
    ReadAtlas& operator=(const ReadAtlas&) = delete;

    // A missing region is reported as a failure and replaced by a zeroed one, so the comparisons
    // that follow fail instead of reading through null. A found region belongs to the atlas and is
    // valid only while this object lives.
    const AtlasRegion& Region(const char* name) const
    {
        const AtlasRegion* region = Atlas_FindRegion(atlas, name);
        EXPECT_NE(region, nullptr) << name;
        // Static because a reference to it leaves the function.
        static const AtlasRegion none{};
        return region ? *region : none;
    }
    Atlas* atlas;
};

// Mixes the accepted spellings: xy and size or bounds, offset and orig or offsets, spaces or tabs.
// The line before the first blank one is a header, and later blank lines end a page.
const char* const kTwoPages =
    "header: ignored\n"
    "\n"
    "pages\\one.png\n"
    "size: 64, 32\n"
    "format: RGBA8888\n"
    "filter: Linear, MipMapLinearLinear, Nearest\n"
    "repeat: xy\n"
    "pma: true\n"
    "arm\n"
    "  rotate: 90\n"
    "  xy: 2, 4\n"
    "  size: 10, 6\n"
    "  orig: 12, 8\n"
    "  offset: 1, 1\n"
    "  index: 3\n"
    "leg\n"
    "\tbounds: 16, 8, 8, 4\n"
    "\trotate: 270\n"
    "\tsplit: 1, 2, 3, 4\n"
    "\tpad: 5, 6, 7, 8, 9, 10\n"
    "arm\n"
    "  offsets: 3, 4, 20, 22\n"
    "\n"
    "two.png\n"
    "size: 16,16\n"
    "repeat: none\n"
    "filter: Bogus\n"
    "head\n"
    "  xy: 8, 8\n"
    "  size: 8, 8\n"
    "  rotate: true\n"
    "  size : 1, 1\n";

// Puts a carriage return before each line feed. The input must have plain line feeds, or the
// returns would double.
std::string WithCrlf(std::string text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(SkeletonAtlas, PagesRegionsAndTheirEntries)
{
    // Both line endings must give exactly the same atlas, so a stray carriage return in a name or
    // number would fail the second round.
    for (const std::string& text : {std::string(kTwoPages), WithCrlf(kTwoPages)}) {
        ReadAtlas read(text, "dir");
        const Atlas* atlas = read.atlas;
        // The directory and a slash are put in front, and the backslash in the first page's name
        // has become a slash.
        EXPECT_EQ(g_loadedPaths, (std::vector<std::string>{"dir/pages/one.png", "dir/two.png"}));
        const AtlasPage* one = atlas->pages;
        ASSERT_NE(one, nullptr);
        ASSERT_NE(one->next, nullptr);
        const AtlasPage* two = one->next;
        EXPECT_EQ(two->next, nullptr);
        EXPECT_STREQ(one->name, "pages/one.png");
        // The first filter name is the min filter, the second the mag filter, and the third is
        // ignored. A set pma reads as -1, not 1, so test it against zero.
        EXPECT_EQ((std::vector<int32_t>{one->width, one->height, one->format, one->minFilter, one->magFilter, one->uWrap,
                                        one->vWrap, one->pma}),
                  (std::vector<int32_t>{64, 32, ATLAS_RGBA8888, ATLAS_LINEAR, ATLAS_MIPMAP_LINEAR_LINEAR, ATLAS_REPEAT,
                                        ATLAS_REPEAT, -1}));
        // An absent format and the unknown filter name both read as 0.
        EXPECT_EQ((std::vector<int32_t>{two->format, two->minFilter, two->magFilter, two->uWrap, two->vWrap, two->pma}),
                  (std::vector<int32_t>{0, 0, 0, ATLAS_CLAMP_TO_EDGE, ATLAS_CLAMP_TO_EDGE, 0}));

        // The first "arm" wins; rotate 90 swaps the rectangle.
        const AtlasRegion& arm = read.Region("arm");
        EXPECT_EQ(arm.page, one);
        EXPECT_EQ((std::vector<int32_t>{arm.x, arm.y, arm.width, arm.height, arm.offsetX, arm.offsetY,
                                        arm.originalWidth, arm.originalHeight, arm.index, arm.degrees}),
                  (std::vector<int32_t>{2, 4, 10, 6, 1, 1, 12, 8, 3, 90}));
        // Turned by 90, the region covers 6 by 10 texels: u2 is (2 + 6) / 64 and v2 is (4 + 10) /
        // 32.
        EXPECT_EQ((std::vector<float>{arm.u, arm.v, arm.u2, arm.v2}),
                  (std::vector<float>{2 / 64.0f, 4 / 32.0f, 8 / 64.0f, 14 / 32.0f}));

        // rotate 270 keeps the rectangle; no "orig" means the packed size;
        // unlisted entries keep their first four numbers.
        const AtlasRegion& leg = read.Region("leg");
        EXPECT_EQ((std::vector<int32_t>{leg.x, leg.y, leg.width, leg.height, leg.originalWidth, leg.originalHeight,
                                        leg.degrees}),
                  (std::vector<int32_t>{16, 8, 8, 4, 8, 4, 270}));
        // The width stays on the u axis: (16 + 8) / 64 and (8 + 4) / 32.
        EXPECT_EQ((std::vector<float>{leg.u2, leg.v2}), (std::vector<float>{24 / 64.0f, 12 / 32.0f}));
        ASSERT_EQ(leg.keyValues->size, 2);
        EXPECT_STREQ(leg.keyValues->items[0].name, "split");
        EXPECT_STREQ(leg.keyValues->items[1].name, "pad");
        EXPECT_EQ((std::vector<float>(leg.keyValues->items[1].values, leg.keyValues->items[1].values + 4)),
                  (std::vector<float>{5, 6, 7, 8}));

        // The list keeps the order of the text, arm, leg, arm, so the duplicate is third. It is
        // reachable only by walking the list, since a lookup stops at the first match.
        const AtlasRegion* second = atlas->regions->next->next;
        EXPECT_STREQ(second->name, "arm");
        EXPECT_EQ((std::vector<int32_t>{second->offsetX, second->offsetY, second->originalWidth, second->originalHeight}),
                  (std::vector<int32_t>{3, 4, 20, 22}));

        // "size :" is not the size key: it lands among the key values.
        const AtlasRegion& head = read.Region("head");
        EXPECT_EQ(head.page, two);
        // "rotate: true" means 90 degrees.
        EXPECT_EQ((std::vector<int32_t>{head.width, head.height, head.degrees}), (std::vector<int32_t>{8, 8, 90}));
        ASSERT_EQ(head.keyValues->size, 1);
        EXPECT_STREQ(head.keyValues->items[0].name, "size ");
        // Names are matched with case.
        EXPECT_EQ(Atlas_FindRegion(atlas, "Arm"), nullptr);
    }
}

// Short entries read 0 for what they lack; a page without a size gives its
// regions zero coordinates; the page hook runs before the page's regions.
TEST(SkeletonAtlas, ShortAndOddInput)
{
    struct Case {
        const char* text;
        size_t pages;
        size_t regions;
    };
    // A line of spaces counts as blank, entries with no page name after them make no page, and
    // several blank lines in a row separate pages like one.
    const Case cases[] = {
        {"", 0, 0},
        {"\n\n  \n", 0, 0},
        {"a: 1\nb: 2", 0, 0},
        {"page\nsize: 7\nr\nxy: 3\nsize:\n", 1, 1},
        {"page\nr1\nr2\n\n\n\nnext\nr3", 2, 3},
        {"page", 1, 0},
    };
    for (const Case& c : cases) {
        ReadAtlas read(c.text);
        size_t pages = 0, regions = 0;
        for (const AtlasPage* p = read.atlas->pages; p; p = p->next) ++pages;
        for (const AtlasRegion* r = read.atlas->regions; r; r = r->next) {
            ++regions;
            // Every case with regions has a page height of 0, which must give 0 here and not a
            // division by zero.
            EXPECT_EQ((std::vector<float>{r->v, r->v2}), (std::vector<float>{0, 0})) << c.text;
        }
        EXPECT_EQ(pages, c.pages) << c.text;
        EXPECT_EQ(regions, c.regions) << c.text;
        // The list is cleared for each case, so this says the load hook ran once per page.
        EXPECT_EQ(g_loadedPaths.size(), c.pages) << c.text;
    }
    ReadAtlas shortSize("page\nsize: 7\nr\nxy: 3\n");
    EXPECT_EQ(shortSize.atlas->pages->height, 0);
    EXPECT_EQ(shortSize.atlas->regions->y, 0);
}

TEST(SkeletonAtlas, DisposeReleasesPagesAndFreesAll)
{
    // Kept so that later tests in the same process get the hooks they started with.
    const SkeletonMemoryHooks cHeap = SkeletonRuntime_MemoryHooks;
    SkeletonRuntime_InstallEngineHooks();
    { ReadAtlas warmUp(kTwoPages); }  // the test's own path list settles
    // Read only after the engine hooks are in place and the warm-up atlas is gone. Taken earlier,
    // it would miss memory that the test itself keeps.
    const int64_t baseline = MemoryManager::BytesInUse();
    // The warm-up atlas has already released its own pages, so the count restarts here.
    g_released = 0;
    {
        ReadAtlas read(kTwoPages);
        EXPECT_GT(MemoryManager::BytesInUse(), baseline);
    }
    EXPECT_EQ(g_released, 2);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
    // Restored last: the atlas must be freed through the same hooks that allocated it.
    SkeletonRuntime_MemoryHooks = cHeap;
}

}  // namespace

}  // namespace atlas_test
