/*
 * Keeps the tree of debug views, sections and controls and draws it with ImGui. Each level is a
 * doubly linked list of DbgItems whose parent owns them, so deleting a view deletes everything
 * below it. The view list and its current view, together with each view's current section, decide
 * where new items go. Pointers handed in for lookup or deletion are first searched for in the
 * lists and used only when found. Copy and paste pass a section's values through its controls as
 * one JSON object.
 */
#include "debug/DbgViews.h"

#include "core/DebugOverlayFlags.h"
#include "debug/OverlayWindow.h"
#include "os/Shell.h"

#include <imgui.h>
#include <json-c/json.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr uint32_t kDebugViewWindow = 0x100;

struct ViewList {
    DbgView* first = nullptr;
    DbgView* last = nullptr;
    DbgView* current = nullptr;
};
ViewList g_views;

// Per view name: the views alive and the next occurrence number (back to 0
// once none is alive).
struct NameUse {
    int32_t alive = 0;
    int32_t next = 0;
};
std::map<std::string, NameUse> g_nameUse;

// The casts hold because DbgViews_AddView links only views and DbgView_AddSection only sections. A
// null link stays null.
DbgView* NextView(DbgItem* item) { return static_cast<DbgView*>(item); }
DbgSection* NextSection(DbgItem* item) { return static_cast<DbgSection*>(item); }

// Links item after last in a first/last list.
template <class T>
void AppendToList(T*& first, T*& last, T* item)
{
    // Overwrites the item's old links, so it must not be in another list at this point.
    item->prev = last;
    item->next = nullptr;
    if (last) last->next = item;
    else first = item;
    last = item;
}

template <class T>
void Unlink(T*& first, T*& last, T* item)
{
    // A missing neighbour means the item was at that end, so first or last moves instead. The
    // item's links are cleared at the end; a caller that needs a neighbour has to take it
    // beforehand.
    if (item->prev) item->prev->next = item->next;
    else first = static_cast<T*>(item->next);
    if (item->next) item->next->prev = item->prev;
    else last = static_cast<T*>(item->prev);
    item->next = item->prev = nullptr;
}

DbgView* CurrentView()
{
    // Current is null only while the list is empty, as deleting the current view moves it to a
    // neighbour. AddView sets it, so the return is not null.
    if (!g_views.current) DbgViews_AddView("Default", true, -1, -1, 500, 400);
    return g_views.current;
}

template <class Visit>
void ForEachSection(Visit visit)
{
    // A visitor that returns true ends both loops before s->next is read, which is what lets it
    // delete the section it was given.
    for (DbgView* v = g_views.first; v; v = NextView(v->next))
        for (DbgSection* s = v->firstSection; s; s = NextSection(s->next))
            if (visit(v, s)) return;
}

void CopyToClipboard(DbgSection* section) { os::Clipboard_SetText(DbgSection_CopyText(section)); }

void PasteFromClipboard(DbgSection* section)
{
    if (!os::Clipboard_HasText()) return;
    const std::string text = os::Clipboard_GetText();
    DbgSection_PasteText(section, text.c_str());
}

void DrawCopyPaste(DbgSection* section)
{
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Two buttons 60 wide with a gap of 2 take the last 122 units: Copy starts at right - 122 and
    // Paste at right - 60. The labels repeat in each section and are told apart by the id
    // DbgView::Draw pushes.
    ImGui::SameLine(right - 122.0f);
    if (ImGui::Button("Copy##foo", ImVec2(60, 20))) CopyToClipboard(section);
    ImGui::SameLine(right - 60.0f);
    if (ImGui::Button("Paste##foo", ImVec2(60, 20))) PasteFromClipboard(section);
}

void DrawControls(DbgSection* section)
{
    // Columns change only when the masked flag differs from the previous control's. Starting from
    // the mask itself stands for full width: with mask 1 and flags 0, 0, 1, the first control
    // switches to two columns, the second changes nothing and the third switches back to one.
    int32_t previous = section->layoutMask;
    bool columns = false;
    for (DbgItem* c = section->firstControl; c; c = c->next) {
        ImGui::PushID(c->id);
        if (section->layoutMask & (previous ^ c->layoutFlags)) {
            columns = (c->layoutFlags & section->layoutMask) == 0;
            ImGui::Columns(columns ? 2 : 1, nullptr, true);
        }
        previous = c->layoutFlags;
        c->Draw();
        ImGui::PopID();
    }
    // Puts back a single column, so that the two-column layout does not run on into the next
    // section.
    if (columns) ImGui::Columns(1);
}

}  // namespace

// Frees the sections, whose destructors free their controls. It does not touch g_views or the name
// counts; DbgViews_DeleteView does that before deleting.
DbgView::~DbgView()
{
    for (DbgSection* s = firstSection; s;) {
        DbgSection* next = NextSection(s->next);
        delete s;
        s = next;
    }
}

void DbgView::Draw()
{
    if (!visible) return;
    // Placement is left to ImGui only when both are -1; with x = -1 and y = 40 the window is still
    // put at (-1, 40). ImGuiCond_Once lets the user move and resize it afterwards.
    if (x != -1 || y != -1)
        ImGui::SetNextWindowPos(ImVec2(static_cast<float>(x), static_cast<float>(y)), ImGuiCond_Once, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width), static_cast<float>(height)), ImGuiCond_Once);
    // Imposed every frame from the stored value, so the state read back after Begin must be kept
    // or the user could not collapse the window.
    ImGui::SetNextWindowCollapsed(collapsed, ImGuiCond_Always);
    char label[256];
    // ImGui shows the part before ## and uses the whole label as the window's id, so two views
    // named "Stats" become "Stats##0" and "Stats##1". Cutting the name at 200 bytes leaves room
    // for the number, which thus is not truncated.
    snprintf(label, sizeof label, "%.200s##%d", name.c_str(), occurrence);
    // Begin clears visible when the user closes the window. End has to follow whatever Begin
    // returns, while the child window is begun and ended only inside the branch.
    if (ImGui::Begin(label, &visible, 0)) {
        ImGui::BeginChild("##Sections", ImVec2(0, 0), false, 0);
        for (DbgSection* s = firstSection; s; s = NextSection(s->next)) {
            ImGui::PushID(s->id);
            s->Draw();
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    collapsed = ImGui::IsWindowCollapsed();
    ImGui::End();
}

DbgSection::~DbgSection()
{
    for (DbgItem* c = firstControl; c;) {
        DbgItem* next = c->next;
        delete c;
        c = next;
    }
}

void DbgSection::Draw()
{
    // Without this flag the full-width header would take the clicks meant for the Copy and Paste
    // buttons drawn over it.
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_AllowItemOverlap;
    // Only sets the initial state; ImGui remembers later opening and closing itself, and open is
    // not updated.
    if (open) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    const bool headerOpen = ImGui::CollapsingHeader(name.c_str(), flags);
    DrawCopyPaste(this);
    if (headerOpen) DrawControls(this);
}

std::string DbgSection_CopyText(DbgSection* section)
{
    json_object* object = json_object_new_object();
    for (DbgItem* c = section->firstControl; c; c = c->next) c->CopyValue(object);
    // The text belongs to the JSON object, so it is copied into the string before json_object_put
    // releases it.
    std::string text = json_object_to_json_string_ext(object, JSON_C_TO_STRING_PRETTY);
    json_object_put(object);
    return text;
}

void DbgSection_PasteText(DbgSection* section, const char* text)
{
    json_object* parsed = text ? json_tokener_parse(text) : nullptr;
    if (parsed && json_object_get_type(parsed) == json_type_object) {
        json_object_object_foreach(parsed, key, value)
        {
            // Each key is offered to every control, and the control decides whether it is its own,
            // so several may take the same one.
            for (DbgItem* c = section->firstControl; c; c = c->next) c->PasteValue(key, value);
        }
    }
    // Reached for failed parses too; json-c accepts null here.
    json_object_put(parsed);
}

void DbgViews_ShowOverlay() { DebugOverlay_Flags.windows |= DEBUG_OVERLAY_OPEN | kDebugViewWindow; }

DbgView* DbgViews_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto* view = new DbgView();
    view->name = name ? name : "";
    view->visible = visible;
    view->x = x;
    view->y = y;
    view->width = width;
    view->height = height;
    // Numbers count up while any view of the name lives: after views 0 and 1, deleting 0 and
    // adding another gives 2, not 0. That keeps the new window from sharing an id with a living
    // one.
    NameUse& use = g_nameUse[view->name];
    ++use.alive;
    view->occurrence = use.next++;
    AppendToList(g_views.first, g_views.last, view);
    g_views.current = view;
    DbgViews_ShowOverlay();
    return view;
}

void DbgView_AddSection(DbgView* view, DbgSection* section)
{
    // The view owns the section from here on and deletes it in its destructor.
    AppendToList(view->firstSection, view->lastSection, section);
    view->currentSection = section;
    section->owner = view;
    DbgViews_ShowOverlay();
}

void DbgViews_AddSection(DbgSection* section) { DbgView_AddSection(CurrentView(), section); }

void DbgViews_AddControl(DbgItem* control)
{
    DbgView* view = CurrentView();
    // Happens in a view that has no sections yet or has lost its last one.
    if (!view->currentSection) {
        auto* section = new DbgSection();
        section->name = "Default";
        DbgView_AddSection(view, section);
    }
    DbgSection* section = view->currentSection;
    AppendToList(section->firstControl, section->lastControl, control);
    DbgViews_ShowOverlay();
}

bool DbgViews_ViewExists(const void* view)
{
    // Compares addresses only, so a pointer to a view already deleted can be passed in.
    for (DbgView* v = g_views.first; v; v = NextView(v->next))
        if (v == view) return true;
    return false;
}

bool DbgViews_DeleteView(const void* view)
{
    if (!view || !DbgViews_ViewExists(view)) return false;
    auto* v = static_cast<DbgView*>(const_cast<void*>(view));
    // Done before Unlink, which clears the links. The next view is preferred, then the previous
    // one; with neither, current becomes null and the next addition makes a "Default" view.
    if (g_views.current == v) g_views.current = v->next ? NextView(v->next) : NextView(v->prev);
    Unlink(g_views.first, g_views.last, v);
    // Looked up by name, so a view's name must still be the one it was added under, or the wrong
    // count goes down.
    const auto use = g_nameUse.find(v->name);
    if (use != g_nameUse.end() && --use->second.alive <= 0) g_nameUse.erase(use);
    delete v;
    return true;
}

bool DbgViews_SetView(const void* view)
{
    if (!view || !DbgViews_ViewExists(view)) return false;
    g_views.current = static_cast<DbgView*>(const_cast<void*>(view));
    return true;
}

bool DbgViews_SectionExists(const void* section)
{
    bool found = false;
    ForEachSection([&](DbgView*, DbgSection* s) { return found = (s == section); });
    return found;
}

bool DbgViews_DeleteSection(const void* section)
{
    bool found = false;
    ForEachSection([&](DbgView* v, DbgSection* s) {
        if (s != section) return false;
        if (v->currentSection == s) v->currentSection = s->next ? NextSection(s->next) : NextSection(s->prev);
        Unlink(v->firstSection, v->lastSection, s);
        delete s;
        // Returning true stops the walk at once; going on would read next from the deleted
        // section.
        return found = true;
    });
    return found;
}

bool DbgViews_SetSection(const void* section)
{
    bool found = false;
    ForEachSection([&](DbgView* v, DbgSection* s) {
        if (s != section) return false;
        // The view becomes current too, otherwise new controls would go on landing in another
        // view's section.
        g_views.current = v;
        v->currentSection = s;
        return found = true;
    });
    return found;
}

bool DbgViews_DeleteControl(const void* control)
{
    for (DbgView* v = g_views.first; v; v = NextView(v->next)) {
        bool removed = false;
        for (DbgSection* s = v->firstSection; s && !removed; s = NextSection(s->next)) {
            for (DbgItem* c = s->firstControl; c; c = c->next) {
                if (c != control) continue;
                Unlink(s->firstControl, s->lastControl, c);
                delete c;
                removed = true;
                // Leaves the loop before c->next could be read from the deleted control.
                break;
            }
        }
    }
    return false;
}

bool DbgViews_ControlExists(const void* control)
{
    bool found = false;
    ForEachSection([&](DbgView*, DbgSection* s) {
        for (DbgItem* c = s->firstControl; c && !found; c = c->next) found = (c == control);
        return found;
    });
    return found;
}

DbgView* DbgViews_First() { return g_views.first; }

DbgView* DbgViews_Current() { return g_views.current; }

// Goes through DbgViews_DeleteView so that the name counts empty as well and numbering starts
// again from 0.
void DbgViews_DeleteAll()
{
    while (g_views.first) DbgViews_DeleteView(g_views.first);
}

void DbgViews_DrawAll(OverlayWindow&)
{
    for (DbgView* v = g_views.first; v; v = NextView(v->next)) v->Draw();
}

void DbgViews_MenuItems()
{
    for (DbgView* v = g_views.first; v; v = NextView(v->next)) {
        ImGui::PushID(v->id);
        // Hidden views are listed too, which makes this the way back for a window the user has
        // closed.
        if (ImGui::MenuItem(v->name.c_str(), nullptr, v->visible)) v->visible = !v->visible;
        ImGui::PopID();
    }
}
