// The UI layer directives of the text description: a layer, its containers
// and the four element kinds, nested by depth.
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include <algorithm>
#include <cstdlib>

namespace {

// strtof stops at the first character that is not part of the number, so "50%" gives 50, and text
// without a number gives 0.
float UIFloat(const std::string& t) { return std::strtof(t.c_str(), nullptr); }

// "50%" a percentage, "auto" auto, else points.
UILength Length(const std::string& t)
{
    // The second member is the unit of UILength: "auto" gives {0, 3}, "50%" gives {50, 2} and "12"
    // gives {12, 1}.
    if (t == "auto") return {0, 3};
    return {UIFloat(t), t.back() == '%' ? 2 : 1};
}

// Shared by layers and containers. False means only that the key is unknown, and the caller turns
// that into the error text. One padding value fills all four sides.
bool StyleKey(const std::string& key, const std::string& text, UIStyleDesc* s)
{
    if (key == "flex-direction") s->flexDirection = Description_Int(text);
    else if (key == "justify") s->justifyContent = Description_Int(text);
    else if (key == "align-items") s->alignItems = Description_Int(text);
    else if (key == "align-content") s->alignContent = Description_Int(text);
    else if (key == "wrap") s->flexWrap = Description_Int(text);
    else if (key == "gap-row") s->gapRow = UIFloat(text);
    else if (key == "gap-column") s->gapColumn = UIFloat(text);
    else if (key == "padding") for (UILength& l : s->padding) l = Length(text);
    else if (key == "direction") s->direction = Description_Int(text);
    else return false;
    return true;
}

// The end of the chain for element keys: a false from here travels back through ElementKey as an
// unknown key. Switches take any non-zero number as true, while the anchor keeps its number.
bool FlagKey(const std::string& key, const std::string& text, UIFlexFlagsDesc* f)
{
    if (key == "anchor") f->anchor = Description_Int(text);
    else if (key == "stretch-w") f->stretchWidth = Description_Int(text) != 0;
    else if (key == "stretch-h") f->stretchHeight = Description_Int(text) != 0;
    else if (key == "tile-h") f->tileHorizontal = Description_Int(text) != 0;
    else if (key == "tile-v") f->tileVertical = Description_Int(text) != 0;
    else if (key == "keep-aspect") f->keepAspect = Description_Int(text) != 0;
    else if (key == "flex-visible") f->visible = Description_Int(text) != 0;
    else return false;
    return true;
}

// Tries the container's own keys first and hands the rest to StyleKey, so a key added here hides a
// style key of the same name.
bool ContainerKey(const std::string& key, const std::string& text, UINodeDesc* n)
{
    // The order must match the slots of UINodeDesc::lengths, because the position in this table is
    // the index stored to: "left" is entry 6 and so fills lengths[6]. The loop bound of 10 has to
    // follow the table's size.
    static const char* const kLengths[] = {"width", "height", "min-width", "min-height", "max-width",
                                           "max-height", "left", "right", "top", "bottom"};
    for (int i = 0; i < 10; ++i)
        if (key == kLengths[i]) return n->lengths[i] = Length(text), true;
    if (key == "grow") n->flexGrow = UIFloat(text);
    else if (key == "shrink") n->flexShrink = UIFloat(text);
    else if (key == "clip") n->clipContent = Description_Int(text) != 0;
    else if (key == "position-type") n->positionType = Description_Int(text);
    else if (key == "align-self") n->alignSelf = Description_Int(text);
    else if (key == "margin") for (UILength& l : n->margins) l = Length(text);
    else if (key == "name") n->name = text;
    else return StyleKey(key, text, &n->style);
    return true;
}

// Some keys mean something else here than on a container: "wrap" is the on/off flag for text,
// whereas a container's "wrap" sets the number in flexWrap. The colour is parsed with base 0, so
// both 0xFF00FF and plain decimal work.
bool ElementKey(const std::string& key, const std::string& text, UINodeDesc* n)
{
    if (key == "x") n->x = Description_Int(text);
    else if (key == "y") n->y = Description_Int(text);
    else if (key == "xscale") n->xScale = UIFloat(text);
    else if (key == "yscale") n->yScale = UIFloat(text);
    else if (key == "angle") n->angle = UIFloat(text);
    else if (key == "colour") n->colour = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
    else if (key == "index") n->imageIndex = UIFloat(text);
    else if (key == "speed") n->imageSpeed = UIFloat(text);
    else if (key == "framew") n->frameWidth = UIFloat(text);
    else if (key == "frameh") n->frameHeight = UIFloat(text);
    else if (key == "wrap") n->wrap = Description_Int(text) != 0;
    else if (key == "name") n->name = text;
    else if (key == "id") n->instanceId = Description_Int(text);
    else if (key == "precode") n->preCreateCode = Description_Int(text);  // a code entry's index
    else return FlagKey(key, text, &n->flex);
    return true;
}

// The children list at a depth below the last layer: 0 the layer's own,
// 1 the last container's, and so on.
std::vector<UINodeDesc>* ChildrenAt(UILayerDesc& layer, int32_t depth)
{
    // Each step goes down into the last container of the current list, skipping elements written
    // after it. With children container A, sprite, container B, text, depth 1 gives B's list. A
    // depth of 0 or below never enters the loop and gives the layer's own list.
    std::vector<UINodeDesc>* list = &layer.children;
    for (int32_t d = 0; d < depth; ++d) {
        UINodeDesc* last = nullptr;
        for (auto it = list->rbegin(); it != list->rend() && !last; ++it)
            if (it->type == 1) last = &*it;
        // No container at this level means the requested depth is deeper than what has been
        // described so far; the caller reports it.
        if (!last) return nullptr;
        list = &last->children;
    }
    return list;
}

}  // namespace

// There are three outcomes: false with handled cleared means the line belongs to another parser,
// false with handled set means error holds the reason, and true means the line was taken into the
// game.
bool UILayers_ParseDirective(const std::vector<std::string>& w, GameDescription* game, bool* handled,
                             std::string* error)
{
    const std::string& d = w[0];
    *handled = d == "ui-layer" || d == "ui-container" || d == "ui-sprite" || d == "ui-text" || d == "ui-instance" ||
               d == "ui-sequence";
    if (!*handled) return false;
    if (d == "ui-layer") {
        if (w.size() < 2) return *error = "'ui-layer' needs NAME", false;
        // The new layer goes to the end of the list, which makes it the one that the container and
        // element lines after it are attached to.
        UILayerDesc& l = game->uiLayers.emplace_back();
        l.name = w[1];
        for (const auto& [key, text] : Description_Keys(w, 2)) {
            if (key == "mode") l.mode = Description_Int(text);
            else if (key == "visible") l.visible = Description_Int(text) != 0;
            else if (!StyleKey(key, text, &l.style)) return *error = "unknown ui-layer key '" + key + "'", false;
        }
        return true;
    }
    if (game->uiLayers.empty()) return *error = "'" + d + "' needs a ui-layer before it", false;
    const bool text = d == "ui-text";
    // The first word that is exactly "text" separates the keys from the free text. Without one,
    // the marker is the end of the line and all the words are keys.
    const auto marker = std::find(w.begin(), w.end(), "text");
    // A container names no asset, so its keys start at word 1; the other kinds have the asset's
    // name there and start at word 2.
    const size_t from = d == "ui-container" ? 1 : 2;
    if (w.size() < from || (text && marker == w.end())) return *error = "'" + d + "' is missing its values", false;
    UINodeDesc n;
    // These are the type numbers that the chunk writer stores: 1 container, 3 instance, 4
    // sequence, 5 sprite, 6 text.
    n.type = d == "ui-container" ? 1 : d == "ui-instance" ? 3 : d == "ui-sequence" ? 4 : d == "ui-sprite" ? 5 : 6;
    // A text's font; an instance's object, a sequence or a sprite.
    const DescriptionAsset kinds[] = {DescriptionAsset::Object, DescriptionAsset::Sequence, DescriptionAsset::Sprite,
                                      DescriptionAsset::Font};
    // The table is indexed by type minus 3, so a sprite (5) uses entry 2 and a text (6) entry 3.
    // Containers must be ruled out first, because 1 - 3 would wrap around in unsigned arithmetic.
    if (n.type != 1 && !Description_Reference(*game, kinds[n.type - 3], w[1], n.type == 6 ? &n.font : &n.asset, error))
        return false;
    int32_t depth = 0;
    for (const auto& [key, value] : Description_Keys(std::vector<std::string>(w.begin(), marker), from)) {
        if (key == "depth") depth = Description_Int(value);
        else if (!(n.type == 1 ? ContainerKey(key, value, &n) : ElementKey(key, value, &n)))
            return *error = "unknown " + d + " key '" + key + "'", false;
    }
    // The words after the marker are joined again with single spaces, so "text Hello big world"
    // stores "Hello big world"; nothing after the marker leaves the text empty.
    if (text)
        for (auto it = marker + 1; it != w.end(); ++it) n.text += (n.text.empty() ? "" : " ") + *it;
    // The parent is looked up only now because the depth key may stand anywhere among the keys.
    std::vector<UINodeDesc>* list = ChildrenAt(game->uiLayers.back(), depth);
    if (!list) return *error = "'" + d + "' depth " + std::to_string(depth) + " has no container", false;
    // Growing this list can move the nodes in it, so the pointers found by ChildrenAt hold for
    // this one insertion and are looked up afresh for each line.
    list->push_back(std::move(n));
    return true;
}
