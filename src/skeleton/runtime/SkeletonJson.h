// Reads skeleton JSON text into SkeletonData, asking an attachment loader for
// every attachment. The first problem stops the read with one error text.
#pragma once

#include "skeleton/runtime/AttachmentLoader.h"
#include "skeleton/runtime/SkeletonArray.h"
#include "skeleton/runtime/SkeletonData.h"

#include <string>

struct Atlas;
struct Json;

// A linked mesh met in a skin, resolved once every skin is read. The names
// are borrowed from the parse tree.
struct LinkedMesh {
    const char* parent;
    const char* skin;
    int32_t slotIndex;
    MeshAttachment* mesh;
    int32_t inheritDeform;
};

// The most key values a skeleton's animations may hold where a key's size
// comes from elsewhere (a deform key holds a value for every vertex of its
// attachment, a draw order key one for every slot): beyond it a small file
// would make a large skeleton.
constexpr int64_t kSkeletonMaxKeyCells = int64_t{1} << 24;

struct SkeletonJson {
    float scale;
    int64_t keyCells;  // counted against kSkeletonMaxKeyCells during a read
    AttachmentLoader* attachmentLoader;
    char* error;  // the last failed read's message; none after a good read
    int32_t ownsLoader;
    SkeletonArray<LinkedMesh>* linkedMeshes;
};

SkeletonJson* SkeletonJson_Create(Atlas* atlas);
void SkeletonJson_Dispose(SkeletonJson* self);
// A new SkeletonData, or none with `error` set.
SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* self, const char* text);
// One member of "animations" as an Animation, or none with `error` set.
Animation* SkeletonJson_ReadAnimation(SkeletonJson* self, const Json* map, SkeletonData* data);

// Shared by the skeleton and animation readers.
namespace skeleton_json {
// Sets the read's error text, cut to 255 bytes.
void SetError(SkeletonJson* self, const std::string& message);
// Component n of a colour text of hex pairs; -1 when missing or not hex.
float ColorComponent(const char* text, int n);
// Member `name` of `object` as text, or `otherwise` when it is absent or
// not text (a number or an object where a name belongs).
const char* Text(const Json* object, const char* name, const char* otherwise);
}  // namespace skeleton_json
