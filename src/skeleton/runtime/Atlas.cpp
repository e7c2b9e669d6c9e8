/*
 * Turns atlas text into linked lists of pages and regions, then indexes the regions by name. The
 * reader moves through the text once, skipping leading header entries; a page is a name line and
 * its "key: value" lines, followed by regions of the same shape until a blank line. A page's load
 * hook runs between its own entries and its regions, because region coordinates are divided by the
 * page size the hook may change. The atlas owns its pages, regions and index, and disposal frees
 * them together.
 */
#include "skeleton/runtime/Atlas.h"

#include <string_view>
#include <unordered_map>

#include <cstring>
#include <string>

namespace {

// A piece of the atlas text: [begin, end).
struct Span {
    // Points into the caller's text without owning it, so a span is good only while that text
    // lives; names that are kept go through Copy.
    const char* begin = nullptr;
    const char* end = nullptr;

    bool Empty() const { return begin == end; }
    bool Is(const char* word) const
    {
        // The lengths must match as well, so "size" matches neither "sizes" nor "siz". Case
        // counts.
        const size_t length = strlen(word);
        return static_cast<size_t>(end - begin) == length && memcmp(begin, word, length) == 0;
    }
    bool Holds(char c) const { return memchr(begin, c, static_cast<size_t>(end - begin)) != nullptr; }
    char* Copy() const { return Skeleton_StrNDup(begin, static_cast<size_t>(end - begin), __FILE__, __LINE__); }
};

bool IsSpace(char c)
{
    // A fixed set of bytes, so neither the locale nor the sign of char changes the result.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space goes, and trailing carriage returns; other trailing
// white space stays.
Span Trim(Span s)
{
    while (s.begin < s.end && IsSpace(*s.begin)) ++s.begin;
    while (s.end > s.begin && s.end[-1] == '\r') --s.end;
    return s;
}

// A key and up to four values; `count` is at least 1 for an entry.
struct Entry {
    Span key;
    Span values[4];
    int count = 0;

    // The value at `i`, empty when the entry gave fewer values.
    Span Value(int i) const { return i < count ? values[i] : Span{}; }
};

// Splits a line at its first colon. A line without one is no entry, which is how the reader tells
// names and blank lines from properties. "bounds: 2, 4, 30, 40" gives the key "bounds" and four
// values; "index:" gives one empty value.
bool ReadEntry(Span line, Entry* entry)
{
    const auto* colon = static_cast<const char*>(memchr(line.begin, ':', static_cast<size_t>(line.end - line.begin)));
    if (!colon) return false;
    entry->key = Trim({line.begin, colon});
    // Callers reuse one Entry for many lines; resetting the count hides values left from the line
    // before.
    entry->count = 0;
    const char* p = colon + 1;
    for (;;) {
        const auto* comma = static_cast<const char*>(memchr(p, ',', static_cast<size_t>(line.end - p)));
        const char* end = comma ? comma : line.end;
        entry->values[entry->count++] = Trim({p, end});
        // Stops at four values, the size of the array; further ones on the line are dropped.
        if (!comma || entry->count == 4) break;
        p = comma + 1;
    }
    return true;
}

// A decimal integer as the standard conversion reads one, held to int32.
int32_t ToInt(Span s)
{
    const char* p = s.begin;
    while (p < s.end && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < s.end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    int64_t value = 0;
    for (; p < s.end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Holding the value at 2^31 after each digit keeps long digit runs from overflowing. The
        // limit is one above INT32_MAX so that "-2147483648" comes out exactly, while "2147483648"
        // is cut to 2147483647 below. Reading stops at the first other character: "12px" gives 12,
        // and empty text gives 0.
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// The 1-based position of `s` in `names`, 0 when not listed.
int32_t IndexOf(Span s, const char* const* names, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (s.Is(names[i])) return i + 1;
    }
    return 0;
}

// The order must follow AtlasFormat, as the 1-based position is stored as the enum value: "RGB565"
// is fourth and gives ATLAS_RGB565, which is 4. An unlisted name gives 0, the unknown format.
const char* const kFormats[] = {"Alpha", "Intensity", "LuminanceAlpha", "RGB565", "RGBA4444", "RGB888", "RGBA8888"};
// Follows AtlasFilter in the same way, so "Linear" gives 2. The count in FilterOf has to change
// along with this table.
const char* const kFilters[] = {"Nearest", "Linear", "MipMap", "MipMapNearestNearest", "MipMapLinearNearest",
                                "MipMapNearestLinear", "MipMapLinearLinear"};

int32_t FilterOf(Span s)
{
    return IndexOf(s, kFilters, 7);
}

// Reads with one line of look-ahead: each step stops at the first line it can't use and leaves it
// in `line` for the next step to start from.
class AtlasReader {
public:
    // A negative length is read as empty text.
    AtlasReader(const char* text, int32_t length) : m_p(text), m_end(text + (length > 0 ? length : 0)) {}

    void Read(Atlas* atlas, const char* dir)
    {
        Span line;
        bool have = NextNonEmpty(&line);
        have = SkipHeader(&line, have);
        while (have) have = ReadPage(atlas, dir, &line);
    }

private:
    const char* m_p;
    const char* m_end;
    // Set once the last line, the one with no newline after it, has been handed out. Text that
    // ends in a newline therefore yields one more, empty line: "a\n" gives "a", then "", then the
    // end.
    bool m_done = false;
    // These two point at the link the next item goes into: first the list head in the atlas, later
    // the `next` of the last item. The region link is not reset between pages, so the regions of
    // all pages form one list in text order.
    AtlasRegion** m_lastRegion = nullptr;
    AtlasPage** m_lastPage = nullptr;

    bool NextLine(Span* line)
    {
        if (m_done) return false;
        const auto* feed = static_cast<const char*>(memchr(m_p, '\n', static_cast<size_t>(m_end - m_p)));
        *line = Trim({m_p, feed ? feed : m_end});
        if (feed) m_p = feed + 1;
        else m_done = true;
        return true;
    }

    bool NextNonEmpty(Span* line)
    {
        while (NextLine(line)) {
            if (!line->Empty()) return true;
        }
        return false;
    }

    // Drops entry lines before the first page name. A blank line ends the header, and the next
    // non-empty line is then taken as the page name; text that starts with a name loses nothing.
    bool SkipHeader(Span* line, bool have)
    {
        Entry entry;
        while (have && ReadEntry(*line, &entry)) {
            have = NextLine(line);
            if (have && line->Empty()) return NextNonEmpty(line);
        }
        return have;
    }

    // Reads the page named by `line` and its regions; false at the end of the
    // text, else `line` holds the next page's name.
    bool ReadPage(Atlas* atlas, const char* dir, Span* line)
    {
        if (!m_lastPage) {
            m_lastPage = &atlas->pages;
            m_lastRegion = &atlas->regions;
        }
        AtlasPage* page = *m_lastPage = AtlasPage_Create(atlas, nullptr);
        m_lastPage = &page->next;
        page->name = line->Copy();
        for (char* c = page->name; *c; ++c) {
            // Backslashes become slashes in the stored name, and so in the path built from it.
            if (*c == '\\') *c = '/';
        }
        Entry entry;
        bool have = NextLine(line);
        for (; have && ReadEntry(*line, &entry); have = NextLine(line)) PageEntry(page, entry);
        // Has to come before the regions: FinishRegion divides by the page size, which the hook
        // may correct.
        LoadPage(atlas, page, dir);
        while (have && !line->Empty()) have = ReadRegion(page, line);
        return have && NextNonEmpty(line);
    }

    static void LoadPage(Atlas* atlas, AtlasPage* page, const char* dir)
    {
        if (!atlas->hooks.load) return;
        std::string path = dir ? dir : "";
        // A separator is added only when `dir` lacks one: "art" and "a.png" give "art/a.png",
        // while an empty `dir` gives "a.png". The path lives just for the call, so a hook that
        // keeps it must copy it.
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
        path += page->name;
        atlas->hooks.load(page, path.c_str());
    }

    // Unknown keys are ignored here, whereas regions keep theirs. Missing numbers are read as 0.
    static void PageEntry(AtlasPage* page, const Entry& entry)
    {
        if (entry.key.Is("size")) {
            page->width = ToInt(entry.Value(0));
            page->height = ToInt(entry.Value(1));
        } else if (entry.key.Is("format")) {
            page->format = IndexOf(entry.Value(0), kFormats, 7);
        } else if (entry.key.Is("filter")) {
            page->minFilter = FilterOf(entry.Value(0));
            page->magFilter = FilterOf(entry.Value(1));
        } else if (entry.key.Is("repeat")) {
            // Looks for the letters anywhere in the value: "xy" repeats both ways, "x" repeats u
            // and clamps v, and "none" clamps both.
            page->uWrap = entry.Value(0).Holds('x') ? ATLAS_REPEAT : ATLAS_CLAMP_TO_EDGE;
            page->vWrap = entry.Value(0).Holds('y') ? ATLAS_REPEAT : ATLAS_CLAMP_TO_EDGE;
        } else if (entry.key.Is("pma")) {
            page->pma = entry.Value(0).Is("true") ? -1 : 0;
        }
    }

    bool ReadRegion(AtlasPage* page, Span* line)
    {
        // The current line becomes the name whatever it holds; the entries after it belong to this
        // region until a line without a colon.
        AtlasRegion* region = *m_lastRegion = AtlasRegion_Create();
        m_lastRegion = &region->next;
        region->page = page;
        region->name = line->Copy();
        Entry entry;
        bool have = NextLine(line);
        for (; have && ReadEntry(*line, &entry); have = NextLine(line)) RegionEntry(region, entry);
        FinishRegion(region);
        return have;
    }

    static void SetPair(int32_t* a, int32_t* b, const Entry& entry, int first = 0)
    {
        *a = ToInt(entry.Value(first));
        *b = ToInt(entry.Value(first + 1));
    }

    static void RegionEntry(AtlasRegion* region, const Entry& entry)
    {
        const Span& key = entry.key;
        if (key.Is("xy")) {
            SetPair(&region->x, &region->y, entry);
        } else if (key.Is("size")) {
            SetPair(&region->width, &region->height, entry);
        } else if (key.Is("bounds")) {
            SetPair(&region->x, &region->y, entry);
            // Starts at the third value, so "bounds: 2, 4, 30, 40" gives x 2, y 4, width 30 and
            // height 40.
            SetPair(&region->width, &region->height, entry, 2);
        } else if (key.Is("offset")) {
            SetPair(&region->offsetX, &region->offsetY, entry);
        } else if (key.Is("orig")) {
            SetPair(&region->originalWidth, &region->originalHeight, entry);
        } else if (key.Is("offsets")) {
            SetPair(&region->offsetX, &region->offsetY, entry);
            SetPair(&region->originalWidth, &region->originalHeight, entry, 2);
        } else if (key.Is("rotate")) {
            // "true" means 90, "false" leaves the angle as it is, and anything else is read as a
            // number of degrees.
            if (entry.Value(0).Is("true")) region->degrees = 90;
            else if (!entry.Value(0).Is("false")) region->degrees = ToInt(entry.Value(0));
        } else if (key.Is("index")) {
            region->index = ToInt(entry.Value(0));
        } else {
            // A key not known here is kept with its values. The array takes over the copied name,
            // which Atlas_Dispose frees. Values pass through ToInt, so "1.5" is stored as 1, and
            // missing ones stay 0.
            AtlasRegionKeyValue keyValue = {key.Copy(), {0, 0, 0, 0}};
            for (int i = 0; i < entry.count; ++i) keyValue.values[i] = static_cast<float>(ToInt(entry.values[i]));
            SkeletonArray_Add(region->keyValues, keyValue);
        }
    }

    // A page whose size stays 0 gives its regions zero coordinates rather
    // than infinities.
    static float Ratio(int64_t position, int32_t pageSize)
    {
        return pageSize ? static_cast<float>(position) / static_cast<float>(pageSize) : 0.0f;
    }

    static void FinishRegion(AtlasRegion* r)
    {
        // With no original size given, the region counts as untrimmed and its packed size is used,
        // which also keeps later divisions by the original size from meeting 0 for a region that
        // has a size.
        if (r->originalWidth == 0 && r->originalHeight == 0) {
            r->originalWidth = r->width;
            r->originalHeight = r->height;
        }
        const int32_t w = r->page->width, h = r->page->height;
        // A region turned by 90 degrees lies on its side, so its height runs along u. With x 10,
        // width 30, height 50 and a page 100 wide, u is 0.1 and u2 is 0.6.
        const bool swapped = r->degrees == 90;
        r->u = Ratio(r->x, w);
        r->v = Ratio(r->y, h);
        // Added in 64 bits, as position plus size can exceed int32.
        r->u2 = Ratio(int64_t{r->x} + (swapped ? r->height : r->width), w);
        r->v2 = Ratio(int64_t{r->y} + (swapped ? r->width : r->height), h);
    }
};

}  // namespace

AtlasPage* AtlasPage_Create(Atlas* atlas, const char* name)
{
    AtlasPage* page = SK_NEW(AtlasPage);
    page->atlas = atlas;
    page->name = SK_STRDUP(name);
    return page;
}

AtlasRegion* AtlasRegion_Create()
{
    AtlasRegion* region = SK_NEW(AtlasRegion);
    // Made even for regions without extra keys, because disposal reads its size without a null
    // check.
    region->keyValues = SkeletonArray_Create<AtlasRegionKeyValue>(2);
    return region;
}

// The keys are views of the regions' own names, so a name must not be freed or changed while the
// index is in use.
struct AtlasRegionIndex {
    std::unordered_map<std::string_view, AtlasRegion*> first;
};

Atlas* Atlas_Create(const char* text, int32_t length, const char* dir, void* rendererObject,
                    const AtlasPageHooks& hooks)
{
    Atlas* atlas = SK_NEW(Atlas);
    atlas->rendererObject = rendererObject;
    atlas->hooks = hooks;
    if (!text) return atlas;  // regions added by hand are searched in order
    AtlasReader(text, length).Read(atlas, dir);
    atlas->regionIndex = new AtlasRegionIndex;
    // emplace leaves an existing key alone, so the first region of a repeated name wins. Regions
    // linked in after this loop are not in the index.
    for (AtlasRegion* region = atlas->regions; region; region = region->next)
        if (region->name) atlas->regionIndex->first.emplace(region->name, region);
    return atlas;
}

void Atlas_Dispose(Atlas* atlas)
{
    if (!atlas) return;
    // Deleted first, since its keys point into the names freed below.
    delete atlas->regionIndex;
    for (AtlasPage* page = atlas->pages; page;) {
        AtlasPage* next = page->next;
        // Called before the page is freed so that the hook can still read it, and skipped for
        // pages without a renderer object.
        if (page->rendererObject && atlas->hooks.release) atlas->hooks.release(page);
        Skeleton_Free(page->name);
        Skeleton_Free(page);
        page = next;
    }
    for (AtlasRegion* region = atlas->regions; region;) {
        AtlasRegion* next = region->next;
        Skeleton_Free(region->name);
        for (int32_t i = 0; i < region->keyValues->size; ++i) Skeleton_Free(region->keyValues->items[i].name);
        SkeletonArray_Dispose(region->keyValues);
        Skeleton_Free(region);
        region = next;
    }
    Skeleton_Free(atlas);
}

AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const char* name)
{
    // With an index, a miss is final and the list is not searched.
    if (atlas && atlas->regionIndex && name) {
        const auto found = atlas->regionIndex->first.find(name);
        return found == atlas->regionIndex->first.end() ? nullptr : found->second;
    }
    for (AtlasRegion* region = atlas ? atlas->regions : nullptr; region; region = region->next) {
        if (strcmp(region->name, name) == 0) return region;
    }
    return nullptr;
}
