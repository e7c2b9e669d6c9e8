// A widget context of the test's own, current while it lives. The library
// makes a new context current only when none is, so without this a test
// would drive whatever context an earlier test's game left current (the
// overlay's, with its frame still open).
#pragma once

#include <imgui.h>

class OwnWidgetContext {
public:
    OwnWidgetContext() { ImGui::SetCurrentContext(m_context); }
    ~OwnWidgetContext()
    {
        ImGui::DestroyContext(m_context);
        ImGui::SetCurrentContext(m_previous);
    }
    OwnWidgetContext(const OwnWidgetContext&) = delete;
    OwnWidgetContext& operator=(const OwnWidgetContext&) = delete;

private:
    ImGuiContext* m_previous = ImGui::GetCurrentContext();
    ImGuiContext* m_context = ImGui::CreateContext();
};
