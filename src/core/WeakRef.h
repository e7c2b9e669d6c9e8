// Weak references: objects whose "ref" member gives their target while the
// target lives and undefined once it has been collected.
#pragma once

#include "core/ScriptObject.h"

class CWeakRef : public CScriptObject {
public:
    CWeakRef();
    ~CWeakRef() override;

    // Moves the reference to a new target, leaving the old target's list.
    // Registering on the new target (AddWeakRef) is the caller's step.
    void SetTarget(CScriptObject* target);

    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;
    void DetachWeakRefs() override;

    CScriptObject* m_target = nullptr;  // null once cleared
};
