// A widget context for the overlay windows' tests: each frame runs a draw
// operation between NewFrame and Render, and the draw lists are read back as
// vertices (positions, colours) and as the texts drawn with the font.
// Anti-aliasing is off, so a line is one quad per segment and a rectangle
// one quad.
#pragma once

#include "OwnWidgetContext.h"
#include "debug/OverlayWindow.h"
#include "support/MainThread.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class OverlayFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context.emplace();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(kFontTexture);
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        style.AntiAliasedFill = false;
        io.KeyMap[ImGuiKey_A] = 'A';
        io.KeyMap[ImGuiKey_Home] = 36;
        for (const ImFontGlyph& g : io.Fonts->Fonts[0]->Glyphs)
            if (g.Visible) glyphs[{g.U0, g.V0}] = {static_cast<char>(g.Codepoint < 128 ? g.Codepoint : '?'), g.X0, g.Y0};
    }
    void TearDown() override { context.reset(); }

    // One widget frame around draw; the frame's vertices and texts are kept.
    void Frame(const std::function<void()>& draw)
    {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        Read(ImGui::GetDrawData());
        if (getenv("OVERLAY_DUMP"))
            for (const std::string& t : texts) printf("[%s]\n", t.c_str());
    }

    void Read(const ImDrawData* data)
    {
        vertices.clear();
        texts.clear();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback) continue;
                for (unsigned k = 0; k < cmd.ElemCount; ++k)
                    vertices.push_back(list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + k]]);
                if (cmd.TextureId == kFontTexture) ReadText(*list, cmd);
            }
        }
    }

    // Glyph quads in drawing order, joined into runs: a run ends where the
    // next glyph is on another line or far to the right. A glyph's quad is
    // its top-left corner followed by its top-right one.
    void ReadText(const ImDrawList& list, const ImDrawCmd& cmd)
    {
        float lastX = -1e9f, lastY = -1e9f;
        const auto vertex = [&](unsigned k) -> const ImDrawVert& {
            return list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + k]];
        };
        for (unsigned k = 0; k + 1 < cmd.ElemCount; ++k) {
            const ImDrawVert& v = vertex(k);
            const ImDrawVert& next = vertex(k + 1);
            const auto found = glyphs.find({v.uv.x, v.uv.y});
            if (found == glyphs.end() || next.uv.y != v.uv.y || !(next.uv.x > v.uv.x)) continue;
            // The glyph's pen position, whatever its own offset.
            const float x = v.pos.x - found->second.x0, y = v.pos.y - found->second.y0;
            const bool sameLine = std::fabs(y - lastY) < 1 && x > lastX && x - lastX < 24;
            if (!sameLine || texts.empty()) texts.emplace_back();
            else if (x - lastX > 10) texts.back() += ' ';
            texts.back() += found->second.c;
            lastX = x;
            lastY = y;
        }
    }

    bool Shows(const std::string& text) const
    {
        for (const std::string& t : texts)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    // Vertices of one colour, in drawing order.
    std::vector<ImDrawVert> OfColour(ImU32 colour) const
    {
        std::vector<ImDrawVert> out;
        for (const ImDrawVert& v : vertices)
            if (v.col == colour) out.push_back(v);
        return out;
    }

    // A window of the overlay's list.
    static OverlayWindow Window(const char* name, uint32_t bit, void (*draw)(OverlayWindow&))
    {
        OverlayWindow w;
        w.name = const_cast<char*>(name);
        w.open = true;
        w.windowBit = bit;
        w.draw = draw;
        return w;
    }

    static inline const ImTextureID kFontTexture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x1000));
    std::optional<OwnWidgetContext> context;
    struct Glyph {
        char c;
        float x0, y0;
    };
    std::map<std::pair<float, float>, Glyph> glyphs;
    std::vector<ImDrawVert> vertices;
    std::vector<std::string> texts;
};
