/*
 * Draws the controls of the debug views and passes edits back to the game's values. Nothing is
 * cached between frames as the truth: a draw reads the debug reference into a temporary, shows it
 * through ImGui, and writes to the reference only when the widget reports a change. Conversions of
 * read values go through one wrapper that swallows script errors, so an odd value falls back to a
 * default instead of breaking the frame. Copy and paste move the same values through JSON objects
 * keyed by the reference's name. The creators look up their references first, allocate only when
 * these are usable, and then hand the control to the views.
 */
#include "debug/DbgControls.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "debug/DbgRef.h"
#include "debug/DbgViews.h"
#include "draw/Sprite.h"
#include "ds/DSValue.h"
#include "gfx/TextureTable.h"
#include "stdlib/Json.h"
#include "vm/Conversions.h"
#include "vm/MathSettings.h"
#include "vm/Methods.h"
#include "vm/NumberParse.h"
#include "world/OverlayCalls.h"

#include <imgui.h>
#include <json-c/json.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A read value: the real 0 until a read overwrites it.
struct Value {
    // Starting as a plain number keeps the value fit for conversion and for the destructor's free
    // even when the read fails.
    RValue v = {{0.0}, 0, RV_NUMBER};
    bool ok = false;
    Value() = default;
    explicit Value(const DebugRef* ref) { ok = DebugRef_Read(ref, &v); }
    ~Value() { RValue_Free(&v); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
};

// The conversions a draw uses never raise: a value that does not convert
// gives the fallback.
template <class T, class Convert>
T Converted(const RValue* v, T fallback, Convert convert)
{
    // Only the script exception is turned into the fallback; any other exception still passes
    // through to the caller.
    try {
        return convert(v);
    } catch (const ZAVOZIrorezedu&) {
        return fallback;
    }
}

double ToReal(const RValue* v)
{
    if (RValue_GetKind(v) == RV_NUMBER) return v->real;
    return Converted(v, 0.0, [](const RValue* x) { return RValue_ToReal(x); });
}

// The fallback lets a caller tell failure from zero: ReadFrame passes -1 so that an unconvertible
// sprite value does not become sprite 0.
int32_t ToInt32(const RValue* v, int32_t fallback = 0)
{
    return Converted(v, fallback, [](const RValue* x) { return RValue_ToInt32(x); });
}

// A colour's 32 bits: also a real above the int32 range (alpha from 0x80)
// keeps its bytes.
uint32_t ColourValue(const RValue* v)
{
    // Going through 64 bits matters for opaque colours: 0xFF0000FF is 4278190335, above the int32
    // maximum, and the cast then keeps its low 32 bits unchanged.
    return static_cast<uint32_t>(Converted(v, int64_t{0}, [](const RValue* x) { return RValue_ToInt64(x); }));
}

bool ToBool(const RValue* v)
{
    return Converted(v, false, [](const RValue* x) { return RValue_ToBool(x); });
}

// Strings are taken directly, with a null text read as empty. Other kinds are written into a
// temporary buffer, and a conversion that raises gives an empty string through Converted.
std::string ToText(const RValue* v)
{
    if (RValue_GetKind(v) == RV_STRING) return v->str && v->str->text ? v->str->text : "";
    return Converted(v, std::string(), [](const RValue* x) {
        int32_t capacity = 256;
        char* start = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(capacity), __FILE__, __LINE__, true));
        // Terminated up front so that the copy below reads an empty string if the conversion
        // writes nothing.
        start[0] = '\0';
        char* end = start;
        std::string text;
        try {
            RValue_ToText(end, start, capacity, x);
            text = start;
        } catch (...) {
            // The buffer is released before rethrowing, because Converted catches the exception
            // further out and knows nothing of it.
            MemoryManager::Free(start);
            throw;
        }
        MemoryManager::Free(start);
        return text;
    });
}

// The text a watch shows.
std::string WatchText(const DebugRef* ref)
{
    // Only a failed read gives the message; a value that was read but does not convert shows as
    // empty text.
    const Value value(ref);
    return value.ok ? ToText(&value.v) : "Unable to evaluate";
}

void SetReal(RValue* v, double real)
{
    // The old content is released before the fields are overwritten, so v must already hold a
    // valid value.
    RValue_Free(v);
    v->real = real;
    v->flags = 0;
    v->kind = RV_NUMBER;
}

void WriteReal(const DebugRef* ref, double real)
{
    RValue v = {{real}, 0, RV_NUMBER};
    DebugRef_Write(ref, &v);
}

// A real truncated toward zero into [lo, hi] (NaN gives lo).
int32_t Whole(double d, int32_t lo, int32_t hi)
{
    // Written as a negated comparison because every comparison with NaN is false, which sends NaN
    // to lo. Both bounds are tested before the cast, as converting a double outside the int32
    // range is undefined. For example, -2.7 within -5 to 5 gives -2.
    if (!(d >= lo)) return lo;
    if (d >= hi) return hi;
    return static_cast<int32_t>(d);
}

// ImGui hides what follows "##" but still uses it for the widget's identity. The control's address
// keeps two controls with the same label from sharing state.
struct WidgetId {
    char text[64];
    explicit WidgetId(const void* control) { snprintf(text, sizeof text, "##%p", control); }
};

// The grid pattern around a widget: label, next column, widget (disabled
// when the read failed), next column.
template <class Widget>
void GridControl(const DbgControl& c, Widget widget)
{
    ImGui::TextUnformatted(c.label.c_str());
    ImGui::NextColumn();
    // A control without a reference skips the widget but still makes both column steps, so the
    // next control starts in the label column.
    if (c.ref) {
        Value value(c.ref);
        if (!value.ok) ImGui::BeginDisabled();
        // The widget runs even after a failed read, so callbacks must cope with value.ok being
        // false. The temporary id lives until this call returns, so a callback must not keep the
        // pointer.
        widget(value, WidgetId(&c).text);
        if (!value.ok) ImGui::EndDisabled();
    }
    ImGui::NextColumn();
}

// The widget libraries' slider ranges must stay within half the type's
// range.
constexpr int32_t kIntSliderLimit = INT32_MAX / 2;
constexpr float kFloatSliderLimit = FLT_MAX / 2;

// Clamped while still a double, since a value such as 1e300 does not fit in a float at all.
float SliderBound(double d) { return static_cast<float>(std::clamp(d, double(-kFloatSliderLimit), double(kFloatSliderLimit))); }

// A stepped slider over positions 0 .. top; true when it moved.
bool StepSlider(const char* id, double v, double minimum, double maximum, double step, const char* text, int32_t* position)
{
    *position = Whole((v - minimum) / step, 0, kIntSliderLimit);
    // The slider counts steps, not values: with minimum 2, maximum 12 and step 2.5, the top is 4
    // and a value of 7 sits at position 2. A value between steps, such as 8, also sits at 2 and
    // stays unwritten until the slider moves.
    const int32_t top = Whole((maximum - minimum) / step, 0, kIntSliderLimit);
    return ImGui::SliderInt(id, position, 0, top, text);
}

void CallLater(const RValue* callable) { ValueList_Append(*callable); }

// A failed read or a check that raises counts as not callable, which is what disables the buttons.
bool IsCallable(const Value& value)
{
    return value.ok && Converted(&value.v, false, [](const RValue* x) { return Method_IsCallable(x); });
}

DebugRef* ValidRef(int32_t index) { return DebugRef_At(index); }

// Fills the common fields and adds the control to the views. An empty label counts as given; only
// a null one falls back to the reference's name, or to empty text without a reference.
template <class T>
T* Added(T* control, const char* label, DebugRef* ref)
{
    control->ref = ref;
    control->label = label ? label : (ref ? ref->name : "");
    DbgViews_AddControl(control);
    return control;
}

// The index is resolved before anything is allocated, so an invalid one leaves nothing to clean
// up.
template <class T>
T* Made(const char* label, int32_t ref)
{
    DebugRef* r = ValidRef(ref);
    return r ? Added(new T(), label, r) : nullptr;
}

// An unreadable reference adds no key, while a value that is read but fails to convert adds its
// key with a JSON null.
void CopyRef(const DebugRef* ref, json_object* object)
{
    if (!ref) return;
    Value value(ref);
    if (!value.ok) return;
    json_object* json = Converted(&value.v, static_cast<json_object*>(nullptr),
                                  [&](const RValue* x) { return JSON_FromRValue(ref->name.c_str(), x); });
    // The object takes over the new JSON value, so it is not released here. Adding a name that is
    // already present replaces the earlier entry, so controls sharing a reference name produce one
    // key.
    json_object_object_add(object, ref->name.c_str(), json);
}

// Writes only when the key equals the reference's name, so the same key can be offered to each
// control in turn.
void PasteRef(const DebugRef* ref, const char* key, json_object* json)
{
    if (!ref || !key || ref->name != key) return;
    // The conversion empties what it converts: each control takes a copy.
    json_object* copy = nullptr;
    // json-c represents JSON null as a null pointer and refuses to deep-copy it, so that case
    // skips the copy and leaves it null. A failed copy abandons the paste.
    if (json && json_object_deep_copy(json, &copy, nullptr) != 0) return;
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    // A script error in the conversion or the write drops this paste only; the clean-up below runs
    // either way.
    try {
        JSON_ToRValue(&v, key, copy);
        DebugRef_Write(ref, &v);
    } catch (const ZAVOZIrorezedu&) {
    }
    RValue_Free(&v);
    json_object_put(copy);
}

// A sprite's frame as the sprite controls show it.
struct Frame {
    const CSprite* sprite = nullptr;
    const TPE* tpe = nullptr;
    NativeTexture* texture = nullptr;
    int32_t frame = 0;
    float u = 0, v = 0;  // texel scales
};

// Resolves sprite, frame and texture page, borrowing the pointers for the current draw. A false
// return may leave some fields already filled, so use the result only after true.
bool FindFrame(int32_t spriteIndex, int32_t frameNumber, Frame* out)
{
    const CSprite* sprite = Sprite_Get(spriteIndex);
    if (!sprite || sprite->tpes.empty() || !sprite->tpes[0]) return false;
    // The smaller of the two counts is used, so the wrapped frame number stays inside the table
    // even when the two disagree.
    const int32_t count = std::min<int32_t>(sprite->frameCount, static_cast<int32_t>(sprite->tpes.size()));
    if (count <= 0) return false;
    out->sprite = sprite;
    out->frame = DbgSprite_FrameOf(frameNumber, count);
    out->tpe = sprite->tpes[static_cast<size_t>(out->frame)];
    // ShownSize divides by the crop width, so a frame without a positive one is refused here.
    if (!out->tpe || out->tpe->cropWidth <= 0) return false;
    const TexturePage* page = GR_Texture_Get(out->tpe->texturePage, false, false, true, true);
    if (!page || !page->native || page->width <= 0 || page->height <= 0) return false;
    out->texture = page->native;
    out->u = 1.0f / static_cast<float>(page->width);
    out->v = 1.0f / static_cast<float>(page->height);
    return true;
}

// A missing width takes the frame's crop width, and a missing height follows the proportions. A 64
// by 32 frame with width 100 gives 100 by 50; with only a height given, the width stays 64.
ImVec2 ShownSize(const TPE& tpe, int32_t width, int32_t height)
{
    const float w = width > 0 ? static_cast<float>(width) : static_cast<float>(tpe.cropWidth);
    const float h = height > 0 ? static_cast<float>(height)
                               : std::trunc(static_cast<float>(tpe.cropHeight) * w / static_cast<float>(tpe.cropWidth));
    return ImVec2(w, h);
}

// The cursor in window coordinates.
ImVec2 CursorInWindow()
{
    // SetCursorPos counts from the window's corner with scrolling included, so the scroll offset
    // is added back to the screen position.
    const ImVec2 screen = ImGui::GetCursorScreenPos(), window = ImGui::GetWindowPos();
    return ImVec2(screen.x - window.x + ImGui::GetScrollX(), screen.y - window.y + ImGui::GetScrollY());
}

// Red is the lowest byte and alpha the highest, so 0xFF0000FF becomes red 1, green 0, blue 0,
// alpha 1. DbgColour::Draw packs in the same order.
ImVec4 ColourOf(uint32_t c)
{
    constexpr float k = 1.0f / 255.0f;
    return ImVec4((c & 0xFF) * k, ((c >> 8) & 0xFF) * k, ((c >> 16) & 0xFF) * k, (c >> 24) * k);
}

// The part of [0, extent) a source offset and length keep: the cursor shift
// and the used length.
void SourceSpan(int32_t offset, int32_t length, int32_t extent, float* shift, int32_t* used)
{
    *shift = offset <= extent ? static_cast<float>(offset) : 0.0f;
    *used = length > 0 ? length : extent;
    // The sum is taken in 64 bits so that a large offset and length cannot overflow. With offset
    // 10, length 30 and extent 32, the used length is cut to 22.
    if (static_cast<int64_t>(offset) + *used > extent) *used = extent - offset;
}

bool ReadFrame(const DbgSprite& s, Frame* frame)
{
    const Value sprite(s.ref), number(s.frameRef);
    return sprite.ok && number.ok && FindFrame(ToInt32(&sprite.v, -1), ToInt32(&number.v), frame);
}

}  // namespace

// --- Copy and Paste ----------------------------------------------------------------------

void DbgControl::CopyValue(json_object* object) { CopyRef(ref, object); }

void DbgControl::PasteValue(const char* key, json_object* value) { PasteRef(ref, key, value); }

// Both the sprite and the frame reference are saved, each under its own name, and pasting offers a
// key to both.
void DbgSprite::CopyValue(json_object* object)
{
    CopyRef(ref, object);
    CopyRef(frameRef, object);
}

void DbgSprite::PasteValue(const char* key, json_object* value)
{
    PasteRef(ref, key, value);
    PasteRef(frameRef, key, value);
}

// --- Drawing -----------------------------------------------------------------------------

void DbgSlider::Draw()
{
    GridControl(*this, [this](Value& value, const char* id) {
        const float v = value.ok ? static_cast<float>(ToReal(&value.v)) : 0.0f;
        if (step > 0) {
            char text[64];
            // This text goes to ImGui as the slider's format. Without it the slider would show the
            // step position instead of the value.
            snprintf(text, sizeof text, "%.3f", v);
            int32_t position = 0;
            if (StepSlider(id, v, minimum, maximum, step, text, &position))
                WriteReal(ref, static_cast<float>(position * step + minimum));
            return;
        }
        float shown = v;
        // Here the widget edits the value itself, so no conversion from positions is needed before
        // writing.
        if (ImGui::SliderFloat(id, &shown, SliderBound(minimum), SliderBound(maximum), "%.3f")) WriteReal(ref, shown);
    });
}

void DbgSliderInt::Draw()
{
    GridControl(*this, [this](Value& value, const char* id) {
        const int32_t v = value.ok ? ToInt32(&value.v) : 0;
        const int32_t low = Whole(minimum, -kIntSliderLimit, kIntSliderLimit);
        if (step > 0) {
            char text[64];
            snprintf(text, sizeof text, "%d", v);
            int32_t position = 0;
            if (StepSlider(id, v, minimum, maximum, step, text, &position))
                WriteReal(ref, std::trunc(position * step) + std::trunc(minimum));
            return;
        }
        int32_t shown = v;
        // The lower bound also serves as the floor for the upper one, so a maximum below the
        // minimum gives an empty range instead of a reversed one.
        if (ImGui::SliderInt(id, &shown, low, Whole(maximum, low, kIntSliderLimit), "%d")) WriteReal(ref, shown);
    });
}

DbgDropDown::~DbgDropDown()
{
    for (RValue& v : values) RValue_Free(&v);
}

// Returns the first match, or 0 when the read fails or nothing matches. The box then shows the
// first item although the reference holds something else; the reference changes only on a choice.
int32_t DbgDropDown::ChosenIndex() const
{
    const Value value(ref);
    if (!value.ok) return 0;
    // Empty values mark a list made from a spec, whose numbers are compared as reals.
    if (values.empty()) {
        const double d = ToReal(&value.v);
        for (size_t i = 0; i < numbers.size(); ++i)
            if (static_cast<double>(numbers[i]) == d) return static_cast<int32_t>(i);
        return 0;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        // A comparison that raises counts as a mismatch, so the search goes on to the next entry.
        const bool same = Converted(&value.v, false, [&](const RValue* x) {
            return RValue_Compare(&values[i], x, g_CompareEpsilon) == 0;
        });
        if (same) return static_cast<int32_t>(i);
    }
    return 0;
}

void DbgDropDown::Draw()
{
    GridControl(*this, [this](Value&, const char* id) {
        int32_t chosen = ChosenIndex();
        // ImGui takes a plain function pointer here, so the lambda captures nothing and receives
        // the control through data.
        const auto label = [](void* data, int i, const char** out) {
            *out = static_cast<DbgDropDown*>(data)->labels[static_cast<size_t>(i)].c_str();
            return true;
        };
        if (!ImGui::Combo(id, &chosen, label, this, static_cast<int>(labels.size()))) return;
        // Indexing with the chosen label is valid because the parser adds one number per label,
        // and the array creator resizes the labels to the number of values.
        if (values.empty()) return WriteReal(ref, static_cast<double>(numbers[static_cast<size_t>(chosen)]));
        RValue v;
        // A separate copy is written and then released, so the control's own entry stays intact
        // for later choices.
        RValue_InitCopy(&v, &values[static_cast<size_t>(chosen)]);
        DebugRef_Write(ref, &v);
        RValue_Free(&v);
    });
}

void DbgWatch::Draw()
{
    ImGui::TextUnformatted(label.c_str());
    ImGui::NextColumn();
    ImGui::TextUnformatted(WatchText(ref).c_str());
    ImGui::NextColumn();
}

// The temporary text from WatchText lasts until the call ends, long enough for ImGui to read it.
void DbgText::Draw() { ImGui::TextUnformatted(ref ? WatchText(ref).c_str() : label.c_str()); }

void DbgTextSeparator::Draw()
{
    // A separator line on both sides of the text, the text placed by the
    // alignment.
    const std::string text = ref ? WatchText(ref) : label;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float width = ImGui::GetContentRegionAvail().x, textWidth = ImGui::CalcTextSize(text.c_str()).x;
    // The slack left after the text and a gap on each side; the alignment decides how much goes to
    // the left. With width 300, text 80 and spacing 8 it is 204, so centred text starts 110 from
    // the left edge.
    const float free = std::max(0.0f, width - textWidth - 2 * spacing);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float lineY = at.y + ImGui::GetTextLineHeight() * 0.5f;
    const float textX = at.x + spacing + free * alignment;
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Left-aligned text leaves no room on this side, so the line is skipped; the test after the
    // text does the same for the right.
    if (textX - spacing > at.x) list->AddLine(ImVec2(at.x, lineY), ImVec2(textX - spacing, lineY), colour);
    const float after = textX + textWidth + spacing;
    if (after < at.x + width) list->AddLine(ImVec2(after, lineY), ImVec2(at.x + width, lineY), colour);
    // Lines put on the draw list do not move the cursor, so only the text below takes part in the
    // layout.
    ImGui::SetCursorScreenPos(ImVec2(textX, at.y));
    ImGui::TextUnformatted(text.c_str());
}

void DbgSameLine::Draw() { ImGui::SameLine(0, -1); }

void DbgButton::Draw()
{
    const Value value(ref);
    // Checked again in each draw, so the button follows the reference as it gains or loses a
    // callable value.
    const bool enabled = IsCallable(value);
    if (!enabled) ImGui::BeginDisabled();
    if (ImGui::Button(label.c_str(), ImVec2(static_cast<float>(width), static_cast<float>(height))) && enabled)
        CallLater(&value.v);
    if (!enabled) ImGui::EndDisabled();
}

void DbgTextInput::Draw()
{
    GridControl(*this, [this](Value& value, const char* id) {
        // The buffer is refilled from the reference in each draw. This does not disturb typing,
        // since ImGui edits its own copy while the field is active.
        const std::string shown = RValue_GetKind(&value.v) == RV_UNSET ? "unset" : ToText(&value.v);
        // Longer text is cut to 1023 bytes, leaving room for the terminator.
        const size_t n = std::min(shown.size(), static_cast<size_t>(capacity - 1));
        memcpy(buffer, shown.data(), n);
        buffer[n] = '\0';
        if (!ImGui::InputText(id, buffer, static_cast<size_t>(capacity - 1))) return;
        RValue v = {{0.0}, 0, RV_NUMBER};
        if (type == DBG_INPUT_INTEGER) {
            int64_t i = 0;
            // Text that does not parse is written as 0, here and in the real case below. The input
            // type affects only what is written, not how the value is shown.
            if (!String_ToInt64(buffer, &i)) i = 0;
            v.i64 = i;
            v.kind = RV_INT64;
        } else if (type == DBG_INPUT_REAL) {
            double d = 0;
            if (!String_ToReal(buffer, &d)) d = 0;
            SetReal(&v, d);
        } else {
            v.str = ScriptString_Create(buffer);
            v.kind = RV_STRING;
        }
        DebugRef_Write(ref, &v);
        RValue_Free(&v);
    });
}

void DbgCheckbox::Draw()
{
    GridControl(*this, [this](Value& value, const char* id) {
        // State is refreshed before the widget because ImGui flips it in place; an unreadable
        // value shows as unticked.
        state = value.ok && ToBool(&value.v);
        if (!ImGui::Checkbox(id, &state)) return;
        RValue v = {{state ? 1.0 : 0.0}, 0, RV_BOOL};
        DebugRef_Write(ref, &v);
    });
}

void DbgColour::Draw()
{
    GridControl(*this, [this](Value& value, const char* id) {
        const uint32_t c = value.ok ? ColourValue(&value.v) : 0xFFFFFFFFu;
        const ImVec4 shown = ColourOf(c);
        float rgba[4] = {shown.x, shown.y, shown.z, shown.w};
        // The alpha component is hidden from editing, so the fourth float keeps what was read and
        // is packed again with the new colour.
        if (!ImGui::ColorEdit4(id, rgba, ImGuiColorEditFlags_NoAlpha)) return;
        int64_t packed = 0;
        // Each component is truncated to a byte and shifted into its place: 1.0, 0.5, 0 and alpha
        // 1 give 255, 127, 0 and 255, packed as 0xFF007FFF. Packing in 64 bits keeps an opaque
        // colour positive.
        for (int k = 0; k < 4; ++k) packed |= static_cast<int64_t>(static_cast<int32_t>(rgba[k] * 255.0f) & 0xFF) << (8 * k);
        RValue v;
        v.i64 = packed;
        v.flags = 0;
        v.kind = RV_INT64;
        DebugRef_Write(ref, &v);
    });
}

void DbgSprite::Draw()
{
    ImGui::TextUnformatted(label.c_str());
    ImGui::NextColumn();
    if (ref && frameRef) {
        Frame f;
        const bool shown = ReadFrame(*this, &f);
        if (!shown) ImGui::BeginDisabled();
        if (shown) {
            ImGui::Text("%s - frame %d/%d", f.sprite->name ? f.sprite->name : "", f.frame, f.sprite->frameCount);
            const ImVec2 size = ShownSize(*f.tpe, width, height);
            const ImVec2 at = CursorInWindow();
            // The frame's offset moves the image within its place, while the saved corner is kept
            // for placing the cursor afterwards.
            ImGui::SetCursorPos(ImVec2(at.x + f.tpe->xOffset, at.y + f.tpe->yOffset));
            // Page texels are scaled to the 0 to 1 range: on a page 256 wide, a frame at x 64 with
            // crop width 32 spans 0.25 to 0.375.
            const ImVec2 uv0(f.tpe->x * f.u, f.tpe->y * f.v);
            const ImVec2 uv1((f.tpe->x + f.tpe->cropWidth) * f.u, (f.tpe->y + f.tpe->cropHeight) * f.v);
            ImGui::Image(f.texture, size, uv0, uv1, ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
            ImGui::SetCursorPos(ImVec2(at.x + size.x, at.y + size.y));
        }
        if (!shown) ImGui::EndDisabled();
    }
    ImGui::NextColumn();
}

void DbgSpriteButton::Draw()
{
    if (!callable || !ref || !frameRef) return;
    const Value call(callable);
    Frame f;
    // The frame is looked up only for a callable value, and f may be used only when shown is true.
    const bool shown = IsCallable(call) && ReadFrame(*this, &f);
    if (!shown) {
        ImGui::BeginDisabled();
        ImGui::EndDisabled();
        return;
    }
    // The size comes from the whole frame, so a smaller source part is stretched to fill it.
    const ImVec2 size = ShownSize(*f.tpe, width, height);
    float px = 0, py = 0;
    int32_t uw = 0, vh = 0;
    SourceSpan(sourceX, sourceWidth, f.tpe->cropWidth, &px, &uw);
    SourceSpan(sourceY, sourceHeight, f.tpe->cropHeight, &py, &vh);
    const ImVec2 uv0((f.tpe->x + sourceX) * f.u, (f.tpe->y + sourceY) * f.v);
    const ImVec2 uv1((f.tpe->x + sourceX + uw) * f.u, (f.tpe->y + sourceY + vh) * f.v);
    const ImVec2 at = CursorInWindow();
    ImGui::SetCursorPos(ImVec2(at.x + f.tpe->xOffset + px, at.y + f.tpe->yOffset + py));
    // ImGui derives an image button's identity from its texture, so buttons sharing a page would
    // clash without this. The creator makes the label from the control's address.
    ImGui::PushID(label.c_str());
    // A padding of -1 means the style's own frame padding.
    if (ImGui::ImageButton(f.texture, size, uv0, uv1, -1, ColourOf(background), ColourOf(tint))) CallLater(&call.v);
    ImGui::PopID();
    ImGui::SetCursorPos(ImVec2(at.x + size.x, at.y + size.y));
}

// --- Creators ----------------------------------------------------------------------------

namespace {

template <class T>
T* MadeSlider(const char* label, int32_t ref, double minimum, double maximum, double step)
{
    T* s = Made<T>(label, ref);
    if (s) {
        s->minimum = minimum;
        s->maximum = maximum;
        s->step = step;
    }
    return s;
}

}  // namespace

DbgSlider* DbgSlider_Create(const char* label, int32_t ref, double minimum, double maximum, double step)
{
    return MadeSlider<DbgSlider>(label, ref, minimum, maximum, step);
}

DbgSliderInt* DbgSliderInt_Create(const char* label, int32_t ref, int32_t minimum, int32_t maximum, int32_t step)
{
    return MadeSlider<DbgSliderInt>(label, ref, minimum, maximum, step);
}

// Appends one label and one value per item, so the two lists stay the same length if they start
// so. "Easy,Hard:5,Max" gives 0, 5 and 6. A null or empty spec still gives one item with an empty
// label and value 0, and a trailing comma adds an empty item.
void DbgDropDown_ParseSpec(const char* spec, std::vector<std::string>* labels, std::vector<int64_t>* values)
{
    const std::string text = spec ? spec : "";
    // Starts one below zero so that a first item without a value becomes 0.
    int64_t value = -1;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t colon = item.find(':');
        labels->push_back(item.substr(0, colon));
        // Text after the colon that is not a number reads as 0, and the count continues from
        // there.
        value = colon == std::string::npos ? value + 1 : strtoll(item.c_str() + colon + 1, nullptr, 10);
        values->push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

DbgDropDown* DbgDropDown_CreateFromSpec(const char* label, int32_t ref, const char* spec)
{
    DebugRef* r = ValidRef(ref);
    if (!r) return nullptr;
    auto* d = new DbgDropDown();
    d->spec = spec ? spec : "";
    DbgDropDown_ParseSpec(spec, &d->labels, &d->numbers);
    return Added(d, label, r);
}

DbgDropDown* DbgDropDown_CreateFromArrays(const char* label, int32_t ref, const std::vector<std::string>& labels,
                                          const std::vector<const RValue*>& values)
{
    DebugRef* r = ValidRef(ref);
    // An empty list is refused because empty values are how the drop-down recognises one made from
    // a spec.
    if (!r || values.empty()) return nullptr;
    auto* d = new DbgDropDown();
    d->labels = labels;
    // Missing labels become empty and surplus ones are dropped, so that each label index is also a
    // value index.
    d->labels.resize(values.size());
    d->values.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) RValue_InitCopy(&d->values[i], values[i]);
    return Added(d, label, r);
}

DbgWatch* DbgWatch_Create(const char* label, int32_t ref) { return Made<DbgWatch>(label, ref); }

DbgTextInput* DbgTextInput_Create(const char* label, int32_t ref, const char* type)
{
    DbgTextInput* t = Made<DbgTextInput>(label, ref);
    if (!t || !type) return t;
    // strchr also finds the terminating zero, so the extra test keeps an empty type from matching;
    // it stays text, as do other letters.
    if (strchr("di", type[0]) && type[0]) t->type = DBG_INPUT_INTEGER;
    if (strchr("fgr", type[0]) && type[0]) t->type = DBG_INPUT_REAL;
    return t;
}

DbgCheckbox* DbgCheckbox_Create(const char* label, int32_t ref) { return Made<DbgCheckbox>(label, ref); }

DbgColour* DbgColour_Create(const char* label, int32_t ref) { return Made<DbgColour>(label, ref); }

DbgText* DbgText_Create(const char* label, int32_t ref)
{
    // An invalid reference is acceptable when there is a label to show; only the lack of both
    // makes nothing.
    DebugRef* r = ValidRef(ref);
    if (!r && !label) return nullptr;
    return Added(new DbgText(), label, r);
}

DbgTextSeparator* DbgTextSeparator_Create(const char* label, int32_t ref, int32_t alignment)
{
    DebugRef* r = ValidRef(ref);
    if (!r && !label) return nullptr;
    auto* t = new DbgTextSeparator();
    // 1 centres, 2 aligns right, and other numbers align left.
    t->alignment = alignment == 1 ? 0.5f : alignment == 2 ? 1.0f : 0.0f;
    return Added(t, label, r);
}

DbgSprite* DbgSprite_Create(const char* label, int32_t spriteRef, int32_t frameRef, int32_t width, int32_t height)
{
    DebugRef* s = ValidRef(spriteRef);
    DebugRef* f = ValidRef(frameRef);
    if (!s || !f) return nullptr;
    auto* sprite = new DbgSprite();
    sprite->frameRef = f;
    sprite->width = width;
    sprite->height = height;
    return Added(sprite, label, s);
}

DbgSameLine* DbgSameLine_Create()
{
    auto* s = new DbgSameLine();
    DbgViews_AddControl(s);
    return s;
}

DbgButton* DbgButton_Create(const char* label, int32_t callableRef, int32_t width, int32_t height)
{
    DebugRef* r = ValidRef(callableRef);
    if (!r) return nullptr;
    auto* b = new DbgButton();
    b->width = width;
    b->height = height;
    b->ref = r;
    // Added is bypassed so that a null label gives a blank button instead of the reference's name.
    b->label = label ? label : "";
    DbgViews_AddControl(b);
    return b;
}

DbgSpriteButton* DbgSpriteButton_Create(int32_t callableRef, int32_t spriteRef, int32_t frameRef)
{
    DebugRef* c = ValidRef(callableRef);
    DebugRef* s = ValidRef(spriteRef);
    DebugRef* f = ValidRef(frameRef);
    if (!c || !s || !f) return nullptr;
    auto* b = new DbgSpriteButton();
    b->callable = c;
    b->ref = s;
    b->frameRef = f;
    // Zero replaces the inherited -1; ShownSize treats both as a request for the frame's own size.
    b->width = b->height = 0;
    char label[32];
    snprintf(label, sizeof label, "#%p", static_cast<void*>(b));
    b->label = label;
    DbgViews_AddControl(b);
    return b;
}

int32_t DbgSprite_FrameOf(int32_t frame, int32_t frameCount)
{
    if (frameCount <= 0) return 0;
    // The C++ remainder takes the sign of the frame number, so negatives are shifted up: with 4
    // frames, 9 gives 1, and -1 stays -1 until the next line makes it 3.
    const int32_t r = frame % frameCount;
    return r < 0 ? r + frameCount : r;
}
