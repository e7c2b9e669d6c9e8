// The console window's own state and its pieces, shared by the window, its
// suggestion popup and the tests. Main thread only.
#pragma once

#include "debug/DbgItem.h"

#include <imgui.h>

#include <cstdint>
#include <vector>

// The blanks that split a command line's words.
inline bool Console_IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One remembered command line; its label is the line.
struct ConsoleHistoryEntry : DbgItem {
    explicit ConsoleHistoryEntry(const char* text);
    ~ConsoleHistoryEntry() override;
    void Draw() override {}
    void CopyValue(json_object*) override {}
    void PasteValue(const char*, json_object*) override {}

    char* label;  // owned
};

struct ConsoleWindow {
    static constexpr int32_t kLineBytes = 1024;

    bool scrollToEnd = true;  // set again after every command, never cleared
    bool focusRequest = true;
    char commandLine[kLineBytes] = {};
    bool scrollSelectionIntoView = false;
    bool popupOpen = false;
    int32_t acceptedSuggestion = -1;
    int32_t selectedSuggestion = -1;
    int32_t wordLengthAtLastBuild = -1;  // never reset
    std::vector<const char*> suggestions;  // not owned
    ConsoleHistoryEntry* historyFirst = nullptr;
    ConsoleHistoryEntry* historyLast = nullptr;
    ConsoleHistoryEntry* historyCursor = nullptr;
};

// The one console window.
ConsoleWindow& DebugOverlay_Console();

// Runs the lock-held log drawing with the log's text.
void DebugOverlay_ConsoleDrawLog(bool scrollToEnd);

// The command line's input-text callback: completion (Tab), history (Up,
// Down) and, while the popup is open, the per-frame upkeep.
int DebugOverlay_ConsoleInputCallback(ImGuiInputTextCallbackData* data);
// Tab: gathers the names containing the word before the cursor and opens the
// popup when there are any.
void DebugOverlay_ConsoleSuggest(ImGuiInputTextCallbackData* data, ConsoleWindow& window);
// Empties the suggestions and gathers every name containing the word, sorted.
void DebugOverlay_ConsoleGatherSuggestions(ConsoleWindow& window, const char* word);
// The suggestion order: names starting with the word first, then shorter
// names, then byte order. True when a goes before b.
bool DebugOverlay_ConsoleCompareSuggestions(const char* word, const char* a, const char* b);
// Draws the suggestion popup; *focused tells whether it has the focus.
void DebugOverlay_ConsolePopup(ConsoleWindow& window, const ImVec2& position, const ImVec2& size, bool* focused);
// The start of the word that ends at the cursor.
int32_t DebugOverlay_ConsoleWordStart(const char* line, int32_t cursor);
