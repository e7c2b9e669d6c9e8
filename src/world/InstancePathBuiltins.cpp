// path_start and path_end: the calling instance starts or leaves a path.
#include "world/InstancePathBuiltins.h"

#include "core/Error.h"
#include "startup/Path.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"
#include "world/Instance.h"

namespace {

// Self as an instance; else raises that the built-in needs one.
CInstance* CallingInstance(CInstance* self, const char* name)
{
    CScriptObject* o = InstanceAsObject(self);
    if (o && o->m_objectKind == OBJECT_KIND_INSTANCE) return self;
    Error_Raise("%s :: function cannot be called from outside the scope of an instance", name);
    return nullptr;
}

}  // namespace

void F_PathStart(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CInstance* instance = CallingInstance(self, "path_start");
    if (!instance) return;
    // Outside the table is a bad reference; a deleted path's slot is a path that does not exist.
    const int32_t path = QZGRefChecked(args, 0, REFKIND_PATH, Path_Count(), nullptr, false, false);
    if (!QZG_RefValid(path, Path_Count(), nullptr)) return;
    if (!Path_Get(path)) return Error_Raise("Trying to assign to a non-existing path.");
    const float speed = QZGF(args, 1);
    const int32_t endAction = QZGI32(args, 2);
    const bool absolute = QZGB(args, 3);
    instance->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void F_PathEnd(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    result.kind = RV_UNDEFINED;
    if (CInstance* instance = CallingInstance(self, "path_end")) instance->SetPathIndex(-1);
}
