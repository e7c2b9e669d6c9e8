// Text layout: UTF-8 strings decoded into code points and split into lines
// for the current font, for the draw_text family and measuring (breaks at
// newlines and, with a wrap width, at break characters) and for text
// elements (paragraphs in a frame with spacing and alignment). Lines are
// views into one code point array, each ended by a 0. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct TextLine {
    uint32_t start = 0;  // index of the first code point in `codes`
    float x = 0, y = 0;
    float spaceExtra = 0;  // extra advance after each space (justification)
    float width = 0;
    bool endsParagraph = false;
    int32_t wordCount = 0;
};

struct TextLineList {
    std::vector<uint32_t> codes;  // the decoded text, ends of lines overwritten with 0
    std::vector<TextLine> lines;

    const uint32_t* Text(const TextLine& line) const { return codes.data() + line.start; }
    void Add(uint32_t start, float x, float y, float width, float spaceExtra, int32_t wordCount);
    void Clear();
};

// Decodes UTF-8 into code points ended by 0, never reading past the
// terminating NUL: a sequence cut short yields the bits it has, a stray
// continuation byte is passed over.
void Text_Decode(const char* text, std::vector<uint32_t>* codes);
bool Text_IsBreakChar(uint32_t code);

// Lines of the current font's text; a negative width does not wrap.
void Text_SplitLines(const char* text, int32_t width, TextLineList* list);
// Paragraphs laid out in a frame for text elements. Alignment: low byte
// horizontal (0 left, 1 centre, 2 right, 3 justify), next byte vertical
// (0 top, 1 middle, 2 bottom, with wrap only).
void Text_LayoutItem(const char* text, TextLineList* list, int32_t frameWidth, int32_t frameHeight,
                     uint32_t alignment, bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing,
                     float* outWidth, float* outHeight);

// The widest line's width, and the block's height (sep negative: the line
// height), with the current draw font.
int32_t Text_StringWidth(const char* text, int32_t width);
int32_t Text_StringHeight(const char* text, int32_t sep, int32_t width);
