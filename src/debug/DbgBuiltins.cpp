/*
 * Gives scripts the functions that build the debug overlay's views, sections and controls. A
 * control function typically wraps its arguments in an Args, turns reference arguments into table
 * indexes through RefAt and passes them to a create function; the item made last goes back to the
 * script as a pointer value, which the delete, exists and set functions take. Buttons reach their
 * callables through hidden global variables numbered by g_hiddenCount. DbgBuiltins_Install hooks
 * in the registration, the cleanup at the game's end and the resource lookup.
 */
#include "debug/DbgBuiltins.h"

#include "core/DebugOverlayFlags.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/VariableNames.h"
#include "debug/DbgControls.h"
#include "debug/DebugOverlay.h"
#include "debug/OverlayFont.h"
#include "debug/DbgRef.h"
#include "debug/DbgViews.h"
#include "platform/Files.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "stdlib/ResourceTables.h"
#include "vm/ArgGetters.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/Methods.h"
#include "vm/RefKind.h"

#include <imgui.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The hidden global variables that hold the buttons' callables.
int32_t g_hiddenCount = 0;

// The arguments of one call: positions at or past the count read as
// undefined.
class Args {
public:
    Args(int32_t argc, RValue* args) : m_argc(argc), m_args(args) {}
    int32_t Count() const { return m_argc; }
    // Positions outside the call give the address of one shared undefined value, so callers can
    // test or copy an argument without a range check. With two arguments, At(2) and At(-1) both
    // give kUndefined.
    const RValue* At(int32_t i) const { return i >= 0 && i < m_argc ? &m_args[i] : &kUndefined; }
    // An array whose element i is the argument (absent ones undefined).
    RValue* Base(int32_t i) { return i < m_argc ? m_args : Absent(); }
    uint32_t Kind(int32_t i) const { return RValue_GetKind(At(i)); }
    // An explicit undefined is treated like a missing argument, so a script can pass undefined to
    // skip one optional argument and still give later ones. The fallbacks of the Or readers rest
    // on this test.
    bool Counts(int32_t i) const { return i < m_argc && Kind(i) != RV_UNDEFINED; }
    // The getters, absent arguments reading as undefined.
    const char* Text(int32_t i) { return QZGS(Base(i), i); }
    bool Bool(int32_t i) { return QZGB(Base(i), i); }
    int32_t Int(int32_t i) { return QZGI32(Base(i), i); }
    uint32_t Unsigned(int32_t i) { return QZGU32(Base(i), i); }
    double Real(int32_t i) { return QZGR(Base(i), i); }

    const char* TextOr(int32_t i, const char* fallback) { return Counts(i) ? Text(i) : fallback; }
    int32_t IntOr(int32_t i, int32_t fallback) { return Counts(i) ? Int(i) : fallback; }
    uint32_t UnsignedOr(int32_t i, uint32_t fallback) { return Counts(i) ? Unsigned(i) : fallback; }
    double RealOr(int32_t i, double fallback) { return Counts(i) ? Real(i) : fallback; }

private:
    static const RValue kUndefined;
    // Undefined values standing for every argument position the built-ins read.
    static RValue* Absent()
    {
        // The getters index from the base they are given, so an absent argument i is read as v[i]
        // and the array must reach past the highest position read. Twelve entries cover positions
        // 0 to 11; the highest one used here is 10, the tint of F_DbgSpriteButton. The lambda
        // fills them once, on the first call.
        static RValue* values = [] {
            static RValue v[12];
            for (RValue& x : v) RValue_SetUndefined(&x);
            return v;
        }();
        return values;
    }
    int32_t m_argc;
    RValue* m_args;
};
const RValue Args::kUndefined = {{0.0}, 0, RV_UNDEFINED};


void SetItemPointer(RValue& result, const void* item)
{
    // What the result already holds is released first, since overwriting its fields would lose
    // track of it.
    RValue_Free(&result);
    result.ptr = const_cast<void*>(item);
    result.flags = 0;
    result.kind = RV_PTR;
}

void SetBool(RValue& result, bool value)
{
    RValue_Free(&result);
    result.real = value ? 1.0 : 0.0;
    result.flags = 0;
    result.kind = RV_BOOL;
}

// A reference argument's table index, its number in messages being
// index + 1; raised (and -1 under suppression) when it is negative or not
// below the table's capacity.
int32_t RefAt(RValue* base, int32_t index)
{
    const int32_t ref = QZGRefChecked(base, index, REFKIND_DBGREF, DebugRef_Capacity(), nullptr, false, false);
    // Every negative outcome becomes -1, so callers need to test only for a negative index.
    return ref >= 0 ? ref : -1;
}

// Makes a control for each reference of a reference argument (an array's
// elements or a single value); the result is the last control made.
template <class Make>
void ForEachRef(RValue& result, Args& a, int32_t i, Make make)
{
    // Stays null when nothing was made, and the result is then left as it was passed in. For an
    // array of three references whose second is refused, make runs for the first and third, and
    // the result points to the third's control if that one was made.
    const DbgItem* last = nullptr;
    if (a.Kind(i) == RV_ARRAY) {
        ScriptArray* array = a.At(i)->arr;
        const int32_t n = array && array->items ? array->length : 0;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t ref = RefAt(array->items, k);
            if (ref < 0) continue;
            if (const DbgItem* made = make(ref)) last = made;
        }
    } else {
        const int32_t ref = RefAt(a.Base(i), i);
        if (ref >= 0) last = make(ref);
    }
    if (last) SetItemPointer(result, last);
}

// The callable argument of the buttons: a table index for the control's
// reference, or -1 when it makes nothing.
int32_t CallableRef(Args& a, int32_t i, const char* refusal)
{
    const RValue* v = a.At(i);
    const uint32_t kind = RValue_GetKind(v);
    // A script reference is itself a callable, so it is told apart from references of other kinds,
    // which go to RefAt as indexes into the debug reference table.
    const bool scriptRef = kind == RV_REF && RefKind_CodeOf(v->i64) == REFKIND_SCRIPT;
    if (kind == RV_REF && !scriptRef) return RefAt(a.Base(i), i);
    const bool callableKind = kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_OBJECT || scriptRef;
    // A kind outside the list, such as a string or undefined, makes no control and raises no error
    // here. A listed kind whose value fails Method_IsCallable raises the refusal text instead.
    if (!callableKind) return -1;
    if (!Method_IsCallable(v)) {
        Error_Raise("%s", refusal);
        return -1;
    }
    CScriptObject* global = Object_GetGlobal();
    if (!global) return -1;
    char name[32];
    // Each button needs a variable of its own, or a later callable would replace an earlier one.
    // The counter gives "@@DbgRef0@@", "@@DbgRef1@@" and so on. The longest name is 8 + 11 + 2
    // characters plus the terminator, 22 bytes, which fits the buffer.
    snprintf(name, sizeof name, "@@DbgRef%d@@", g_hiddenCount++);
    const int32_t id = Variable_GetOrCreateId(name);
    // The variable is set from a temporary copy that is freed straight afterwards, so the script's
    // own argument is not touched.
    RValue copy;
    RValue_InitCopy(&copy, v);
    Variable_SetValueBySlot(global, id, kDebugRefNoIndex, &copy);
    RValue_Free(&copy);
    return DebugRef_CreateVariable(name, global, id, kDebugRefNoIndex);
}

void F_DbgView(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    const std::string name = a.Text(0);
    const bool visible = a.Bool(1);
    // Each of the four falls back separately: an omitted position is passed on as -1 and an
    // omitted size as 500 by 400. A script can give a width alone by passing undefined for x and
    // y.
    const int32_t x = a.IntOr(2, -1), y = a.IntOr(3, -1), w = a.IntOr(4, 500), h = a.IntOr(5, 400);
    SetItemPointer(result, DbgViews_AddView(name.c_str(), visible, x, y, w, h));
}

void F_DbgSection(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    const std::string name = a.Text(0);
    // The section is open unless the script says otherwise. The Counts test is needed because
    // Bool(1) alone would convert an absent argument from undefined rather than give true.
    const bool open = a.Counts(1) ? a.Bool(1) : true;
    auto* section = new DbgSection();
    section->name = name;
    section->open = open;
    DbgViews_AddSection(section);
    SetItemPointer(result, section);
}

// A label argument: null when it does not count.
struct Label {
    std::string text;
    bool given = false;
    const char* get() const { return given ? text.c_str() : nullptr; }
};
Label LabelAt(Args& a, int32_t i)
{
    Label l;
    // The assignment inside the test records whether the label counts, and the text is read only
    // if it does. get() therefore gives null for a missing label but an empty string for one given
    // as empty.
    if ((l.given = a.Counts(i))) l.text = a.Text(i);
    return l;
}

void F_DbgSlider(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    const double minimum = a.RealOr(1, DBL_MIN), maximum = a.RealOr(2, DBL_MAX);
    const Label label = LabelAt(a, 3);
    const double step = a.RealOr(4, -1);
    ForEachRef(result, a, 0, [&](int32_t ref) { return DbgSlider_Create(label.get(), ref, minimum, maximum, step); });
}

// Cuts off the fraction and clamps to the int32 range, because casting an out-of-range double is
// undefined behaviour. The first test is a negated comparison so that NaN, which fails every
// ordering test, is caught there and gives 0. For example, 2.9 gives 2, -2.9 gives -2, 3e9 gives
// INT32_MAX and -3e9 gives INT32_MIN.
int32_t WholeNumber(double d)
{
    if (!(d > INT32_MIN)) return d != d ? 0 : INT32_MIN;
    return d >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

void F_DbgSliderInt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    // The limits are read as reals and then narrowed, so a value beyond the int32 range, even
    // infinity, becomes the nearest limit.
    const int32_t minimum = WholeNumber(a.RealOr(1, 0)), maximum = WholeNumber(a.RealOr(2, INT32_MAX));
    const Label label = LabelAt(a, 3);
    const int32_t step = WholeNumber(a.RealOr(4, -1));
    ForEachRef(result, a, 0,
               [&](int32_t ref) { return DbgSliderInt_Create(label.get(), ref, minimum, maximum, step); });
}

std::vector<std::string> ArrayTexts(ScriptArray* array)
{
    // Each text is copied into a string at once, so the list does not depend on the script array
    // afterwards. A null or empty array gives an empty list.
    std::vector<std::string> texts;
    const int32_t n = array && array->items ? array->length : 0;
    for (int32_t k = 0; k < n; ++k) texts.emplace_back(QZGS(array->items, k));
    return texts;
}

void F_DbgDropDown(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    // Argument 1 decides the form of the whole call: an array supplies the choices as values,
    // while anything else is read as one spec string and handed on unparsed.
    const bool fromArrays = a.Kind(1) == RV_ARRAY;
    std::vector<const RValue*> values;
    std::string spec;
    if (fromArrays) {
        ScriptArray* array = a.At(1)->arr;
        const int32_t n = array && array->items ? array->length : 0;
        // These pointers lead to the script array's own elements, not to copies, so they hold only
        // while the array keeps its items.
        for (int32_t k = 0; k < n; ++k) values.push_back(&array->items[k]);
    } else {
        spec = a.Text(1);
    }
    // Argument 3 is the control's label, but a non-array argument 2 replaces it below. With a
    // value array, both (ref, values, "Mode") and (ref, values, labels, "Mode") label the control
    // "Mode".
    Label label = LabelAt(a, 3);
    std::vector<std::string> labels;
    bool labelArray = false;
    if (argc >= 3) {
        if (a.Kind(2) == RV_ARRAY) {
            if (!fromArrays)
                return Error_Raise("dbg_drop_down :: when value array is not provided, label array is not supported.");
            labels = ArrayTexts(a.At(2)->arr);
            labelArray = true;
        } else {
            label.text = a.Text(2);
            label.given = true;
        }
    }
    // Missing labels show their values.
    for (size_t k = labelArray ? labels.size() : 0; k < values.size(); ++k) {
        // The getter reads base[index], so the element's own address with index 0 reads just that
        // element. With values 10, 20, 30 and a label array holding only "Low", the loop starts at
        // 1 and adds texts for 20 and 30; without a label array it starts at 0 and covers all
        // three.
        RValue* base = const_cast<RValue*>(values[k]);
        labels.emplace_back(QZGS(base, 0));
    }
    ForEachRef(result, a, 0, [&](int32_t ref) -> DbgItem* {
        if (!fromArrays) return DbgDropDown_CreateFromSpec(label.get(), ref, spec.c_str());
        return DbgDropDown_CreateFromArrays(label.get(), ref, labels, values);
    });
}

template <class Create>
void LabelledControl(RValue& result, int32_t argc, RValue* args, Create create)
{
    // Shared body of the watch, checkbox and colour functions: references in argument 0, an
    // optional label in argument 1. The label pointer passed to create leads into the local Label,
    // so it is valid only until this function returns.
    Args a(argc, args);
    const Label label = LabelAt(a, 1);
    ForEachRef(result, a, 0, [&](int32_t ref) { return create(label.get(), ref); });
}

void F_DbgWatch(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    LabelledControl(result, argc, args, DbgWatch_Create);
}

void F_DbgCheckbox(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    LabelledControl(result, argc, args, DbgCheckbox_Create);
}

void F_DbgColour(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    LabelledControl(result, argc, args, DbgColour_Create);
}

void F_DbgTextInput(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    const Label label = LabelAt(a, 1);
    const std::string type = a.TextOr(2, "s");
    ForEachRef(result, a, 0, [&](int32_t ref) { return DbgTextInput_Create(label.get(), ref, type.c_str()); });
}

// dbg_text and dbg_text_separator: references, or a text shown as it is.
template <class Create>
void TextControl(RValue& result, Args& a, Create create)
{
    // The kind of argument 0 picks the mode. A reference, or an array of them, makes a control per
    // accepted reference with a null label; any other value is read as text and makes one control
    // with -1 in place of a reference.
    const uint32_t kind = a.Kind(0);
    if (kind == RV_ARRAY || kind == RV_REF) {
        ForEachRef(result, a, 0, [&](int32_t ref) { return create(nullptr, ref); });
        return;
    }
    const std::string text = a.Text(0);
    if (const DbgItem* made = create(text.c_str(), -1)) SetItemPointer(result, made);
}

void F_DbgText(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    TextControl(result, a, DbgText_Create);
}

void F_DbgTextSeparator(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    // The lambda below captures the alignment, so the separator can be made through the
    // two-parameter call that TextControl uses.
    const int32_t alignment = a.IntOr(1, 0);
    TextControl(result, a,
                [&](const char* label, int32_t ref) { return DbgTextSeparator_Create(label, ref, alignment); });
}

void F_DbgSameLine(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    SetItemPointer(result, DbgSameLine_Create());
}

void F_DbgButton(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    const std::string label = a.Text(0);
    const int32_t callable = CallableRef(a, 1, "argument 1 needs to be function");
    const int32_t w = a.IntOr(2, 150), h = a.IntOr(3, 25);
    if (a.Counts(4)) a.Int(4);
    // The test comes after the other arguments have been read, so those are converted even when no
    // button is made.
    if (callable < 0) return;
    SetItemPointer(result, DbgButton_Create(label.c_str(), callable, w, h));
}

void F_DbgSpriteButton(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    const int32_t callable = CallableRef(a, 0, "argument 0 needs to be function");
    const int32_t sprite = RefAt(a.Base(1), 1), frame = RefAt(a.Base(2), 2);
    const int32_t w = a.IntOr(3, 0), h = a.IntOr(4, 0);
    const int32_t sx = a.IntOr(5, 0), sy = a.IntOr(6, 0), sw = a.IntOr(7, 0), sh = a.IntOr(8, 0);
    const uint32_t background = a.UnsignedOr(9, 0xFF000000u), tint = a.UnsignedOr(10, 0xFFFFFFFFu);
    if (callable < 0) return;
    DbgSpriteButton* b = DbgSpriteButton_Create(callable, sprite, frame);
    // The create function takes only the callable, sprite and frame, so size, source rectangle and
    // colours are set on the finished button. When b is null they are skipped and the script gets
    // a null pointer value.
    if (b) {
        b->width = w;
        b->height = h;
        b->sourceX = sx;
        b->sourceY = sy;
        b->sourceWidth = sw;
        b->sourceHeight = sh;
        b->background = background;
        b->tint = tint;
    }
    SetItemPointer(result, b);
}

void F_DbgSprite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    const Label label = LabelAt(a, 2);
    const int32_t w = a.IntOr(3, -1), h = a.IntOr(4, -1);
    // Pairing needs both arguments to be arrays; in every other case each is read as a single
    // reference.
    if (a.Kind(0) != RV_ARRAY || a.Kind(1) != RV_ARRAY) {
        const int32_t sprite = RefAt(a.Base(0), 0), frame = RefAt(a.Base(1), 1);
        if (const DbgItem* made = DbgSprite_Create(label.get(), sprite, frame, w, h)) SetItemPointer(result, made);
        return;
    }
    ScriptArray* sprites = a.At(0)->arr;
    ScriptArray* frames = a.At(1)->arr;
    const int32_t ns = sprites && sprites->items ? sprites->length : 0, nf = frames && frames->items ? frames->length : 0;
    const DbgItem* last = nullptr;
    // Sprites and frames are paired by position and the longer array's surplus is ignored: three
    // sprites and two frames make at most two controls. A pair with either reference refused is
    // skipped, and all controls share one label and size.
    for (int32_t k = 0; k < ns && k < nf; ++k) {
        const int32_t sprite = RefAt(sprites->items, k), frame = RefAt(frames->items, k);
        if (sprite < 0 || frame < 0) continue;
        if (const DbgItem* made = DbgSprite_Create(label.get(), sprite, frame, w, h)) last = made;
    }
    if (last) SetItemPointer(result, last);
}

// The list built-ins: false unless the first argument is a pointer value.
template <bool (*Operation)(const void*)>
void F_ListOperation(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The kind is checked before ptr is read, since the field means something only in a pointer
    // value; a missing or different argument gives false without calling the operation. With the
    // operation as a template parameter, each list function becomes a plain function that can be
    // registered by address.
    const bool pointer = argc >= 1 && RValue_GetKind(&args[0]) == RV_PTR;
    SetBool(result, pointer && Operation(args[0].ptr));
}

template <bool (*Takes)()>
void F_OverlayTakes(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    SetBool(result, Takes());
}

std::string FontPath(const char* name)
{
    // The save location is tried first, so a file there takes precedence over one of the same name
    // in the bundle. An empty string tells the caller that neither exists.
    std::string path;
    File_ResolveSavePath(path, name);
    if (File_ExistsAtPath(path)) return path;
    File_ResolveBundlePath(path, name);
    return File_ExistsAtPath(path) ? path : std::string();
}

void F_DbgAddFontGlyphs(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Args a(argc, args);
    const std::string name = a.Text(0);
    const int32_t pixelSize = a.IntOr(1, 8), rangeKind = a.IntOr(2, -1);
    const std::string path = FontPath(name.c_str());
    // A font that is not found, or that fails to load below, ends the call without an error and
    // with nothing queued.
    if (path.empty()) return;
    int32_t size = 0;
    uint8_t* data = File_LoadWhole(path, &size);
    if (!data) return;
    DbgFontRequest request;
    // The request gets its own copy of the bytes because the loaded buffer is freed below, before
    // the request is moved into the queue.
    request.data.assign(data, data + size);
    request.pixelSize = pixelSize;
    request.rangeKind = rangeKind;
    MemoryManager::Free(data);
    DebugOverlay_QueueFontRequest(std::move(request));
}

// Debug references live from their making until the game's end.
bool DebugRefLive(int32_t index) { return DebugRef_At(index) != nullptr; }

void DebugRefCounts(ResourceCounts* out)
{
    // References are not freed singly during a game, so one count serves as both live and
    // allocated, and indexes run without gaps. Three references give a highest index of 2; none
    // gives -1.
    out->live = out->allocated = DebugRef_Count();
    out->maxIndex = out->live - 1;
}

}  // namespace

void DbgBuiltins_Register()
{
    Function_Add("dbg_view", F_DbgView, -1);
    Function_Add("dbg_section", F_DbgSection, -1);
    Function_Add("dbg_slider", F_DbgSlider, -1);
    Function_Add("dbg_slider_int", F_DbgSliderInt, -1);
    Function_Add("dbg_drop_down", F_DbgDropDown, -1);
    Function_Add("dbg_watch", F_DbgWatch, -1);
    Function_Add("dbg_text", F_DbgText, 1);
    Function_Add("dbg_text_separator", F_DbgTextSeparator, -1);
    Function_Add("dbg_same_line", F_DbgSameLine, 0);
    Function_Add("dbg_button", F_DbgButton, -1);
    Function_Add("dbg_sprite_button", F_DbgSpriteButton, -1);
    Function_Add("dbg_sprite", F_DbgSprite, -1);
    Function_Add("dbg_text_input", F_DbgTextInput, -1);
    Function_Add("dbg_checkbox", F_DbgCheckbox, -1);
    Function_Add("dbg_colour", F_DbgColour, -1);
    // Both spellings lead to the same function, so a change to F_DbgColour affects them alike.
    Function_Add("dbg_color", F_DbgColour, -1);
    Function_Add("dbg_view_delete", F_ListOperation<DbgViews_DeleteView>, 1);
    Function_Add("dbg_view_exists", F_ListOperation<DbgViews_ViewExists>, 1);
    Function_Add("dbg_set_view", F_ListOperation<DbgViews_SetView>, 1);
    Function_Add("dbg_section_delete", F_ListOperation<DbgViews_DeleteSection>, 1);
    Function_Add("dbg_section_exists", F_ListOperation<DbgViews_SectionExists>, 1);
    Function_Add("dbg_set_section", F_ListOperation<DbgViews_SetSection>, 1);
    Function_Add("dbg_control_delete", F_ListOperation<DbgViews_DeleteControl>, 1);
    Function_Add("dbg_control_exists", F_ListOperation<DbgViews_ControlExists>, 1);
    Function_Add("is_mouse_over_debug_overlay", F_OverlayTakes<DebugOverlay_WantsMouse>, -1);
    Function_Add("is_keyboard_used_debug_overlay", F_OverlayTakes<DebugOverlay_WantsKeyboard>, -1);
    Function_Add("dbg_add_font_glyphs", F_DbgAddFontGlyphs, -1);
    DbgRef_RegisterFunctions();
}

// The game's end: its views go before the references their controls read.
static void DbgBuiltins_FreeGame()
{
    DbgViews_DeleteAll();
    DebugRef_FreeAll();
    // With the references gone, the hidden names can start again at "@@DbgRef0@@".
    g_hiddenCount = 0;
}

// Hands over three callbacks: the registrar that adds the functions, the cleanup step for the
// game's end, and the pair through which resource lookups ask whether a debug reference index is
// live and how many there are.
void DbgBuiltins_Install()
{
    Builtins_AddRegistrar(BUILTINS_GRAPHIC, DbgBuiltins_Register);
    Program_Steps().freeGame.Add(DbgBuiltins_FreeGame);
    Resource_Lookup(RESOURCE_DEBUG_REF) = {DebugRefLive, DebugRefCounts};
}
