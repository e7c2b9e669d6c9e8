// Hostile input for the games' debug views: random dbg built-in calls
// (missing, extra and wrongly typed arguments, stale references and items,
// indices outside the reference table) with the views drawn between them,
// and texts pasted into a section. Shared by the fuzz targets and the
// tests' seed runs. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CScriptObject;
struct ImGuiContext;

// What the runs share (made once): a struct holding "hp" (3), "items"
// ([1, "two", 3]) and "name", rooted, with the built-ins registered, and a
// widget context of their own (640 x 480, its font built).
CScriptObject* DbgFuzz_Target();
ImGuiContext* DbgFuzz_Widgets();
// A new widget context of that size (its font built, no settings file);
// the current context stays current.
ImGuiContext* DbgFuzz_NewWidgets(float width, float height);
// Draws every view in one frame of the widget context.
void DbgFuzz_DrawViews();
// Puts back what the runs made (views, references, built-ins, objects, the
// name tables), so that a game can start in the same process after them.
void DbgFuzz_Release();

// Returns the number of calls made.
int32_t DbgBuiltinsFuzz_Run(const uint8_t* data, size_t size);
// Pastes the bytes as text into a section whose controls are bound to
// references named "hp", "items@1" and "items"; returns the controls.
int32_t DbgPasteFuzz_Run(const uint8_t* data, size_t size);
