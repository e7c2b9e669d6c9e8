// A widget context of the test's own for drawing debug controls in process:
// one window with the sections' two columns, mouse clicks and drags and
// typed characters fed through the io fields, each frame begun and
// rendered.
#pragma once

#include "builder/DbgFuzz.h"

#include <imgui.h>

#include <functional>
#include <string>

class DbgWidgets {
public:
    DbgWidgets()
    {
        m_previous = ImGui::GetCurrentContext();
        m_context = DbgFuzz_NewWidgets(800, 600);
    }
    ~DbgWidgets() { ImGui::DestroyContext(m_context); ImGui::SetCurrentContext(m_previous); }

    // One frame: draw runs inside the window's two columns; the rectangle
    // of the last item it drew is kept.
    void Frame(const std::function<void()>& draw, bool twoColumns = true)
    {
        ImGui::SetCurrentContext(m_context);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(780, 580));
        ImGui::Begin("test");
        if (twoColumns) ImGui::Columns(2);
        draw();
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        if (twoColumns) ImGui::Columns(1);
        ImGui::End();
        ImGui::Render();
        ImGui::SetCurrentContext(m_previous);
    }

    ImGuiIO& IO()
    {
        ImGuiContext* current = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(m_context);
        ImGuiIO& io = ImGui::GetIO();
        ImGui::SetCurrentContext(current);
        return io;
    }

    // Mouse at a fraction of the last item's width (its vertical middle).
    void MouseAt(float fraction, bool down)
    {
        IO().MousePos = ImVec2(min.x + (max.x - min.x) * fraction, (min.y + max.y) * 0.5f);
        IO().MouseDown[0] = down;
    }

    // Presses and releases at a fraction of the item that draw makes.
    void Click(const std::function<void()>& draw, float fraction)
    {
        Frame(draw);
        MouseAt(fraction, true);
        Frame(draw);
        MouseAt(fraction, false);
        Frame(draw);
    }

    // Types the text, a character a frame.
    void Type(const std::function<void()>& draw, const std::string& text)
    {
        for (char c : text) {
            IO().AddInputCharacter(static_cast<unsigned char>(c));
            Frame(draw);
        }
    }

    ImVec2 min, max;

private:
    ImGuiContext* m_context = nullptr;
    ImGuiContext* m_previous = nullptr;
};
