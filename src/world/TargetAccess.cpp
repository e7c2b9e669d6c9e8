// Variables reached through targets (object indices, instance ids, all
// instances), the first instance a number names and the with targets: the
// world's side of the interpreter's and the object model's hooks.
#include "core/Error.h"
#include "core/ObjectOps.h"
#include "vm/BuiltinVariables.h"
#include "vm/VMHooks.h"
#include "vm/VMState.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"
#include "world/WorldInternal.h"

namespace {

constexpr int32_t kTargetAll = -3;

// The cast adjusts no address, so it relies on the CScriptObject part lying at the very start of
// CInstance.
CScriptObject* AsObject(CInstance* i) { return reinterpret_cast<CScriptObject*>(i); }
CInstance* AsInstance(const CScriptObject* o)
{
    // The kind is checked before the downcast; any other object, or null, gives null, which the
    // functions below turn into their own fallback.
    return o && o->m_objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(const_cast<CScriptObject*>(o))
                                                        : nullptr;
}

// Calls visit for every live instance of the object index: its list (with
// its descendants), then the waiting lists; false when none of them holds any instance of it
// (live or not).
template <class Visit>
bool ForEachOfObject(int32_t objectIndex, Visit visit)
{
    // In the object's own list only live instances count towards the answer, while in the waiting
    // lists an instance counts even when it is not live. The visitor returns false to stop early,
    // and the answer is then true.
    bool any = false;
    if (CObjectType* object = Object_FindByIndex(objectIndex)) {
        for (CInstance* i : object->m_instancesWithDescendants) {
            if (!i->IsLive()) continue;
            any = true;
            if (!visit(i)) return true;
        }
    }
    // Instances in the waiting lists may be missing from the object's list, so they are matched by
    // IsOf. Entries can be null and are skipped.
    for (const auto* list : {&g_World.pending, &g_World.activationChanged}) {
        for (CInstance* i : *list) {
            if (!i || !i->IsOf(objectIndex)) continue;
            any = true;
            if (i->IsLive() && !visit(i)) return true;
        }
    }
    return any;
}

CInstance* FirstLiveInRoom()
{
    if (!g_World.room) return nullptr;
    for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom) {
        if (i->IsLive()) return i;
    }
    return nullptr;
}

bool ReadFrom(CInstance* instance, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow)
{
    if (!instance) {
        // The flag lets the caller tell a missing instance from a missing variable, as both return
        // false. It is only set here, not cleared.
        g_VariableNoInstance = true;
        return false;
    }
    return Variable_GetValueBySlot(AsObject(instance), slot, index, out, forWrite, grow);
}

}  // namespace

bool Variable_GetValueOnObject(int32_t objectIndex, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow)
{
    CInstance* found = nullptr;
    ForEachOfObject(objectIndex, [&](CInstance* i) {
        found = i;
        // Returning false stops the walk, so a read uses the first live instance only.
        return false;
    });
    return ReadFrom(found, slot, index, out, forWrite, grow);
}

namespace {

bool ReadOnTarget(int32_t target, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow)
{
    // Numbers fall into ranges: -3 is every instance in the room, 0 up to kInstanceIdBase an
    // object index, and kInstanceIdBase and above an instance id. Any other negative number ends
    // as a read from no instance.
    if (target == kTargetAll) return ReadFrom(FirstLiveInRoom(), slot, index, out, forWrite, grow);
    if (target >= 0 && target < kInstanceIdBase) {
        return Variable_GetValueOnObject(target, slot, index, out, forWrite, grow);
    }
    CInstance* i = target >= kInstanceIdBase ? Instance_FindById(target) : nullptr;
    // An instance that is destroyed or about to be is treated as absent, so reading it by id also
    // sets the no-instance flag.
    if (i && (i->m_instanceFlags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY))) i = nullptr;
    return ReadFrom(i, slot, index, out, forWrite, grow);
}

bool WriteAllInRoom(int32_t slot, int32_t index, RValue* value)
{
    if (!g_World.room) return false;
    bool result = false, any = false;
    for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom) {
        if (!i->IsLive()) continue;
        any = true;
        // Each write replaces the result, so the answer is that of the last live instance. With no
        // live instance the error below is raised instead.
        result = Variable_SetValueBySlot(AsObject(i), slot, index, value);
    }
    if (!any) Error_Raise("Unable to find any instance for object index '%d'", kTargetAll);
    return result;
}

bool WriteOnTarget(int32_t target, int32_t slot, int32_t index, RValue* value)
{
    if (target == kTargetAll) return WriteAllInRoom(slot, index, value);
    if (target >= 0 && target < kInstanceIdBase) {
        bool result = false;
        const bool any = ForEachOfObject(target, [&](CInstance* i) {
            result = Variable_SetValueBySlot(AsObject(i), slot, index, value);
            // Returning true carries on, so a write reaches every live instance of the object
            // where a read stops at the first.
            return true;
        });
        if (!any) {
            Error_Raise("Unable to find any instance for object index '%d' name '%s'", target,
                        Object_FindByIndex(target) ? Object_GetName(target) : "(null)");
        }
        return result;
    }
    if (target < 0) return false;
    CInstance* i = Instance_FindById(target);
    if (!i) {
        Error_Raise("Unable to find any instance for object index '%d'", target);
        return false;
    }
    // A destroyed instance that can still be found is refused quietly, whereas an id that finds
    // nothing raises the error above.
    if (i->m_instanceFlags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY)) return false;
    return Variable_SetValueBySlot(AsObject(i), slot, index, value);
}

// The first live instance a number names (through the iterator).
CScriptObject* FindInstance(int32_t target)
{
    CInstanceIterator it(target, nullptr, nullptr, false);
    for (CInstance* i; (i = it.Next()); it.Advance()) {
        if (i->IsLive()) return AsObject(i);
    }
    return nullptr;
}

int32_t InstanceId(CScriptObject* object)
{
    const CInstance* i = AsInstance(object);
    return i ? i->m_id : -1;
}

// A with target's instances, each once: the with-list marks the ones taken.
struct WithList {
    // The fixed end of a circular list: walking next from it comes back to it, which is how the
    // destructor knows it is done. This needs a fresh CWithLink to be linked to itself.
    CWithLink head;
    // True when the instance was new to the list.
    bool Append(CInstance* i)
    {
        CWithLink& n = i->m_withLink;
        // Each instance carries a single link, so it can be in one list at a time. Its list
        // pointer answers whether it was already taken without a search.
        if (n.list == this) return false;
        n.next->prev = n.prev;  // unlink from wherever it is
        n.prev->next = n.next;
        // Linking in just before the head puts the instance at the tail, which keeps the list in
        // the order of taking.
        n.prev = head.prev;
        n.next = &head;
        head.prev->next = &n;
        head.prev = &n;
        n.list = this;
        return true;
    }
    ~WithList()
    {
        for (CWithLink* n = head.next; n != &head;) {
            // The next link is saved first because the current one is then pointed back at itself,
            // the state Append needs for its unlinking. Clearing list matters too: a later
            // WithList could occupy the same stack address, and a stale pointer would make its
            // instances look already taken.
            CWithLink* next = n->next;
            n->next = n->prev = n;
            n->list = nullptr;
            n = next;
        }
    }
};

void CollectInstances(int32_t target, void (*add)(CInstance*, void*), void* data)
{
    // The room's active list is a single chain that meets each instance once, so no marking is
    // needed here. Instances without INSTANCE_CREATED are left out, as they are below.
    if (target == kTargetAll) {
        if (!g_World.room) return;
        for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom) {
            if (i->IsLive() && (i->m_instanceFlags & INSTANCE_CREATED)) add(i, data);
        }
        return;
    }
    // Lives for this call only; its destructor resets the marks on return, so the next collection
    // starts with every instance untaken.
    WithList list;
    struct Taking {
        WithList* list;
        void (*add)(CInstance*, void*);
        void* data;
    } taking{&list, add, data};
    auto take = [](CInstance* i, void* t) {
        const auto& taking = *static_cast<Taking*>(t);
        // Append comes last in the test, so an instance that is not live or not yet created is
        // never marked as taken.
        if (i->IsLive() && (i->m_instanceFlags & INSTANCE_CREATED) && taking.list->Append(i)) taking.add(i, taking.data);
    };
    if (CObjectType* object = Object_FindByIndex(target)) {
        // The object's own instances are handed over first and those of its descendants follow
        // from the table. The overlap between the sources is dropped by Append.
        for (CInstance* i : object->m_instances) take(i, &taking);
    }
    // The table of all instances, through the object's and its descendants' own links.
    Instance_ForEachInTableOf(target, take, &taking);
    for (CInstance* i : g_World.activationChanged) {
        if (i && i->IsOf(target)) take(i, &taking);
    }
}

CInstance* FindById(int32_t id)
{
    CInstance* i = Instance_FindById(id);
    return i && i->IsLive() ? i : nullptr;
}

const char* InstanceObjectName(const CScriptObject* object)
{
    const CInstance* i = AsInstance(object);
    // Gives a printable text in every case, unlike ObjectName below, which returns null when there
    // is no object or no name. The pointer belongs to the object's name and holds only while that
    // string is unchanged.
    return i && i->m_object && !i->m_object->m_name.empty() ? i->m_object->m_name.c_str() : "<undefined>";
}

bool InstanceIsManaged(const CScriptObject* object)
{
    const CInstance* i = AsInstance(object);
    return i && (i->m_instanceFlags & INSTANCE_MANAGED);
}

bool ObjectIsManaged(const CScriptObject* object)
{
    const CInstance* i = AsInstance(object);
    return i && i->m_object && (i->m_object->m_flags & OBJECT_MANAGED);
}

const char* ObjectName(int32_t index)
{
    const CObjectType* o = Object_FindByIndex(index);
    return o && !o->m_name.empty() ? o->m_name.c_str() : nullptr;
}

}  // namespace

// Must run before scripts use targets or with, since the interpreter and the object model reach
// the functions above only through these entries.
void TargetAccess_InstallHooks()
{
    VMHooks& vm = VM_Hooks();
    vm.instanceFindById = FindById;
    vm.instanceObjectIsManaged = ObjectIsManaged;
    vm.instanceIsManaged = InstanceIsManaged;
    vm.instanceGetObjectName = InstanceObjectName;
    vm.readOnTarget = ReadOnTarget;
    vm.writeOnTarget = WriteOnTarget;
    vm.collectInstances = CollectInstances;
    vm.objectName = ObjectName;
    ObjectHooks& objects = Object_Hooks();
    objects.findInstance = FindInstance;
    objects.instanceId = InstanceId;
    Error_Hooks().objectName = Object_GetName;
}
