// The console window: the log over a command line. Enter runs the line (or
// takes the highlighted suggestion while the popup is open), Up and Down
// browse the history (or the suggestions), Tab suggests names, Escape
// empties the line. Commands run at once, inside the overlay's drawing,
// with the global object as self. Main thread.
#include "debug/OverlayConsole.h"
#include "debug/OverlayConsoleInternal.h"
#include "debug/OverlayWindow.h"

#include "core/DebugConsole.h"
#include "vm/ValueMakers.h"

#include <cstdlib>
#include <cstring>

namespace {

ConsoleWindow g_console;

ConsoleHistoryEntry* Next(ConsoleHistoryEntry* entry) { return static_cast<ConsoleHistoryEntry*>(entry->next); }
ConsoleHistoryEntry* Prev(ConsoleHistoryEntry* entry) { return static_cast<ConsoleHistoryEntry*>(entry->prev); }

void AppendHistory(ConsoleWindow& w, ConsoleHistoryEntry* entry)
{
    entry->prev = w.historyLast;
    if (w.historyLast) {
        w.historyLast->next = entry;
    } else {
        w.historyFirst = entry;
    }
    w.historyLast = entry;
}

void ReplaceLine(ImGuiInputTextCallbackData* data, const char* text)
{
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, text);
}

void ClosePopup(ConsoleWindow& w)
{
    w.popupOpen = false;
    w.acceptedSuggestion = -1;
    w.selectedSuggestion = -1;
}

// Up and Down move through the suggestions, wrapping at both ends.
void MoveSelection(ConsoleWindow& w, bool up)
{
    const int32_t count = static_cast<int32_t>(w.suggestions.size());
    if (count == 0) return;  // gathered empty since the popup opened
    int32_t s = up ? w.selectedSuggestion - 1 : w.selectedSuggestion + 1;
    if (up && s < 0) s = count - 1;
    w.selectedSuggestion = std::abs(s) % count;
    w.scrollSelectionIntoView = true;
}

// Up and Down move through the history, wrapping at both ends; browsing
// starts at the newest line either way.
void MoveInHistory(ImGuiInputTextCallbackData* data, ConsoleWindow& w, bool up)
{
    if (!w.historyCursor) {
        w.historyCursor = w.historyLast;
    } else if (up) {
        w.historyCursor = Prev(w.historyCursor) ? Prev(w.historyCursor) : w.historyLast;
    } else {
        w.historyCursor = Next(w.historyCursor) ? Next(w.historyCursor) : w.historyFirst;
    }
    if (w.historyCursor) ReplaceLine(data, w.historyCursor->label);
}

// While the popup is open: keep the suggestions up to date, or put the
// accepted one in place of the word.
void KeepPopup(ImGuiInputTextCallbackData* data, ConsoleWindow& w)
{
    if (w.acceptedSuggestion < 0) {
        DebugOverlay_ConsoleSuggest(data, w);
        return;
    }
    if (w.acceptedSuggestion < static_cast<int32_t>(w.suggestions.size())) {
        const int32_t start = DebugOverlay_ConsoleWordStart(data->Buf, data->CursorPos);
        data->DeleteChars(start, data->CursorPos - start);
        data->InsertChars(start, w.suggestions[static_cast<size_t>(w.acceptedSuggestion)]);
    }
    ClosePopup(w);
}

void RunLine(ConsoleWindow& w)
{
    w.scrollToEnd = true;
    auto* entry = new ConsoleHistoryEntry(w.commandLine);
    int32_t count = 0;
    char** tokens = nullptr;
    DebugOverlay_ConsoleTokenize(w.commandLine, &count, &tokens);
    if (count >= 1) {
        AppendHistory(w, entry);
        g_DebugConsole.Output(">%s\n", entry->label);
        DebugOverlay_ConsoleExecute(count, tokens);
    } else {
        delete entry;
    }
    w.commandLine[0] = '\0';
    w.focusRequest = true;
    w.historyCursor = nullptr;
    Mem_Free(tokens);
    w.popupOpen = false;
    w.selectedSuggestion = -1;
}

float LineHeight(const ImGuiStyle& style, float itemSpacing)
{
    return 2 * style.FramePadding.y + ImGui::GetFontSize() + itemSpacing;
}

void DrawLogRegion(ConsoleWindow& w)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::BeginChild("scrolling", ImVec2(0, -LineHeight(style, 2 * style.ItemSpacing.y)));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
    DebugOverlay_ConsoleDrawLog(w.scrollToEnd);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

// The command line; true when Enter was pressed.
bool DrawCommandLine(ConsoleWindow& w)
{
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion |
                                ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways;
    if (w.popupOpen) flags |= ImGuiInputTextFlags_AlwaysOverwrite;
    ImGui::PushItemWidth(-12 * ImGui::GetStyle().ItemSpacing.x);
    const bool entered = ImGui::InputText("##Console", w.commandLine, ConsoleWindow::kLineBytes, flags,
                                          DebugOverlay_ConsoleInputCallback, &w);
    ImGui::PopItemWidth();
    return entered;
}

// Escape empties the line; the focus goes back to it whenever nothing else
// in the window is being used.
void ReclaimFocus(ConsoleWindow& w)
{
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || ImGui::IsAnyItemActive() ||
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        return;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        ClosePopup(w);
        w.commandLine[0] = '\0';
    }
    ImGui::SetKeyboardFocusHere(-1);
}

struct PopupPlace {
    ImVec2 position;
    ImVec2 size;
};

// The window's expanded body; gives where the popup goes.
PopupPlace DrawBody(ConsoleWindow& w)
{
    DrawLogRegion(w);
    ImGui::Separator();
    if (ImGui::IsWindowAppearing() || w.focusRequest) {
        ImGui::SetKeyboardFocusHere();
        w.focusRequest = false;
    }
    if (DrawCommandLine(w)) {
        if (w.popupOpen) {
            w.acceptedSuggestion = w.selectedSuggestion;
        } else {
            RunLine(w);
        }
    }
    if (w.acceptedSuggestion >= 0) ImGui::SetKeyboardFocusHere(-1);
    ReclaimFocus(w);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    const PopupPlace place{ImVec2(min.x, max.y), ImVec2(max.x - min.x - 60, 4 * LineHeight(style, style.ItemSpacing.y))};
    ImGui::SameLine();
    if (ImGui::Button("Clear")) DebugOverlay_ConsoleClearLog();
    ImGui::SameLine();
    if (ImGui::Button("Copy")) ImGui::LogToClipboard();
    return place;
}

}  // namespace

ConsoleHistoryEntry::ConsoleHistoryEntry(const char* text) : label(String_Duplicate(text)) {}

ConsoleHistoryEntry::~ConsoleHistoryEntry() { Mem_Free(label); }

ConsoleWindow& DebugOverlay_Console() { return g_console; }

int DebugOverlay_ConsoleInputCallback(ImGuiInputTextCallbackData* data)
{
    ConsoleWindow& w = *static_cast<ConsoleWindow*>(data->UserData);
    switch (data->EventFlag) {
    case ImGuiInputTextFlags_CallbackCompletion:
        DebugOverlay_ConsoleSuggest(data, w);
        break;
    case ImGuiInputTextFlags_CallbackHistory: {
        const bool up = data->EventKey == ImGuiKey_UpArrow;
        if (w.popupOpen) {
            MoveSelection(w, up);
        } else {
            MoveInHistory(data, w, up);
        }
        break;
    }
    case ImGuiInputTextFlags_CallbackAlways:
        if (w.popupOpen) KeepPopup(data, w);
        break;
    default:
        break;
    }
    return 0;
}

void DebugOverlay_ConsoleWindow(OverlayWindow& record)
{
    ConsoleWindow& w = g_console;
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_FirstUseEver);
    const bool expanded = ImGui::Begin("console", &record.open);
    PopupPlace place{};
    if (expanded) place = DrawBody(w);
    OverlayWindow_RecordCollapsed(record);
    const bool windowFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootWindow);
    ImGui::End();
    if (!w.popupOpen || !expanded) return;
    bool popupFocused = false;
    DebugOverlay_ConsolePopup(w, place.position, place.size, &popupFocused);
    if (!windowFocused && !popupFocused) w.popupOpen = false;
}
