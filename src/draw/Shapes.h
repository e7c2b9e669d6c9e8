// Untextured shapes in the draw colour: points, lines, wide lines,
// triangles, rectangles, round rectangles, ellipses, arrows, buttons and
// health bars, appended to the vertex batch (one allocation each, the
// outlined rectangle two) at the drawing depth. Every shape but the
// rectangle's first corner is moved one pixel right and down. Circle points
// come from tables built for the circle precision. Main thread only.
//
// Colours: "script" colours are 0xBBGGRR and take the draw alpha; "words"
// are whole 0xAABBGGRR vertex colours.
#pragma once

#include <cstdint>

struct CircleTables {
    int32_t precision = 0;  // segments: 4..64, a multiple of 4
    float cosine[65] = {};
    float sine[65] = {};
};
extern CircleTables g_CircleTables;

// Clamps n to 4..64, rounds it down to a multiple of 4 and rebuilds the tables.
void Draw_SetCirclePrecision(int32_t n);

// A script colour with the draw alpha.
uint32_t Draw_WithAlpha(int32_t colour);
// Per channel round(c1 (1 - t) + c2 t).
uint32_t Draw_MergeColour(uint32_t c1, uint32_t c2, float t);

void Draw_Point(float x, float y, uint32_t word);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t word1, uint32_t word2);
// Nothing for a line of length 0.
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width, uint32_t word1, uint32_t word2);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t c1, int32_t c2,
                         int32_t c3, bool outline);
// Corners c1 top-left, c2 top-right, c3 bottom-right, c4 bottom-left
// (script colours) whatever order the coordinates come in.
void Draw_Rectangle(float x1, float y1, float x2, float y2, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                    bool outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerW, float cornerH, uint32_t centre,
                    uint32_t edge, bool outline);
void Draw_RoundRectExt(float x1, float y1, float x2, float y2, float cornerW, float cornerH, bool outline);
void Draw_RoundRectColourExt(float x1, float y1, float x2, float y2, float cornerW, float cornerH, int32_t c1,
                             int32_t c2, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
// Nothing for a line of length 0; a head longer than the line is cut to it.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Button(float x1, float y1, float x2, float y2, bool up);

struct HealthbarColours {
    int32_t back, min, mid, max;
};
// direction: 0 from the left, 1 from the right, 2 from the top, 3 from the bottom.
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, const HealthbarColours& colours,
                    int32_t direction, bool showBack, bool showBorder);
