/*
 * Snaps finished layouts to the grid set by the config's point scale. The walk goes from owner to
 * children and carries absolute positions down unrounded, so errors do not add up with depth.
 * Sizes come from the difference of two rounded edges rather than from rounding the size itself.
 */
#include "flex/engine/FlexRound.h"

#include "flex/engine/FlexNode.h"

#include <cmath>

namespace {

bool Near(double a, double b) { return std::fabs(a - b) < 0.0001; }

// fmod(x, 1) without the library call: x - trunc(x) is exact, and the
// sign carries over to a zero remainder as fmod gives it.
double FractionOf(double x) { return std::copysign(x - std::trunc(x), x); }

bool IsFractional(double size, double scale)
{
    double f = FractionOf(size * scale);
    if (f < 0) {
        f += 1.0;
    }
    return !Near(f, 0.0) && !Near(f, 1.0);
}

}  // namespace

float FlexRound_ToGrid(double value, double scale, bool forceCeil, bool forceFloor)
{
    double scaled = value * scale;
    double f = FractionOf(scaled);
    // Moves the fraction of a negative number into 0 to 1, so that subtracting it goes down to the
    // lower step: -1.25 has f = 0.75, the lower step is -2, and rounding up gives -1.
    if (f < 0) {
        f += 1.0;
    }
    double result;
    if (!std::isnan(f) && Near(f, 0.0)) {
        result = scaled - f;
    } else if (!std::isnan(f) && Near(f, 1.0)) {
        result = scaled - f + 1.0;
    } else if (forceCeil) {
        result = scaled - f + 1.0;
    } else if (forceFloor) {
        result = scaled - f;
    } else {
        // At scale 2, 10.3 becomes 20.6; f is 0.6, so the result is 21 / 2 = 10.5.
        bool up = !std::isnan(f) && (f > 0.5 || Near(f, 0.5));
        result = scaled - (std::isnan(f) ? 0.0 : f) + (up ? 1.0 : 0.0);
    }
    if (std::isnan(result) || std::isnan(scale)) {
        return kFlexUndefined;
    }
    return static_cast<float>(result / scale);
}

void FlexNode_RoundLayout(FlexNode* node, double absoluteLeft, double absoluteTop)
{
    double scale = node->config->pointScale;
    FlexLayout& layout = node->layout;
    double left = layout.position[0];
    double top = layout.position[1];
    double absLeft = absoluteLeft + left;
    double absTop = absoluteTop + top;
    double absRight = absLeft + layout.width;
    double absBottom = absTop + layout.height;
    if (scale != 0.0) {
        bool text = node->nodeType == FlexNodeType::Text;
        layout.position[0] = FlexRound_ToGrid(left, scale, false, text);
        layout.position[1] = FlexRound_ToGrid(top, scale, false, text);
        // Text with a fractional size has its far edge rounded up and its near edge down. With a
        // whole size both edges go down, so a width of 10 at 0.4 stays 10.
        bool wideFraction = IsFractional(layout.width, scale);
        bool highFraction = IsFractional(layout.height, scale);
        // At scale 1, a box that is not text, at 0.4 and 10.4 wide, runs from 0 to 11. A neighbour
        // starting at 10.8 also rounds to 11, so the two still meet.
        layout.width = FlexRound_ToGrid(absRight, scale, text && wideFraction, text && !wideFraction) -
                       FlexRound_ToGrid(absLeft, scale, false, text);
        layout.height = FlexRound_ToGrid(absBottom, scale, text && highFraction, text && !highFraction) -
                        FlexRound_ToGrid(absTop, scale, false, text);
    }
    for (FlexNode* child : node->children) {
        FlexNode_RoundLayout(child, absLeft, absTop);
    }
}
