// font-image: renders the built-in font's glyph image (codes 32 to 127 of a
// monospaced face, 9 pixels apart, in cells 21 pixels high) into the source
// the engine embeds.
//
//     font-image FONT.ttf OUT.inc
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 256, kHeight = 128;
constexpr int kCellW = 9, kCellH = 21, kPitchX = 10, kPitchY = 22, kColumns = 25;
constexpr int kPixelSize = 15, kBaseline = 16;

void Blit(const FT_GlyphSlot slot, int cellX, int cellY, std::vector<unsigned char>* image)
{
    const FT_Bitmap& b = slot->bitmap;
    for (unsigned row = 0; row < b.rows; ++row) {
        const int y = kBaseline - slot->bitmap_top + static_cast<int>(row);
        if (y < 0 || y >= kCellH) continue;
        for (unsigned col = 0; col < b.width; ++col) {
            const int x = slot->bitmap_left + static_cast<int>(col);
            if (x < 0 || x >= kCellW) continue;
            (*image)[static_cast<size_t>((cellY + y) * kWidth + cellX + x)] = b.buffer[row * b.pitch + col];
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: font-image FONT.ttf OUT.inc\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, kPixelSize)) {
        fprintf(stderr, "font-image: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> image(kWidth * kHeight, 0);
    FILE* out = fopen(argv[2], "w");
    if (!out) return 1;
    fprintf(out, "// Made by tools/bin/font-image from DejaVu Sans Mono; do not edit.\n");
    fprintf(out, "constexpr int kDefaultFontCellX = %d, kDefaultFontCellY = %d, kDefaultFontColumns = %d;\n", kPitchX,
            kPitchY, kColumns);
    fprintf(out, "constexpr int kDefaultFontGlyphW = %d, kDefaultFontGlyphH = %d;\n", kCellW, kCellH);
    for (int code = 32; code < 128; ++code) {
        const int i = code - 32;
        const int cellX = i % kColumns * kPitchX + 1, cellY = i / kColumns * kPitchY + 1;
        if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) == 0) Blit(face->glyph, cellX, cellY, &image);
    }
    fprintf(out, "constexpr unsigned char kDefaultFontAlpha[%d] = {", kWidth * kHeight);
    for (size_t i = 0; i < image.size(); ++i) fprintf(out, "%s%d,", i % 32 ? "" : "\n", image[i]);
    fprintf(out, "\n};\n");
    fclose(out);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
