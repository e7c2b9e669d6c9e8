// The flex engine's enumerations, its value-with-unit and the comparisons
// every layout step shares. The numeric values of the enumerations are
// what scripts pass and what the data file stores.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

enum class FlexLayoutDirection : uint8_t { Inherit = 0, LTR = 1, RTL = 2 };
enum class FlexDirection : uint8_t { Column = 0, ColumnReverse = 1, Row = 2, RowReverse = 3 };
enum class FlexJustify : uint8_t { FlexStart, Center, FlexEnd, SpaceBetween, SpaceAround, SpaceEvenly };
enum class FlexAlign : uint8_t {
    Auto, FlexStart, Center, FlexEnd, Stretch, Baseline, SpaceBetween, SpaceAround, SpaceEvenly
};
enum class FlexPositionType : uint8_t { Static = 0, Relative = 1, Absolute = 2 };
enum class FlexWrap : uint8_t { NoWrap = 0, Wrap = 1, WrapReverse = 2 };
enum class FlexDisplay : uint8_t { Flex = 0, None = 1 };
enum class FlexEdge : uint8_t { Left, Top, Right, Bottom, Start, End, Horizontal, Vertical, All };
enum class FlexGutter : uint8_t { Column = 0, Row = 1, All = 2 };
enum class FlexUnit : uint8_t { Undefined = 0, Point = 1, Percent = 2, Auto = 3 };
enum class SizingMode : uint32_t { StretchFit = 0, MaxContent = 1, FitContent = 2 };
enum class FlexMeasureMode : uint32_t { Unbounded = 0, Exact = 1, AtMost = 2 };
enum class FlexNodeType : uint8_t { Default = 0, Text = 1 };

inline constexpr float kFlexUndefined = std::numeric_limits<float>::quiet_NaN();

inline bool FlexIsUndefined(float value) { return std::isnan(value); }
inline bool FlexIsDefined(float value) { return !std::isnan(value); }

// Equal within 0.0001, or both undefined.
inline bool FlexInexactEquals(float a, float b)
{
    if (FlexIsDefined(a) && FlexIsDefined(b)) {
        return std::fabs(a - b) < 0.0001f;
    }
    return FlexIsUndefined(a) && FlexIsUndefined(b);
}

// A length with its unit, as style reads return it.
struct FlexValue {
    float value = kFlexUndefined;
    FlexUnit unit = FlexUnit::Undefined;

    static FlexValue Undefined() { return {}; }
    static FlexValue Auto() { return {kFlexUndefined, FlexUnit::Auto}; }
    static FlexValue Point(float v) { return {v, FlexUnit::Point}; }
    static FlexValue Percent(float v) { return {v, FlexUnit::Percent}; }

    bool IsUndefined() const { return unit == FlexUnit::Undefined; }
    bool IsAuto() const { return unit == FlexUnit::Auto; }

    // Points as they are, percentages of the reference; otherwise undefined.
    float Resolve(float reference) const
    {
        switch (unit) {
        case FlexUnit::Point:
            return value;
        case FlexUnit::Percent:
            return value * reference * 0.01f;
        default:
            return kFlexUndefined;
        }
    }
};

// Same unit and the same value (or both NaN) within 0.0001.
inline bool FlexValueEquals(FlexValue a, FlexValue b)
{
    return a.unit == b.unit && FlexInexactEquals(a.value, b.value);
}

// The one float to 32-bit integer conversion of the engine: values out of
// range (and NaN) give INT32_MIN instead of undefined behaviour.
inline int32_t FlexFloatToInt32(double value)
{
    if (!(value >= -2147483648.0 && value < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}
