/*
 * Drives the debug overlay's script functions and its paste code with input bytes, and runs ImGui
 * frames over the resulting views without presenting them. Setup builds one shared World on first
 * use: a script object as target, references to its members and a widget context. Both run
 * functions reset the target and delete old views first; one then decodes its bytes into calls,
 * the other pastes them as text into a section with controls. DbgFuzz_Release takes the World
 * down, and the next use builds it again.
 */
#include "builder/DbgFuzz.h"

#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/VariableNames.h"
#include "debug/DbgBuiltins.h"
#include "debug/DbgControls.h"
#include "debug/DbgRef.h"
#include "debug/DbgViews.h"
#include "debug/OverlayFont.h"
#include "debug/OverlayWindow.h"
#include "startup/Program.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ArrayElements.h"
#include "vm/Exceptions.h"

#include <imgui.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The input picks a function by position modulo the list's length, so reordering or extending the
// list changes what a stored input does.
const char* const kBuiltins[] = {
    "dbg_view", "dbg_section", "dbg_slider", "dbg_slider_int", "dbg_drop_down", "dbg_watch", "dbg_text",
    "dbg_text_separator", "dbg_same_line", "dbg_button", "dbg_sprite_button", "dbg_sprite", "dbg_text_input",
    "dbg_checkbox", "dbg_colour", "dbg_view_delete", "dbg_view_exists", "dbg_set_view", "dbg_section_delete",
    "dbg_section_exists", "dbg_set_section", "dbg_control_delete", "dbg_control_exists",
    "is_mouse_over_debug_overlay", "is_keyboard_used_debug_overlay", "dbg_add_font_glyphs", "ref_create",
};

// So that a long input stays quick: the views are cleared past this.
constexpr int32_t kEnoughItems = 400;

// Reads past the end give 0 instead of failing, so a call cut short by the end of the input is
// completed with zeros. The data is borrowed and must outlive the reader.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A non-null target marks the whole world as built; Setup and DbgFuzz_Release both test it.
struct World {
    CScriptObject* target = nullptr;
    ImGuiContext* widgets = nullptr;
    int32_t hp = -1, items = -1, second = -1;  // the paste run's references
};

// Frees the value after storing it, so callers pass temporaries and must not free them.
void SetMember(CScriptObject* object, const char* name, RValue value)
{
    Variable_SetValueBySlot(object, Variable_GetOrCreateId(name), kDebugRefNoIndex, &value);
    RValue_Free(&value);
}

RValue Number(double d) { return {{d}, 0, RV_NUMBER}; }

RValue Text(const char* text)
{
    RValue v = {{0.0}, 0, RV_STRING};
    v.str = ScriptString_Create(text);
    return v;
}

// Uses up the items: each is freed once assigned. An empty list gives undefined, not an array of
// length 0.
RValue Array(std::vector<RValue> items)
{
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    for (int32_t i = static_cast<int32_t>(items.size()) - 1; i >= 0; --i) {
        RValue_AssignIndexed(&v, &items[static_cast<size_t>(i)], nullptr, i);
        RValue_Free(&items[static_cast<size_t>(i)]);
    }
    return v;
}

RValue Ref(int32_t code, int32_t index)
{
    RValue v = {{0.0}, 0, RV_REF};
    v.i64 = RefKind_MakeHandle(code, index);
    return v;
}

World g_world;

World& Setup()
{
    World& world = g_world;
    if (world.target) return world;
    Thread_MarkMainThread();
    // Tables, global object and functions are made only where absent, so Setup also works in a
    // program that has already set up part of the engine.
    if (!Variable_UserTableExists()) VARI_InitTables(0, 64);
    VM_InstallObjectHooks();
    GC_CreateRootHolder();
    RValue holder = {{0.0}, 0, RV_UNDEFINED};
    if (!Object_GetGlobal()) {
        Object_SetGlobal(Object_NewPlain(&holder));
        GC_AddRoot(Object_GetGlobal());
    }
    world.target = Object_NewPlain(&holder);
    GC_AddRoot(world.target);
    world.hp = DebugRef_CreateVariable("hp", world.target, Variable_GetOrCreateId("hp"), kDebugRefNoIndex);
    world.items = DebugRef_CreateVariable("items", world.target, Variable_GetOrCreateId("items"), kDebugRefNoIndex);
    world.second = DebugRef_Create(world.items, 1);
    int32_t id = -1;
    if (!Function_Find("dbg_view", &id)) DbgBuiltins_Register();
    world.widgets = DbgFuzz_NewWidgets(640, 480);
    // The views and references the runs made go before the program ends.
    static const bool atExit = std::atexit([] {
        // The static initialiser registers this handler once, however often the world is rebuilt.
        DbgViews_DeleteAll();
        DebugRef_FreeAll();
    }) == 0;
    (void)atExit;
    return world;
}

// The target's members, set afresh for each run.
void ResetTarget(CScriptObject* target)
{
    SetMember(target, "hp", Number(3));
    SetMember(target, "items", Array({Number(1), Text("two"), Number(3)}));
    SetMember(target, "name", Text("n"));
}

// Items made so far (some deleted later: stale pointers).
std::vector<void*> g_items;

RValue Pointer(void* p)
{
    RValue v = {{0.0}, 0, RV_PTR};
    v.ptr = p;
    return v;
}

// Turns input bytes into one argument, which the caller frees. The first byte picks the kind and
// further bytes fill it in: 1, 255 gives the number -1, and 2, 40 gives 2.5.
RValue RandomValue(Bytes& in, CScriptObject* target, int32_t depth = 0)
{
    switch (in.Byte() % 16) {
    case 0: return {{0.0}, 0, RV_UNDEFINED};
    case 1: return Number(static_cast<int8_t>(in.Byte()));
    case 2: return Number(in.Byte() / 16.0);
    case 3: return Text("hp");
    case 4: return Text(in.Byte() & 1 ? "a,b:10,c" : "items");
    case 5: return Text(in.Byte() & 1 ? "i" : ",:,:-5,");
    // The index runs from -128 to 127, so it may be negative or past the last reference; the next
    // case stays within the existing ones.
    case 6: return Ref(REFKIND_DBGREF, static_cast<int8_t>(in.Byte()));
    case 7: return Ref(REFKIND_DBGREF, DebugRef_Count() > 0 ? in.Byte() % DebugRef_Count() : 0);
    case 8: return Ref(REFKIND_SPRITE, in.Byte());
    case 9: return Pointer(g_items.empty() ? nullptr : g_items[in.Byte() % g_items.size()]);
    case 10: {
        RValue v = {{0.0}, 0, RV_BOOL};
        v.real = in.Byte() & 1;
        return v;
    }
    case 11: {
        RValue v = {{0.0}, 0, RV_OBJECT};
        v.obj = target;
        return v;
    }
    case 12: {
        // Bounds the recursion: arrays nest two deep, and a third level becomes the number 1.
        if (depth > 1) return Number(1);
        std::vector<RValue> items;
        for (int k = in.Byte() % 4; k > 0; --k) items.push_back(RandomValue(in, target, depth + 1));
        return Array(std::move(items));
    }
    case 13: {
        RValue v = {{0.0}, 0, RV_INT64};
        // At most 255 << 39, which is below 2^47 and so cannot reach the sign bit.
        v.i64 = static_cast<int64_t>(in.Byte()) << (in.Byte() % 40);
        return v;
    }
    case 14: return Number(-1.0e300);
    default: return Number(100000 + in.Byte() % 3);
    }
}

void CallBuiltin(const char* name, std::vector<RValue>& args)
{
    int32_t id = -1;
    if (!Function_Find(name, &id)) return;
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    try {
        // An exception of the type caught here ends this one call, and the run goes on with the
        // next.
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    } catch (const ZAVOZIrorezedu&) {
    }
    // The pointer is noted before the result is freed, so RandomValue can hand it to later calls.
    if (RValue_GetKind(&result) == RV_PTR && result.ptr) g_items.push_back(result.ptr);
    RValue_Free(&result);
}

void DrawViews(ImGuiContext* widgets)
{
    (void)widgets;
    DbgFuzz_DrawViews();
}

}  // namespace

ImGuiContext* DbgFuzz_NewWidgets(float width, float height)
{
    // The caller's context is put back before returning, so the new one has to be selected before
    // use.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* widgets = ImGui::CreateContext();
    // Creating a context leaves the one current before it current.
    ImGui::SetCurrentContext(widgets);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels go unused; asking for them makes ImGui build the font atlas, normally a renderer
    // backend's job before the first frame.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::SetCurrentContext(previous);
    return widgets;
}

CScriptObject* DbgFuzz_Target()
{
    World& world = Setup();
    ResetTarget(world.target);
    return world.target;
}

ImGuiContext* DbgFuzz_Widgets() { return Setup().widgets; }

void DbgFuzz_Release()
{
    World& world = g_world;
    if (!world.target) return;
    // Views and references go first, while the widget context, script objects and tables still
    // exist.
    DbgViews_DeleteAll();
    DebugRef_FreeAll();
    g_items.clear();
    ImGui::DestroyContext(world.widgets);
    Function_Shutdown();
    Program_FreeScriptObjects();
    VARI_FreeTables();
    Object_Hooks() = ObjectHooks();
    // Clears target, so the next Setup starts from nothing.
    world = World();
}

void DbgFuzz_DrawViews()
{
    ImGuiContext* widgets = Setup().widgets;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(widgets);
    ImGui::NewFrame();
    OverlayWindow window;
    DbgViews_DrawAll(window);
    // For menus, unlike windows, ImGui wants the matching End call only when Begin returned true.
    // The items are thus run only while the menu is open.
    if (ImGui::BeginMainMenuBar()) {
        if (ImGui::BeginMenu("Views")) {
            DbgViews_MenuItems();
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }
    ImGui::Render();
    ImGui::SetCurrentContext(previous);
}

namespace {

// Every view made had a widget window of its own: the context starts
// afresh now and then so that long runs do not pile them up.
void Refresh(World& world)
{
    // Both run functions share this count, so the context is replaced on every 256th run of
    // either. They call this after deleting their views.
    static int32_t runs = 0;
    if (++runs % 256 != 0) return;
    ImGui::DestroyContext(world.widgets);
    world.widgets = DbgFuzz_NewWidgets(640, 480);
}

struct Suppressed {
    // The initialiser saves the flag before the constructor body sets it, and the destructor
    // restores it on every way out of the run.
    bool saved = g_ErrorState.suppressed;
    Suppressed() { g_ErrorState.suppressed = true; }
    ~Suppressed() { g_ErrorState.suppressed = saved; }
};

}  // namespace

int32_t DbgBuiltinsFuzz_Run(const uint8_t* data, size_t size)
{
    World& world = Setup();
    const Suppressed quiet;
    ResetTarget(world.target);
    DbgViews_DeleteAll();
    g_items.clear();
    Bytes in(data, size);
    int32_t calls = 0;
    std::vector<RValue> args;
    while (!in.Empty()) {
        // A call is a function byte, a count byte and the arguments, then one byte each for
        // drawing and resetting. Input 0, 1, 3 calls dbg_view("hp"); the two missing bytes read as
        // 0, so it also draws and resets.
        const char* name = kBuiltins[in.Byte() % std::size(kBuiltins)];
        args.clear();
        for (int a = in.Byte() % 7; a > 0; --a) args.push_back(RandomValue(in, world.target));
        CallBuiltin(name, args);
        for (RValue& v : args) RValue_Free(&v);
        ++calls;
        // Views and noted pointers are dropped together; pointer arguments are then null until a
        // call returns a new item.
        if (g_items.size() > kEnoughItems) {
            DbgViews_DeleteAll();
            g_items.clear();
        }
        if (in.Byte() % 4 == 0) DrawViews(world.widgets);
        if (in.Byte() % 8 == 0) ResetTarget(world.target);
    }
    // Draws once more, so that the state after the last call is covered even if no byte asked for
    // it.
    DrawViews(world.widgets);
    DebugOverlay_DropFontRequests();
    DbgViews_DeleteAll();
    g_items.clear();
    Refresh(world);
    return calls;
}

int32_t DbgPasteFuzz_Run(const uint8_t* data, size_t size)
{
    World& world = Setup();
    const Suppressed quiet;
    ResetTarget(world.target);
    DbgViews_DeleteAll();
    const int32_t hp = world.hp, items = world.items, second = world.second;
    auto* section = new DbgSection();
    DbgViews_AddSection(section);
    int32_t made = 0;
    // Counts the controls that could be created, 4 at best; the paste does not alter it.
    made += DbgSlider_Create(nullptr, hp, 0, 10, 1) != nullptr;
    made += DbgTextInput_Create(nullptr, second, "s") != nullptr;
    made += DbgCheckbox_Create(nullptr, items) != nullptr;
    made += DbgColour_Create(nullptr, hp) != nullptr;
    // The copy adds the terminator the raw bytes lack. As only c_str() is passed on, a zero byte
    // in the input ends the pasted text there.
    const std::string text(reinterpret_cast<const char*>(data), size);
    DbgSection_PasteText(section, text.c_str());
    DbgSection_CopyText(section);
    DrawViews(world.widgets);
    DbgViews_DeleteAll();
    Refresh(world);
    return made;
}
