// Debug references, views and controls in a game run in process: the game
// makes references and controls in its Create event, and between frames
// the test reads the references, inspects the views and draws controls in
// a widget context of its own, clicking and typing through its io fields.
#include "debug/DbgWidgets.h"
#include "input/GameInProcess.h"
#include "program/ScriptText.h"

#include "core/DebugOverlayFlags.h"
#include "core/VariableNames.h"
#include "debug/DbgControls.h"
#include "debug/DbgRef.h"
#include "debug/DbgViews.h"
#include "debug/OverlayWindow.h"
#include "vm/BuiltinVariables.h"
#include "vm/Conversions.h"
#include "world/OverlayCalls.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

namespace dbg_controls_test {

namespace {

using namespace program_test;

std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
// The value text must leave one value on the stack, which the pop then stores in the global.
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {global}\n"; }
std::string Ref(const std::string& var, const std::vector<std::string>& args) { return SetVar(var, Call("ref_create", args)); }
std::string Self() { return N(-1); }

// s_press counts its calls and keeps its argument; o2 holds v = 5; the
// controller makes the references and, through the built-ins, controls.
std::string Game()
{
    // Order matters here. r_slot and r_inv must exist before the references that take them as
    // arguments. The instance o is destroyed only after r_v has been made, which leaves a
    // reference whose target is gone.
    const std::string refs =
        Ref("r_hp", {Self(), S("hp")}) + Ref("r_inv2", {Self(), S("inventory"), N(2)}) +
        Ref("r_slot", {Self(), S("slot")}) + Ref("r_invslot", {Self(), S("inventory"), Var("r_slot")}) +
        Ref("r_inv5", {Self(), S("inventory"), N(5)}) + Ref("r_inv", {Self(), S("inventory")}) +
        Ref("r_inv4", {Var("r_inv"), N(1), N(4)}) + SetVar("o", Call("instance_create_depth", {N(0), N(0), N(0), N(1)})) +
        Ref("r_v", {Var("o"), S("v")}) + Do(Call("instance_destroy", {Var("o")})) +
        Ref("r_speed", {Self(), S("speed")}) + Ref("r_colour", {Self(), S("colour")}) +
        Ref("r_pick", {Self(), S("pick")}) + Ref("r_txt", {Self(), S("txt")}) + Ref("r_odd", {Self(), S("odd")});
    // The array starts as three copies of r_hp, then elements 1 and 2 are replaced, so one
    // dbg_slider call makes sliders for hp, inventory@2 and slot in that order.
    const std::string controls =
        Do(Call("dbg_slider", {Var("r_hp")})) + SetVar("three", Call("array_create", {N(3), Var("r_hp")})) +
        Do(Call("array_set", {Var("three"), N(1), Var("r_inv2")})) +
        Do(Call("array_set", {Var("three"), N(2), Var("r_slot")})) + SetG("last3", Call("dbg_slider", {Var("three")})) +
        Do(Call("dbg_text", {N(5)})) + SetG("button", Call("dbg_button", {S("go"), N(100000)}));
    // The starting values are what the tests compare against: inventory is three sevens, slot
    // selects element 1, and pick is 10.5 so that it matches no choice of the drop-down.
    const std::string create = SetG("pressed", N(0)) + SetG("arg", N(-1)) + SetVar("hp", N(10)) +
                               SetVar("inventory", Call("array_create", {N(3), N(7)})) + SetVar("slot", N(1)) +
                               SetVar("colour", N(double(0x8000FF00u))) + SetVar("pick", N(10.5)) + SetVar("txt", N(0)) +
                               SetVar("odd", N(1)) + refs + controls;
    // s_press adds one to pressed and stores its first argument in arg, so a test can tell both
    // how often it ran and with what.
    return "project Test\nspeed 60\nscript s_press\n" + SetG("pressed", Add(G("pressed"), N(1))) +
           SetG("arg", "push.v $argument0$ {argument}\n") + "end\ncode c\n" + create + "end\ncode c2\n" +
           SetVar("v", N(5)) + "end\nobject o\nevent 0 0 c\nobject o2\nevent 0 0 c2\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

// The newest reference of that name.
const DebugRef* Named(const std::string& name)
{
    // Table entries can be null, so each one is checked before its name is read. Going down from
    // the last entry returns the newest match.
    for (int32_t i = DebugRef_Count() - 1; i >= 0; --i)
        if (DebugRef_At(i) && DebugRef_At(i)->name == name) return DebugRef_At(i);
    return nullptr;
}

// The control constructors take a table index, so this turns a reference found by name back into
// its position. A pointer that is not in the table gives -1.
int32_t IndexOf(const DebugRef* ref)
{
    for (int32_t i = 0; i < DebugRef_Count(); ++i)
        if (DebugRef_At(i) == ref) return i;
    return -1;
}

// Reads a reference by name and owns the value until it goes out of scope. Real() does not look at
// ok, so a test that expects the read to fail must check ok itself.
struct Read {
    RValue v = {{0.0}, 0, RV_NUMBER};
    bool ok;
    explicit Read(const std::string& name) { ok = DebugRef_Read(Named(name), &v); }
    ~Read() { RValue_Free(&v); }
    double Real() const { return RValue_ToReal(&v); }
};

bool WriteReal(const std::string& name, double d)
{
    RValue v = {{d}, 0, RV_NUMBER};
    // The result tells whether the write reached a target; for a destroyed instance it is false.
    return DebugRef_Write(Named(name), &v);
}

double Global(const char* name)
{
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    Variable_Global_GetBySlot(Variable_GetId(name), static_cast<int32_t>(0x80000000u), &v, false, false);
    // An undefined global answers -99, which differs from the -1, 0 and 1 that the tests work
    // with.
    const double d = RValue_GetKind(&v) == RV_UNDEFINED ? -99 : RValue_ToReal(&v);
    RValue_Free(&v);
    return d;
}

// Runs the game for `frames` frames with the checks between them.
void RunWith(int frames, std::function<void(int)> between)
{
    // Views are cleared before and after the run, so no test sees the views of another.
    DbgViews_DeleteAll();
    // Starting from zero means that any window flag seen during the run was set by that run.
    DebugOverlay_Flags.windows = 0;
    input_test::RunGame(Game(), frames, std::move(between));
    DbgViews_DeleteAll();
}

TEST(DbgRefs, NamesReadsWritesAndGoneTargets)
{
    // Set inside the callback and checked after the run; otherwise the test would pass if the
    // callback were never called.
    bool checked = false;
    RunWith(1, [&](int) {
        checked = true;
        for (const char* name : {"hp", "inventory@2", "inventory@slot", "inventory@5", "inventory@4", "v"})
            EXPECT_NE(nullptr, Named(name)) << name;
        EXPECT_EQ(10, Read("hp").Real());
        EXPECT_EQ(7, Read("inventory@2").Real());
        // The index reference is followed each time it is read.
        EXPECT_TRUE(WriteReal("inventory@2", 9));
        // slot is still 1, so this reads element 1, which the write to element 2 did not touch.
        // Once slot is 2, the same reference reads the 9.
        EXPECT_EQ(7, Read("inventory@slot").Real());
        EXPECT_TRUE(WriteReal("slot", 2));
        EXPECT_EQ(9, Read("inventory@slot").Real());
        // Element 5 of three: no read; a write grows the array.
        EXPECT_FALSE(Read("inventory@5").ok);
        // The array has elements 0 to 2, so writing element 5 extends it to length 6, which is
        // checked below.
        EXPECT_TRUE(WriteReal("inventory@5", 42));
        EXPECT_EQ(42, Read("inventory@5").Real());
        // A parent with 1 and 4 designates element 4.
        EXPECT_TRUE(WriteReal("inventory@4", 44));
        // Named, not a temporary, because the array is inspected over several statements and is
        // released when this object ends.
        const Read whole("inventory");
        ASSERT_EQ(RV_ARRAY, RValue_GetKind(&whole.v));
        ASSERT_EQ(6, whole.v.arr->length);
        EXPECT_EQ(44, RValue_ToReal(&whole.v.arr->items[4]));
        EXPECT_EQ(7, RValue_ToReal(&whole.v.arr->items[1]));
        // A destroyed instance reads and writes nothing.
        EXPECT_FALSE(Read("v").ok);
        EXPECT_FALSE(WriteReal("v", 1));
    });
    EXPECT_TRUE(checked);
}

TEST(DbgViews, BuiltinsFillTheDefaultViewAndSection)
{
    RunWith(1, [&](int) {
        const DbgView* view = DbgViews_First();
        ASSERT_NE(nullptr, view);
        EXPECT_EQ("Default", view->name);
        EXPECT_EQ(nullptr, view->next);
        EXPECT_EQ(500, view->width);
        EXPECT_EQ(400, view->height);
        EXPECT_EQ(-1, view->x);
        EXPECT_EQ(-1, view->y);
        // RunWith cleared these flags, so making controls through the built-ins is what set them.
        EXPECT_EQ(DEBUG_OVERLAY_OPEN | 0x100u, DebugOverlay_Flags.windows & (DEBUG_OVERLAY_OPEN | 0x100u));
        const DbgSection* section = view->firstSection;
        ASSERT_NE(nullptr, section);
        EXPECT_EQ("Default", section->name);
        EXPECT_TRUE(section->open);
        // One slider, three from the array (the last one the result), the
        // text 5, the button.
        std::vector<DbgItem*> items;
        // The controls form a linked list in the order they were made, so each position below
        // matches one call in the game's Create event.
        for (DbgItem* c = section->firstControl; c; c = c->next) items.push_back(c);
        ASSERT_EQ(6u, items.size());
        for (int i = 0; i < 4; ++i) EXPECT_NE(nullptr, dynamic_cast<DbgSlider*>(items[i])) << i;
        // The game gave no label, so the slider shows the name of its reference.
        EXPECT_EQ("hp", static_cast<DbgSlider*>(items[0])->label);
        EXPECT_EQ("slot", static_cast<DbgSlider*>(items[3])->label);
        auto* text = dynamic_cast<DbgText*>(items[4]);
        ASSERT_NE(nullptr, text);
        EXPECT_EQ("5", text->label);
        // The game passed a plain 5, so the control keeps its text and has no reference to follow.
        EXPECT_EQ(nullptr, text->ref);
        auto* button = dynamic_cast<DbgButton*>(items[5]);
        ASSERT_NE(nullptr, button);
        // A search that may only match at position 0 tests for the prefix; the rest of the name is
        // left open because it can vary.
        EXPECT_EQ(0u, button->ref->name.rfind("@@DbgRef", 0));
        EXPECT_EQ(1, button->layoutFlags);
    });
}

TEST(DbgViews, DeletingTheCurrentViewOrSectionSelectsTheNextOrPrevious)
{
    // No game runs in this test, so it clears the views itself at both ends.
    DbgViews_DeleteAll();
    DbgView* a = DbgViews_AddView("a", true, -1, -1, 500, 400);
    DbgView* b = DbgViews_AddView("b", true, 10, -1, 500, 400);
    DbgView* c = DbgViews_AddView("c", true, -1, -1, 500, 400);
    EXPECT_TRUE(DbgViews_SetView(b));
    // b has a following view, so c becomes current. Deleting c, the last one, falls back to the
    // view before it, a.
    EXPECT_TRUE(DbgViews_DeleteView(b));
    EXPECT_EQ(c, DbgViews_Current());
    EXPECT_TRUE(DbgViews_DeleteView(c));
    EXPECT_EQ(a, DbgViews_Current());
    // c has already been deleted, so a second delete and the lookup must both answer false.
    EXPECT_FALSE(DbgViews_DeleteView(c));
    EXPECT_FALSE(DbgViews_ViewExists(c));
    auto* s1 = new DbgSection();
    auto* s2 = new DbgSection();
    auto* s3 = new DbgSection();
    // The sections go into the current view, which is a after the deletions above.
    for (DbgSection* s : {s1, s2, s3}) DbgViews_AddSection(s);
    EXPECT_TRUE(DbgViews_SetSection(s2));
    // Sections follow the same rule as views: s2 gives way to s3, and s3, being last, to s1.
    EXPECT_TRUE(DbgViews_DeleteSection(s2));
    EXPECT_EQ(s3, a->currentSection);
    EXPECT_TRUE(DbgViews_DeleteSection(s3));
    EXPECT_EQ(s1, a->currentSection);
    // The next control goes into the section now current.
    DbgSameLine* line = DbgSameLine_Create();
    EXPECT_EQ(line, s1->firstControl);
    EXPECT_TRUE(DbgViews_ControlExists(line));
    // The answer is false although the control is removed, as the next check shows.
    EXPECT_FALSE(DbgViews_DeleteControl(line));
    EXPECT_FALSE(DbgViews_ControlExists(line));
    EXPECT_FALSE(DbgViews_SectionExists(s2));
    DbgViews_DeleteAll();
    EXPECT_EQ(nullptr, DbgViews_First());
}

TEST(DbgControls, WidgetsWriteWhatTheirSettingsAllow)
{
    // The work is done in frame 1 and its delayed result is checked in frame 2; frame 0 only lets
    // the game start.
    RunWith(3, [&](int frame) {
        DbgWidgets w;
        if (frame == 2) {
            // The button pressed last frame ran its callable once with 0.
            EXPECT_EQ(1, Global("pressed"));
            EXPECT_EQ(0, Global("arg"));
            return;
        }
        if (frame != 1) return;
        // A slider from 0 to 1 in quarter steps.
        DbgSlider* quarter = DbgSlider_Create("q", IndexOf(Named("hp")), 0, 1, 0.25);
        std::set<double> seen;
        for (float at : {0.05f, 0.3f, 0.55f, 0.8f, 0.97f}) {
            w.Click([&] { quarter->Draw(); }, at);
            const double v = Read("hp").Real();
            EXPECT_EQ(v * 4, std::floor(v * 4)) << v;
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 1);
            seen.insert(v);
        }
        // Five clicks spread over the width must give at least four different values, so a slider
        // stuck on one valid step fails.
        EXPECT_GE(seen.size(), 4u);
        // Whole numbers from 1 to 9 in steps of 2.
        DbgSliderInt* odd = DbgSliderInt_Create("o", IndexOf(Named("odd")), 1, 9, 2);
        seen.clear();
        for (float at : {0.05f, 0.3f, 0.55f, 0.8f, 0.97f}) {
            w.Click([&] { odd->Draw(); }, at);
            const double v = Read("odd").Real();
            EXPECT_EQ(1, static_cast<int>(v) % 2) << v;
            seen.insert(v);
        }
        EXPECT_GE(seen.size(), 4u);
        // Step 0 is an unstepped slider.
        DbgSlider* plain = DbgSlider_Create("p", IndexOf(Named("hp")), 0, 1, 0);
        w.Click([&] { plain->Draw(); }, 0.5f);
        // The tolerance allows for the slider not mapping the middle of the widget to exactly 0.5.
        EXPECT_NEAR(0.5, Read("hp").Real(), 0.1);
        // "a,b:10,c": 0, 10, 11; 10.5 matches none and shows a.
        DbgDropDown* drop = DbgDropDown_CreateFromSpec(nullptr, IndexOf(Named("pick")), "a,b:10,c");
        EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), drop->labels);
        EXPECT_EQ((std::vector<int64_t>{0, 10, 11}), drop->numbers);
        EXPECT_EQ(0, drop->ChosenIndex());
        WriteReal("pick", 11);
        EXPECT_EQ(2, drop->ChosenIndex());
        // Typing 0x1F into an "i" input writes the integer 31.
        DbgTextInput* input = DbgTextInput_Create(nullptr, IndexOf(Named("txt")), "i");
        // The click gives the input the focus; without it the typed text would have nowhere to go.
        w.Click([&] { input->Draw(); }, 0.5f);
        w.Type([&] { input->Draw(); }, "0x1F");
        const Read typed("txt");
        // The kind is checked as well as the number, because a real 31 would compare equal after
        // conversion.
        EXPECT_EQ(RV_INT64, RValue_GetKind(&typed.v));
        EXPECT_EQ(31, typed.v.i64);
        // Dragging the red of green with alpha 0x80 keeps green and alpha.
        DbgColour* colour = DbgColour_Create(nullptr, IndexOf(Named("colour")));
        const auto draw = [&] { colour->Draw(); };
        // The drag is spread over four frames: draw, press, move 40 to the right, release. Each
        // mouse change needs a frame of its own to be noticed.
        w.Frame(draw);
        w.MouseAt(0.05f, true);
        w.Frame(draw);
        w.IO().MousePos.x += 40;
        w.Frame(draw);
        w.MouseAt(0.05f, false);
        w.Frame(draw);
        const Read edited("colour");
        // Alpha is the top byte, green the second lowest and red the lowest. The value starts as
        // 0x8000FF00, so red begins at 0 and any drag to the right must raise it.
        const uint32_t c = static_cast<uint32_t>(RValue_ToInt64(&edited.v));
        EXPECT_EQ(0x80u, c >> 24);
        EXPECT_EQ(0xFFu, (c >> 8) & 0xFF);
        EXPECT_GT(c & 0xFF, 0u);
        // The button queues its callable for the next frame.
        DbgButton* button = nullptr;
        // The game made a single button, so scanning the section for that type finds it wherever
        // it stands among the controls.
        for (DbgItem* i = DbgViews_First()->firstSection->firstControl; i; i = i->next)
            if (auto* b = dynamic_cast<DbgButton*>(i)) button = b;
        ASSERT_NE(nullptr, button);
        w.Click([&] { button->Draw(); }, 0.5f);
        EXPECT_FALSE(ValueList_Empty());
        // The callable is waiting in the value list and has not run yet; frame 2 then expects
        // pressed to be 1.
        EXPECT_EQ(0, Global("pressed"));
        // Every view draws, the sections' columns included.
        w.Frame([] {
            OverlayWindow window;
            DbgViews_DrawAll(window);
        }, false);
    });
}

TEST(DbgViews, CopyGivesJsonThatPasteWritesBack)
{
    RunWith(1, [&](int) {
        DbgViews_AddView("tools", true, -1, -1, 300, 200);
        auto* section = new DbgSection();
        // The new section becomes current, so the two controls made next belong to it and not to
        // the game's default section.
        DbgViews_AddSection(section);
        DbgSlider_Create(nullptr, IndexOf(Named("speed")), 0, 10, -1);
        DbgWatch_Create(nullptr, IndexOf(Named("v")));  // a gone target adds nothing
        ASSERT_TRUE(WriteReal("speed", 3));
        const std::string text = DbgSection_CopyText(section);
        // The process id keeps test processes running at the same time from using the same file.
        const std::string path = testing::TempDir() + "dbg-copy-" + std::to_string(getpid()) + ".json";
        std::ofstream(path) << text;
        // A separate JSON parser reads the text, so the check does not rely on the paste code. The
        // float conversion makes 3 and 3.0 print alike.
        const std::string command =
            "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(sorted(d), float(d[\"speed\"]))' " + path;
        FILE* pipe = popen(command.c_str(), "r");
        // Zero-filled, so if the command prints nothing the line is empty and the comparison below
        // fails.
        char line[256] = {};
        ASSERT_NE(nullptr, pipe);
        fgets(line, sizeof line, pipe);
        pclose(pipe);
        std::remove(path.c_str());
        EXPECT_EQ("['speed'] 3.0\n", std::string(line)) << text;
        // The value is moved away from the copied 3 so that a paste can be seen to have an effect.
        ASSERT_TRUE(WriteReal("speed", 1));
        // Text that does not parse, JSON that is not an object, an object without a matching name
        // and empty text must all leave the value at 1.
        for (const char* junk : {"not json", "[3]", "{\"other\": 5}", ""}) {
            DbgSection_PasteText(section, junk);
            EXPECT_EQ(1, Read("speed").Real()) << junk;
        }
        DbgSection_PasteText(section, text.c_str());
        EXPECT_EQ(3, Read("speed").Real());
    });
}

}  // namespace

}  // namespace dbg_controls_test
