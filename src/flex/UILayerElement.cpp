// UI layer elements on their room layers: creation, measurement for leaf
// nodes and placement in the laid-out boxes, by anchor, stretch, tiling
// and clipping.
#include "flex/UILayerElement.h"

#include "core/DebugConsole.h"
#include "core/GarbageCollector.h"
#include "core/ScriptObject.h"
#include "draw/Font.h"
#include "draw/Sprite.h"
#include "draw/TextLayout.h"
#include "flex/engine/FlexNode.h"
#include "layers/Layer.h"
#include "vm/CodeObject.h"
#include "vm/MathSettings.h"
#include "vm/ValueMakers.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/ObjectType.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Turns a sprite's angle in degrees into radians for std::sin and std::cos in Measure.
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// The alpha sits in the top byte of the colour: 0xFF gives 1.0 and 0x80 gives 128 / 255, about
// 0.5.
float Alpha(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }
// Keeps the low 24 bits, because elements and instances hold their alpha in a separate float.
uint32_t Blend(uint32_t colour) { return colour & 0xFFFFFF; }

// The room element of the id in the running room, or null.
CLayerElement* RoomElement(int32_t id)
{
    // An element that is not on a layer has the id -1, so no search is made for it.
    return id == -1 ? nullptr : Layer_FindElement(g_World.room, id, nullptr);
}

// Adds a filled element to the layer; its id, or -1 (element freed) when
// there is no running room or layer.
int32_t AddToLayer(CLayer* layer, CLayerElement* e, void* source, int32_t order)
{
    e->order = order;
    e->source = source;
    const int32_t id = g_World.room && layer ? Layer_AddElementNewId(g_World.room, layer, e, true) : -1;
    // A failed add returns the element to the pool here, so a caller must go by the returned id
    // and not touch e again.
    if (id == -1) LayerPool_FreeElement(e);
    return id;
}

void SetClip(CLayerElement* e, const UIRect& r)
{
    // The four floats are allocated at the first clip and overwritten by later layouts.
    if (!e->clip) e->clip = new float[4];
    e->clip[0] = r.x1, e->clip[1] = r.y1, e->clip[2] = r.x2, e->clip[3] = r.y2;
}

void SetInstanceScale(CInstance* i, float xs, float ys)
{
    // A layout that arrives at the same scale returns here, so the instance's bounding box is not
    // marked stale for nothing.
    if (i->m_xScale == xs && i->m_yScale == ys) return;
    i->m_xScale = xs, i->m_yScale = ys;
    i->UpdateSimpleDrawFlag();
    i->MarkBoxStale();
}

void SetInstanceAngle(CInstance* i, float angle)
{
    // As with the scale, an unchanged angle leaves the draw flag and the box alone.
    if (i->m_angle == angle) return;
    i->m_angle = angle;
    i->UpdateSimpleDrawFlag();
    i->MarkBoxStale();
}

// The stretched size (t, u) of content W × H in a bw × bh box.
void StretchSize(const UIFlexFlags& f, float W, float H, float bw, float bh, float* t, float* u)
{
    *t = f.stretchWidth ? bw : W;
    *u = f.stretchHeight ? bh : H;
    // Without the aspect flag each axis stands alone. A height of 0 also stops here, since the
    // ratio below divides by it.
    if (!f.keepAspect || H == 0) return;
    const float r = W / H;
    // With both axes stretched the content fits inside the box: 200 × 100 content (r = 2) in a 100
    // × 100 box becomes 100 × 50, and in a 300 × 100 box it becomes 200 × 100. With one axis
    // stretched the other follows the ratio, even past the box.
    if (f.stretchHeight) {
        if (!f.stretchWidth || *t > *u * r) *t = *u * r;
        else *u = *t / r;
    } else if (f.stretchWidth) {
        *u = *t / r;
    }
}

// Sets the draw font for a measurement and puts the previous one back.
struct FontScope {
    int32_t drawFont;
    CFont* current;
    // The initialisers save both globals before the body replaces them, so the destructor can put
    // back the state from before the measurement.
    explicit FontScope(int32_t font) : drawFont(g_TextDraw.drawFont), current(g_TextDraw.currentFont)
    {
        if (CFont* f = Font_Get(font)) {
            g_TextDraw.drawFont = font, g_TextDraw.currentFont = f;
        } else {
            // The default font must exist before it is read on the next line; a font id that is
            // not found is measured with it.
            Font_EnsureDefault();
            g_TextDraw.drawFont = -1, g_TextDraw.currentFont = g_TextDraw.defaultFont;
        }
    }
    // Running in the destructor, this covers each return path of MeasureText.
    ~FontScope() { g_TextDraw.drawFont = drawFont, g_TextDraw.currentFont = current; }
};

int32_t WidthLimit(float limit)
{
    // Casting a float outside the int range is undefined in C++, so such limits, NaN among them,
    // become the smallest int. The 3.4e38 that UILayerNode_Measure passes for an unbounded width
    // takes this path.
    if (!(limit >= -2147483648.0f && limit < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(limit);
}

CInstance* MakeInstance(const UIInstanceData& d, CLayer* layer)
{
    // Null tells CreateOnLayer to leave the element without an instance: there is no room, no
    // layer or no such object.
    if (!g_World.room || !layer || !Object_FindByIndex(d.objectIndex)) return nullptr;
    // As a room's placed instance: an id some live instance has is not made twice.
    if (d.instanceId >= 0 && Instance_FindById(d.instanceId)) return nullptr;
    CInstance* i = Room_CreateInstanceOnLayer(d.x, d.y, layer->id, layer->depth, d.objectIndex, d.instanceId);
    i->m_creationCode = Code_GetRegistered(d.creationCode);
    i->m_preCreationCode = Code_GetRegistered(d.preCreateCode);
    SetInstanceScale(i, d.xScale, d.yScale);
    i->m_imageSpeed = d.imageSpeed;
    i->m_imageIndex = d.imageIndex;
    i->m_blend = Blend(d.colour);
    i->m_alpha = Alpha(d.colour);
    // Image, blend and alpha were written directly, and SetInstanceScale returns early on an
    // unchanged scale, so the flag is refreshed here.
    i->UpdateSimpleDrawFlag();
    // A stretched instance starts unrotated, because Position works out its scale from the
    // sprite's unrotated bounding box.
    SetInstanceAngle(i, d.flex.stretchWidth || d.flex.stretchHeight ? 0.0f : d.angle);
    return i;
}

}  // namespace

UIPoint UIAnchor_Resolve(const UIRect& box, float dx, float dy, int32_t anchor)
{
    // Anchors outside the 3 × 3 grid ignore the box, so the offsets serve as the position itself.
    if (anchor < 0 || anchor > 8) return {dx, dy};
    // Anchors count row by row: 5 gives column 2 and row 1, the middle of the right edge.
    const int32_t column = anchor % 3, row = anchor / 3;
    // Corners are inclusive, so the width needs the + 1: a box from 10 to 109 is 100 wide and its
    // centre is 60. The right column uses x2 itself, 109.
    const float ax = column == 0 ? box.x1 : column == 1 ? (box.x2 - box.x1 + 1) * 0.5f + box.x1 : box.x2;
    const float ay = row == 0 ? box.y1 : row == 1 ? (box.y2 - box.y1 + 1) * 0.5f + box.y1 : box.y2;
    return {ax + dx, ay + dy};
}

UILayerElement::~UILayerElement()
{
    // Once the running room is gone there is no layer to remove the element from, so the id is
    // just dropped.
    if (roomElementId != -1 && g_World.room) Layer_RemoveElementById(g_World.room, roomElementId, false, true);
    // The variables struct is a collector root while this element holds it; without the release it
    // would never be collected.
    if (auto* d = std::get_if<UIInstanceData>(&data); d && d->variables) GC_RemoveRoot(d->variables);
}

void UILayerElement::CreateOnLayer(CLayer* layer, bool runEvents)
{
    // A set id means the element is already on a layer, which makes repeated calls harmless. After
    // a failed add the id is still -1, so a later call tries again.
    if (roomElementId != -1) return;
    if (kind == UIElementKind::Instance) {
        const auto& d = std::get<UIInstanceData>(data);
        CInstance* i = MakeInstance(d, layer);
        if (!i) return;
        // The instance's own layer element is looked up by instance id and given this element's
        // order and source; no second one is added.
        CLayerInstanceElement* e = g_World.room->layers->instanceMap.Find(i->m_id);
        if (e) e->order = d.order, e->source = this, roomElementId = e->id;
        instanceId = i->m_id;
        // The variables go in before the events, so that the pre-create and create code finds them
        // set.
        if (d.variables) i->CopyVariablesFrom(d.variables, true);
        // The create event runs only if the pre-create call returns true, and the created flag is
        // already set while it runs.
        if (runEvents && Event_Perform(i, i, EVENT_PRE_CREATE, 0)) {
            i->m_instanceFlags |= INSTANCE_CREATED;
            Event_Perform(i, i, EVENT_CREATE, 0);
        }
        // Deactivation comes last, so an instance on a hidden layer still gets its events first.
        if (!layer->visible) i->Deactivate();
        return;
    }
    if (kind == UIElementKind::Text) {
        const auto& d = std::get<UITextData>(data);
        CLayerTextElement* e = LayerPool_AllocTextElement();
        e->x = d.x, e->y = d.y, e->font = d.font, e->xScale = d.xScale, e->yScale = d.yScale, e->angle = d.angle;
        e->blend = Blend(d.colour), e->alpha = Alpha(d.colour);
        e->xOrigin = d.originX, e->yOrigin = d.originY;
        e->text = strdup(d.text.c_str());  // the pool frees it with free()
        e->alignment = d.alignment, e->charSpacing = d.charSpacing, e->lineSpacing = d.lineSpacing;
        e->frameWidth = d.frameWidth, e->frameHeight = d.frameHeight, e->wrap = d.wrap;
        e->name = d.name;
        // The text built-ins change the values a layout places the text from.
        roomElementId = AddToLayer(layer, e, static_cast<CUITextSource*>(&std::get<UITextData>(data)), d.order);
        return;
    }
    // Sequences and sprites share this data type. The kind must match the variant's alternative,
    // or std::get throws.
    const auto& d = std::get<UIAssetData>(data);
    // As with instances, a stretched element starts unrotated whatever angle its data holds.
    const bool stretched = d.flex.stretchWidth || d.flex.stretchHeight;
    if (kind == UIElementKind::Sequence) {
        CLayerSequenceElement* e = LayerPool_AllocSequenceElement();
        e->sequenceIndex = d.asset, e->headPosition = d.headOrImage, e->speedType = d.speedType;
        e->xScale = d.xScale, e->yScale = d.yScale, e->angle = stretched ? 0 : d.angle;
        e->blend = Blend(d.colour), e->alpha = Alpha(d.colour);
        e->x = d.x, e->y = d.y, e->speedScale = d.imageSpeed, e->name = d.name;
        roomElementId = AddToLayer(layer, e, this, d.order);
        return;
    }
    CLayerSpriteElement* e = LayerPool_AllocSpriteElement();
    e->spriteIndex = d.asset, e->imageIndex = d.headOrImage, e->sequenceHeadPosition = d.headOrImage;
    e->imageSpeed = d.imageSpeed, e->speedType = d.speedType;
    e->xScale = d.xScale, e->yScale = d.yScale, e->angle = stretched ? 0 : d.angle;
    e->blend = Blend(d.colour), e->alpha = Alpha(d.colour);
    e->x = d.x, e->y = d.y, e->name = d.name;
    // Tiling is switched on here, at creation; Position fills in the area to tile at each layout.
    e->htiled = d.flex.tileHorizontal, e->vtiled = d.flex.tileVertical;
    roomElementId = AddToLayer(layer, e, this, d.order);
    // The message appears for any failed add, also when there is no room or no layer.
    if (roomElementId == -1) g_DebugConsole.Output("Attempting to add a sprite element with an index of -1\n");
}

UISize UILayerElement::MeasureText(float maxWidth)
{
    const auto& d = std::get<UITextData>(data);
    if (!RoomElement(roomElementId)) return {};
    // The text functions below take no font argument, so the draw font has to be switched for the
    // length of the measurement.
    const FontScope scope(d.font);
    const CFont* f = Font_Get(d.font);
    // The line step is truncated twice: a line height of 20 at scale 1.33 gives 26, and a spacing
    // of 1.5 then makes 27.5, so 27. A missing font passes -1.
    const int32_t sep =
        f ? static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(static_cast<float>(f->lineHeight) * f->scaleY)) +
                                 d.lineSpacing)
          : -1;
    const char* text = d.text.c_str();
    // Wrapped text breaks at the offered width if it stretches, else at its own frame width, and
    // its size is returned without the x and y scales.
    if (d.wrap) {
        const int32_t limit = WidthLimit(d.flex.stretchWidth ? maxWidth : d.frameWidth);
        return {static_cast<float>(Text_StringWidth(text, limit)),
                static_cast<float>(Text_StringHeight(text, sep, limit))};
    }
    // The largest int as limit keeps the text from wrapping for its width, so here the scales
    // apply to the natural size.
    return {static_cast<float>(Text_StringWidth(text, 2147483647)) * d.xScale,
            static_cast<float>(Text_StringHeight(text, sep, 2147483647)) * d.yScale};
}

UISize UILayerElement::Measure(FlexNode* node, float availableWidth, float availableHeight)
{
    switch (kind) {
    case UIElementKind::Instance: {
        CInstance* i = Instance_FindById(instanceId);
        // Both scales are divisors below, so an instance scaled to 0 on either axis reports no
        // size.
        if (!i || i->m_xScale == 0 || i->m_yScale == 0) return {};
        // Scale, angle or position changes leave the box stale, so it is brought up to date before
        // its corners are read.
        i->EnsureBoundingBox();
        const auto& d = std::get<UIInstanceData>(data);
        // Dividing by the live scale and multiplying by the data's removes the stretch of an
        // earlier layout: a box 128 wide at live scale 2 and data scale 1 measures 64. Otherwise
        // each layout would feed its result into the next.
        return {(i->m_bbox[2] - i->m_bbox[0]) / i->m_xScale * d.xScale,
                (i->m_bbox[3] - i->m_bbox[1]) / i->m_yScale * d.yScale};
    }
    case UIElementKind::Sequence:
        return {};  // sequence assets carry no size here
    case UIElementKind::Sprite: {
        const auto& d = std::get<UIAssetData>(data);
        const CSprite* s = Sprite_Get(d.asset);
        if (!s) return {};
        const float W = static_cast<float>(s->width) * d.xScale, H = static_cast<float>(s->height) * d.yScale;
        if (std::fabs(d.angle) <= g_CompareEpsilon) return {W, H};
        // The negated angle makes a positive one turn counterclockwise on a screen whose y grows
        // downwards.
        const float th = -d.angle * kDegreesToRadians, c = std::cos(th), sn = std::sin(th);
        const float ox = static_cast<float>(s->originX) * d.xScale, oy = static_cast<float>(s->originY) * d.yScale;
        float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        const std::pair<float, float> corners[] = {{0.0f, 0.0f}, {W, 0.0f}, {0.0f, H}, {W, H}};
        // The four corners turn about the scaled origin and their extents give the size. A 100 ×
        // 50 sprite at 90 degrees spans 50 × 100 and reports 51 × 101, as the extents count both
        // end pixels.
        for (const auto& [x, y] : corners) {
            const float rx = ox + (x - ox) * c - (y - oy) * sn, ry = oy + (x - ox) * sn + (y - oy) * c;
            minX = std::min(minX, rx), maxX = std::max(maxX, rx), minY = std::min(minY, ry), maxY = std::max(maxY, ry);
        }
        return {maxX - minX + 1, maxY - minY + 1};
    }
    case UIElementKind::Text: {
        const auto& d = std::get<UITextData>(data);
        UISize s = MeasureText(availableWidth);
        // Only unwrapped text that stretches and keeps its aspect needs the correction below.
        if (d.wrap || !d.flex.keepAspect || !(d.flex.stretchWidth || d.flex.stretchHeight)) return s;
        const bool wAuto = node->style.Length(node->style.width).IsAuto();
        const bool hAuto = node->style.Length(node->style.height).IsAuto();
        // A set width decides the height: text of 200 × 50 offered a width of 100 gets a height of
        // 25. A set height counts only when the width is auto, and with both auto the natural size
        // stands.
        if (!wAuto && s.w != 0) s.h = std::fabs(availableWidth * s.h / s.w);
        else if (wAuto && !hAuto && s.h != 0) s.w = std::fabs(availableHeight * s.w / s.h);
        return s;
    }
    }
    return {};
}

void UILayerElement::Position(const UIRect& box, const UIRect& clip, bool clipOn)
{
    // Both corners belong to the box, hence the + 1.
    const float bw = box.x2 - box.x1 + 1, bh = box.y2 - box.y1 + 1;
    const UIFlexFlags& f = Flags();
    CLayerElement* room = RoomElement(roomElementId);
    if (kind == UIElementKind::Instance) {
        // The instance comes from the room element, so one that is gone yields null and nothing is
        // placed.
        CInstance* i = room ? static_cast<CLayerInstanceElement*>(room)->instance : nullptr;
        if (!i) return;
        const auto& d = std::get<UIInstanceData>(data);
        // The mask sprite, if set, takes the place of the drawn sprite for both size and origin.
        const CSprite* S = Sprite_Get(i->m_maskIndex >= 0 ? i->m_maskIndex : i->m_spriteIndex);
        // Box edges are inclusive: 0 to 31 is 32 wide. Without a sprite the sizes are 0 and the
        // instance is only anchored.
        const float e = S ? S->bboxRight - S->bboxLeft + 1 : 0, dd = S ? S->bboxBottom - S->bboxTop + 1 : 0;
        const float ox = S ? static_cast<float>(S->originX) : 0, oy = S ? static_cast<float>(S->originY) : 0;
        float x = d.x, y = d.y;
        if (S && f.stretchWidth && f.stretchHeight && e > 0 && dd > 0) {
            float fw = bw, g = bh;
            if (f.keepAspect) {
                const float r = e / dd;
                if (fw > g * r) fw = g * r;
                else g = fw / r;
            }
            SetInstanceScale(i, fw / e, g / dd);
            // Offsetting by the scaled origin puts the sprite's top left corner, not its origin,
            // on the box corner.
            x = ox * i->m_xScale, y = oy * i->m_yScale;
            // Centres the fitted size: 50 wide in a box of 100 moves x right by 25.
            if (f.keepAspect) x -= (fw - bw) * 0.5f, y -= (g - bh) * 0.5f;
            x += box.x1, y += box.y1;
        } else if (S && f.stretchWidth && e > 0) {
            SetInstanceScale(i, bw / e, f.keepAspect ? bw / e : i->m_yScale);
            x = ox * i->m_xScale;
            if (f.keepAspect) y = oy * i->m_yScale - (i->m_yScale * dd - bh) * 0.5f;
            // The width fills the box, so x counts from the left edge and only y takes the anchor.
            const UIPoint p = UIAnchor_Resolve(box, x, y, f.anchor);
            x = box.x1 + x, y = p.y;
        } else if (S && f.stretchHeight && dd > 0) {
            SetInstanceScale(i, f.keepAspect ? bh / dd : i->m_xScale, bh / dd);
            y = oy * i->m_yScale;
            if (f.keepAspect) x = ox * i->m_xScale - (i->m_xScale * e - bw) * 0.5f;
            // The mirrored case: the height fills the box, so y counts from the top and only x
            // takes the anchor.
            const UIPoint p = UIAnchor_Resolve(box, x, y, f.anchor);
            x = p.x, y = box.y1 + y;
        } else {
            const UIPoint p = UIAnchor_Resolve(box, d.x, d.y, f.anchor);
            x = p.x, y = p.y;
        }
        i->SetPosition(x, y);
        if (clipOn) SetClip(room, clip);
        return;
    }
    if (!room) return;
    if (kind == UIElementKind::Text) {
        auto& d = std::get<UITextData>(data);
        auto* t = static_cast<CLayerTextElement*>(room);
        const UISize m = MeasureText(bw);
        // Wrapped text keeps its own scales; stretching changes only the frame it wraps in, set
        // further down.
        if (d.wrap || !(f.stretchWidth || f.stretchHeight)) {
            t->xScale = d.xScale, t->yScale = d.yScale;
        } else if (m.w > 0 && m.h > 0) {
            float tw, uh;
            StretchSize(f, m.w, m.h, bw, bh, &tw, &uh);
            // The measured size already contains the data's scale, so it is divided out: measured
            // 100 at scale 2 with a target of 150 gives 3. An axis neither stretched nor tied by
            // the aspect keeps its current scale.
            if (f.stretchWidth || f.keepAspect) t->xScale = tw * d.xScale / m.w;
            if (f.stretchHeight || f.keepAspect) t->yScale = uh * d.yScale / m.h;
        }
        const UIPoint p = UIAnchor_Resolve(box, d.x, d.y, f.anchor);
        t->x = p.x, t->y = p.y;
        // The frame is stored unscaled, so that frame times scale equals the box: 300 at scale 2
        // stores 150. A scale of 0 falls back to the data's frame.
        t->frameWidth = f.stretchWidth && t->xScale != 0 ? bw / t->xScale : d.frameWidth;
        t->frameHeight = f.stretchHeight && t->yScale != 0 ? bh / t->yScale : d.frameHeight;
        if (clipOn) SetClip(room, clip);
        return;
    }
    const auto& d = std::get<UIAssetData>(data);
    const UIPoint p = UIAnchor_Resolve(box, d.x, d.y, f.anchor);
    if (kind == UIElementKind::Sequence) {
        auto* s = static_cast<CLayerSequenceElement*>(room);
        s->x = p.x, s->y = p.y;
        if (clipOn) SetClip(room, clip);
        return;
    }
    auto* s = static_cast<CLayerSpriteElement*>(room);
    s->x = p.x, s->y = p.y;
    const CSprite* sprite = Sprite_Get(d.asset);
    if (sprite && (f.stretchWidth || f.stretchHeight)) {
        float tw, uh;
        const float sw = static_cast<float>(sprite->width), sh = static_cast<float>(sprite->height);
        StretchSize(f, sw * d.xScale, sh * d.yScale, bw, bh, &tw, &uh);
        // Dividing by the plain sprite size keeps the data's scale on an unstretched axis: 50 wide
        // at scale 2 gives 100 / 50 = 2.
        s->xScale = tw / sw, s->yScale = uh / sh;
    }
    // The tiling area is a corner and a size in whole units, with fractions cut off.
    s->tiling[0] = static_cast<int32_t>(box.x1), s->tiling[1] = static_cast<int32_t>(box.y1);
    s->tiling[2] = static_cast<int32_t>(bw), s->tiling[3] = static_cast<int32_t>(bh);
    if (clipOn) {
        UIRect c = clip;
        // A tiled axis must not run past the box, so the clip narrows to their overlap: clip 0 to
        // 200 and box 50 to 300 give 50 to 200.
        if (f.tileHorizontal) c.x1 = std::max(c.x1, box.x1), c.x2 = std::min(c.x2, box.x2);
        if (f.tileVertical) c.y1 = std::max(c.y1, box.y1), c.y2 = std::min(c.y2, box.y2);
        SetClip(room, c);
    } else if (f.tileHorizontal || f.tileVertical) {
        // Tiling clips even when no node above does: tiled axes take the box's limits, the other
        // axis those passed in.
        const UIRect c{f.tileHorizontal ? box.x1 : clip.x1, f.tileVertical ? box.y1 : clip.y1,
                       f.tileHorizontal ? box.x2 : clip.x2, f.tileVertical ? box.y2 : clip.y2};
        SetClip(room, c);
    }
}
