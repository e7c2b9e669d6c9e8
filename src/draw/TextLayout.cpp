// Decoding, line splitting, text element layout and measuring.
#include "draw/TextLayout.h"
#include "draw/Font.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "vm/CallStack.h"
#include "vm/RealToInt.h"

#include <algorithm>
#include <cmath>

namespace {

// Decodes UTF-8 into one array of code points and cuts it into lines in place, by writing 0 over
// break characters, so that a line is just a start index. LineSplitter serves drawing and
// measuring, and ItemLayout builds paragraphs and word-wrapped lines for text elements. AlignItem
// runs last, once the widths and the block height are known. Decoding must come first, and the
// list must outlive any pointer obtained from its Text method.
constexpr int32_t kNoWrap = 10000000;
constexpr uint32_t kMissingGlyph = 0x25AF;

bool IsNewline(uint32_t c) { return c == 10 || c == 13; }

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

void LogUnableToFit(const char* text, int32_t width)
{
    char* stack = VM_GetCallStackText();
    g_DebugConsole.Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, width, stack);
    // The call stack text belongs to the caller and is released here.
    MemoryManager::Free(stack);
}

class LineSplitter {
public:
    LineSplitter(const CFont& font, const char* text, int32_t width, TextLineList* list)
        : m_font(font), m_text(text), m_width(width < 0 ? kNoWrap : width), m_list(list), m_codes(list->codes)
    {
        // Leaves out the final 0. Text_Decode always appends one, so the size is at least 1 and
        // the subtraction can't wrap around.
        m_n = static_cast<uint32_t>(m_codes.size() - 1);
    }

    void Run()
    {
        // A newline at the very end adds no empty line: after "a" and a newline, m_start equals
        // m_n. On false the lines found so far stay in the list.
        while (m_start < m_n) {
            if (!(m_width == kNoWrap ? UnwrappedLine() : WrappedLine())) return;
        }
    }

private:
    // The scan stopped on a newline right away and the last break was the
    // other newline: the pair is one break.
    bool SwallowPair()
    {
        if (m_i != m_start || m_i >= m_n || !IsNewline(m_codes[m_i])) return false;
        // Return then line feed is one break, but two equal newlines are two breaks with an empty
        // line between them.
        if (m_previousNewline == 0 || m_previousNewline == m_codes[m_i]) return false;
        // Forgetting the newline stops a third one from pairing up: return, feed, return, feed
        // makes two breaks.
        m_previousNewline = 0;
        m_start = m_i = m_i + 1;
        return true;
    }

    void EndAtNewline()
    {
        // Recorded before EndAt overwrites the newline with 0; SwallowPair needs it in the next
        // round.
        m_previousNewline = m_i < m_n ? m_codes[m_i] : 0;
        EndAt(m_i);
    }

    void EndAt(uint32_t b)
    {
        // b may be m_n, where this rewrites the final 0, and the new start then lies past the end
        // and finishes Run.
        m_codes[b] = 0;
        m_list->Add(m_start, 0, 0, 0, 0, 0);
        m_start = m_i = b + 1;
    }

    bool UnwrappedLine()
    {
        while (m_i < m_n && !IsNewline(m_codes[m_i])) ++m_i;
        if (!SwallowPair()) EndAtNewline();
        return true;
    }

    void Measure()
    {
        int64_t s = 0;
        uint32_t previous = 0;
        auto step = [&] {
            s += m_font.Advance(m_codes[m_i], previous);
            previous = m_codes[m_i++];
        };
        while (m_i < m_n && s < m_width && m_codes[m_i] == 32) step();
        while (m_i < m_n && s < m_width && !IsNewline(m_codes[m_i])) step();
        // The scan stops as soon as the sum reaches the width, and a sum equal to it still fits.
        // With width 20 and advances of 8 it stops at 24 after three glyphs, the last of which
        // overflows.
        m_overflow = s > m_width;
    }

    bool WrappedLine()
    {
        Measure();
        if (SwallowPair()) return true;
        // Steps back onto the glyph that overflowed, making m_i the first code not on the line.
        if (m_overflow) --m_i;
        if (m_i < m_n && IsNewline(m_codes[m_i])) {
            EndAtNewline();
            return true;
        }
        // Not even one glyph fits. Going on would never move m_start, so the split ends here.
        if (m_i == m_start) {
            LogUnableToFit(m_text, m_width);
            return false;
        }
        // A wrap is not a newline, so a newline that follows it counts as a break of its own.
        m_previousNewline = 0;
        uint32_t b = m_i;
        if (m_i < m_n && !Text_IsBreakChar(m_codes[m_i])) b = WordBreak();
        // Zeroes the break characters before the cut, so trailing spaces don't count when the line
        // is measured for alignment.
        for (uint32_t k = b; k > m_start && Text_IsBreakChar(m_codes[k - 1]);) m_codes[--k] = 0;
        if (b == m_start) {
            m_start = m_i = b + 1;
            return true;
        }
        EndAt(b);
        return true;
    }

    // The last space after the line's start before i, else the next break
    // character (the word stays whole and overflows).
    uint32_t WordBreak() const
    {
        // A space in the line's first position is not accepted, so the cut always leaves something
        // on the line. For "hello world" with the overflow at index 8 the cut is at 5 and the next
        // line starts at 6.
        for (uint32_t k = m_i; k > m_start + 1;)
            if (m_codes[--k] == 32) return k;
        uint32_t k = m_i;
        while (k < m_n && !Text_IsBreakChar(m_codes[k])) ++k;
        return k;
    }

    const CFont& m_font;
    const char* m_text;
    int32_t m_width;
    TextLineList* m_list;
    // Refers to the list's own array, so cuts made here are what TextLineList::Text later shows.
    std::vector<uint32_t>& m_codes;
    uint32_t m_n = 0;
    uint32_t m_start = 0, m_i = 0;
    uint32_t m_previousNewline = 0;
    bool m_overflow = false;
};

}  // namespace

void TextLineList::Add(uint32_t start, float x, float y, float width, float spaceExtra, int32_t wordCount)
{
    TextLine line;
    line.start = start;
    line.x = x;
    line.y = y;
    line.width = width;
    line.spaceExtra = spaceExtra;
    line.wordCount = wordCount;
    // endsParagraph keeps its default of false; the layouts set it afterwards on the lines
    // concerned.
    lines.push_back(line);
}

void TextLineList::Clear()
{
    codes.clear();
    lines.clear();
}

void Text_Decode(const char* text, std::vector<uint32_t>* codes)
{
    codes->clear();
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        const uint8_t b = *p++;
        if (IsContinuation(b)) continue;
        int32_t more = 0;
        uint32_t code = b;
        if (b >= 0xF0 && b <= 0xF7) {
            more = 3, code = b & 7u;
        } else if (b >= 0x80) {
            // Bit 0x20 tells the three-byte form from the two-byte one. The bytes E2 96 AF give 2,
            // then 0x96, then 0x25AF.
            more = b & 0x20 ? 2 : 1;
            code = b & (more == 2 ? 0x0Fu : 0x1Fu);
        }
        // The closing NUL is not a continuation byte, so a sequence cut short stops in front of
        // it.
        for (; more > 0 && IsContinuation(*p); --more) code = code << 6 | (*p++ & 0x3Fu);
        codes->push_back(code);
    }
    codes->push_back(0);
}

bool Text_IsBreakChar(uint32_t c)
{
    switch (c) {
    case 0: case 9: case 10: case 11: case 12: case 13: case 32: case 0x85: case 0x1680: case 0x180E:
    case 0x2028: case 0x2029: case 0x205F: case 0x3000:
        return true;
    default:
        // 0x2007 is left out of the range and so never breaks a line; the no-break space 0xA0
        // isn't listed either.
        return (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D);
    }
}

void Text_SplitLines(const char* text, int32_t width, TextLineList* list)
{
    list->Clear();
    // Null leaves the list empty, with no codes at all.
    if (!text) return;
    Text_Decode(text, &list->codes);
    LineSplitter(*g_TextDraw.currentFont, text, width, list).Run();
}

int32_t Text_StringWidth(const char* text, int32_t width)
{
    const CFont* font = Font_Resolve();
    TextLineList list;
    Text_SplitLines(text, width, &list);
    int32_t widest = 0;
    for (const TextLine& line : list.lines) widest = std::max(widest, font->StringWidth(list.Text(line), 0));
    return widest;
}

int32_t Text_StringHeight(const char* text, int32_t sep, int32_t width)
{
    const CFont* font = Font_Resolve();
    TextLineList list;
    Text_SplitLines(text, width, &list);
    if (list.lines.empty()) return 0;
    const int64_t lineHeight = Real_ToInt32Sat(static_cast<float>(font->lineHeight) * font->scaleY);
    const int64_t step = sep < 0 ? lineHeight : sep;
    // The first line takes the line height and later ones the step: three lines of height 20 with
    // sep 30 measure 80. The sum is 64-bit and saturates on return.
    return Real_ToInt32Sat(static_cast<double>(lineHeight + step * (static_cast<int64_t>(list.lines.size()) - 1)));
}

namespace {

// Text element layout: paragraphs, then lines of words in the frame.
class ItemLayout {
public:
    ItemLayout(const CFont& font, TextLineList* list, int32_t frameWidth, float charSpacing, float lineSpacing,
               float paragraphSpacing)
        : m_font(font), m_list(list), m_codes(list->codes), m_frameWidth(static_cast<float>(frameWidth)),
          m_charSpacing(charSpacing), m_lineStep(static_cast<float>(font.lineHeight) + lineSpacing),
          m_paragraphSpacing(paragraphSpacing)
    {
        const CFontGlyph* space = font.FindGlyph(32);
        // Without a space glyph the gap between words takes the width of the missing-glyph box, or
        // just the character spacing if that is absent too.
        if (!space) space = font.FindGlyph(kMissingGlyph);
        m_gap = static_cast<float>(space ? space->shift : 0) * font.scaleX + charSpacing;
    }

    // Cuts the codes at newlines (a pair of different newlines is one cut);
    // the starts of the paragraphs, the last kept only when not empty.
    std::vector<uint32_t> Paragraphs()
    {
        std::vector<uint32_t> starts{0};
        const auto n = static_cast<uint32_t>(m_codes.size() - 1);
        for (uint32_t i = 0; i < n; ++i) {
            if (!IsNewline(m_codes[i])) continue;
            const uint32_t c = m_codes[i];
            m_codes[i] = 0;
            // The second newline of a pair is zeroed and skipped: "a", return, feed, "b" gives the
            // starts 0 and 3.
            if (i + 1 < n && IsNewline(m_codes[i + 1]) && m_codes[i + 1] != c) m_codes[++i] = 0;
            starts.push_back(i + 1);
        }
        // Drops the empty paragraph after a final newline. Empty text ends up with no paragraphs.
        if (starts.back() >= n) starts.pop_back();
        return starts;
    }

    void Unwrapped(const std::vector<uint32_t>& paragraphs)
    {
        for (uint32_t start : paragraphs) {
            const auto width = static_cast<float>(m_font.StringWidth(&m_codes[start], m_charSpacing));
            m_list->Add(start, 0, m_y, width, 0, 0);
            m_widest = std::max(m_widest, width);
            m_y += m_lineStep;
        }
        // Word counts are 0 here, so justification leaves unwrapped lines alone.
        if (!m_list->lines.empty()) m_list->lines.back().endsParagraph = true;
        m_y += m_paragraphSpacing;
    }

    void Wrapped(const std::vector<uint32_t>& paragraphs)
    {
        for (uint32_t start : paragraphs) {
            const size_t before = m_list->lines.size();
            WrapParagraph(start);
            // A blank paragraph adds its height but no line; without this test the flag would go
            // to the line before it or to an empty list.
            if (m_list->lines.size() == before) continue;
            m_list->lines.back().endsParagraph = true;
            m_y += m_paragraphSpacing;
        }
    }

    float Height() const { return m_y; }
    float Widest() const { return m_widest; }

private:
    uint32_t End(uint32_t at) const
    {
        while (m_codes[at]) ++at;
        return at;
    }

    void Append(uint32_t start, float width, int32_t words)
    {
        // x and spaceExtra start at 0 and are filled in by AlignItem.
        m_list->Add(start, 0, m_y, width, 0, words);
        m_widest = std::max(m_widest, width);
        m_y += m_lineStep;
    }

    // Shortens the run of spaces at `at` to one, moving the rest of the paragraph down.
    void OneSpace(uint32_t at)
    {
        const uint32_t end = End(at);
        uint32_t run = at;
        while (run < end && m_codes[run] == 32) ++run;
        if (run - at <= 1) return;
        // Closes the gap in place and clears the freed tail. In "a   b" the b moves from index 4
        // to 2 and indices 3 and 4 become 0. Later paragraphs keep their positions, so their
        // starts remain valid.
        const auto next = std::copy(m_codes.begin() + run, m_codes.begin() + end, m_codes.begin() + at + 1);
        std::fill(next, m_codes.begin() + end, 0u);
    }

    void WrapParagraph(uint32_t p)
    {
        while (m_codes[p] == 32) ++p;
        if (!m_codes[p]) {
            // A paragraph of nothing but spaces takes up a line's height without adding a line.
            m_y += m_lineStep + m_paragraphSpacing;
            return;
        }
        uint32_t lineStart = p;
        float lineWidth = 0;
        int32_t words = 0;
        while (m_codes[p]) {
            uint32_t wordEnd = p;
            while (m_codes[wordEnd] && m_codes[wordEnd] != 32) ++wordEnd;
            const float wordWidth = m_font.StringWidthPrefix(&m_codes[p], static_cast<int32_t>(wordEnd - p), m_charSpacing);
            // The first word of a line has no gap before it. In a frame of 100 with gap 10, words
            // of 40 and 30 join to 80, and another 30 would make 120 and starts a new line.
            const float joined = lineWidth + (words ? m_gap : 0) + wordWidth;
            if (joined <= m_frameWidth) {
                lineWidth = joined;
                ++words;
            } else if (words) {
                // The code before p is the single space OneSpace left, so zeroing it ends the line
                // right after its last word.
                m_codes[p - 1] = 0;
                Append(lineStart, lineWidth, words);
                // The new line takes the word without testing it against the frame; if it is too
                // wide, the next word is cut off from it.
                lineStart = p, lineWidth = wordWidth, words = 1;
            } else {
                // A first word wider than the frame gets a line to itself and overflows it.
                Append(lineStart, wordWidth, 1);
                if (!m_codes[wordEnd]) return;
                OneSpace(wordEnd);
                m_codes[wordEnd] = 0;
                p = lineStart = wordEnd + 1;
                continue;
            }
            if (!m_codes[wordEnd]) break;
            // Must run before p moves on, so that the next word starts exactly one place after the
            // space.
            OneSpace(wordEnd);
            p = wordEnd + 1;
        }
        // Measures the last line afresh up to its 0, trailing space included, where earlier lines
        // use the running sum.
        Append(lineStart, m_font.StringWidthPrefix(&m_codes[lineStart], INT32_MAX, m_charSpacing), words);
    }

    const CFont& m_font;
    TextLineList* m_list;
    std::vector<uint32_t>& m_codes;
    float m_frameWidth, m_charSpacing, m_lineStep, m_paragraphSpacing;
    float m_gap = 0;
    float m_y = 0, m_widest = 0;
};

void AlignItem(TextLineList* list, uint32_t alignment, bool wrap, float frameWidth, float frameHeight, float widest,
               float blockHeight)
{
    const uint32_t h = alignment & 0xFF, v = alignment >> 8 & 0xFF;
    // Vertical alignment needs a frame, hence wrap. A block of 60 in a height of 100 moves down 20
    // for middle and 40 for bottom; a taller block moves up.
    const float d = wrap && v ? (frameHeight - blockHeight) * (v == 1 ? 0.5f : 1.0f) : 0.0f;
    for (TextLine& line : list->lines) {
        line.y += d;
        // Without wrapping, lines are aligned against the widest one instead of the frame.
        const float room = (wrap ? frameWidth : widest) - line.width;
        if (h == 1) line.x = room * 0.5f;
        if (h == 2) line.x = room;
        // The last line of a paragraph stays unstretched, and needing two words avoids dividing by
        // zero. A room of 30 over four words adds 10 to each of the three spaces.
        if (h == 3 && !line.endsParagraph && line.wordCount > 1) line.spaceExtra = room / static_cast<float>(line.wordCount - 1);
    }
}

}  // namespace

void Text_LayoutItem(const char* text, TextLineList* list, int32_t frameWidth, int32_t frameHeight,
                     uint32_t alignment, bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing,
                     float* outWidth, float* outHeight)
{
    // Null leaves the list and both outputs untouched.
    if (!text) return;
    list->Clear();
    Text_Decode(text, &list->codes);
    ItemLayout layout(*Font_Resolve(), list, frameWidth, charSpacing, lineSpacing, paragraphSpacing);
    const std::vector<uint32_t> paragraphs = layout.Paragraphs();
    if (wrap) layout.Wrapped(paragraphs);
    else layout.Unwrapped(paragraphs);
    // The layout adds line and paragraph spacing after the last line too, and one of each is taken
    // off here. Two lines of height 20 with line spacing 4 and paragraph spacing 10 reach 58 and
    // give 44.
    const float blockHeight = layout.Height() - lineSpacing - paragraphSpacing;
    AlignItem(list, alignment, wrap, static_cast<float>(frameWidth), static_cast<float>(frameHeight), layout.Widest(),
              blockHeight);
    if (outWidth) *outWidth = layout.Widest();
    if (outHeight) *outHeight = blockHeight;
}
