// Walking a UI layer's node tree: element creation, leaf measurement and
// the placement of elements in the laid-out boxes.
#include "flex/UILayerNode.h"

#include "flex/FlexPanelMeasure.h"
#include "flex/FlexPanelNodes.h"

#include <algorithm>

void UILayerNode::ForEachChildContainer(const std::function<void(UILayerContainer*)>& fn) const
{
    if (!flexNode) return;
    for (FlexNode* child : flexNode->children) {
        const FlexPanelUserRecord* r = FlexPanel_Record(child);
        // The root test is what makes the cast valid, since a node that is not a layer root is a
        // container.
        if (r && r->owner && !r->owner->IsLayerRoot()) fn(static_cast<UILayerContainer*>(r->owner));
    }
}

void UILayerNode::CreateElements(CLayer* layer, bool runEvents)
{
    ForEachChildContainer([&](UILayerContainer* c) { c->CreateElements(layer, runEvents); });
    // Elements already on a layer return at once, so walking the tree again adds only those still
    // absent.
    for (auto& e : elements) e->CreateOnLayer(layer, runEvents);
}

void UILayerNode::PrepareMeasure()
{
    ForEachChildContainer([](UILayerContainer* c) { c->PrepareMeasure(); });
    if (!flexNode) return;
    if (flexNode->children.empty()) {
        flexNode->SetMeasureFunction(UILayerNode_Measure);
        flexNode->MarkDirty();
    } else {
        // LayoutPass tests the measure function before the children, so a node that gained
        // children would be laid out as a leaf if it kept one.
        flexNode->SetMeasureFunction(nullptr);
    }
}

void UILayerNode::PositionElements(const UIRect& parent, UIRect clip, bool clipOn)
{
    const FlexLayout& l = flexNode->layout;
    UIRect box;
    // Layout positions are relative to the parent: parent 10, position 5 and width 100 give 15 to
    // 114, both inclusive.
    box.x1 = parent.x1 + l.position[0];
    box.y1 = parent.y1 + l.position[1];
    box.x2 = box.x1 + l.width - 1;
    box.y2 = box.y1 + l.height - 1;
    if (clipContent) {
        // The clip is a copy, so narrowing it affects this node's subtree but not its siblings.
        clip = {std::max(box.x1, clip.x1), std::max(box.y1, clip.y1), std::min(box.x2, clip.x2),
                std::min(box.y2, clip.y2)};
        clipOn = true;
    }
    ForEachChildContainer([&](UILayerContainer* c) { c->PositionElements(box, clip, clipOn); });
    for (auto& e : elements) e->Position(box, clip, clipOn);
}

FlexSize UILayerNode_Measure(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                             FlexMeasureMode heightMode)
{
    const FlexPanelUserRecord* r = FlexPanel_Record(node);
    // The bridge may change the offered sizes, so its answer replaces both before they are used.
    const FlexSize offered = FlexPanel_MeasureBridge(node, width, widthMode, height, heightMode);
    width = offered.width, height = offered.height;
    constexpr float kLargest = 3.4028235e38f;
    const float availW = widthMode == FlexMeasureMode::Unbounded ? kLargest : width;
    const float availH = heightMode == FlexMeasureMode::Unbounded ? kLargest : height;
    float contentW = 0, contentH = 0;
    if (r && r->owner)
        for (auto& e : r->owner->elements) {
            // Elements of a node overlap instead of stacking, so the content size is the largest
            // width and the largest height, possibly from different elements.
            const UISize s = e->Measure(node, availW, availH);
            contentW = std::max(contentW, s.w);
            contentH = std::max(contentH, s.h);
        }
    // For content of 80 and an offer of 50, unbounded gives 80, while exact and at most give 50.
    auto pick = [](FlexMeasureMode mode, float offered, float content) {
        if (mode == FlexMeasureMode::Unbounded) return content;
        if (mode == FlexMeasureMode::Exact) return offered;
        return std::min(offered, content);
    };
    return {pick(widthMode, width, contentW), pick(heightMode, height, contentH)};
}
