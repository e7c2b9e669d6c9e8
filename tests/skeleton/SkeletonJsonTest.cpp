/*
 * Feeds skeleton JSON texts to the reader and checks what comes out: field values at a given
 * scale, the text of each refusal, defaults for values of the wrong type, the limit on key data
 * and the memory left afterwards. The JsonRead fixture ties atlas, reader and latest result
 * together, so a case reads a text and then looks at the returned data or at the error. Each new
 * read releases the result before it, so pointers into older data must not be kept. The memory
 * case also swaps the runtime's global allocation hooks and has to put them back once its fixture
 * is gone.
 */
#include "skeleton/runtime/SkeletonJson.h"

#include "core/MemoryManager.h"
#include "skeleton/runtime/Atlas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skeleton_json_test {

namespace {

// Both regions are named by attachments in the model below. There is no region for the bounding
// box, point, clipping or path entries, which read without one.
const char kAtlas[] =
    "page.png\nsize: 64, 64\n"
    "arm\n  xy: 0, 0\n  size: 16, 32\n"
    "body\n  xy: 16, 0\n  size: 32, 32\n";

// Every section and attachment kind, keys in mixed letter case.
const char kModel[] = R"({
  "skeleton": {"hash": "h", "spine": "4.0.64", "x": -1, "y": -2, "width": 30, "height": 40, "images": "./img/"},
  "bones": [
    {"name": "root", "color": "ff000080"},
    {"name": "hip", "parent": "root", "length": 10, "x": 1, "y": 2, "rotation": 45, "ScaleX": 2, "shearY": 3,
     "transform": "noScale", "skin": true, "color": "00ff00"},
    {"name": "leg", "parent": "hip", "transform": "NOSCALE"}
  ],
  "slots": [
    {"name": "body", "bone": "hip", "color": "ff8000", "dark": "102030", "attachment": "body", "blend": "additive"},
    {"name": "arm", "bone": "leg", "attachment": 5, "blend": "other"},
    {"name": "clip", "bone": "root"}
  ],
  "ik": [{"name": "reach", "order": 2, "bones": ["hip", "leg"], "target": "root", "bendPositive": false,
          "stretch": true, "mix": 0.5, "softness": 4}],
  "transform": [{"name": "follow", "bones": ["leg"], "target": "hip", "mixX": 0.5, "mixScaleX": 0.25, "x": 3}],
  "path": [{"name": "rail", "bones": ["leg"], "target": "clip", "spacingMode": "odd", "positionMode": "fixed",
            "position": 2, "spacing": 7}],
  "skins": [
    {"name": "extra", "bones": ["hip"], "ik": ["reach"],
     "attachments": {"arm": {"sleeve": {"type": "linkedmesh", "path": "arm", "parent": "arm", "skin": "default", "deform": false}}}},
    {"name": "default", "attachments": {
      "body": {"body": {"x": 4, "width": 10}, "box": {"type": "boundingbox", "vertexCount": 2, "vertices": [1, 2, 3, 4]}},
      "arm": {"arm": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2], "hull": 3,
                      "vertices": [1, 0, 1, 2, 1, 1, 0, 3, 4, 1, 1, 1, 5, 6, 1]},
              "tip": {"type": "point", "x": 2, "rotation": 9},
              "full": {"type": "linkedmesh", "path": "arm", "uvs": [0, 0], "triangles": [], "vertices": [7, 8]}},
      "clip": {"clip": {"type": "clipping", "end": "arm", "vertexCount": 1, "vertices": [1, 1]},
               "rail": {"type": "path", "vertexCount": 6, "vertices": [0,0,1,1,2,2,3,3,4,4,5,5], "lengths": [10]}}
    }}
  ],
  "events": {"step": {"int": 3, "string": "s"}, "boom": {"audio": "boom.wav", "balance": 0.5}}
})";

// Owns an atlas, a reader built on it and the data of the latest read. The member order matters:
// members are initialised in the order they are declared, and the reader's initialiser uses the
// atlas.
struct JsonRead {
    // The size leaves out the terminating zero that sizeof counts for a char array.
    Atlas* atlas = Atlas_Create(kAtlas, sizeof kAtlas - 1, "", nullptr, {});
    SkeletonJson* json = SkeletonJson_Create(atlas);
    SkeletonData* data = nullptr;

    // The scale has to be in place before Read, since it is applied while the file is being read
    // and not to finished data.
    explicit JsonRead(float scale = 1) { json->scale = scale; }
    ~JsonRead()
    {
        // The data goes first because its region attachments point at regions of the atlas, then
        // the reader that was made from the atlas, and the atlas last.
        SkeletonData_Dispose(data);
        SkeletonJson_Dispose(json);
        Atlas_Dispose(atlas);
    }
    SkeletonData* Read(const std::string& text)
    {
        // Releases the previous result, which is null on the first call. After a failed read the
        // member is null again, so the destructor does not release the old data a second time.
        SkeletonData_Dispose(data);
        data = SkeletonJson_ReadSkeletonData(json, text.c_str());
        return data;
    }
    // Turns a null error into an empty string, so cases can compare texts without a null check.
    std::string Error() const { return json->error ? json->error : ""; }
};

template <class T>
T* Get(const SkeletonData* data, const char* skin, const char* slot, const char* name)
{
    // The cast is unchecked: T must be the attachment's real kind. The slot must exist too,
    // because its index is read straight from the lookup's result; a missing attachment just gives
    // null.
    return reinterpret_cast<T*>(
        Skin_GetAttachment(SkeletonData_FindSkin(data, skin), SkeletonData_FindSlot(data, slot)->index, name));
}

// Scale 2 separates the fields that are lengths or positions, which double, from angles, factors
// and mixes, which must come through as written.
TEST(SkeletonJsonReader, ModelFieldsAtScaleTwo)
{
    JsonRead read(2);
    const SkeletonData* d = read.Read(kModel);
    ASSERT_NE(d, nullptr) << read.Error();
    EXPECT_STREQ(d->version, "4.0.64");
    // The skeleton's own bounds are not scaled. The file gives no fps, so 30 is the default.
    EXPECT_EQ((std::vector<float>{d->x, d->y, d->width, d->height, d->fps}), (std::vector<float>{-1, -2, 30, 40, 30}));
    EXPECT_STREQ(d->imagesPath, "./img/");

    const BoneData* hip = d->bones[1];
    EXPECT_EQ(hip->parent, d->bones[0]);
    // Length 10 becomes 20 and the position 1, 2 becomes 2, 4, while rotation, scale and shear
    // stay. The scale of 2 was written under the key "ScaleX", so keys match whatever their letter
    // case; scaleY is absent and reads as 1.
    EXPECT_EQ((std::vector<float>{hip->length, hip->x, hip->y, hip->rotation, hip->scaleX, hip->scaleY, hip->shearY}),
              (std::vector<float>{20, 2, 4, 45, 2, 1, 3}));
    EXPECT_EQ(hip->transformMode, TRANSFORM_NO_SCALE);
    EXPECT_EQ(hip->skinRequired, 1);
    // The colour "00ff00" has no alpha digits, and the missing component reads as -1.
    EXPECT_EQ(hip->color.a, -1.0f);  // bone colours are not clamped
    // Only keys ignore letter case. The value "NOSCALE" is not recognised as a mode and falls back
    // to normal.
    EXPECT_EQ(d->bones[2]->transformMode, TRANSFORM_NORMAL);

    const SlotData* body = d->slots[0];
    // The slot colour "ff8000" also lacks alpha digits, but here the value is held to the range
    // from 0 up, so alpha is 0 and not -1.
    EXPECT_EQ((std::vector<float>{body->color.r, body->color.a}), (std::vector<float>{1, 0}));
    ASSERT_NE(body->darkColor, nullptr);
    EXPECT_FLOAT_EQ(body->darkColor->g, 0x20 / 255.0f);
    EXPECT_EQ(body->darkColor->a, 0.0f);
    EXPECT_EQ(body->blendMode, BLEND_ADDITIVE);
    EXPECT_STREQ(body->attachmentName, "body");
    // The attachment was given as the number 5, which counts as no name at all. The unknown blend
    // "other" falls back to normal in the same way.
    EXPECT_EQ(d->slots[1]->attachmentName, nullptr);
    EXPECT_EQ(d->slots[1]->blendMode, BLEND_NORMAL);

    const IkConstraintData* ik = d->ikConstraints[0];
    // A false bendPositive is stored as direction -1, not as 0. Order, bone count and stretch
    // share the comparison.
    EXPECT_EQ((std::vector<int32_t>{ik->head.order, ik->head.bonesCount, ik->bendDirection, ik->stretch}),
              (std::vector<int32_t>{2, 2, -1, 1}));
    // Softness is a distance, so 4 becomes 8; the mix is a proportion and stays 0.5.
    EXPECT_EQ((std::vector<float>{ik->mix, ik->softness}), (std::vector<float>{0.5f, 8}));
    const TransformConstraintData* t = d->transformConstraints[0];
    // The file sets only mixX and mixScaleX. The y mixes take the value of their x partner, 0.5
    // and 0.25, while mixRotate falls back to 1. The offset 3 doubles to 6.
    EXPECT_EQ((std::vector<float>{t->mixRotate, t->mixX, t->mixY, t->mixScaleX, t->mixScaleY, t->offsetX}),
              (std::vector<float>{1, 0.5f, 0.5f, 0.25f, 0.25f, 6}));
    const PathConstraintData* p = d->pathConstraints[0];
    EXPECT_EQ(p->target, d->slots[2]);
    // The unknown spacing mode "odd" does not fail the read; it ends up as 3, whereas "fixed"
    // gives position mode 0.
    EXPECT_EQ((std::vector<int32_t>{p->positionMode, p->spacingMode}), (std::vector<int32_t>{0, 3}));
    // A fixed position is a distance and doubles from 2 to 4. Under the spacing mode that "odd"
    // produced, the spacing of 7 is left unscaled.
    EXPECT_EQ((std::vector<float>{p->position, p->spacing}), (std::vector<float>{4, 7}));

    ASSERT_EQ(d->skinsCount, 2);
    EXPECT_EQ(d->defaultSkin, d->skins[1]);  // "default" listed last
    // The skin's bone and constraint lists hold what its "bones" and "ik" names resolved to, one
    // entry in each.
    EXPECT_EQ(d->skins[0]->bones->size, 1);
    EXPECT_EQ(d->skins[0]->ikConstraints->size, 1);

    auto* region = Get<RegionAttachment>(d, "default", "body", "body");
    ASSERT_NE(region, nullptr);
    // The height is missing from the file and reads as 32, which then scales to 64 like any
    // written size; x 4 gives 8 and width 10 gives 20.
    EXPECT_EQ((std::vector<float>{region->x, region->width, region->height}), (std::vector<float>{8, 20, 64}));
    // The attachment has no path, so its own name, "body", picks the region. The pointer is the
    // atlas's own region, not a copy.
    EXPECT_EQ(region->rendererObject, Atlas_FindRegion(read.atlas, "body"));

    auto* box = Get<BoundingBoxAttachment>(d, "default", "body", "box");
    EXPECT_EQ((std::vector<float>(box->super.vertices, box->super.vertices + 4)), (std::vector<float>{2, 4, 6, 8}));

    // Weighted: three one-bone groups.
    auto* mesh = Get<MeshAttachment>(d, "default", "arm", "arm");
    // Each group in the file is a bone count followed by bone, x, y and weight for each bone. The
    // reader splits it: count and bone index go here, so 1, 0 is one bone, the root, and 1, 1 is
    // one bone, the hip.
    EXPECT_EQ(std::vector<int32_t>(mesh->super.bones, mesh->super.bones + mesh->super.bonesCount),
              (std::vector<int32_t>{1, 0, 1, 0, 1, 1}));
    // The rest of each group lands here as x, y, weight. For the first, 1, 2, 1 becomes 2, 4, 1:
    // the position is scaled and the weight is not.
    EXPECT_EQ(std::vector<float>(mesh->super.vertices, mesh->super.vertices + mesh->super.verticesCount),
              (std::vector<float>{2, 4, 1, 6, 8, 1, 10, 12, 1}));
    EXPECT_EQ(mesh->hullLength, 3);
    // Three uv pairs make six world coordinates, however many numbers the weighted form needs.
    EXPECT_EQ(mesh->super.worldVerticesLength, 6);

    // A linkedmesh without a parent is a full mesh; one in another skin links.
    auto* full = Get<MeshAttachment>(d, "default", "arm", "full");
    EXPECT_EQ(full->parentMesh, nullptr);
    auto* sleeve = Get<MeshAttachment>(d, "extra", "arm", "sleeve");
    // The sleeve's skin is listed before the default skin that holds its parent, so links can be
    // resolved only after the skins are read.
    EXPECT_EQ(sleeve->parentMesh, mesh);
    // With "deform": false the linked mesh keys its own deformation instead of sharing its
    // parent's.
    EXPECT_EQ(sleeve->super.deformAttachment, &sleeve->super);
    // One reference is left, the one its skin holds; a higher count would mean the linking step
    // kept one.
    EXPECT_EQ(sleeve->super.super.refCount, 1);

    EXPECT_EQ(Get<PointAttachment>(d, "default", "arm", "tip")->x, 4.0f);
    // The end slot is stored as a pointer found by the name "arm", the second slot in the file.
    EXPECT_EQ(Get<ClippingAttachment>(d, "default", "clip", "clip")->endSlot, d->slots[1]);
    auto* rail = Get<PathAttachment>(d, "default", "clip", "rail");
    // Six vertices give two curve lengths, a third of the count. The file supplies only one, so 10
    // becomes 20 and the second is filled with 0 rather than left unset.
    EXPECT_EQ(rail->lengthsLength, 2);
    EXPECT_EQ((std::vector<float>{rail->lengths[0], rail->lengths[1]}), (std::vector<float>{20, 0}));
    EXPECT_EQ(rail->constantSpeed, 1);

    ASSERT_EQ(d->eventsCount, 2);
    // The event "step" has no audio, and its volume stays 0. The next event names an audio file
    // without a volume and gets the default of 1.
    EXPECT_EQ((std::vector<float>{static_cast<float>(d->events[0]->intValue), d->events[0]->volume}),
              (std::vector<float>{3, 0}));
    EXPECT_EQ((std::vector<float>{d->events[1]->volume, d->events[1]->balance}), (std::vector<float>{1, 0.5f}));
}

// Each text is the smallest file broken at one point.
TEST(SkeletonJsonReader, ErrorsHaveTheirExactTexts)
{
    // The shared beginnings hold just enough valid file to reach the section under test.
    const std::string bones = R"("bones": [{"name": "root"}])";
    const std::string slots = bones + R"(, "slots": [{"name": "s", "bone": "root"}])";
    struct Case {
        std::string text;
        std::string error;
    };
    // Some cases turn on order or size. The bone "hip" does exist but comes after its child, so
    // parents must be listed first. Nine box vertices need 18 numbers and one is given. The
    // clipping list 2, 0, 1 announces two bones but ends before the first one is complete. The
    // first error quotes the text from the point where parsing stopped.
    const Case cases[] = {
        {"{\"bones\": [1,]}", "Invalid skeleton JSON: ]}"},
        {R"({"bones": [{"name": "leg", "parent": "hip"}, {"name": "hip"}]})", "Parent bone not found: hip"},
        {R"({"slots": [{"name": "s", "bone": "x"}]})", "Slot bone not found: x"},
        {"{" + bones + R"(, "ik": [{"name": "i", "bones": ["root"], "target": "t"}]})", "Target bone not found: t"},
        {"{" + bones + R"(, "ik": [{"name": "i", "bones": ["b"], "target": "root"}]})", "IK bone not found: b"},
        {"{" + slots + R"(, "path": [{"name": "p", "bones": ["root"], "target": "z"}]})", "Target slot not found: z"},
        {R"({"skins": [{"name": "a", "ik": ["q"]}]})", "Skin IK constraint not found: q"},
        {"{" + slots + R"(, "skins": [{"name": "default", "attachments": {"s": {"a": {"type": "odd"}}}}]})",
         "Unknown attachment type: odd"},
        {"{" + slots + R"(, "skins": [{"name": "default", "attachments": {"s": {"a": {"path": "arm2"}}}}]})",
         "Region not found: arm2"},
        {"{" + slots + R"(, "skins": [{"name": "x", "attachments": {"s": {"a": {"type": "linkedmesh", "path": "arm", "parent": "p"}}}}]})",
         "Skin not found: "},
        {"{" + slots +
             R"(, "skins": [{"name": "default", "attachments": {"s": {"a": {"type": "linkedmesh", "path": "arm", "parent": "p", "skin": "nope"}}}}]})",
         "Skin not found: nope"},
        {"{" + slots +
             R"(, "skins": [{"name": "default", "attachments": {"s": {"a": {"type": "linkedmesh", "path": "arm", "parent": "p"}}}}]})",
         "Parent mesh not found: p"},
        {R"({"bones": [{"length": 1}]})", "Required member missing: bones name"},
        {R"({"bones": [{"name": "r", "transform": 1}]})", "Required member missing: bones transform"},
        {"{" + bones + R"(, "slots": [{"name": "s"}]})", "Required member missing: slots bone"},
        {"{" + bones + R"(, "ik": [{"name": "i", "target": "root"}]})", "Required member missing: ik bones"},
        {"{" + slots + R"(, "skins": [{"name": "d", "attachments": {"nope": {"a": {}}}}]})",
         "Required member missing: skins slot"},
        {"{" + slots + R"(, "skins": [{"name": "d", "attachments": {"s": {"m": {"type": "mesh", "path": "arm", "uvs": []}}}}]})",
         "Required member missing: mesh triangles"},
        {"{" + slots + R"(, "skins": [{"name": "d", "attachments": {"s": {"b": {"type": "boundingbox", "vertexCount": 9, "vertices": [1]}}}}]})",
         "Required member missing: boundingbox vertexCount"},
        {"{" + slots + R"(, "skins": [{"name": "d", "attachments": {"s": {"b": {"type": "clipping", "vertexCount": 1, "vertices": [2, 0, 1]}}}}]})",
         "Required member missing: clipping vertices"},
    };
    // One reader serves all cases, so each read also has to replace the error of the one before
    // it.
    JsonRead read;
    for (const Case& c : cases) {
        EXPECT_EQ(read.Read(c.text), nullptr) << c.text;
        EXPECT_EQ(read.Error(), c.error) << c.text;
    }
    // The message is cut to 255 characters; then a good read clears it.
    const std::string longName(400, 'n');
    read.Read(R"({"slots": [{"name": "s", "bone": ")" + longName + "\"}]})");
    // The fixed part takes 21 characters, which leaves room for 234 of the 400 letters.
    EXPECT_EQ(read.Error(), ("Slot bone not found: " + longName).substr(0, 255));
    const std::string junk = "{\"a\": " + std::string(300, 'x');
    read.Read(junk);
    // Here the fixed part takes 23 characters, so 232 of the 300 remain.
    EXPECT_EQ(read.Error(), "Invalid skeleton JSON: " + std::string(232, 'x'));
    ASSERT_NE(read.Read(kModel), nullptr);
    EXPECT_EQ(read.Error(), "");
}

// Names, types and modes given as numbers or objects read as absent: the
// defaults stand (a skin named 7 used to reach a text compare as null).
TEST(SkeletonJsonReader, NonTextNamesAndModesTakeTheirDefaults)
{
    JsonRead read;
    const SkeletonData* data = read.Read(R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
        "skins": [{"name": 7}, {"name": {}}],
        "path": [{"name": "p", "bones": ["root"], "target": "s", "positionMode": 1, "rotateMode": []}]})");
    // A wrong type is not an error: the read succeeds and the checks below look at the defaults.
    ASSERT_NE(data, nullptr) << read.Error();
    ASSERT_EQ(2, data->skinsCount);
    EXPECT_STREQ("", data->skins[0]->name);
    // Neither skin ends up named "default", so there is no default skin and the pointer stays
    // null.
    EXPECT_EQ(nullptr, data->defaultSkin);
}

// Keys whose size comes from elsewhere (a draw order key holds a place
// for every slot) are counted against the skeleton's limit, so a small
// file cannot make a large skeleton.
TEST(SkeletonJsonReader, KeysTimesSlotsHaveALimit)
{
    // Builds a skeleton with the given number of slots and one animation of empty draw order keys.
    // Even an empty key costs a place per slot, so 16 keys over 4096 slots count as 65536 cells.
    auto text = [](int32_t slots, int64_t keys) {
        std::string t = R"({"bones": [{"name": "root"}], "slots": [)";
        for (int32_t i = 0; i < slots; ++i) t += (i ? "," : "") + ("{\"name\": \"s" + std::to_string(i)) + R"(", "bone": "root"})";
        t += R"(], "animations": {"a": {"drawOrder": [)";
        for (int64_t k = 0; k < keys; ++k) t += k ? ",{\"offsets\":[]}" : "{\"offsets\":[]}";
        return t + "]}}}";
    };
    constexpr int32_t kSlots = 4096;
    // The division rounds down, so this is the largest number of keys within the limit, and one
    // more is sure to pass it.
    const int64_t fits = kSkeletonMaxKeyCells / kSlots;
    JsonRead read;
    EXPECT_NE(read.Read(text(kSlots, 16)), nullptr) << read.Error();
    EXPECT_EQ(read.Read(text(kSlots, fits + 1)), nullptr);
    EXPECT_EQ(read.Error(), "Too many key values for the skeleton at: drawOrder");
}

// A read, good or failed, gives back everything it took.
TEST(SkeletonJsonReader, NothingIsLeft)
{
    // The hooks are global to the runtime, so the earlier set is kept and restored at the end. The
    // checks are EXPECTs, which let the test run on to that point after a failure.
    const SkeletonMemoryHooks cHeap = SkeletonRuntime_MemoryHooks;
    SkeletonRuntime_InstallEngineHooks();
    // Taken after the engine hooks are in and before the fixture exists, so that the atlas, the
    // reader and the data are all counted.
    const int64_t baseline = MemoryManager::BytesInUse();
    {
        JsonRead read;
        EXPECT_NE(read.Read(kModel), nullptr);
        // Replaces the eight characters of the quoted key "events" with a malformed array. The
        // break sits near the end of the text, so the parser has already taken in the earlier
        // sections and must give them back.
        const std::string broken = std::string(kModel).replace(std::string(kModel).find("\"events\""), 8, "\"x\":[1,]");
        EXPECT_EQ(read.Read(broken), nullptr);
        std::string missingRegion = kModel;
        const std::string sleevePath = R"("sleeve": {"type": "linkedmesh", "path": "arm")";
        // This text parses but fails inside the first skin, when bones, slots and constraints have
        // already been built. The half-made skeleton has to be released as well.
        missingRegion.replace(missingRegion.find(sleevePath), sleevePath.size(),
                              R"("sleeve": {"type": "linkedmesh", "path": "no")");
        EXPECT_EQ(read.Read(missingRegion), nullptr);
        EXPECT_EQ(read.Error(), "Region not found: no");
        // A linked mesh replaced in its skin while still pending.
        EXPECT_EQ(read.Read(R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
            "skins": [{"name": "default", "attachments": {"s": {
              "m": {"type": "mesh", "path": "arm", "uvs": [0, 0], "triangles": [], "vertices": [1, 1]},
              "k": {"type": "linkedmesh", "path": "arm", "parent": "m"},
              "k": {"type": "point"}}}}]})") != nullptr, true) << read.Error();
    }
    // The inner scope has ended, so the fixture's destructor has already run and the count must be
    // back where it began.
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
    // Restored only now, because blocks taken through the engine hooks must also be freed through
    // them.
    SkeletonRuntime_MemoryHooks = cHeap;
}

}  // namespace

}  // namespace skeleton_json_test
