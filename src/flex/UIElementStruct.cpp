// The struct form of UI layer elements: reading an array of element structs
// into a container's element list, and writing an element back.
#include "flex/UILayerNode.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableMap.h"
#include "core/VariableNames.h"
#include "draw/Font.h"
#include "draw/Sprite.h"
#include "flex/FlexPanelNodes.h"
#include "sequences/Sequence.h"
#include "vm/ArgGetters.h"
#include "vm/CodeObject.h"
#include "vm/RefKind.h"
#include "vm/StructBuilder.h"
#include "world/ObjectType.h"

#include <cstring>
#include <set>

namespace {

// Converts UI layer elements between script structs and the typed data a container holds. Reading
// goes through ElementReader, which notes each key it looks up while the common flags and then the
// data for the element's kind are filled in; a final pass raises for any member nobody asked for.
// Writing goes the other way, from the element's variant to a struct with the same key names. The
// two directions must stay in step: a key that is written but not read would be rejected when the
// struct is fed back in. Anchors are stored as indexes into this table, so its order matters.
constexpr const char* kAnchors[] = {"TopLeft",    "TopCentre",    "TopRight",    "MiddleLeft", "MiddleCentre",
                                    "MiddleRight", "BottomLeft", "BottomCentre", "BottomRight", "Custom"};

// The keys of one element struct, recording which were used.
struct ElementReader {
    CScriptObject* s;
    // Holds variable ids rather than names, since CheckUnused compares them with the keys of the
    // struct's variable map.
    std::set<int32_t> used;

    // An unset member counts as absent and is not recorded as used; CheckUnused skips unset
    // members too, so such a key causes no error on either side.
    const RValue* Find(const char* key)
    {
        const RValue* v = s->FindVariableByName(key);
        if (!v || RValue_GetKind(v) == RV_UNSET) return nullptr;
        used.insert(Variable_GetOrCreateId(key));
        return v;
    }
    // Marks a key as known without reading it, for members that are accepted but have no effect on
    // the element.
    void Use(const char* key) { used.insert(Variable_GetOrCreateId(key)); }
    const RValue* Require(const char* key)
    {
        // Read on as undefined when the raise returns (errors suppressed).
        static const RValue kMissing{{0}, 0, RV_UNDEFINED};
        const RValue* v = Find(key);
        if (v) return v;
        // With errors suppressed execution goes on, and callers convert the result without a null
        // test, so a static undefined value is returned instead of null.
        Error_Raise("Required key '%s' missing in flexpanel struct", key);
        return &kMissing;
    }
    const char* RequireString(const char* key) { return QZGS(Require(key), 0); }
    // The fallback applies only when the key is absent. A key that is present is converted,
    // whatever its kind.
    int32_t Int(const char* key, int32_t fallback)
    {
        const RValue* v = Find(key);
        return v ? QZGI32(v, 0) : fallback;
    }
    float Real(const char* key, float fallback)
    {
        const RValue* v = Find(key);
        return v ? static_cast<float>(QZGR(v, 0)) : fallback;
    }
    bool Bool(const char* key, bool fallback)
    {
        const RValue* v = Find(key);
        return v ? QZGB(v, 0) : fallback;
    }
    // An object or font that must exist; a sprite or sequence within its table.
    int32_t RequireRef(const char* key, int32_t kind)
    {
        // A failed check raises but the index is still returned, so when the raise returns the
        // element keeps the reference it was given.
        const int32_t index = QZGRef(Require(key), 0, kind, false);
        const char* fn = QZG_CurrentName();
        const char* kindName = RefKind_GetName(kind);
        if (kind == REFKIND_OBJECT || kind == REFKIND_FONT) {
            if (kind == REFKIND_OBJECT ? !Object_Exists(index) : !Font_Exists(index))
                Error_Raise("%s argument %d invalid reference to (%s) - requested %d", fn, 1, kindName, index);
            return index;
        }
        // Only sprites and sequences get this far; any kind other than a sprite is looked up as a
        // sequence, so a new kind needs its own case.
        const int32_t count = kind == REFKIND_SPRITE ? Sprite_Count() : Sequence_Count();
        // The range is tested before the lookup, and the slot must also be filled: with a count of
        // 10, index 9 passes if something is there and index 10 fails.
        const bool there = index >= 0 && index < count &&
                           (kind == REFKIND_SPRITE ? Sprite_Get(index) != nullptr : Sequence_Get(index) != nullptr);
        if (!there)
            Error_Raise("%s argument %d invalid reference to (%s) - requested %d max is %d", fn, 1, kindName, index,
                        count);
        return index;
    }

    // Reads the layout flags shared by all element kinds. Without an anchor key the default of
    // UIFlexFlags stands.
    UIFlexFlags Flags()
    {
        UIFlexFlags f;
        f.visible = Bool("flexVisible", true);
        if (const RValue* v = Find("flexAnchor")) {
            const char* text = QZGS(v, 0);
            // The -1 marks no match until the loop finds one. The comparison is exact, including
            // case: "TopRight" gives 2 and "topright" raises.
            f.anchor = -1;
            for (int i = 0; i < 10; ++i)
                if (std::strcmp(kAnchors[i], text) == 0) f.anchor = i;
            if (f.anchor < 0) Error_Raise("Invalid enum constant '%s' in flexpanel struct", text);
        }
        f.stretchWidth = Bool("flexStretchWidth", false);
        f.stretchHeight = Bool("flexStretchHeight", false);
        f.tileHorizontal = Bool("flexTileHorizontal", false);
        f.tileVertical = Bool("flexTileVertical", false);
        f.keepAspect = Bool("flexStretchKeepAspect", false);
        return f;
    }

    // The object reference is the one key that must be present; the others fall back to offset 0,
    // scale 1, image speed and index 1, and colour and angle 0.
    UIInstanceData Instance(UIFlexFlags flags, int32_t order)
    {
        UIInstanceData d;
        d.flex = flags;
        d.order = order;
        d.objectIndex = RequireRef("instanceObjectIndex", REFKIND_OBJECT);
        // ToStruct writes this key, so it has to be accepted when that struct is read back, but
        // its value is not used.
        Use("instanceId");
        if (const RValue* v = Find("instanceVariables"))
            if (CScriptObject* vars = FlexPanel_StructOf(v)) {
                RValue copy{};
                StructBuilder b = StructBuilder_New(&copy);
                // The variables are copied into a new struct, so members the script later adds to
                // or removes from its own struct do not show up in the element.
                b.s->CopyVariablesFrom(vars, true);
                d.variables = b.s;
                // The element's data keeps a plain pointer the collector cannot see. The root has
                // to be added before the local value is freed, while something still holds the
                // struct.
                GC_AddRoot(d.variables);
                RValue_Free(&copy);
            }
        d.x = Real("instanceOffsetX", 0), d.y = Real("instanceOffsetY", 0);
        d.xScale = Real("instanceScaleX", 1), d.yScale = Real("instanceScaleY", 1);
        d.imageSpeed = Real("instanceImageSpeed", 1), d.imageIndex = Real("instanceImageIndex", 1);
        d.colour = static_cast<uint32_t>(Int("instanceColour", 0));
        d.angle = Real("instanceAngle", 0);
        return d;
    }

    // Sprites and sequences have the same fields under different prefixes, so "ScaleX" becomes
    // "spriteScaleX" or "sequenceScaleX".
    UIAssetData Asset(UIFlexFlags flags, int32_t order, bool sequence)
    {
        const std::string p = sequence ? "sequence" : "sprite";
        auto k = [&](const char* suffix) { return p + suffix; };
        UIAssetData d;
        d.flex = flags;
        d.order = order;
        // The built key is a temporary that lives until the end of the full statement, long enough
        // for the call; its c_str must not be kept beyond that.
        d.asset = RequireRef(k("Index").c_str(), sequence ? REFKIND_SEQUENCE : REFKIND_SPRITE);
        d.x = Real(k("OffsetX").c_str(), 0), d.y = Real(k("OffsetY").c_str(), 0);
        d.xScale = Real(k("ScaleX").c_str(), 1), d.yScale = Real(k("ScaleY").c_str(), 1);
        d.colour = static_cast<uint32_t>(Int(k("Colour").c_str(), 0));
        d.imageSpeed = Real(k("ImageSpeed").c_str(), 1);
        d.speedType = Int(k("SpeedType").c_str(), 0);
        // The one key that does not follow the prefix pattern: the same field holds a sequence's
        // head position or a sprite's image index.
        d.headOrImage = Real(sequence ? "sequenceHeadPosition" : "spriteImageIndex", 0);
        d.angle = Real(k("Angle").c_str(), 0);
        return d;
    }

    // Both the font and the text are required; the rest have defaults, with scale 1 and everything
    // else 0 or false.
    UITextData Text(UIFlexFlags flags, int32_t order)
    {
        UITextData d;
        d.flex = flags;
        d.order = order;
        d.font = RequireRef("textFontIndex", REFKIND_FONT);
        d.text = RequireString("textText");
        d.x = Real("textOffsetX", 0), d.y = Real("textOffsetY", 0);
        d.xScale = Real("textScaleX", 1), d.yScale = Real("textScaleY", 1);
        d.angle = Real("textAngle", 0);
        d.colour = static_cast<uint32_t>(Int("textColour", 0));
        d.originX = Real("textOriginX", 0), d.originY = Real("textOriginY", 0);
        d.alignment = Int("textAlignment", 0);
        d.charSpacing = Real("textCharacterSpacing", 0), d.lineSpacing = Real("textLineSpacing", 0);
        d.frameWidth = Real("textFrameWidth", 0), d.frameHeight = Real("textFrameHeight", 0);
        d.wrap = Bool("textWrap", false);
        return d;
    }

    // Each member no reader used raises its message.
    void CheckUnused()
    {
        VariableMap* map = s->m_variables;
        if (!map || !map->Entries()) return;
        // Walks every slot up to the capacity, as entries are not packed at the front of the
        // table. Slots without a positive hash are passed over.
        for (int32_t i = 0; i < map->Capacity(); ++i) {
            const VariableMapEntry& e = map->Entries()[i];
            if (e.hash <= 0 || RValue_GetKind(e.value) == RV_UNSET || used.count(e.key)) continue;
            const char* name = Variable_GetName(e.key);
            Error_Raise("Unknown property '%s' in flexpanel element data", name ? name : "");
        }
    }
};

void WriteFlags(StructBuilder& b, const UIFlexFlags& f)
{
    b.Bool("flexVisible", f.visible);
    // An anchor outside the table, such as the -1 that Flags leaves after an unknown name, ends
    // the writing here, so the struct gets neither the anchor nor the flags after it.
    if (f.anchor < 0 || f.anchor > 9) return Error_Raise("Unrecognised constant value");
    b.String("flexAnchor", kAnchors[f.anchor]);
    b.Bool("flexStretchWidth", f.stretchWidth);
    b.Bool("flexStretchHeight", f.stretchHeight);
    b.Bool("flexTileHorizontal", f.tileHorizontal);
    b.Bool("flexTileVertical", f.tileVertical);
    b.Bool("flexStretchKeepAspect", f.keepAspect);
}

// The variables an instance element gives its instance: the struct a script
// described, or else what the chunk element's pre-create code assigns, run
// on a new struct.
void WriteInstanceVariables(const UIInstanceData& d, RValue* out)
{
    StructBuilder v = StructBuilder_New(out);
    // Described variables win over the pre-create code, which is then not run. The copy keeps the
    // returned struct separate from the element's own.
    if (d.variables) {
        v.s->CopyVariablesFrom(d.variables, true);
        return;
    }
    CCodeObject* code = Code_GetRegistered(d.preCreateCode);
    // Without registered code the result is still a struct, just an empty one.
    if (!code) return;
    // The code's own result goes to a slot of its own: the struct stays the value.
    RValue result{{0.0}, 0, RV_UNDEFINED};
    // The new struct is passed as both instances, so what the code assigns to its own instance
    // lands in the struct as variables.
    Code_Run(ObjectAsInstance(v.s), ObjectAsInstance(v.s), code, &result);
    RValue_Free(&result);
}

// Mirrors ElementReader's Asset key for key; a property added to one has to be added to the other.
void WriteAsset(StructBuilder& b, const UIAssetData& d, bool sequence)
{
    const std::string p = sequence ? "sequence" : "sprite";
    auto k = [&](const char* suffix) { return (p + suffix); };
    b.Ref(k("Index").c_str(), sequence ? REFKIND_SEQUENCE : REFKIND_SPRITE, d.asset);
    b.Real(k("OffsetX").c_str(), d.x);
    b.Real(k("OffsetY").c_str(), d.y);
    b.Real(k("ScaleX").c_str(), d.xScale);
    b.Real(k("ScaleY").c_str(), d.yScale);
    // The signed cast keeps the number within what Int reads back: 0xFFFFFFFF is written as -1,
    // and reading -1 gives 0xFFFFFFFF again.
    b.Real(k("Colour").c_str(), static_cast<int32_t>(d.colour));
    b.Real(k("ImageSpeed").c_str(), d.imageSpeed);
    b.Real(k("SpeedType").c_str(), d.speedType);
    b.Real(sequence ? "sequenceHeadPosition" : "spriteImageIndex", d.headOrImage);
    b.Real(k("Angle").c_str(), d.angle);
}

// The counterpart of ElementReader's Text, with the same keys and the colour written as a signed
// number.
void WriteText(StructBuilder& b, const UITextData& d)
{
    b.Ref("textFontIndex", REFKIND_FONT, d.font);
    b.String("textText", d.text.c_str());
    b.Real("textOffsetX", d.x);
    b.Real("textOffsetY", d.y);
    b.Real("textScaleX", d.xScale);
    b.Real("textScaleY", d.yScale);
    b.Real("textAngle", d.angle);
    b.Real("textColour", static_cast<int32_t>(d.colour));
    b.Real("textOriginX", d.originX);
    b.Real("textOriginY", d.originY);
    b.Real("textAlignment", d.alignment);
    b.Real("textCharacterSpacing", d.charSpacing);
    b.Real("textLineSpacing", d.lineSpacing);
    b.Real("textFrameWidth", d.frameWidth);
    b.Real("textFrameHeight", d.frameHeight);
    b.Bool("textWrap", d.wrap);
}

}  // namespace

UILayerContainer::UILayerContainer(FlexNode* node, const RValue* elements, bool clip)
{
    flexNode = node;
    clipContent = clip;
    // A null or a value that is not an array is passed over here without an error, and the list
    // gains nothing.
    if (elements && RValue_GetKind(elements) == RV_ARRAY) ReadElements(elements->arr);
}

// Appends to the elements already present. A bad entry stops the loop, and the elements read
// before it stay in the list.
void UILayerNode::ReadElements(const ScriptArray* array)
{
    if (!array) return;
    for (int32_t i = 0; i < array->length; ++i) {
        CScriptObject* s = FlexPanel_StructOf(&array->items[i]);
        if (!s) return Error_Raise("flexpanel data must be a struct");
        ElementReader r{s, {}};
        // The type is copied into a string of its own before more members are read, since it
        // decides which reader runs below.
        const std::string type = r.RequireString("type");
        auto e = std::make_unique<UILayerElement>();
        if (type == "Instance") e->kind = UIElementKind::Instance;
        else if (type == "Sequence") e->kind = UIElementKind::Sequence;
        else if (type == "Sprite") e->kind = UIElementKind::Sprite;
        else if (type == "Text") e->kind = UIElementKind::Text;
        else return Error_Raise("Unknown layer element type '%s' in flexpanel element data", type.c_str());
        const UIFlexFlags flags = r.Flags();
        const int32_t order = r.Int("elementOrder", 0);
        // Accepted because ToStruct writes it, though the value is not taken over.
        r.Use("elementId");
        if (e->kind == UIElementKind::Instance) e->data = r.Instance(flags, order);
        if (e->kind == UIElementKind::Sequence) e->data = r.Asset(flags, order, true);
        if (e->kind == UIElementKind::Sprite) e->data = r.Asset(flags, order, false);
        if (e->kind == UIElementKind::Text) e->data = r.Text(flags, order);
        // The element joins the list before the check for unknown keys, so a raise there that
        // returns does not lose it.
        elements.push_back(std::move(e));
        r.CheckUnused();
    }
}

void UILayerElement::ToStruct(RValue* out) const
{
    StructBuilder b = StructBuilder_New(out);
    // Indexed by the numeric value of the kind, so the order must follow UIElementKind.
    static const char* const kTypes[] = {"Instance", "Sequence", "Sprite", "Text"};
    b.String("type", kTypes[static_cast<int>(kind)]);
    if (kind == UIElementKind::Instance) {
        // The kind and the variant's held type must agree, as ReadElements sets them; std::get
        // throws otherwise.
        const auto& d = std::get<UIInstanceData>(data);
        WriteFlags(b, d.flex);
        b.Real("elementOrder", d.order);
        b.Ref("instanceObjectIndex", REFKIND_OBJECT, d.objectIndex);
        RValue vars{};
        WriteInstanceVariables(d, &vars);
        b.Value("instanceVariables", &vars);
        b.Real("instanceOffsetX", d.x);
        b.Real("instanceOffsetY", d.y);
        b.Real("instanceScaleX", d.xScale);
        b.Real("instanceScaleY", d.yScale);
        b.Real("instanceImageSpeed", d.imageSpeed);
        b.Real("instanceImageIndex", d.imageIndex);
        b.Real("instanceColour", static_cast<int32_t>(d.colour));
        b.Real("instanceAngle", d.angle);
        // The instance and room element ids come from the element itself, not from its data, and a
        // read of this struct ignores both.
        b.Ref("instanceId", REFKIND_INSTANCE, instanceId);
        b.Real("elementId", roomElementId);
        return;
    }
    if (kind == UIElementKind::Text) {
        const auto& d = std::get<UITextData>(data);
        b.Real("elementId", roomElementId);
        b.Real("elementOrder", d.order);
        WriteFlags(b, d.flex);
        return WriteText(b, d);
    }
    // Only sequences and sprites remain here, and both hold UIAssetData.
    const auto& d = std::get<UIAssetData>(data);
    const bool sequence = kind == UIElementKind::Sequence;
    // The id is written first for a sequence and last for a sprite, so the two kinds differ in the
    // order their members are added.
    if (sequence) b.Real("elementId", roomElementId);
    WriteFlags(b, d.flex);
    b.Real("elementOrder", d.order);
    WriteAsset(b, d, sequence);
    if (!sequence) b.Real("elementId", roomElementId);
}
