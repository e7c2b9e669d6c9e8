// The console's name suggestions: every built-in function and variable,
// object type and data-file string that contains the word before the
// cursor, those starting with it first, shown in a popup under the command
// line. Main thread.
#include "debug/OverlayConsoleInternal.h"

#include "startup/CodeTable.h"
#include "startup/WadFile.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "world/ObjectType.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

// Names whose first or second character is an at sign are the engine's own.
bool IsInternal(const char* name) { return name[0] == '@' || (name[0] && name[1] == '@'); }

// Strings that cannot be typed as one word, or are the engine's own.
bool IsUnsuitableString(const char* text) { return strpbrk(text, " \r\n@") != nullptr; }

// Collects the names that contain the word and puts them in the window's list. The list takes the
// bare pointers, so the offered text must outlive the popup that shows it. The seen set compares
// by contents, not by address, and lasts for one gathering.
struct Gatherer {
    ConsoleWindow& window;
    const char* word;
    std::unordered_set<std::string_view> seen;

    // The match is case-sensitive and may fall anywhere in the name. Nothing is checked against
    // seen here; the name is only recorded there for OfferString to consult.
    void Offer(const char* name)
    {
        if (name && strstr(name, word)) {
            window.suggestions.push_back(name);
            seen.insert(name);
        }
    }
    void OfferString(const char* text)
    {
        if (text && !IsUnsuitableString(text) && strstr(text, word) && !seen.count(text)) Offer(text);
    }
};

}  // namespace

int32_t DebugOverlay_ConsoleWordStart(const char* line, int32_t cursor)
{
    int32_t p = cursor;
    while (p > 0 && !Console_IsSpace(line[p])) --p;
    return p;
}

// A strict order, as std::sort needs: equal names give false both ways. For the word "draw",
// "draw_text" (9 characters) comes before "draw_sprite" (11), and "withdraw" follows both although
// it is shorter, because it does not start with the word.
bool DebugOverlay_ConsoleCompareSuggestions(const char* word, const char* a, const char* b)
{
    const size_t wordLength = strlen(word);
    const bool aStarts = strncmp(a, word, wordLength) == 0;
    const bool bStarts = strncmp(b, word, wordLength) == 0;
    if (aStarts != bStarts) return aStarts;
    const size_t aLength = strlen(a), bLength = strlen(b);
    if (aLength != bLength) return aLength < bLength;
    return strcmp(a, b) < 0;
}

void DebugOverlay_ConsoleGatherSuggestions(ConsoleWindow& window, const char* word)
{
    // The old list goes even when the new word matches nothing.
    window.suggestions.clear();
    Gatherer gather{window, word, {}};
    // Only function names pass through the at-sign filter here; variables and objects are offered
    // as they are.
    for (int32_t i = 0; i < Function_Count(); ++i) {
        const char* name = Function_GetEntry(i)->name;
        if (name && !IsInternal(name)) gather.Offer(name);
    }
    for (int32_t i = 0; i < g_BuiltInVariableCount; ++i) gather.Offer(g_BuiltInVariables[i].name);
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        if (const CObjectType* object = Object_FindByIndex(i); object && !object->m_name.empty())
            gather.Offer(object->m_name.c_str());
    }
    // Strings come last because OfferString skips text already in seen, which by now holds every
    // matching function, variable and object name.
    for (uint32_t i = 0; i < g_WadFile.stringCount; ++i) gather.OfferString(Wad_String(static_cast<int32_t>(i)));
    std::sort(window.suggestions.begin(), window.suggestions.end(), [word](const char* a, const char* b) {
        return DebugOverlay_ConsoleCompareSuggestions(word, a, b);
    });
}

void DebugOverlay_ConsoleSuggest(ImGuiInputTextCallbackData* data, ConsoleWindow& window)
{
    const int32_t start = DebugOverlay_ConsoleWordStart(data->Buf, data->CursorPos);
    const int32_t length = data->CursorPos - start;
    // A word under two characters, or one as long as at the last build, leaves the list and the
    // popup as they are.
    if (length < 2 || length == window.wordLengthAtLastBuild) return;
    window.wordLengthAtLastBuild = length;
    // The buffer runs on past the cursor, so the word is copied out to end there.
    const std::string word(data->Buf + start, static_cast<size_t>(length));
    DebugOverlay_ConsoleGatherSuggestions(window, word.c_str());
    // With no match the popup state is not touched, but the length stays recorded, so the search
    // is not repeated until it changes.
    if (window.suggestions.empty()) return;
    window.popupOpen = true;
    window.selectedSuggestion = 0;
    window.focusRequest = true;
}

// Draws one row per suggestion. A click only stores the row's index in acceptedSuggestion; the
// command line's text is not changed here.
void DebugOverlay_ConsolePopup(ConsoleWindow& window, const ImVec2& position, const ImVec2& size, bool* focused)
{
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::SetNextWindowPos(position, ImGuiCond_Always);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_HorizontalScrollbar |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    ImGui::Begin("input_popup", nullptr, flags);
    ImGui::PushAllowKeyboardFocus(false);
    for (size_t i = 0; i < window.suggestions.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        // The index serves as the id, since two rows with the same text would otherwise share one.
        ImGui::PushID(index);
        if (ImGui::Selectable(window.suggestions[i], index == window.selectedSuggestion))
            window.acceptedSuggestion = index;
        // The request is cleared once served; left set, it would pull the list back every frame
        // and defeat scrolling by hand.
        if (index == window.selectedSuggestion && window.scrollSelectionIntoView) {
            ImGui::SetScrollHereY(0.5f);
            window.scrollSelectionIntoView = false;
        }
        ImGui::PopID();
    }
    *focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootWindow);
    ImGui::PopAllowKeyboardFocus();
    ImGui::End();
    ImGui::PopStyleVar();
}
