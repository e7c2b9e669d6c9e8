// sprite_get_info's members of a skeleton sprite: its atlas pages, and its
// animations, skins, bones and slots when it holds skeleton data.
#include "skeleton/SkeletonInfo.h"

#include "skeleton/SkeletonAsset.h"

#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "draw/Sprite.h"
#include "draw/SpriteInfo.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonData.h"
#include "vm/ValueMakers.h"

namespace {

void Real(CScriptObject* s, const char* key, double v) { s->AddRealAt(Variable_GetOrCreateId(key), v); }

// Frees v after adding it, so callers hand their value over and must not use or free it again.
void Value(CScriptObject* s, const char* key, RValue* v)
{
    s->AddRValueAt(Variable_GetOrCreateId(key), v);
    RValue_Free(v);
}

void Text(CScriptObject* s, const char* key, const char* text)
{
    RValue v{};
    // Null is replaced here, which lets callers pass optional names such as a slot's
    // attachmentName unchecked.
    RValue_InitString(&v, text ? text : "");
    Value(s, key, &v);
}

// Leaves the new struct in out and also returns it for filling. Nothing is released here: whoever
// owns out must free it, as Array does after pushing the element.
CScriptObject* NewStruct(RValue* out)
{
    CScriptObject* s = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(s);
    *out = RValue{};
    RValue_SetObject(out, s);
    return s;
}

// An array filled by `each(index, element out)`.
template <class Each>
void Array(CScriptObject* s, const char* key, int32_t count, Each each)
{
    ScriptArray* a = Array_Create();
    // Each element starts as a fresh value and is freed after the push. A count of zero still adds
    // the member, as an empty array.
    for (int32_t i = 0; i < count; ++i) {
        RValue v{};
        each(i, &v);
        a->Push(&v);
        RValue_Free(&v);
    }
    RValue value{};
    // The array is wrapped by hand, and Value then frees the wrapper.
    value.arr = a;
    value.kind = RV_ARRAY;
    Value(s, key, &value);
}

void Bone(const BoneData* b, RValue* out)
{
    CScriptObject* s = NewStruct(out);
    // The parent is given by name, not as a nested struct, so the bone list stays flat. A root
    // bone still has the member, set to undefined, so scripts can read it without checking that it
    // exists.
    if (b->parent) Text(s, "parent", b->parent->name);
    else {
        RValue undefined{};
        undefined.kind = RV_UNDEFINED;
        Value(s, "parent", &undefined);
    }
    Text(s, "name", b->name);
    // Collected as doubles so that integers and enums go through Real like the floats.
    const std::pair<const char*, double> fields[] = {
        {"index", b->index},   {"length", b->length}, {"x", b->x},           {"y", b->y},
        {"rotation", b->rotation}, {"scale_x", b->scaleX}, {"scale_y", b->scaleY}, {"shear_x", b->shearX},
        {"shear_y", b->shearY}, {"transform_mode", b->transformMode}};
    for (const auto& [k, v] : fields) Real(s, k, v);
}

void Slot(const CSkeletonAsset& asset, const SlotData* d, RValue* out)
{
    CScriptObject* s = NewStruct(out);
    Text(s, "name", d->name);
    Real(s, "index", d->index);
    Text(s, "bone", d->boneData ? d->boneData->name : "(none)");
    Text(s, "attachment", d->attachmentName);
    const std::pair<const char*, double> colour[] = {
        {"red", d->color.r}, {"green", d->color.g}, {"blue", d->color.b}, {"alpha", d->color.a}, {"blend_mode", d->blendMode}};
    for (const auto& [k, v] : colour) Real(s, k, v);
    // The dark members exist only for slots with a dark colour; scripts must check for them first.
    if (const Color* dark = d->darkColor) {
        Real(s, "dark_red", dark->r);
        Real(s, "dark_green", dark->g);
        Real(s, "dark_blue", dark->b);
        Real(s, "dark_alpha", dark->a);
    }
    // Looked up through the asset, not the slot data, which is why Slot takes both. The lambda
    // refers to names, which is fine because Array calls it before returning.
    const std::vector<std::string> names = asset.GetSlotAttachmentNames(d->name);
    Array(s, "attachments", static_cast<int32_t>(names.size()),
          [&](int32_t i, RValue* v) { RValue_InitString(v, names[static_cast<size_t>(i)].c_str()); });
}

// Adds members in two stages: a sprite without a skeleton gets none, and one without skeletonData
// gets only the atlas members.
void AddMembers(CScriptObject* info, const CSprite& sprite)
{
    const CSkeletonAsset* a = sprite.skeleton;
    if (!a) return;
    Real(info, "num_atlas", a->GetAtlasPageCount());
    Array(info, "atlas_textures", a->GetAtlasPageCount(),
          [&](int32_t i, RValue* v) { RValue_SetReal(v, a->GetAtlasPageTexture(i)); });
    RValue pma{};
    // Taken from the first atlas page alone; no atlas or no pages gives false. The kind is set by
    // hand so that scripts see a boolean, not a number.
    pma.real = a->atlas && a->atlas->pages && a->atlas->pages->pma ? 1 : 0;
    pma.kind = RV_BOOL;
    Value(info, "premultiplied", &pma);
    const SkeletonData* d = a->skeletonData;
    if (!d) return;
    Array(info, "animation_names", d->animationsCount,
          [&](int32_t i, RValue* v) { RValue_InitString(v, d->animations[i]->name); });
    Array(info, "skin_names", d->skinsCount, [&](int32_t i, RValue* v) { RValue_InitString(v, d->skins[i]->name); });
    // Array order follows the skeleton data, so an element's position matches the position in
    // d->bones, and likewise for the slots below.
    Array(info, "bones", d->bonesCount, [&](int32_t i, RValue* v) { Bone(d->bones[i], v); });
    Array(info, "slots", d->slotsCount, [&](int32_t i, RValue* v) { Slot(*a, d->slots[i], v); });
}

}  // namespace

// Stores only a function pointer; AddMembers runs later, when the hook is called. Calling this
// again stores the same pointer.
void SkeletonInfo_Install() { Sprite_InfoHooks().addSkeletonMembers = AddMembers; }
