// The script object skeleton_skin_create returns: a skin combined from the
// skeleton data's skins. A collector root while any skeleton uses it.
#pragma once

#include "core/ScriptObject.h"

struct Skin;

class CSkeletonSkin : public CScriptObject {
public:
    explicit CSkeletonSkin(Skin* skin);
    CSkeletonSkin(const CSkeletonSkin&) = delete;
    CSkeletonSkin& operator=(const CSkeletonSkin&) = delete;

    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;
    void DetachWeakRefs() override;

    // One more skeleton uses it: the first makes it a root.
    void AddRef();
    // One skeleton fewer: the last takes it out of the roots.
    void Release();

    Skin* skin;
    bool ownsSkin = true;
    int32_t refCount = 0;
};
