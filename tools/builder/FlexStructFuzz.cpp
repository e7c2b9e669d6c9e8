/*
 * Feeds arbitrary bytes to the flex panel's struct reader, layout and struct writer. The same
 * input is used twice: as JSON text, when it parses, and as a byte stream steering a recursive
 * generator that builds a struct of style keys. Either value then goes through one shared round
 * trip on a fresh node, which is freed at the end.
 */
#include "builder/FlexStructFuzz.h"

#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "flex/FlexPanelNodes.h"
#include "flex/FlexPanelStruct.h"
#include "flex/engine/FlexCalculate.h"
#include "flex/engine/FlexNode.h"
#include "stdlib/Json.h"
#include "vm/StructBuilder.h"
#include "vm/ValueMakers.h"

#include <stdexcept>
#include <string>

namespace {

// Past the end Next yields 0 without moving on, so the generator can run out of input at any point
// and still finish.
struct FlexFuzzBytes {
    const uint8_t* p;
    size_t n, at = 0;
    bool More() const { return at < n; }
    uint8_t Next() { return at < n ? p[at++] : 0; }
};

constexpr const char* kKeys[] = {
    "alignContent", "alignItems", "flexDirection", "flexWrap", "display", "direction", "position",
    "positionType", "aspectRatio", "flex", "flexGrow", "flexShrink", "flexBasis", "gap", "rowGap",
    "marginLeft", "marginInline", "margin", "paddingTop", "padding", "borderWidth", "border", "left",
    "vertical", "minWidth", "maxHeight", "width", "height", "name", "data", "nodes", "layerElements",
    "clipContent", "bogus"};
constexpr const char* kTexts[] = {"row", "auto", "50%", "12px", "", "center", "wrap", "nan", "33.5%", "absolute"};

void RandomFlexValue(FlexFuzzBytes& in, RValue* out, int depth);

void Struct(FlexFuzzBytes& in, RValue* out, int depth)
{
    StructBuilder b = StructBuilder_New(out);
    // Makes at most five fields. The value is generated first, then one byte picks its key, so a
    // key may come up twice.
    for (int i = in.Next() % 6; i > 0 && in.More(); --i) {
        RValue v{};
        RandomFlexValue(in, &v, depth + 1);
        b.Value(kKeys[in.Next() % std::size(kKeys)], &v);
    }
}

void RandomFlexValue(FlexFuzzBytes& in, RValue* out, int depth)
{
    const uint8_t kind = in.Next() % 6;
    // The depth limit turns values nested deeper than four levels into numbers, which bounds the
    // recursion. The byte is read as signed: 0xFE is -2 and gives -15.
    if (kind == 0 || depth > 4) {
        *out = RValue{{static_cast<double>(static_cast<int8_t>(in.Next())) * 7.5}, 0, RV_NUMBER};
        return;
    }
    if (kind == 1) return RValue_SetString(out, kTexts[in.Next() % std::size(kTexts)]);
    if (kind == 2) return Struct(in, out, depth);
    if (kind == 3) {
        Array_CreateReals(out, 0);
        for (int i = in.Next() % 4; i > 0 && in.More(); --i) {
            RValue item{};
            RandomFlexValue(in, &item, depth + 1);
            out->arr->Push(&item);
            RValue_Free(&item);
        }
        return;
    }
    *out = RValue{{0.0}, 0, kind == 4 ? RV_UNDEFINED : RV_BOOL};
}

void Through(const RValue* value)
{
    FlexNode* node = FlexPanel_CreateNode(nullptr);
    try {
        FlexPanel_NodeFromStruct(node, value);
    } catch (const ZAVOZIrorezedu&) {
    }
    // Runs even when the reader raised an error, so a node filled only in part is laid out and
    // written back too.
    try {
        FlexNode_CalculateLayout(node, 320, kFlexUndefined, FlexLayoutDirection::LTR);
        RValue out{};
        FlexPanel_NodeToStruct(node, &out);
        RValue_Free(&out);
    } catch (const std::logic_error&) {
    } catch (const ZAVOZIrorezedu&) {
    }
    FlexPanel_FreeNode(node, true);
}

}  // namespace

void FlexStructFuzz_Run(const uint8_t* data, size_t size)
{
    Thread_MarkMainThread();
    const std::string text(reinterpret_cast<const char*>(data), size);
    RValue parsed{{0.0}, 0, RV_UNDEFINED};
    std::string error;
    if (JSON_Parse(&parsed, text.c_str(), &error)) Through(&parsed);
    RValue_Free(&parsed);
    FlexFuzzBytes in{data, size};
    RValue made{{0.0}, 0, RV_UNDEFINED};
    Struct(in, &made, 0);
    Through(&made);
    RValue_Free(&made);
}
