/*
 * Builds a SkeletonData from skeleton JSON text. SkeletonJson_ReadSkeletonData parses the text and
 * runs a Reader over its sections in dependency order, so names are resolved against lists that
 * are already filled. Linked meshes are only noted while skins are read and are joined to their
 * parents once the skins are complete. The first failure stores a message in the SkeletonJson and
 * stops the read, and the partly built data is then disposed as a whole. For that to work, records
 * join their lists as soon as they exist, or are released by the method that made them.
 */
#include "skeleton/runtime/SkeletonJson.h"

#include "skeleton/runtime/Json.h"

#include <string>

namespace skeleton_json {

constexpr size_t kErrorLimit = 255;

// Replaces the previous message, so one error is held at a time, cut to kErrorLimit bytes.
void SetError(SkeletonJson* self, const std::string& message)
{
    Skeleton_Free(self->error);
    self->error = Skeleton_StrNDup(message.data(), std::min(message.size(), kErrorLimit), __FILE__, __LINE__);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Falls back a second time when the lookup itself yields null, so the result is null only if
// otherwise is null.
const char* Text(const Json* object, const char* name, const char* otherwise)
{
    const char* text = Json_GetString(object, name, otherwise);
    return text ? text : otherwise;
}

// Component n of a colour text of hex pairs; -1 when the pair is missing or
// not two hex digits.
float ColorComponent(const char* text, int n)
{
    // Component n needs 2n + 2 characters: "ff8000" has 6, enough for n = 2, while n = 3 needs 8
    // and gives -1.
    if (strlen(text) < static_cast<size_t>(2 * n + 2)) return -1;
    const int high = HexDigit(text[2 * n]), low = HexDigit(text[2 * n + 1]);
    if (high < 0 || low < 0) return -1;
    // Maps 0 to 255 onto 0 to 1; "80" is 8 * 16 + 0 = 128, about 0.502.
    return static_cast<float>(high * 16 + low) / 255.0f;
}

}  // namespace skeleton_json

namespace {

using skeleton_json::ColorComponent;
using skeleton_json::SetError;
using skeleton_json::Text;

// The prefix put before the context has 23 characters, and 23 + 232 = 255 fills kErrorLimit
// exactly.
constexpr size_t kParseContextLimit = 232;

// Reads "color" of `object` into `color` when it is text; slot and
// attachment colours are clamped, bone colours are not.
void ReadColor(const Json* object, Color* color, bool clamp)
{
    const char* text = Json_GetString(object, "color", nullptr);
    // Without a colour text the target keeps the value it was created with.
    if (!text) return;
    Color_Set(color, ColorComponent(text, 0), ColorComponent(text, 1), ColorComponent(text, 2),
              ColorComponent(text, 3));
    if (clamp) Color_Clamp(color);
}

// The position of `text` in `names`, or `otherwise`.
int32_t Choice(const char* text, std::initializer_list<const char*> names, int32_t otherwise)
{
    // Callers store the position directly as an enum value, so the order of names must follow the
    // enum: "multiply" is at 2 in the blend list, which is BLEND_MULTIPLY. The text must not be
    // null.
    int32_t i = 0;
    for (const char* name : names) {
        if (strcmp(text, name) == 0) return i;
        ++i;
    }
    return otherwise;
}

template <class T>
T** NewList(const Json* array, int32_t* count)
{
    *count = 0;
    // Sized for the whole array while the count stays 0. Callers raise the count as they store
    // records, so after a failure it covers just the filled entries.
    return SK_NEW_ARRAY(T*, array ? array->size : 0);
}

bool IsText(const Json* node)
{
    return node && node->type == JSON_STRING;
}

// Carries one read from the parsed root into the data. Its methods return false after setting the
// error, and the caller passes that straight up. It takes ownership of neither the SkeletonJson
// nor the data.
class Reader {
public:
    Reader(SkeletonJson* json, SkeletonData* data) : m_json(json), m_data(data), m_scale(json->scale) {}

    bool ReadAll(const Json* root)
    {
        ReadHeader(Json_GetItem(root, "skeleton"));
        // The order is by dependency, not by position in the JSON: slots look up bones, path
        // constraints look up slots, skins look up slots and constraints, and linking needs the
        // finished skins. The && chain stops at the first section that fails.
        return ReadBones(Json_GetItem(root, "bones")) && ReadSlots(Json_GetItem(root, "slots")) &&
               ReadIk(Json_GetItem(root, "ik")) && ReadTransform(Json_GetItem(root, "transform")) &&
               ReadPath(Json_GetItem(root, "path")) && ReadSkins(Json_GetItem(root, "skins")) &&
               LinkMeshes() && ReadEvents(Json_GetItem(root, "events")) &&
               ReadAnimations(Json_GetItem(root, "animations"));
    }

private:
    SkeletonJson* m_json;
    SkeletonData* m_data;
    float m_scale;

    // Returns false so that callers can report and leave in one statement. A null detail adds
    // nothing to the message.
    bool Fail(const char* message, const char* detail)
    {
        SetError(m_json, std::string(message) + (detail ? detail : ""));
        return false;
    }
    // Also used for members of the wrong type or with an unusable value, not just absent ones.
    // Missing("bones", "name") ends in "bones name".
    bool Missing(const char* section, const char* member)
    {
        return Fail("Required member missing: ", (std::string(section) + " " + member).c_str());
    }

    void ReadHeader(const Json* header)
    {
        // Without a header the frame rate keeps the 0 set by the caller, while a header that lacks
        // "fps" gets 30.
        if (!header) return;
        m_data->hash = SK_STRDUP(Json_GetString(header, "hash", nullptr));
        m_data->version = SK_STRDUP(Json_GetString(header, "spine", nullptr));
        m_data->x = Json_GetFloat(header, "x", 0);
        m_data->y = Json_GetFloat(header, "y", 0);
        m_data->width = Json_GetFloat(header, "width", 0);
        m_data->height = Json_GetFloat(header, "height", 0);
        m_data->fps = Json_GetFloat(header, "fps", 30);
        m_data->imagesPath = SK_STRDUP(Json_GetString(header, "images", nullptr));
        m_data->audioPath = SK_STRDUP(Json_GetString(header, "audio", nullptr));
    }

    bool ReadBones(const Json* bones)
    {
        m_data->bones = NewList<BoneData>(bones, &m_data->bonesCount);
        for (const Json* b = bones ? bones->child : nullptr; b; b = b->next) {
            if (!IsText(Json_GetItem(b, "name"))) return Missing("bones", "name");
            BoneData* parent = nullptr;
            if (const char* parentName = Json_GetString(b, "parent", nullptr)) {
                // The search sees only the bones stored so far, so a parent has to come before its
                // children in the array. A bone naming itself or a later bone fails here, and a
                // parent therefore has a lower index than its child.
                parent = SkeletonData_FindBone(m_data, parentName);
                if (!parent) return Fail("Parent bone not found: ", parentName);
            }
            const Json* transform = Json_GetItem(b, "transform");
            // The value goes to a string comparison below, so anything but text is refused first.
            if (transform && !IsText(transform)) return Missing("bones", "transform");
            // Created only after the checks above, so their early returns leave no bone behind.
            BoneData* bone = BoneData_Create(m_data->bonesCount, Text(b, "name", ""), parent);
            // Storing the bone hands it to the data and makes it findable as a parent for the next
            // entries.
            m_data->bones[m_data->bonesCount++] = bone;
            // Distances take the scale; angles and scale factors do not. A length of 100 read at
            // scale 0.5 becomes 50, while a rotation of 90 stays 90.
            bone->length = Json_GetFloat(b, "length", 0) * m_scale;
            bone->x = Json_GetFloat(b, "x", 0) * m_scale;
            bone->y = Json_GetFloat(b, "y", 0) * m_scale;
            bone->rotation = Json_GetFloat(b, "rotation", 0);
            bone->scaleX = Json_GetFloat(b, "scaleX", 1);
            bone->scaleY = Json_GetFloat(b, "scaleY", 1);
            bone->shearX = Json_GetFloat(b, "shearX", 0);
            bone->shearY = Json_GetFloat(b, "shearY", 0);
            if (transform) {
                bone->transformMode = Choice(transform->valueString,
                                             {"normal", "onlyTranslation", "noRotationOrReflection", "noScale",
                                              "noScaleOrReflection"},
                                             TRANSFORM_NORMAL);
            }
            bone->skinRequired = Json_GetInt(b, "skin", 0) ? 1 : 0;
            ReadColor(b, &bone->color, false);
        }
        return true;
    }

    bool ReadSlots(const Json* slots)
    {
        m_data->slots = NewList<SlotData>(slots, &m_data->slotsCount);
        for (const Json* s = slots ? slots->child : nullptr; s; s = s->next) {
            if (!IsText(Json_GetItem(s, "name"))) return Missing("slots", "name");
            if (!IsText(Json_GetItem(s, "bone"))) return Missing("slots", "bone");
            // The bone has to exist already, which is why the bones section is read first.
            const char* boneName = Json_GetString(s, "bone", nullptr);
            BoneData* bone = SkeletonData_FindBone(m_data, boneName);
            if (!bone) return Fail("Slot bone not found: ", boneName);
            const Json* blend = Json_GetItem(s, "blend");
            if (blend && !IsText(blend)) return Missing("slots", "blend");
            SlotData* slot = SlotData_Create(m_data->slotsCount, Text(s, "name", ""), bone);
            // The position in the list is also the slot's index, under which skins file their
            // attachments.
            m_data->slots[m_data->slotsCount++] = slot;
            ReadColor(s, &slot->color, true);
            if (const char* dark = Json_GetString(s, "dark", nullptr)) {
                // Allocated only when a dark colour is given, so a null pointer marks a slot
                // without two-colour tinting.
                slot->darkColor = SK_NEW(Color);
                Color_Set(slot->darkColor, ColorComponent(dark, 0), ColorComponent(dark, 1), ColorComponent(dark, 2),
                          ColorComponent(dark, 3));
                Color_Clamp(slot->darkColor);
            }
            slot->attachmentName = SK_STRDUP(Json_GetString(s, "attachment", nullptr));
            // Unknown blend text falls back to normal.
            if (blend) slot->blendMode = Choice(blend->valueString, {"normal", "additive", "multiply", "screen"}, 0);
        }
        return true;
    }

    // Name, order, skin and the bone list every constraint starts with.
    bool ReadConstraintHead(const Json* c, const char* section, const char* boneMessage, ConstraintDataHead* head)
    {
        head->order = Json_GetInt(c, "order", 0);
        head->skinRequired = Json_GetInt(c, "skin", 0) ? 1 : 0;
        const Json* bones = Json_GetItem(c, "bones");
        // An empty array passes here. IK and path constraints refuse it themselves, and transform
        // constraints accept it.
        if (!bones || bones->type != JSON_ARRAY) return Missing(section, "bones");
        if (!IsText(Json_GetItem(c, "target"))) return Missing(section, "target");
        // Allocated at full size while bonesCount rises with each bone found, so a failure part
        // way leaves a shorter but valid list.
        head->bones = SK_NEW_ARRAY(BoneData*, bones->size);
        for (const Json* b = bones->child; b; b = b->next) {
            BoneData* bone = SkeletonData_FindBone(m_data, b->valueString);
            // An entry without text finds no bone either, and Fail accepts its null string.
            if (!bone) return Fail(boneMessage, b->valueString);
            head->bones[head->bonesCount++] = bone;
        }
        return true;
    }

    // Makes each constraint of `array` with `create`, appends it to the list
    // and fills it with `read`.
    template <class T, class Create, class Read>
    bool ReadConstraints(const Json* array, T*** list, int32_t* count, Create create, Read read)
    {
        *list = NewList<T>(array, count);
        for (const Json* c = array ? array->child : nullptr; c; c = c->next) {
            if (!IsText(Json_GetItem(c, "name"))) return Missing("constraints", "name");
            // Stored before it is filled, so when the read fails the constraint and its bone array
            // are freed along with the data.
            T* constraint = create(Text(c, "name", ""));
            (*list)[(*count)++] = constraint;
            if (!read(c, constraint)) return false;
        }
        return true;
    }

    bool FindTargetBone(const Json* c, BoneData** target)
    {
        const char* name = Text(c, "target", "");
        *target = SkeletonData_FindBone(m_data, name);
        // The target is set to null when the search fails, and Fail supplies the false result.
        return *target || Fail("Target bone not found: ", name);
    }

    bool ReadIk(const Json* array)
    {
        return ReadConstraints(array, &m_data->ikConstraints, &m_data->ikConstraintsCount, IkConstraintData_Create,
                               [&](const Json* c, IkConstraintData* ik) {
                                   if (!ReadConstraintHead(c, "ik", "IK bone not found: ", &ik->head)) return false;
                                   // Its update starts from its first bone.
                                   if (ik->head.bonesCount == 0) return Missing("ik", "bones");
                                   if (!FindTargetBone(c, &ik->target)) return false;
                                   // Stored as a sign: 1 when the member is absent or nonzero, -1
                                   // when it is 0.
                                   ik->bendDirection = Json_GetInt(c, "bendPositive", 1) ? 1 : -1;
                                   ik->compress = Json_GetInt(c, "compress", 0) ? 1 : 0;
                                   ik->stretch = Json_GetInt(c, "stretch", 0) ? 1 : 0;
                                   ik->uniform = Json_GetInt(c, "uniform", 0) ? 1 : 0;
                                   ik->mix = Json_GetFloat(c, "mix", 1);
                                   // Softness is a distance, so it is scaled; the mix is a
                                   // proportion and is not.
                                   ik->softness = Json_GetFloat(c, "softness", 0) * m_scale;
                                   return true;
                               });
    }

    bool ReadTransform(const Json* array)
    {
        return ReadConstraints(
            array, &m_data->transformConstraints, &m_data->transformConstraintsCount, TransformConstraintData_Create,
            [&](const Json* c, TransformConstraintData* t) {
                if (!ReadConstraintHead(c, "transform", "Transform bone not found: ", &t->head)) return false;
                if (!FindTargetBone(c, &t->target)) return false;
                t->local = Json_GetInt(c, "local", 0);
                t->relative = Json_GetInt(c, "relative", 0);
                t->offsetRotation = Json_GetFloat(c, "rotation", 0);
                // The position offsets are distances and scaled. The scale offsets default to 0,
                // unlike a bone's own scale, which defaults to 1.
                t->offsetX = Json_GetFloat(c, "x", 0) * m_scale;
                t->offsetY = Json_GetFloat(c, "y", 0) * m_scale;
                t->offsetScaleX = Json_GetFloat(c, "scaleX", 0);
                t->offsetScaleY = Json_GetFloat(c, "scaleY", 0);
                t->offsetShearY = Json_GetFloat(c, "shearY", 0);
                t->mixRotate = Json_GetFloat(c, "mixRotate", 1);
                t->mixX = Json_GetFloat(c, "mixX", 1);
                // The y mix falls back to the x mix just read, so x has to come first: a lone
                // "mixX" of 0.5 sets both to 0.5. The scale mixes below work the same way.
                t->mixY = Json_GetFloat(c, "mixY", t->mixX);
                t->mixScaleX = Json_GetFloat(c, "mixScaleX", 1);
                t->mixScaleY = Json_GetFloat(c, "mixScaleY", t->mixScaleX);
                t->mixShearY = Json_GetFloat(c, "mixShearY", 1);
                return true;
            });
    }

    bool ReadPath(const Json* array)
    {
        return ReadConstraints(
            array, &m_data->pathConstraints, &m_data->pathConstraintsCount, PathConstraintData_Create,
            [&](const Json* c, PathConstraintData* p) {
                if (!ReadConstraintHead(c, "path", "Path bone not found: ", &p->head)) return false;
                // Its update starts from its first bone.
                if (p->head.bonesCount == 0) return Missing("path", "bones");
                const char* target = Text(c, "target", "");
                // Unlike the other two kinds, a path constraint targets a slot, so this lookup
                // goes to the slot list.
                p->target = SkeletonData_FindSlot(m_data, target);
                if (!p->target) return Fail("Target slot not found: ", target);
                // Absent and unknown differ here: an absent mode becomes "percent", which is 1,
                // while unrecognised text gives 0, which is fixed.
                p->positionMode = Choice(Text(c, "positionMode", "percent"), {"fixed", "percent"}, 0);
                // "proportional" is not in the names; it is reached through the fallback, as is
                // other unlisted text.
                p->spacingMode = Choice(Text(c, "spacingMode", "length"), {"length", "fixed", "percent"},
                                        SPACING_PROPORTIONAL);
                p->rotateMode = Choice(Text(c, "rotateMode", "tangent"), {"tangent", "chain", "chainScale"}, 0);
                p->offsetRotation = Json_GetFloat(c, "rotation", 0);
                p->position = Json_GetFloat(c, "position", 0);
                // Needs the mode read above. A fixed position is a distance, so 100 at scale 0.5
                // becomes 50, whereas a percent position of 0.5 stays 0.5.
                if (p->positionMode == POSITION_FIXED) p->position *= m_scale;
                p->spacing = Json_GetFloat(c, "spacing", 0);
                // Length and fixed spacing are distances; percent and proportional spacing stay as
                // written.
                if (p->spacingMode == SPACING_LENGTH || p->spacingMode == SPACING_FIXED) p->spacing *= m_scale;
                p->mixRotate = Json_GetFloat(c, "mixRotate", 1);
                p->mixX = Json_GetFloat(c, "mixX", 1);
                p->mixY = Json_GetFloat(c, "mixY", p->mixX);
                return true;
            });
    }

    // Adds the named records of `names` to `to`, failing with `message`.
    template <class T, class Find>
    bool AddNamed(const Json* names, SkeletonArray<T*>* to, Find find, const char* message)
    {
        // An absent list is fine and adds nothing. The records stay owned by the skeleton data,
        // and the skin just refers to them.
        for (const Json* n = names ? names->child : nullptr; n; n = n->next) {
            T* found = n->valueString ? find(m_data, n->valueString) : nullptr;
            if (!found) return Fail(message, n->valueString ? n->valueString : "");
            SkeletonArray_Add(to, found);
        }
        return true;
    }

    bool ReadSkins(const Json* skins)
    {
        m_data->skins = NewList<Skin>(skins, &m_data->skinsCount);
        for (const Json* s = skins ? skins->child : nullptr; s; s = s->next) {
            Skin* skin = Skin_Create(Text(s, "name", ""));
            // Stored before its contents are read, so a failure below leaves the skin to the
            // data's disposal.
            m_data->skins[m_data->skinsCount++] = skin;
            // If several skins are called "default", the last one read is kept here, while a
            // search by name returns the first.
            if (strcmp(skin->name, "default") == 0) m_data->defaultSkin = skin;
            // The lists are tried in this order and the first unknown name ends the read. Each
            // list is searched among records read earlier, so the constraint sections have to
            // precede the skins.
            if (!AddNamed(Json_GetItem(s, "bones"), skin->bones, SkeletonData_FindBone,
                          "Skin bone constraint not found: ") ||
                !AddNamed(Json_GetItem(s, "ik"), skin->ikConstraints, SkeletonData_FindIkConstraint,
                          "Skin IK constraint not found: ") ||
                !AddNamed(Json_GetItem(s, "path"), skin->pathConstraints, SkeletonData_FindPathConstraint,
                          "Skin path constraint not found: ") ||
                !AddNamed(Json_GetItem(s, "transform"), skin->transformConstraints,
                          SkeletonData_FindTransformConstraint, "Skin transform constraint not found: "))
                return false;
            if (!ReadSkinAttachments(skin, Json_GetItem(s, "attachments"))) return false;
        }
        return true;
    }

    bool ReadSkinAttachments(Skin* skin, const Json* slots)
    {
        // The members are keyed by slot name, and each holds a map of attachments for that slot.
        for (const Json* slotMap = slots ? slots->child : nullptr; slotMap; slotMap = slotMap->next) {
            const SlotData* slot = slotMap->name ? SkeletonData_FindSlot(m_data, slotMap->name) : nullptr;
            if (!slot) return Missing("skins", "slot");
            for (const Json* entry = slotMap->child; entry; entry = entry->next) {
                if (!ReadAttachment(skin, slot->index, entry)) return false;
            }
        }
        return true;
    }

    // Creates one attachment through the loader, fills it from the JSON and files it in the skin
    // under the slot index and the entry's key.
    bool ReadAttachment(Skin* skin, int32_t slotIndex, const Json* map)
    {
        // The key names the attachment within the skin, "name" defaults to the key, and "path"
        // defaults to the name. Key "head" with name "head-big" and no path loads "head-big" but
        // is found in the skin as "head".
        const char* skinKey = map->name ? map->name : "";
        const char* name = Json_GetString(map, "name", skinKey);
        const char* path = Json_GetString(map, "path", name);
        if (!name || !path) return Missing("attachments", "name");
        const char* typeText = Text(map, "type", "region");
        // The position in this list is handed to the loader as the attachment type, so the order
        // matters. Text that matches nothing gives -1 and fails below.
        const int32_t type = Choice(typeText ? typeText : "",
                                    {"region", "boundingbox", "mesh", "linkedmesh", "path", "point", "clipping"}, -1);
        if (type < 0) return Fail("Unknown attachment type: ", typeText ? typeText : "");
        AttachmentLoader* loader = m_json->attachmentLoader;
        Attachment* attachment = AttachmentLoader_CreateAttachment(loader, skin, type, name, path);
        // A null result without an error message means the loader chose to skip this entry, and
        // reading goes on. With a message the whole read fails.
        if (!attachment) return !loader->error1 || Fail(loader->error1, loader->error2);
        bool linked = false;
        if (!FillAttachment(attachment, map, path, slotIndex, &linked)) {
            // The skin does not have the attachment yet, so disposing the data would not reach it
            // and it is released here.
            Attachment_Release(attachment);
            return false;
        }
        // A linked mesh has no geometry at this point, so LinkMeshes makes this call for it later.
        if (!linked && loader->ops->configureAttachment) loader->ops->configureAttachment(loader, attachment);
        Skin_SetAttachment(skin, slotIndex, skinKey, attachment);
        return true;
    }

    // Goes by the type recorded in the created attachment, not by the JSON text. Types without a
    // case of their own are filled as meshes, which covers plain and linked ones.
    bool FillAttachment(Attachment* attachment, const Json* map, const char* path, int32_t slotIndex, bool* linked)
    {
        switch (attachment->type) {
        case ATTACHMENT_REGION: return FillRegion(reinterpret_cast<RegionAttachment*>(attachment), map, path);
        case ATTACHMENT_BOUNDING_BOX: {
            auto* box = reinterpret_cast<BoundingBoxAttachment*>(attachment);
            ReadColor(map, &box->color, true);
            return ReadCountedVertices(map, &box->super, "boundingbox", nullptr);
        }
        case ATTACHMENT_PATH: return FillPath(reinterpret_cast<PathAttachment*>(attachment), map);
        case ATTACHMENT_POINT: {
            auto* point = reinterpret_cast<PointAttachment*>(attachment);
            point->x = Json_GetFloat(map, "x", 0) * m_scale;
            point->y = Json_GetFloat(map, "y", 0) * m_scale;
            point->rotation = Json_GetFloat(map, "rotation", 0);
            ReadColor(map, &point->color, true);
            return true;
        }
        case ATTACHMENT_CLIPPING: {
            auto* clip = reinterpret_cast<ClippingAttachment*>(attachment);
            const char* end = Json_GetString(map, "end", nullptr);
            // An end slot that is absent or unknown leaves null here and is not an error.
            clip->endSlot = end ? SkeletonData_FindSlot(m_data, end) : nullptr;
            ReadColor(map, &clip->color, true);
            return ReadCountedVertices(map, &clip->super, "clipping", nullptr);
        }
        default:
            return FillMesh(reinterpret_cast<MeshAttachment*>(attachment), map, path, slotIndex, linked);
        }
    }

    bool FillRegion(RegionAttachment* region, const Json* map, const char* path)
    {
        // The path is copied because the text belongs to the parsed JSON, which is freed after the
        // read.
        region->path = SK_STRDUP(path);
        region->x = Json_GetFloat(map, "x", 0) * m_scale;
        region->y = Json_GetFloat(map, "y", 0) * m_scale;
        region->scaleX = Json_GetFloat(map, "scaleX", 1);
        region->scaleY = Json_GetFloat(map, "scaleY", 1);
        region->rotation = Json_GetFloat(map, "rotation", 0);
        // The default size is scaled too, so a region without a width gets 16 at scale 0.5.
        region->width = Json_GetFloat(map, "width", 32) * m_scale;
        region->height = Json_GetFloat(map, "height", 32) * m_scale;
        ReadColor(map, &region->color, true);
        // Has to follow the assignments above, since the offsets are worked out from the region's
        // position, size, scale and rotation.
        RegionAttachment_UpdateOffset(region);
        return true;
    }

    bool FillPath(PathAttachment* path, const Json* map)
    {
        path->closed = Json_GetInt(map, "closed", 0);
        path->constantSpeed = Json_GetInt(map, "constantSpeed", 1);
        int32_t vertexCount = 0;
        // Comes before the lengths because the vertex count sizes their array.
        if (!ReadCountedVertices(map, &path->super, "path", &vertexCount)) return false;
        // One length for every three vertices, so 12 vertices give 4 lengths.
        path->lengthsLength = vertexCount / 3;
        path->lengths = SK_NEW_ARRAY(float, path->lengthsLength);
        const Json* lengths = Json_GetItem(map, "lengths");
        int32_t i = 0;
        // Surplus lengths in the JSON are ignored and missing ones keep their initial value.
        // Lengths are distances, so they are scaled.
        for (const Json* l = lengths ? lengths->child : nullptr; l && i < path->lengthsLength; l = l->next)
            path->lengths[i++] = l->valueFloat * m_scale;
        ReadColor(map, &path->color, true);
        return true;
    }

    bool FillMesh(MeshAttachment* mesh, const Json* map, const char* path, int32_t slotIndex, bool* linked)
    {
        mesh->path = SK_STRDUP(path);
        ReadColor(map, &mesh->color, true);
        mesh->width = Json_GetFloat(map, "width", 32) * m_scale;
        mesh->height = Json_GetFloat(map, "height", 32) * m_scale;
        if (const char* parent = Json_GetString(map, "parent", nullptr)) {
            // Held while pending, so a later entry replacing it in the skin
            // cannot free it under the link step.
            ++mesh->super.super.refCount;
            // The parent and skin names are borrowed from the parsed JSON, so linking has to
            // finish before the root is disposed. The parent may be in a skin that is read later,
            // hence the delay.
            SkeletonArray_Add(m_json->linkedMeshes, LinkedMesh{parent, Json_GetString(map, "skin", nullptr), slotIndex,
                                                               mesh, Json_GetInt(map, "deform", 1)});
            *linked = true;
            return true;
        }
        const Json* triangles = Json_GetItem(map, "triangles");
        const Json* uvs = Json_GetItem(map, "uvs");
        if (!triangles || triangles->type != JSON_ARRAY) return Missing("mesh", "triangles");
        if (!uvs || uvs->type != JSON_ARRAY) return Missing("mesh", "uvs");
        // There are two texture coordinates for each vertex, so 8 values allow the indices 0 to 3.
        if (!ReadTriangles(triangles, uvs->size / 2, mesh)) return false;
        // Texture coordinates are not distances and keep their values, hence the factor 1.
        mesh->regionUVs = ReadFloats(uvs, 1);
        // A mesh has no vertex count of its own. Its x, y pairs match its u, v pairs, so the
        // length of "uvs" doubles as the expected length.
        if (!ReadVertices(map, &mesh->super, uvs->size, "mesh")) return false;
        // Runs once the region coordinates are in place, as the final coordinates are computed
        // from them.
        MeshAttachment_UpdateUVs(mesh);
        mesh->hullLength = Json_GetInt(map, "hull", 0);
        // Edges are optional, and anything but an array is passed over without an error.
        if (const Json* edges = Json_GetItem(map, "edges"); edges && edges->type == JSON_ARRAY) {
            mesh->edgesCount = edges->size;
            mesh->edges = SK_NEW_ARRAY(int32_t, edges->size);
            int32_t i = 0;
            for (const Json* e = edges->child; e; e = e->next) mesh->edges[i++] = e->valueInt;
        }
        return true;
    }

    // Vertex indices, each naming one of the mesh's `vertexCount` vertices.
    bool ReadTriangles(const Json* triangles, int32_t vertexCount, MeshAttachment* mesh)
    {
        // Counts indices, not triangles: two triangles give 6.
        mesh->trianglesCount = triangles->size;
        mesh->triangles = SK_NEW_ARRAY(uint16_t, triangles->size);
        int32_t i = 0;
        for (const Json* t = triangles->child; t; t = t->next) {
            // Checked on the full integer before the cast to 16 bits. In a mesh of 4 vertices,
            // 70000 is refused here instead of wrapping to 4464.
            if (t->valueInt < 0 || t->valueInt >= vertexCount)
                return Fail("Mesh triangle index out of range: ", std::to_string(t->valueInt).c_str());
            mesh->triangles[i++] = static_cast<uint16_t>(t->valueInt);
        }
        return true;
    }

    // Returns a new array of the list's length, which the receiving attachment keeps.
    static float* ReadFloats(const Json* array, float scale)
    {
        float* values = SK_NEW_ARRAY(float, array->size);
        int32_t i = 0;
        for (const Json* v = array->child; v; v = v->next) values[i++] = v->valueFloat * scale;
        return values;
    }

    // "vertexCount" vertices; a count no "vertices" array can hold is refused
    // before anything is sized by it.
    bool ReadCountedVertices(const Json* map, VertexAttachment* attachment, const char* section, int32_t* countOut)
    {
        const int32_t vertexCount = Json_GetInt(map, "vertexCount", 0);
        const Json* vertices = Json_GetItem(map, "vertices");
        if (!vertices || vertices->type != JSON_ARRAY) return Missing(section, "vertices");
        // A vertex takes at least one array element, its bone count, even in weighted form, so a
        // larger count cannot be genuine.
        if (vertexCount < 0 || vertexCount > vertices->size) return Missing(section, "vertexCount");
        if (countOut) *countOut = vertexCount;
        // Vertices are counted in points, but lengths further down are in floats, so 4 becomes 8.
        return ReadVertices(map, attachment, vertexCount * 2, section);
    }

    bool ReadVertices(const Json* map, VertexAttachment* attachment, int32_t verticesLength, const char* section)
    {
        const Json* vertices = Json_GetItem(map, "vertices");
        if (!vertices || vertices->type != JSON_ARRAY) return Missing(section, "vertices");
        // The number of floats the posed vertices take up, two for each vertex, however many bones
        // influence them.
        attachment->worldVerticesLength = verticesLength;
        // The length alone decides the format. Four vertices expect 8 floats, and an array of 8 is
        // plain x, y pairs. With one bone each they would take 20 elements and be read as
        // weighted.
        if (vertices->size == verticesLength) {
            attachment->vertices = ReadFloats(vertices, m_scale);
            attachment->verticesCount = verticesLength;
            return true;
        }
        int32_t groups = 0;
        if (!ReadWeighted(vertices, attachment, section, &groups)) return false;
        // Every vertex is one group: fewer would be read past their end.
        return groups >= verticesLength / 2 || Missing(section, "vertices");
    }

    // Groups of a bone count n and n (bone, x, y, weight) quadruples; each
    // bone an index of the skeleton's bones.
    bool ReadWeighted(const Json* vertices, VertexAttachment* attachment, const char* section, int32_t* groups)
    {
        const int32_t size = vertices->size;
        // Both arrays are sized by the element total, which is an upper bound: a group of 1 + 4n
        // elements writes 1 + n bone entries and 3n floats.
        attachment->bones = SK_NEW_ARRAY(int32_t, size);
        attachment->vertices = SK_NEW_ARRAY(float, size);
        for (const Json* v = vertices->child; v; ++*groups) {
            const int32_t n = v->valueInt;
            if (n < 0) return Missing(section, "vertices");
            // The elements 1, 5, 10, 20, 1 at scale 1 store {1, 5} in bones and {10, 20, 1} in
            // vertices. The count stays in front of its bone indices so that the groups can be
            // told apart.
            attachment->bones[attachment->bonesCount++] = n;
            v = v->next;
            for (int32_t k = 0; k < n; ++k) {
                const Json* q[4];
                // Takes four elements or fails, so a count larger than the remaining data ends
                // with an error instead of running past the list.
                for (const Json*& item : q) {
                    if (!v) return Missing(section, "vertices");
                    item = v;
                    v = v->next;
                }
                // Checked against the bones already read, which is another reason for that section
                // to come first.
                if (q[0]->valueInt < 0 || q[0]->valueInt >= m_data->bonesCount)
                    return Fail("Vertex bone not found: ", std::to_string(q[0]->valueInt).c_str());
                attachment->bones[attachment->bonesCount++] = q[0]->valueInt;
                attachment->vertices[attachment->verticesCount++] = q[1]->valueFloat * m_scale;
                attachment->vertices[attachment->verticesCount++] = q[2]->valueFloat * m_scale;
                // The weight is a proportion, so it is not scaled with the position.
                attachment->vertices[attachment->verticesCount++] = q[3]->valueFloat;
            }
        }
        return true;
    }

    // Joins the linked meshes noted by FillMesh to their parents, once the skins are complete. The
    // links are worked through in the order they were read.
    bool LinkMeshes()
    {
        const SkeletonArray<LinkedMesh>* links = m_json->linkedMeshes;
        for (int32_t i = 0; i < links->size; ++i) {
            const LinkedMesh& link = links->items[i];
            // A link that names no skin looks in the default skin. If there is none, Fail gets a
            // null detail and reports just the message.
            const Skin* skin = link.skin ? SkeletonData_FindSkin(m_data, link.skin) : m_data->defaultSkin;
            if (!skin) return Fail("Skin not found: ", link.skin);
            Attachment* parent = Skin_GetAttachment(skin, link.slotIndex, link.parent);
            // The type is checked before the cast below, so a key that leads to another kind of
            // attachment is reported like a missing parent.
            if (!parent || parent->type != ATTACHMENT_MESH) return Fail("Parent mesh not found: ", link.parent);
            auto* parentMesh = reinterpret_cast<MeshAttachment*>(parent);
            // With "deform" set, which is the default, the mesh shares its parent's deformation;
            // otherwise it is its own deform target.
            link.mesh->super.deformAttachment = link.inheritDeform ? &parentMesh->super : &link.mesh->super;
            // The parent has to be set before the coordinates are updated, because FillMesh read
            // none for a linked mesh.
            MeshAttachment_SetParentMesh(link.mesh, parentMesh);
            MeshAttachment_UpdateUVs(link.mesh);
            AttachmentLoader* loader = m_json->attachmentLoader;
            // The call ReadAttachment left out for this mesh, made now that it has its geometry.
            if (loader->ops->configureAttachment) loader->ops->configureAttachment(loader, &link.mesh->super.super);
        }
        return true;
    }

    bool ReadEvents(const Json* events)
    {
        m_data->events = NewList<EventData>(events, &m_data->eventsCount);
        for (const Json* e = events ? events->child : nullptr; e; e = e->next) {
            // Events are keyed by name, so the name comes from the member itself and not from a
            // "name" entry.
            EventData* event = EventData_Create(e->name ? e->name : "");
            m_data->events[m_data->eventsCount++] = event;
            event->intValue = Json_GetInt(e, "int", 0);
            event->floatValue = Json_GetFloat(e, "float", 0);
            event->stringValue = SK_STRDUP(Json_GetString(e, "string", nullptr));
            // Volume and balance are read only along with an audio path; without one they keep
            // their initial values.
            if (const char* audio = Json_GetString(e, "audio", nullptr)) {
                event->audioPath = SK_STRDUP(audio);
                event->volume = Json_GetFloat(e, "volume", 1);
                event->balance = Json_GetFloat(e, "balance", 0);
            }
        }
        return true;
    }

    bool ReadAnimations(const Json* animations)
    {
        m_data->animations = NewList<Animation>(animations, &m_data->animationsCount);
        for (const Json* a = animations ? animations->child : nullptr; a; a = a->next) {
            // Passes the whole data, as the earlier sections are complete by now. The animation
            // joins the list only after it has been read in full, since a failure returns null and
            // leaves nothing to store.
            Animation* animation = SkeletonJson_ReadAnimation(m_json, a, m_data);
            if (!animation) return false;
            m_data->animations[m_data->animationsCount++] = animation;
        }
        return true;
    }
};

}  // namespace

SkeletonJson* SkeletonJson_Create(Atlas* atlas)
{
    SkeletonJson* self = SK_NEW(SkeletonJson);
    self->scale = 1;
    // The loader is kept through its base struct, so the reader works with it only through that
    // struct and its operations table.
    self->attachmentLoader = &AtlasAttachmentLoader_Create(atlas)->super;
    // Marks the loader as this object's to free. While the flag is 0, Dispose leaves the loader
    // alone.
    self->ownsLoader = 1;
    self->linkedMeshes = SkeletonArray_Create<LinkedMesh>(0);
    return self;
}

void SkeletonJson_Dispose(SkeletonJson* self)
{
    if (!self) return;
    if (self->ownsLoader) {
        // The loader's own cleanup runs first, because it is reached through a pointer stored in
        // the block that is freed next.
        self->attachmentLoader->ops->dispose(self->attachmentLoader);
        Skeleton_Free(self->attachmentLoader);
    }
    SkeletonArray_Dispose(self->linkedMeshes);
    Skeleton_Free(self->error);
    Skeleton_Free(self);
}

SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* self, const char* text)
{
    // Clears what an earlier read left behind, so one SkeletonJson can serve several texts and an
    // old error is not taken for a new one.
    Skeleton_Free(self->error);
    self->error = nullptr;
    self->linkedMeshes->size = 0;
    self->keyCells = 0;
    const char* errorAt = nullptr;
    // Null text takes the same path as text that does not parse, but its message has no context.
    Json* root = text ? Json_Create(text, &errorAt) : nullptr;
    if (!root) {
        // Quotes the text from the point where parsing stopped.
        std::string context = errorAt ? std::string(errorAt).substr(0, kParseContextLimit) : "";
        SetError(self, "Invalid skeleton JSON: " + context);
        return nullptr;
    }
    SkeletonData* data = SkeletonData_Create();
    data->fps = 0;  // without a header even the frame rate stays 0
    const bool ok = Reader(self, data).ReadAll(root);
    // The error text and the names in the data are copies, so the tree can go now. The names in
    // linkedMeshes are no longer used; the loop below touches only the meshes.
    Json_Dispose(root);
    // Gives back the extra reference FillMesh took for each linked mesh. This runs after success
    // and failure alike, so it must stay ahead of both returns.
    for (int32_t i = 0; i < self->linkedMeshes->size; ++i) Attachment_Release(&self->linkedMeshes->items[i].mesh->super.super);
    self->linkedMeshes->size = 0;
    if (ok) return data;
    // The lists count only stored records, so a partly read skeleton can be disposed like a
    // finished one.
    SkeletonData_Dispose(data);
    return nullptr;
}
