// The table of the ten best scores, kept in "hiscore.dat" in the save area:
// read the first time a script needs it, written at game end when changed.
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HighscoreEntry {
    std::string name;
    bool hasName = true;  // false for an entry stored without a name
    int32_t score = 0;
};
constexpr int32_t kHighscorePlaces = 10;

// Drawing the table needs text, which the drawing layer above provides.
struct HighscoreDrawHooks {
    // Draws the text at (x, y) with the current font, colour and alignment.
    // Unfilled: nothing is drawn.
    void (*drawText)(float x, float y, const char* text) = nullptr;
    // The text's width in pixels. Unfilled: 0.
    float (*textWidth)(const char* text) = nullptr;
};
HighscoreDrawHooks& Highscore_DrawHooks();

// Ten "<nobody>" entries with score 0.
void Highscore_Clear();
const HighscoreEntry& Highscore_At(int32_t place);  // place 1..10
// Reads a file image into the table; a damaged image changes nothing it
// has not fully read (see the .cpp). False when the image is refused whole.
bool Highscore_Read(const uint8_t* bytes, size_t size);
std::vector<uint8_t> Highscore_Image();
// Reads "hiscore.dat" from the save area; clears the changed flag.
void Highscore_Load();
// Writes the table to a resolved path; clears the changed flag.
void Highscore_Save(const std::string& path);
// Game end: writes "hiscore.dat" in the save area when the table changed.
void Highscore_SaveIfChanged();
