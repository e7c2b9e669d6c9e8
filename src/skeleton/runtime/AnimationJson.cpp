// The "animations" part of a skeleton file: one Animation per member, its
// timelines in the order they are applied.
#include "skeleton/runtime/Json.h"
#include "skeleton/runtime/SkeletonJson.h"
#include "skeleton/runtime/Skin.h"
#include "skeleton/runtime/Timeline.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using skeleton_json::ColorComponent;
using skeleton_json::Text;

// Which key member holds a value of a multi-value key, and how it is read.
struct ValueSource {
    const char* member;   // number member, or the colour text member
    int32_t component;    // hex pair of a colour text; -1 for a number
    float defaultValue;
    float scale;
    // Values are counted from 0 after the time. The number must be lower than that of the value
    // using it, because ReadValue takes it from those already read for the key.
    int32_t sameAs = -1;  // default taken from this key's value number instead
};

// A missing member counts as no keys. Callers skip empty lists, so each timeline made here has at
// least one key, which the duration in Read relies on.
int32_t KeyCount(const Json* keys)
{
    return keys ? keys->size : 0;
}

float Time(const Json* key)
{
    return Json_GetFloat(key, "time", 0);
}

// Reads one animation. The part readers add timelines to a list the reader owns, and the first
// failure records its error in the SkeletonJson and stops the reading, leaving the destructor to
// free what was built so far. Timelines are therefore added before any step that can fail on their
// contents.
class AnimationReader {
public:
    AnimationReader(SkeletonJson* json, SkeletonData* data)
        : m_json(json), m_data(data), m_scale(json->scale), m_timelines(SkeletonArray_Create<Timeline*>(0))
    {
    }
    ~AnimationReader() { TimelineArray_Dispose(m_timelines); }

    Animation* Read(const Json* map)
    {
        // The order of these calls is the order of the timelines in the list. A part absent from
        // the file arrives as null and succeeds without adding anything.
        if (!ReadSlots(Json_GetItem(map, "slots")) || !ReadBones(Json_GetItem(map, "bones")) ||
            !ReadIk(Json_GetItem(map, "ik")) || !ReadTransform(Json_GetItem(map, "transform")) ||
            !ReadPath(Json_GetItem(map, "path")) || !ReadDeform(Json_GetItem(map, "deform")) ||
            !ReadDrawOrder(Json_GetItem(map, "drawOrder")) || !ReadEvents(Json_GetItem(map, "events")))
            return nullptr;
        float duration = 0;
        for (int32_t i = 0; i < m_timelines->size; ++i) {
            const Timeline* t = m_timelines->items[i];
            // Takes the time of the last key in file order: with 3 keys of 3 floats each, that is
            // item 6. The duration never drops below 0.
            duration = std::max(duration, t->frames->items[(t->frameCount - 1) * t->frameEntries]);
        }
        Animation* animation = Animation_Create(map->name ? map->name : "", m_timelines, duration);
        // The animation now owns the list, so the pointer is cleared to keep the destructor from
        // freeing it too.
        m_timelines = nullptr;
        return animation;
    }

private:
    SkeletonJson* m_json;
    SkeletonData* m_data;
    float m_scale;
    SkeletonArray<Timeline*>* m_timelines;

    // Counts keys x values per key against the skeleton's limit.
    bool Cells(int64_t keys, int64_t perKey, const char* name)
    {
        // The total lives in the SkeletonJson and keeps growing from call to call, so it bounds
        // the sum and not just one timeline. 100 keys of 200 values add 20000. Callers check
        // before they allocate.
        m_json->keyCells += keys * perKey;
        if (m_json->keyCells <= kSkeletonMaxKeyCells) return true;
        return Fail("Too many key values for the skeleton at: ", name);
    }

    // Always returns false, so that callers can record the error and leave in one statement.
    // `detail` may be null for a nameless member; it is replaced because a null pointer cannot be
    // appended to a string.
    bool Fail(const char* message, const char* detail)
    {
        skeleton_json::SetError(m_json, std::string(message) + (detail ? detail : ""));
        return false;
    }

    // The list holds pointers to the common head, which these timeline kinds embed as `super`.
    // Adding a timeline hands it over to the list.
    template <class T>
    void Add(T* timeline)
    {
        SkeletonArray_Add(m_timelines, &timeline->super);
    }
    // A deform timeline embeds a curve timeline, which in turn embeds the head, so the head is one
    // level deeper.
    void Add(DeformTimeline* timeline) { SkeletonArray_Add(m_timelines, &timeline->super.super); }

    // Records the error itself, so callers need only test for a negative index and return.
    int32_t FindSlotIndex(const char* name)
    {
        const SlotData* slot = name ? SkeletonData_FindSlot(m_data, name) : nullptr;
        if (!slot) Fail("Slot not found: ", name);
        return slot ? slot->index : -1;
    }

    // Compares addresses, not names. The timelines store a constraint's place in its list, while
    // the look-ups by name return a pointer.
    template <class T>
    static int32_t IndexOf(T* const* list, int32_t count, const T* item)
    {
        for (int32_t i = 0; i < count; ++i)
            if (list[i] == item) return i;
        return -1;
    }

    // Value `value` of the key's curve into Bezier block `bezier`, from the
    // file's four numbers at `position`; returns the next free block. A curve
    // that is neither "stepped" nor has those numbers leaves the key linear.
    static int32_t ReadCurve(const Json* curve, CurveTimeline* timeline, int32_t bezier, int32_t frame, int32_t value,
                             int32_t position, const float* key, const float* next, float scale)
    {
        // Stepping applies to the whole key and uses no Bezier block. For a key of several values
        // this is simply repeated for each of them.
        if (curve->type == JSON_STRING && strcmp(curve->valueString, "stepped") == 0) {
            CurveTimeline_SetStepped(timeline, frame);
            return bezier;
        }
        // Each value has four numbers in the array, so position 1 needs at least 8. The test also
        // keeps the walk below from running off the end of the list.
        if (curve->type != JSON_ARRAY || curve->size < 4 * (position + 1)) return bezier;
        const Json* item = curve->child;
        for (int32_t i = 0; i < 4 * position; ++i) item = item->next;
        float c[4];
        for (float& v : c) {
            v = item->valueFloat;
            item = item->next;
        }
        // The numbers are time, value, time, value. Only the values are scaled, to match the key
        // values, which ReadValue has already scaled: at scale 0.5 a handle at value 20 becomes
        // 10, while its time stays.
        CurveTimeline_SetBezier(timeline, bezier, frame, static_cast<float>(value), key[0], key[value + 1], c[0],
                                c[1] * scale, c[2], c[3] * scale, next[0], next[value + 1]);
        return bezier + 1;
    }

    static float ReadValue(const Json* key, const ValueSource& source, const float* values)
    {
        if (source.component >= 0) return ColorComponent(Text(key, source.member, ""), source.component);
        // The borrowed value is already scaled, so it is divided back before the next line
        // multiplies it again. A key with a mixX of 0.5 and no mixY gets 0.5 for both.
        const float fallback = source.sameAs >= 0 ? values[source.sameAs] / source.scale : source.defaultValue;
        return Json_GetFloat(key, source.member, fallback) * source.scale;
    }

    // A curve timeline whose keys carry `sources` after the time, each with
    // its own curve. Value number `fixed` (none when negative) is not in the
    // file: it holds `fixedValue` with a flat curve.
    CurveTimeline* ReadValues(const Json* keys, TimelineKind kind, int32_t index,
                              std::initializer_list<ValueSource> sources, int32_t fixed = -1, float fixedValue = 0,
                              int32_t uncurved = 0)
    {
        // The stride is the time, the curved values and the uncurved ones. IK keys have 1 + 2 + 3
        // = 6 floats; "rgb2" keys have six values from the file and a fixed one, so 8. It must
        // agree with the frame size of `kind`, as the frames are written through it.
        const auto count = static_cast<int32_t>(sources.size()) + (fixed >= 0 ? 1 : 0);
        const int32_t n = keys->size, stride = count + 1 + uncurved;
        // One Bezier block per key and value is the most the second pass can use.
        CurveTimeline* timeline = CurveTimeline_Create(kind, n, n * count, index);
        float* frames = timeline->super.frames->items;
        int32_t frame = 0;
        for (const Json* key = keys->child; key; key = key->next, ++frame) {
            float* values = frames + frame * stride;
            values[0] = Time(key);
            const ValueSource* source = sources.begin();
            // `source` moves on only for values the file holds, so the fixed value does not use
            // one up. Passing `values + 1` leaves out the time, which makes `sameAs` count from
            // the first value.
            for (int32_t v = 0; v < count; ++v) values[v + 1] = v == fixed ? fixedValue : ReadValue(key, *source++, values + 1);
        }
        int32_t bezier = 0;
        frame = 0;
        // Curves need a second pass because each one ends at the next key's time and values, which
        // must be read by then. The last key has no successor, so a curve on it is ignored.
        for (const Json* key = keys->child; key && key->next; key = key->next, ++frame) {
            const Json* curve = Json_GetItem(key, "curve");
            if (!curve) continue;
            const float* values = frames + frame * stride;
            const ValueSource* source = sources.begin();
            for (int32_t v = 0, position = 0; v < count; ++v) {
                if (v == fixed) {
                    // A stepped key needs no block for the fixed value. A key with a curve array
                    // gets one in the fixed value's turn, so the blocks follow the order of the
                    // values.
                    if (curve->type != JSON_ARRAY) continue;
                    // The four points share one value and the handles sit on the two keys, so the
                    // curve stays at `fixedValue` throughout.
                    CurveTimeline_SetBezier(timeline, bezier++, frame, static_cast<float>(v), values[0], fixedValue,
                                            values[0], fixedValue, values[stride], fixedValue, values[stride],
                                            fixedValue);
                    continue;
                }
                // `position` counts only values present in the file. In "rgb2" the alpha is value
                // 3, so the first dark component is value 4 but position 3, and its curve starts
                // at number 12 of the array.
                bezier = ReadCurve(curve, timeline, bezier, frame, v, position++, values, values + stride,
                                   (source++)->scale);
            }
        }
        return timeline;
    }

    static ValueSource Number(const char* member, float defaultValue, float scale = 1)
    {
        return {member, -1, defaultValue, scale};
    }
    static ValueSource Component(const char* member, int32_t n) { return {member, n, 0, 1}; }
    // A number whose default is this key's value number `value`.
    static ValueSource SameAs(const char* member, int32_t value) { return {member, -1, 0, 1, value}; }

    bool ReadSlots(const Json* slots)
    {
        for (const Json* slot = slots ? slots->child : nullptr; slot; slot = slot->next) {
            const int32_t index = FindSlotIndex(slot->name);
            if (index < 0) return false;
            // Empty lists are skipped before their name is looked at, so an unknown timeline name
            // is an error only when it has keys.
            for (const Json* keys = slot->child; keys; keys = keys->next)
                if (KeyCount(keys) && !ReadSlotTimeline(keys, index)) return false;
        }
        return true;
    }

    bool ReadSlotTimeline(const Json* keys, int32_t index)
    {
        const char* kind = keys->name ? keys->name : "";
        // Each source names a colour text and the hex pair to take from it: in "ff8000ff" pair 1
        // is "80". The two-colour kinds read "light" and "dark" instead of "color".
        const ValueSource r = Component("color", 0), g = Component("color", 1), b = Component("color", 2),
                          a = Component("color", 3), lr = Component("light", 0), lg = Component("light", 1),
                          lb = Component("light", 2), la = Component("light", 3), dr = Component("dark", 0),
                          dg = Component("dark", 1), db = Component("dark", 2);
        if (strcmp(kind, "attachment") == 0)
            Add(ReadAttachmentKeys(keys, index));
        else if (strcmp(kind, "rgba") == 0)
            Add(ReadValues(keys, TIMELINE_RGBA, index, {r, g, b, a}));
        else if (strcmp(kind, "rgb") == 0)
            Add(ReadValues(keys, TIMELINE_RGB, index, {r, g, b}));
        else if (strcmp(kind, "alpha") == 0)
            Add(ReadValues(keys, TIMELINE_ALPHA, index, {Number("value", 0)}));
        else if (strcmp(kind, "rgba2") == 0)
            Add(ReadValues(keys, TIMELINE_TWO_COLOR, index, {lr, lg, lb, la, dr, dg, db}));
        else if (strcmp(kind, "rgb2") == 0)
            // No alpha in the file: the two-colour frames hold the slot's
            // setup alpha, so keying the colours leaves the alpha as set up.
            Add(ReadValues(keys, TIMELINE_TWO_COLOR, index, {lr, lg, lb, dr, dg, db}, 3,
                           m_data->slots[index]->color.a));
        else
            return Fail("Invalid timeline type for a slot: ", kind);
        return true;
    }

    static AttachmentTimeline* ReadAttachmentKeys(const Json* keys, int32_t index)
    {
        AttachmentTimeline* timeline = AttachmentTimeline_Create(keys->size, index);
        int32_t frame = 0;
        for (const Json* key = keys->child; key; key = key->next, ++frame) {
            timeline->super.frames->items[frame] = Time(key);
            const Json* name = Json_GetItem(key, "name");
            // A key without a text name leaves its entry as the timeline was created. Names are
            // duplicated so that the timeline does not depend on the JSON tree.
            if (name && name->type == JSON_STRING) timeline->attachmentNames[frame] = SK_STRDUP(name->valueString);
        }
        return timeline;
    }

    bool ReadBones(const Json* bones)
    {
        for (const Json* bone = bones ? bones->child : nullptr; bone; bone = bone->next) {
            const BoneData* data = bone->name ? SkeletonData_FindBone(m_data, bone->name) : nullptr;
            // Unlike an empty key list, an unknown or missing bone name fails the animation even
            // when nothing is keyed under it.
            if (!data) return Fail("Bone not found: ", bone->name);
            for (const Json* keys = bone->child; keys; keys = keys->next)
                if (KeyCount(keys) && !ReadBoneTimeline(keys, data->index)) return false;
        }
        return true;
    }

    bool ReadBoneTimeline(const Json* keys, int32_t index)
    {
        // Kinds with one value read the member "value", those with two read "x" and "y". `scaled`
        // marks lengths, which follow the skeleton's scale; angles and factors do not.
        struct BoneKind {
            const char* name;
            TimelineKind kind;
            int32_t values;
            float defaultValue;
            bool scaled;
        };
        static constexpr BoneKind kBoneKinds[] = {
            {"rotate", TIMELINE_ROTATE, 1, 0, false},        {"translate", TIMELINE_TRANSLATE, 2, 0, true},
            {"translatex", TIMELINE_TRANSLATEX, 1, 0, true}, {"translatey", TIMELINE_TRANSLATEY, 1, 0, true},
            {"scale", TIMELINE_SCALE, 2, 1, false},          {"scalex", TIMELINE_SCALEX, 1, 1, false},
            {"scaley", TIMELINE_SCALEY, 1, 1, false},        {"shear", TIMELINE_SHEAR, 2, 0, false},
            {"shearx", TIMELINE_SHEARX, 1, 0, false},        {"sheary", TIMELINE_SHEARY, 1, 0, false},
        };
        const char* name = keys->name ? keys->name : "";
        for (const BoneKind& kind : kBoneKinds) {
            if (strcmp(name, kind.name) != 0) continue;
            // At a scale of 0.5 a translation of 40 becomes 20, while a "scale" key of 2 stays 2.
            // The factor applies to the curve handles as well, through the value's source.
            const float scale = kind.scaled ? m_scale : 1;
            if (kind.values == 1)
                Add(ReadValues(keys, kind.kind, index, {Number("value", kind.defaultValue, scale)}));
            else
                Add(ReadValues(keys, kind.kind, index,
                               {Number("x", kind.defaultValue, scale), Number("y", kind.defaultValue, scale)}));
            return true;
        }
        return Fail("Invalid timeline type for a bone: ", name);
    }

    bool ReadIk(const Json* ik)
    {
        for (const Json* keys = ik ? ik->child : nullptr; keys; keys = keys->next) {
            const IkConstraintData* c = keys->name ? SkeletonData_FindIkConstraint(m_data, keys->name) : nullptr;
            if (!c) return Fail("IK constraint not found: ", keys->name);
            // Tested after the look-up, so an unknown constraint is an error even when its list is
            // empty.
            if (!KeyCount(keys)) continue;
            const int32_t index = IndexOf(m_data->ikConstraints, m_data->ikConstraintsCount, c);
            // Mix and softness are curved; the three flags follow them.
            CurveTimeline* timeline = ReadValues(keys, TIMELINE_IKCONSTRAINT, index,
                                                 {Number("mix", 1), Number("softness", 0, m_scale)}, -1, 0, 3);
            float* frames = timeline->super.frames->items;
            int32_t frame = 0;
            for (const Json* key = keys->child; key; key = key->next, ++frame) {
                // 6 is the stride ReadValues used here: time, mix, softness and the three flags,
                // which start at index 3.
                float* values = frames + frame * 6;
                // The bend is stored as a sign, 1 or -1, and defaults to positive; the other two
                // are stored as 0 or 1 and default to off.
                values[3] = Json_GetInt(key, "bendPositive", 1) ? 1.0f : -1.0f;
                values[4] = Json_GetInt(key, "compress", 0) ? 1.0f : 0.0f;
                values[5] = Json_GetInt(key, "stretch", 0) ? 1.0f : 0.0f;
            }
            Add(timeline);
        }
        return true;
    }

    bool ReadTransform(const Json* transform)
    {
        for (const Json* keys = transform ? transform->child : nullptr; keys; keys = keys->next) {
            const TransformConstraintData* c =
                keys->name ? SkeletonData_FindTransformConstraint(m_data, keys->name) : nullptr;
            if (!c) return Fail("Transform constraint not found: ", keys->name);
            if (!KeyCount(keys)) continue;
            const int32_t index = IndexOf(m_data->transformConstraints, m_data->transformConstraintsCount, c);
            // The numbers in SameAs refer to this list: value 1 is mixX and value 3 is mixScaleX.
            // A key that gives only the x member therefore mixes y by the same amount. Inserting
            // or moving an entry means renumbering them.
            Add(ReadValues(keys, TIMELINE_TRANSFORMCONSTRAINT, index,
                           {Number("mixRotate", 1), Number("mixX", 1), SameAs("mixY", 1), Number("mixScaleX", 1),
                            SameAs("mixScaleY", 3), Number("mixShearY", 1)}));
        }
        return true;
    }

    bool ReadPath(const Json* path)
    {
        for (const Json* constraint = path ? path->child : nullptr; constraint; constraint = constraint->next) {
            const PathConstraintData* c =
                constraint->name ? SkeletonData_FindPathConstraint(m_data, constraint->name) : nullptr;
            if (!c) return Fail("Path constraint not found: ", constraint->name);
            const int32_t index = IndexOf(m_data->pathConstraints, m_data->pathConstraintsCount, c);
            // The name must be present because ReadPathTimeline compares it directly. Nameless
            // lists are passed over without an error.
            for (const Json* keys = constraint->child; keys; keys = keys->next)
                if (KeyCount(keys) && keys->name) ReadPathTimeline(keys, c, index);
        }
        return true;
    }

    // Position and spacing are lengths (scaled) only in their length modes;
    // other names under a path constraint are ignored.
    void ReadPathTimeline(const Json* keys, const PathConstraintData* c, int32_t index)
    {
        if (strcmp(keys->name, "position") == 0) {
            // At a scale of 0.5 a fixed position of 100 becomes 50, whereas in the other mode a
            // position of 0.5 stays as written.
            const float scale = c->positionMode == POSITION_FIXED ? m_scale : 1;
            Add(ReadValues(keys, TIMELINE_PATH_POSITION, index, {Number("value", 0, scale)}));
        } else if (strcmp(keys->name, "spacing") == 0) {
            const bool lengths = c->spacingMode == SPACING_LENGTH || c->spacingMode == SPACING_FIXED;
            Add(ReadValues(keys, TIMELINE_PATH_SPACING, index, {Number("value", 0, lengths ? m_scale : 1)}));
        } else if (strcmp(keys->name, "mix") == 0) {
            Add(ReadValues(keys, TIMELINE_PATH_MIX, index,
                           {Number("mixRotate", 1), Number("mixX", 1), SameAs("mixY", 1)}));
        }
    }

    bool ReadDeform(const Json* deform)
    {
        for (const Json* skinMap = deform ? deform->child : nullptr; skinMap; skinMap = skinMap->next) {
            // An unknown skin is not reported as such. Its first keyed attachment fails the
            // look-up below and gives the attachment error instead.
            const Skin* skin = skinMap->name ? SkeletonData_FindSkin(m_data, skinMap->name) : nullptr;
            for (const Json* slotMap = skinMap->child; slotMap; slotMap = slotMap->next) {
                const int32_t slotIndex = FindSlotIndex(slotMap->name);
                if (slotIndex < 0) return false;
                for (const Json* keys = slotMap->child; keys; keys = keys->next) {
                    const char* key = keys->name ? keys->name : "";
                    Attachment* attachment = skin ? Skin_GetAttachment(skin, slotIndex, key) : nullptr;
                    // The type must be checked before the cast below, since other attachments,
                    // such as regions, do not have the vertex layout.
                    if (!attachment || !IsVertexAttachment(attachment)) return Fail("Attachment not found: ", key);
                    auto* vertices = reinterpret_cast<VertexAttachment*>(attachment);
                    if (KeyCount(keys) && !ReadDeformKeys(keys, slotIndex, vertices)) return false;
                }
            }
        }
        return true;
    }

    static bool IsVertexAttachment(const Attachment* attachment)
    {
        return attachment->type == ATTACHMENT_MESH || attachment->type == ATTACHMENT_BOUNDING_BOX ||
               attachment->type == ATTACHMENT_PATH || attachment->type == ATTACHMENT_CLIPPING;
    }

    // Builds one deform timeline, in which each key holds a full set of vertex values, however few
    // the file lists.
    bool ReadDeformKeys(const Json* keys, int32_t slotIndex, VertexAttachment* attachment)
    {
        const bool weighted = attachment->bones != nullptr;
        // Weighted vertices are stored as x, y and weight for each bone influence, and only x and
        // y deform. 12 stored floats are 4 influences and give a length of 8. Unweighted vertices
        // are plain x, y pairs, so the count is used as it stands.
        const int32_t length = weighted ? attachment->verticesCount / 3 * 2 : attachment->verticesCount;
        // Comes before the timeline is created, so an excessive size is refused without allocating
        // for it.
        if (!Cells(keys->size, length, keys->name)) return false;
        DeformTimeline* timeline = DeformTimeline_Create(keys->size, length, keys->size, slotIndex, attachment);
        Add(timeline);
        std::vector<float> scratch(static_cast<size_t>(length));
        int32_t frame = 0, bezier = 0;
        for (const Json* key = keys->child; key; key = key->next, ++frame) {
            if (!ReadDeformVertices(key, attachment, weighted, scratch))
                return Fail("Deform vertices do not fit the attachment: ", keys->name);
            const float time = Time(key);
            DeformTimeline_SetFrame(timeline, frame, time, scratch.data());
            const Json* curve = key->next ? Json_GetItem(key, "curve") : nullptr;
            // Deform curves run over the fraction from 0 at this key to 1.
            const float key1[2] = {time, 0}, key2[2] = {key->next ? Time(key->next) : 0, 1};
            // The whole deform has a single curve, so this is value 0 at position 0. Its handles
            // are fractions and not lengths, hence the scale of 1.
            if (curve) bezier = ReadCurve(curve, &timeline->super, bezier, frame, 0, 0, key1, key2, 1);
        }
        return true;
    }

    // The key's vertices as offsets, or for unweighted attachments as
    // positions. Vertices past the deform length are refused.
    bool ReadDeformVertices(const Json* key, const VertexAttachment* attachment, bool weighted,
                            std::vector<float>& out) const
    {
        // The buffer is shared by the keys, so the previous key's numbers must go. Zero stands for
        // no movement in the places this key does not list.
        std::fill(out.begin(), out.end(), 0.0f);
        if (const Json* vertices = Json_GetItem(key, "vertices")) {
            const int32_t offset = Json_GetInt(key, "offset", 0);
            // Guards the writes below. Four numbers from offset 6 fit a length of 10 but not one
            // of 8. The sum is made in 64 bits so that a huge offset cannot overflow.
            if (vertices->type != JSON_ARRAY || offset < 0 ||
                static_cast<int64_t>(offset) + vertices->size > static_cast<int64_t>(out.size()))
                return false;
            auto i = static_cast<size_t>(offset);
            for (const Json* v = vertices->child; v; v = v->next) out[i++] = v->valueFloat * m_scale;
        }
        // An unweighted key without "vertices" thus yields the setup shape, and a weighted one
        // yields zeros. The lengths agree because `out` has one float per stored vertex float in
        // the unweighted case.
        if (!weighted)
            for (size_t i = 0; i < out.size(); ++i) out[i] += attachment->vertices[i];
        return true;
    }

    bool ReadDrawOrder(const Json* drawOrder)
    {
        if (!KeyCount(drawOrder)) return true;
        const int32_t slotCount = m_data->slotsCount;
        // Each key is counted at one entry per slot, including keys that turn out to have no
        // offsets.
        if (!Cells(drawOrder->size, slotCount, "drawOrder")) return false;
        DrawOrderTimeline* timeline = DrawOrderTimeline_Create(drawOrder->size, slotCount);
        Add(timeline);
        int32_t frame = 0;
        for (const Json* key = drawOrder->child; key; key = key->next, ++frame) {
            timeline->super.frames->items[frame] = Time(key);
            const Json* offsets = Json_GetItem(key, "offsets");
            // Such a key keeps its time but gets no order array of its own.
            if (!offsets) continue;
            // The array is attached to the timeline before it is filled, so it already has an
            // owner if ReadOrder fails.
            timeline->drawOrders[frame] = SK_NEW_ARRAY(int32_t, slotCount);
            if (!ReadOrder(offsets, timeline->drawOrders[frame])) return false;
        }
        return true;
    }

    // Slots named in `offsets` move by their offset; the others keep their
    // relative order in the places left. Offsets must name slots in setup
    // order and move them to free places inside the slot list.
    bool ReadOrder(const Json* offsets, int32_t* order)
    {
        const int32_t slotCount = m_data->slotsCount;
        // -1 marks a place that is still free; both the collision test and the final fill depend
        // on it.
        std::fill(order, order + slotCount, -1);
        std::vector<int32_t> unchanged;
        // The next slot, in setup order, that has been neither moved nor put in `unchanged`.
        int32_t original = 0;
        for (const Json* offset = offsets->child; offset; offset = offset->next) {
            const int32_t slot = FindSlotIndex(Json_GetString(offset, "slot", nullptr));
            if (slot < 0) return false;
            const int64_t to = static_cast<int64_t>(slot) + Json_GetInt(offset, "offset", 0);
            // `slot < original` catches slots named out of order or twice. The range test must
            // come before `order[to]` is read. `to` is 64 bits wide so that a large offset cannot
            // wrap back into range.
            if (slot < original || to < 0 || to >= slotCount || order[to] != -1)
                return Fail("Invalid draw order offset for slot: ", m_data->slots[slot]->name);
            while (original < slot) unchanged.push_back(original++);
            order[to] = original++;
        }
        while (original < slotCount) unchanged.push_back(original++);
        // Fills the free places from the end, taking the unmoved slots from the end too, which
        // keeps their relative order. With 5 slots and slot 1 moved by 2, place 3 holds 1 and
        // `unchanged` is 0, 2, 3, 4, giving 0, 2, 3, 1, 4. Each slot is either placed or in
        // `unchanged`, so the two run out together.
        for (int32_t i = slotCount - 1; i >= 0; --i) {
            if (order[i] != -1) continue;
            order[i] = unchanged.back();
            unchanged.pop_back();
        }
        return true;
    }

    bool ReadEvents(const Json* events)
    {
        if (!KeyCount(events)) return true;
        EventTimeline* timeline = EventTimeline_Create(events->size);
        Add(timeline);
        int32_t frame = 0;
        for (const Json* key = events->child; key; key = key->next, ++frame) {
            const char* name = Json_GetString(key, "name", nullptr);
            EventData* data = SkeletonData_FindEvent(m_data, name);
            if (!data) return Fail("Event not found: ", name);
            Event* event = Event_Create(Time(key), data);
            // Numbers and text the key leaves out come from the event's own data. The text is
            // duplicated, so each event has a separate copy.
            event->intValue = Json_GetInt(key, "int", data->intValue);
            event->floatValue = Json_GetFloat(key, "float", data->floatValue);
            event->stringValue = SK_STRDUP(Json_GetString(key, "string", data->stringValue));
            // Volume and balance are read only for events with an audio path; for others they stay
            // as Event_Create set them, whatever the key says.
            if (data->audioPath) {
                event->volume = Json_GetFloat(key, "volume", 1);
                event->balance = Json_GetFloat(key, "balance", 0);
            }
            timeline->super.frames->items[frame] = event->time;
            timeline->events[frame] = event;
        }
        return true;
    }
};

}  // namespace

// Returns null when reading fails, with the reason recorded in `self`. The temporary reader is
// destroyed at the end of the statement, which frees the timelines of a failed read. The animation
// takes its name from the `map` member itself.
Animation* SkeletonJson_ReadAnimation(SkeletonJson* self, const Json* map, SkeletonData* data)
{
    return AnimationReader(self, data).Read(map);
}
