// The "FlexPanel" window: a playground for the flex layout. The left column
// edits a JSON description of a flexpanel node tree, parsed at every edit,
// with a status line ("ok" or what went wrong); the right column draws the
// laid-out tree as nested coloured rectangles, scaled down to fit. A text
// the node builder refuses leaves its message as the status: nothing is
// raised from the overlay's draw.
#include "core/Error.h"
#include "core/ScriptObject.h"
#include "debug/OverlayWindow.h"
#include "flex/FlexPanelNodes.h"
#include "flex/FlexPanelStruct.h"
#include "flex/engine/FlexCalculate.h"
#include "stdlib/Json.h"

#include <imgui.h>

#include <json-c/json.h>

#include <cstdio>

namespace {

constexpr int32_t kTextBytes = 16384;

const char kSample[] =
    "{\r\n"
    "  \"width\": 250,\r\n"
    "  \"height\": 475,\r\n"
    "  \"padding\": 10,\r\n"
    "  \"nodes\": [\r\n"
    "  {\r\n"
    "    \"flex\": 1,\r\n"
    "    \"rowGap\": 10,\r\n"
    "    \"nodes\": [\r\n"
    "    {\r\n"
    "      \"height\": 60\r\n"
    "    },\r\n"
    "    {\r\n"
    "      \"flex\": 1,\r\n"
    "      \"marginInline\": 10\r\n"
    "    },\r\n"
    "    {\r\n"
    "      \"flex\": 2,\r\n"
    "      \"marginInline\": 10\r\n"
    "    },\r\n"
    "    {\r\n"
    "      \"position\": \"absolute\",\r\n"
    "      \"width\": \"100%\",\r\n"
    "      \"bottom\": 0,\r\n"
    "      \"height\": 64,\r\n"
    "      \"flexDirection\": \"row\",\r\n"
    "      \"alignItems\": \"center\",\r\n"
    "      \"justifyContent\": \"space-around\",\r\n"
    "      \"nodes\": [\r\n"
    "      {\r\n"
    "        \"width\": 40,\r\n"
    "        \"height\": 40\r\n"
    "      },\r\n"
    "      {\r\n"
    "        \"width\": 40,\r\n"
    "        \"height\": 40\r\n"
    "      },\r\n"
    "      {\r\n"
    "        \"width\": 40,\r\n"
    "        \"height\": 40\r\n"
    "      },\r\n"
    "      {\r\n"
    "        \"width\": 40,\r\n"
    "        \"height\": 40\r\n"
    "      }\r\n"
    "      ]\r\n"
    "    }\r\n"
    "    ]\r\n"
    "  }\r\n"
    "  ]\r\n"
    "}\r\n";

struct FlexPanelWindow {
    char text[kTextBytes] = {};
    // The tree's root by its node id: the node table frees every node when a
    // game ends, and an id is never reused, so a freed root is not found.
    int64_t rootId = -1;
    char status[1024] = {};  // empty: "ok"
    bool parsePending = true;

    FlexPanelWindow() { snprintf(text, sizeof text, "%s", kSample); }
};
FlexPanelWindow g_flex;

constexpr ImU32 kPalette[14] = {
    IM_COL32(128, 128, 128, 255), IM_COL32(128, 0, 0, 255),   IM_COL32(0, 128, 0, 255),
    IM_COL32(0, 0, 128, 255),     IM_COL32(128, 128, 0, 255), IM_COL32(0, 128, 128, 255),
    IM_COL32(128, 0, 128, 255),   IM_COL32(192, 192, 192, 255), IM_COL32(192, 0, 0, 255),
    IM_COL32(0, 192, 0, 255),     IM_COL32(0, 0, 192, 255),   IM_COL32(192, 192, 0, 255),
    IM_COL32(0, 192, 192, 255),   IM_COL32(192, 0, 192, 255),
};

void SetStatus(const char* text) { snprintf(g_flex.status, sizeof g_flex.status, "%s", text ? text : ""); }

// The message of a raised script error.
const char* RaisedMessage(const ZAVOZIrorezedu& raised)
{
    const RValue& v = raised.m_value;
    if (RValue_GetKind(&v) == RV_OBJECT && v.obj)
        if (const RValue* m = v.obj->FindVariableByName("message"); m && RValue_GetKind(m) == RV_STRING && m->str)
            return m->str->text;
    return "flexpanel data could not be read";
}

// Applies the description to the root; what the builder refuses, by its
// last error or by a raised error, becomes the status.
void Apply(FlexNode* root, json_object* json)
{
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    JSON_ToRValue(&value, "", json);
    json_object_put(json);
    try {
        if (!FlexPanel_NodeFromStruct(root, &value)) SetStatus(FlexPanel_LastError());
    } catch (const ZAVOZIrorezedu& raised) {
        SetStatus(RaisedMessage(raised));
    }
    RValue_Free(&value);
}

FlexNode* Root() { return FlexPanel_NodeById(g_flex.rootId); }

void Parse()
{
    FlexNode* root = Root();
    if (!root) {
        root = FlexPanel_CreateNode(nullptr);
        g_flex.rootId = FlexPanel_Record(root)->id;
    }
    SetStatus(nullptr);
    json_tokener_error error = json_tokener_success;
    if (json_object* json = json_tokener_parse_verbose(g_flex.text, &error)) {
        Apply(root, json);
    } else if (error != json_tokener_success) {
        SetStatus(json_tokener_error_desc(error));
    }
    g_flex.parsePending = false;
}

void SourceColumn()
{
    ImGui::BeginGroup();
    // A tree freed with the game it was made in is made again from the text.
    bool parse = g_flex.parsePending || (g_flex.rootId >= 0 && !Root());
    if (!parse) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        parse = ImGui::InputTextMultiline("##flexpanelsource", g_flex.text, kTextBytes,
                                          ImVec2(avail.x, avail.y - ImGui::GetFontSize()),
                                          ImGuiInputTextFlags_AllowTabInput);
    }
    if (parse) Parse();
    ImGui::Text("%s", g_flex.status[0] ? g_flex.status : "ok");
    ImGui::EndGroup();
}

float Left(const FlexNode* n) { return n->layout.position[0]; }
float Top(const FlexNode* n) { return n->layout.position[1]; }

// Raises the extents to the node's right and bottom edges, in the root's
// coordinates, and to its children's.
void FlexPanelView_MeasureExtent(const FlexNode* node, ImVec2 origin, int32_t* right, int32_t* bottom)
{
    const float r = origin.x + Left(node) + node->layout.width;
    const float b = origin.y + Top(node) + node->layout.height;
    if (r > static_cast<float>(*right)) *right = static_cast<int32_t>(r);
    if (b > static_cast<float>(*bottom)) *bottom = static_cast<int32_t>(b);
    const ImVec2 inner(origin.x + Left(node), origin.y + Top(node));
    for (const FlexNode* child : node->children) FlexPanelView_MeasureExtent(child, inner, right, bottom);
}

// Depth first, a parent before its children, colours cycling through the
// palette in that order.
void FlexPanelView_DrawNode(const FlexNode* node, ImVec2 origin, ImDrawList* dl, float scale, int32_t* counter)
{
    const ImVec2 min(origin.x + scale * Left(node), origin.y + scale * Top(node));
    const ImVec2 max(min.x + scale * node->layout.width, min.y + scale * node->layout.height);
    dl->AddRectFilled(min, max, kPalette[*counter % 14]);
    dl->AddRect(min, max, IM_COL32(0, 0, 0, 255), 0.0f, 0, 1.0f);
    ++*counter;
    for (const FlexNode* child : node->children) FlexPanelView_DrawNode(child, min, dl, scale, counter);
}

void LayoutColumn()
{
    FlexNode* root = Root();
    if (!root) return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    FlexNode_CalculateLayout(root, 1920, 1080, FlexLayoutDirection::LTR);
    int32_t right = -1, bottom = -1;
    for (const FlexNode* child : root->children)
        FlexPanelView_MeasureExtent(child, ImVec2(Left(root), Top(root)), &right, &bottom);
    float scale = 1;
    if (static_cast<float>(right) > avail.x) scale = avail.x / static_cast<float>(right);
    if (static_cast<float>(bottom) > avail.y) scale *= avail.y / static_cast<float>(bottom);
    int32_t counter = 0;
    FlexPanelView_DrawNode(root, ImGui::GetCursorScreenPos(), ImGui::GetWindowDrawList(), scale, &counter);
}

}  // namespace

void DebugOverlay_FlexPanelWindow(OverlayWindow& window)
{
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    if (ImGui::Begin("FlexPanel", &window.open)) {
        ImGui::Columns(2);
        SourceColumn();
        ImGui::NextColumn();
        LayoutColumn();
        ImGui::Columns(1);
    }
    OverlayWindow_RecordCollapsed(window);
    ImGui::End();
}
