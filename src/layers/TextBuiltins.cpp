// The text element built-ins: text elements made, destroyed, found and
// tested, and each of their properties set and read.
#include "layers/LayerBuiltinsInternal.h"

#include "core/Error.h"
#include "draw/Font.h"
#include "layers/LayerUIHooks.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <cstdlib>
#include <cstring>

namespace layer_builtins {
namespace {

// Gives scripts access to the text elements on layers: creating and destroying them, finding them
// by name, and reading or writing their properties. A table at the bottom ties script names to
// handlers, and TextFunctions hands that table out. The usual handler stores a fallback result,
// checks the argument count, looks the element up and then touches its fields, so an early return
// leaves the fallback as the answer. Plain fields go through shared templates that take their
// lookup and count message from this struct. Fonts, strings, alignment and placement on UI layers
// need handlers of their own.
struct Texts {
    using T = CLayerTextElement;
    static T* Find(const RValue* args) { return ElementArgument<T>(args, LAYER_ELEMENT_TEXT); }
    static constexpr const char* kCount = "%s() - wrong number of arguments";
};

// Hands the argument to the checked reference reader together with the font kind, the font count
// and the slot table, so it is tested as a font and not taken as a bare number.
int32_t FontArgument(const RValue* args, int32_t index)
{
    return QZGRefChecked(args, index, REFKIND_FONT, Font_Count(), Font_Slots(), false, false);
}

void F_LayerTextCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // This -1 is what the script gets when the count is wrong or the layer is missing; success
    // overwrites it with what AddNewElement returns.
    SetReal(r, -1);
    if (!CountIs(argc, 5, "layer_textitem_create() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerArgument(room, args, 0);
    if (!layer) {
        Error_Raise("layer_textitem_create() - could not find specified layer in current room\n");
        return;
    }
    // Arguments first: one that raises must not strand a taken element.
    const int32_t font = FontArgument(args, 3);
    const float x = QZGF(args, 1), y = QZGF(args, 2);
    const char* text = QZGS(args, 4);
    CLayerTextElement* e = LayerPool_AllocTextElement();
    e->font = font;
    e->x = x;
    e->y = y;
    // The element needs a heap copy of its own, because F_LayerTextText later passes any text
    // outside the data image to free.
    e->text = strdup(text);
    SetReal(r, AddNewElement(room, layer, e));
}

void F_LayerTextGetId(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 2)) return;
    const CLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (!layer) return;
    // The name search takes no element kind, so the kind is tested afterwards. If the element it
    // returns is not a text, the result stays -1 and no further search for the same name is made.
    const CLayerElement* e = FirstNamed(layer, QZGS(args, 1));
    if (e && e->kind == LAYER_ELEMENT_TEXT) SetReal(r, e->id);
}

void F_LayerTextExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ExistsOnLayer(r, argc, args, LAYER_ELEMENT_TEXT);
}

// On a UI layer the position and scale built-ins reach the element's
// source; an element made there by script has none and uses its own.
CUITextSource* SourceOf(const CLayerTextElement* e)
{
    // The layer kind decides whether the source pointer may be cast: an element with no layer, or
    // on a room layer, gives null and callers fall back to its own fields.
    if (!e->layer || e->layer->kind == LAYER_KIND_ROOM) return nullptr;
    return static_cast<CUITextSource*>(e->source);
}

// These check no argument count: a missing argument reads as undefined.
template <float CLayerTextElement::*Own, float CUITextSource::*Source>
void F_SetPlaced(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    // Padding guarantees two readable cells, so a call with fewer arguments does not read past the
    // end of args.
    const PaddedArgs<2> padded(argc, args);
    CLayerTextElement* e = Texts::Find(padded.cells);
    if (!e) return;
    const float value = QZGF(padded.cells, 1);
    // Just one of the two places is written. With a source present, the element's own member keeps
    // its old value.
    CUITextSource* s = SourceOf(e);
    (s ? s->*Source : e->*Own) = value;
}

// Picks between source and element by the same test as F_SetPlaced, so a position that was set
// reads back from where it was stored. The result is 0 when no element is found.
template <float CLayerTextElement::*Own, float CUITextSource::*Source>
void F_GetPlaced(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    const PaddedArgs<1> padded(argc, args);
    const CLayerTextElement* e = Texts::Find(padded.cells);
    if (!e) return;
    const CUITextSource* s = SourceOf(e);
    SetReal(r, s ? s->*Source : e->*Own);
}

void F_LayerTextFont(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    if (!CountIs(argc, 2)) return;
    // The font argument is read after the lookup, so a bad font goes unnoticed when the element
    // does not exist.
    if (CLayerTextElement* e = Texts::Find(args)) e->font = FontArgument(args, 1);
}

void F_LayerTextGetFont(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    if (!CountIs(argc, 1)) return;
    // The script gets a typed font reference, while a missing element leaves the plain number 0.
    if (const CLayerTextElement* e = Texts::Find(args)) SetRef(r, REFKIND_FONT, e->font);
}

// A text from the data file lies in its image and is never freed.
void F_LayerTextText(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    if (!CountIs(argc, 2)) return;
    CLayerTextElement* e = Texts::Find(args);
    if (!e) return;
    // The new copy is made before the old text is released, so if reading the argument raises, the
    // element still holds a valid string.
    char* text = strdup(QZGS(args, 1));
    // A null old text needs no test of its own, since free ignores null.
    if (!Layer_InImage(e->text)) std::free(const_cast<char*>(e->text));
    e->text = text;
}

void F_LayerTextGetText(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    if (!CountIs(argc, 1)) return;
    const CLayerTextElement* e = Texts::Find(args);
    if (!e) return;
    // A null text is returned as an empty string, so a number as the result means that the call
    // failed, not that the text is empty.
    RValue_InitString(&r, e->text ? e->text : "");
}

// The alignment word: horizontal in bits 0-7, vertical in bits 8-15.
template <bool Vertical>
void F_LayerTextAlign(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    if (!CountIs(argc, 2)) return;
    CLayerTextElement* e = Texts::Find(args);
    if (!e) return;
    // Cutting the value to one byte keeps it out of the neighbouring field: 258 is stored as 2 and
    // -1 as 255.
    const int32_t value = QZGI32(args, 1) & 0xFF;
    // With alignment 0x0102, setting the vertical part to 2 gives 0x02 | 0x0200 = 0x0202. The
    // vertical case also clears the bits above 15, while the horizontal case keeps them.
    e->alignment = Vertical ? (e->alignment & 0xFF) | value << 8 : (e->alignment & ~0xFF) | value;
}

template <bool Vertical>
void F_LayerTextGetAlign(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    if (!CountIs(argc, 1)) return;
    // The shift binds tighter than the mask, so 0x0201 gives 2 for vertical and 1 for horizontal.
    if (const CLayerTextElement* e = Texts::Find(args))
        SetInt32(r, Vertical ? e->alignment >> 8 & 0xFF : e->alignment & 0xFF);
}

using X = CLayerTextElement;
using U = CUITextSource;

// The shared helper is not told an element kind; the tile and tilemap versions call it in the same
// way.
void F_LayerTextDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DestroyElementBuiltin(r, argc, args);
}

// An F_SetPlaced or F_GetPlaced row names two members, the element's and the source's, and both
// must stand for the same property.
constexpr FunctionEntry kText[] = {
    {"layer_text_get_id", F_LayerTextGetId, 2},
    {"layer_text_exists", F_LayerTextExists, 2},
    {"layer_text_create", F_LayerTextCreate, 5},
    {"layer_text_destroy", F_LayerTextDestroy, 1},
    {"layer_text_x", F_SetPlaced<&X::x, &U::x>, 2},
    {"layer_text_y", F_SetPlaced<&X::y, &U::y>, 2},
    {"layer_text_angle", F_Set<Texts, &X::angle>, 2},
    {"layer_text_xscale", F_SetPlaced<&X::xScale, &U::xScale>, 2},
    {"layer_text_yscale", F_SetPlaced<&X::yScale, &U::yScale>, 2},
    {"layer_text_blend", F_Set<Texts, &X::blend>, 2},
    {"layer_text_alpha", F_Set<Texts, &X::alpha>, 2},
    {"layer_text_font", F_LayerTextFont, 2},
    {"layer_text_xorigin", F_Set<Texts, &X::xOrigin>, 2},
    {"layer_text_yorigin", F_Set<Texts, &X::yOrigin>, 2},
    {"layer_text_text", F_LayerTextText, 2},
    {"layer_text_halign", F_LayerTextAlign<false>, 2},
    {"layer_text_valign", F_LayerTextAlign<true>, 2},
    {"layer_text_charspacing", F_Set<Texts, &X::charSpacing>, 2},
    {"layer_text_linespacing", F_Set<Texts, &X::lineSpacing>, 2},
    {"layer_text_framew", F_Set<Texts, &X::frameWidth>, 2},
    {"layer_text_frameh", F_Set<Texts, &X::frameHeight>, 2},
    {"layer_text_wrap", F_Set<Texts, &X::wrap>, 2},
    {"layer_text_get_x", F_GetPlaced<&X::x, &U::x>, 1},
    {"layer_text_get_y", F_GetPlaced<&X::y, &U::y>, 1},
    {"layer_text_get_xscale", F_Get<Texts, &X::xScale, 1>, 1},
    {"layer_text_get_yscale", F_Get<Texts, &X::yScale, 1>, 1},
    {"layer_text_get_angle", F_Get<Texts, &X::angle, 0>, 1},
    {"layer_text_get_blend", F_Get<Texts, &X::blend, 16777215>, 1},
    {"layer_text_get_alpha", F_Get<Texts, &X::alpha, 1>, 1},
    {"layer_text_get_font", F_LayerTextGetFont, 1},
    {"layer_text_get_xorigin", F_Get<Texts, &X::xOrigin, 0>, 1},
    {"layer_text_get_yorigin", F_Get<Texts, &X::yOrigin, 0>, 1},
    {"layer_text_get_text", F_LayerTextGetText, 1},
    {"layer_text_get_halign", F_LayerTextGetAlign<false>, 1},
    {"layer_text_get_valign", F_LayerTextGetAlign<true>, 1},
    {"layer_text_get_charspacing", F_Get<Texts, &X::charSpacing, 0>, 1},
    {"layer_text_get_linespacing", F_Get<Texts, &X::lineSpacing, 0>, 1},
    {"layer_text_get_framew", F_Get<Texts, &X::frameWidth>, 1},
    {"layer_text_get_frameh", F_Get<Texts, &X::frameHeight>, 1},
    {"layer_text_get_wrap", F_Get<Texts, &X::wrap, 0>, 1},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const FunctionEntry> TextFunctions() { return kText; }

}  // namespace layer_builtins
