// The games' own tool windows in the overlay: views (one widget window
// each) hold sections (collapsing headers with Copy and Paste of their
// values as JSON) which hold controls. The view list belongs to the
// overlay's "DebugView" window; new sections go into the current view and
// new controls into its current section, a "Default" view and section
// being made on demand. Items live until a script deletes them. Main
// thread only.
#pragma once

#include "debug/DbgItem.h"

#include <cstdint>
#include <string>

struct DbgSection;

struct DbgView : DbgItem {
    ~DbgView() override;
    void Draw() override;
    void CopyValue(json_object*) override {}
    void PasteValue(const char*, json_object*) override {}

    std::string name;
    bool visible = true;
    bool collapsed = false;
    int32_t x = -1, y = -1;          // both -1: the widget library places it
    int32_t width = 500, height = 400;
    // Among the views of the same name: its window's id in the layout file,
    // the same from run to run for the same calls.
    int32_t occurrence = 0;
    DbgSection* firstSection = nullptr;
    DbgSection* lastSection = nullptr;
    DbgSection* currentSection = nullptr;
};

struct DbgSection : DbgItem {
    ~DbgSection() override;
    void Draw() override;
    void CopyValue(json_object*) override {}
    void PasteValue(const char*, json_object*) override {}

    std::string name;
    DbgItem* firstControl = nullptr;
    DbgItem* lastControl = nullptr;
    DbgView* owner = nullptr;
    bool open = true;  // the header starts opened
};

// Sets the overlay's shown bit and the "DebugView" window's bit.
void DbgViews_ShowOverlay();

// A new view appended to the list and made current.
DbgView* DbgViews_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
// Appends the section to the view and makes it the view's current one.
void DbgView_AddSection(DbgView* view, DbgSection* section);
// Into the current view (a "Default" one made when there is none).
void DbgViews_AddSection(DbgSection* section);
// Into the current view's current section ("Default" ones made as needed).
void DbgViews_AddControl(DbgItem* control);

// The list operations behind the view, section and control built-ins. The
// pointers are only compared with the items in the lists.
bool DbgViews_DeleteView(const void* view);
bool DbgViews_ViewExists(const void* view);
bool DbgViews_SetView(const void* view);
bool DbgViews_DeleteSection(const void* section);
bool DbgViews_SectionExists(const void* section);
bool DbgViews_SetSection(const void* section);
// Always false, also when it deleted the control.
bool DbgViews_DeleteControl(const void* control);
bool DbgViews_ControlExists(const void* control);

DbgView* DbgViews_First();
DbgView* DbgViews_Current();
// Destroys every view (tests and fuzz runs start from none).
void DbgViews_DeleteAll();

// Copy: the section's controls' values as json-c's pretty-printed object
// text. Paste: a JSON object text written back member by member; other
// text changes nothing.
std::string DbgSection_CopyText(DbgSection* section);
void DbgSection_PasteText(DbgSection* section, const char* text);
