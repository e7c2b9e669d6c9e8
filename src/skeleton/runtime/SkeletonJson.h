// Reads skeleton JSON text into SkeletonData, asking an attachment loader for
// every attachment. The first problem stops the read with one error text.
#pragma once

#include "skeleton/runtime/AttachmentLoader.h"
#include "skeleton/runtime/SkeletonArray.h"
#include "skeleton/runtime/SkeletonData.h"

struct Atlas;

// A linked mesh met in a skin, resolved once every skin is read. The names
// are borrowed from the parse tree.
struct LinkedMesh {
    const char* parent;
    const char* skin;
    int32_t slotIndex;
    MeshAttachment* mesh;
    int32_t inheritDeform;
};

struct SkeletonJson {
    float scale;
    AttachmentLoader* attachmentLoader;
    char* error;  // the last failed read's message; none after a good read
    int32_t ownsLoader;
    SkeletonArray<LinkedMesh>* linkedMeshes;
};

SkeletonJson* SkeletonJson_Create(Atlas* atlas);
void SkeletonJson_Dispose(SkeletonJson* self);
// A new SkeletonData, or none with `error` set.
SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* self, const char* text);
