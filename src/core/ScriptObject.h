// Script objects: the base of everything scripts hold by reference and the
// collector owns (structs, instances, methods, accessors, array holders,
// weak references, engine classes).
//
// Objects are made with CScriptObject::Allocate (or a derived constructor)
// and end in CScriptObject::Free, called by the collector. Plain objects of
// the struct, accessor and native-property kinds are recycled through
// per-kind free lists; derived classes end their own lives.
// Main thread only.
#pragma once

#include "core/RValue.h"
#include "core/VariableMap.h"
#include "core/VariableNames.h"
#include "core/EngineThread.h"  // the main-thread marker

#include <cstdint>

class CInstance;
class CScriptMethod;
class CWeakRef;
struct GCDeferredList;

enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,  // also "Locals", statics and error objects
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,  // variable 0 getter, variable 1 setter (kind 11 values)
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,  // native property: 0 bound object, 1 getter, 2 setter
    OBJECT_KIND_ARRAY = 5,     // array holder
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_ENGINE = 7,    // collected companion of an engine object
    OBJECT_KIND_SEQUENCE = 8,
    OBJECT_KIND_SEQUENCE_INSTANCE = 9,
    OBJECT_KIND_SEQUENCE_TRACK = 10,
    OBJECT_KIND_ANIMCURVE = 11,
    OBJECT_KIND_ANIMCURVE_CHANNEL = 12,
    OBJECT_KIND_ANIMCURVE_POINT = 13,
    OBJECT_KIND_KEYFRAME_STORE = 14,
    OBJECT_KIND_KEYFRAME = 15,
    OBJECT_KIND_KEYFRAME_DATA = 16,
    OBJECT_KIND_SEQUENCE_EVAL_NODE = 18,
    OBJECT_KIND_NINESLICE = 20,
    OBJECT_KIND_LAYER_EFFECT_HOST = 21,
    OBJECT_KIND_EFFECT = 22,
    OBJECT_KIND_SKELETON_SKIN = 23,
    OBJECT_KIND_AUDIO_BUS = 26,
    OBJECT_KIND_AUDIO_EFFECT = 27,
    OBJECT_KIND_ZIP = 28,
    OBJECT_KIND_PROTOTYPE = 29,  // shared prototypes
};
constexpr int32_t kObjectKindCount = 30;

// Bits of CScriptObject::m_flags.
enum : int32_t {
    OBJ_EXTENSIBLE = 1,   // members may be added; typed setters need it
    OBJ_DISPOSED = 2,     // its dispose method ran
    OBJ_CONSTRUCTOR = 4,  // a method that `new` may call
    OBJ_GRAY = 0x10,      // queued for marking
    OBJ_REMEMBERED = 0x20,
    OBJ_WEAK_TARGET = 0x40,  // listed by the collector as a weak reference's target
};

// Property hooks. They get the object the operation started on, even when
// the hook was found on a prototype.
using GetOwnPropertyFn = void (*)(CScriptObject* object, RValue* out, const char* name);
using DeletePropertyFn = void (*)(CScriptObject* object, RValue* out, const char* name, bool strict);
// 1 done, 0 rejected, 2 rejected with strict set.
using DefineOwnPropertyFn = int (*)(CScriptObject* object, const char* name, RValue* value, bool strict);

// Native handlers: the built-in form and the pointer form. A built-in
// writes its result into `result` (handed in initialised) and reads `argc`
// arguments from `args`.
using TRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
using NativeHandler = void (*)(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);

// One native property of an engine class.
struct NativePropertyDef {
    const char* name;
    NativeHandler getter;
    NativeHandler setter;  // null: read-only
};

class CScriptObject {
public:
    static constexpr int32_t kInitialMapCapacity = 8;

    // A collected object registered with the collector, taken from the free
    // list of its kind when one waits there.
    static CScriptObject* Allocate(int32_t slotCount, int32_t defaultKind, int32_t objectKind);
    // Takes the object out of the slot table and recycles (plain objects of
    // kinds 0, 2, 4) or destroys it.
    static void Free(CScriptObject* object, bool keepSmallMap);
    // For an owner that recycles its own objects: Unregister takes the object
    // out of the slot table (the collector forgets it, the object keeps its
    // memory and contents); Reregister gives it a slot again as a new object.
    void Unregister();
    void Reregister() { Register(); }

    CScriptObject(int32_t slotCount, int32_t defaultKind, int32_t objectKind);
    virtual ~CScriptObject();
    CScriptObject(const CScriptObject&) = delete;
    CScriptObject& operator=(const CScriptObject&) = delete;

    // Own cell, else the first prototype's, else a new own cell; a native
    // property reads through its getter into a temporary cell.
    virtual RValue* GetVariable(int32_t id);
    // Own cell for writing, created when missing.
    virtual RValue* GetOwnVariable(int32_t id);
    virtual bool Mark(uint32_t* bitmap, int32_t bitCount);
    virtual bool MarkOnly(uint32_t* bitmap, int32_t bitCount);
    // MarkOnly on the prototype and on every object held in the variables
    // and fixed slots.
    virtual bool VisitChildren(uint32_t* bitmap, int32_t bitCount, void* context);
    virtual void FreeContents(bool keepSmallMap);
    virtual void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list);
    virtual void DetachWeakRefs();
    // The own "@@Dispose@@" cell when it holds an object, while the game runs.
    virtual RValue* GetDisposeMethod();

    // Releases every variable and fixed slot. With a deferred list, string
    // and array cells go to the list for the collector's worker.
    void ReleaseValues(bool keepSmallMap, GCDeferredList* list);
    void CreateVariableMap();
    RValue* FindOrAddVariable(int32_t id);
    // Own cells for n distinct ids (their kind the default) into cells, in
    // one pass with no look-up, the map ordered as adding them one by one
    // orders it and the cells taken in one run. False, with nothing made,
    // when the object has variables or fixed slots already or an id repeats.
    bool AddNewVariables(const int32_t* ids, int32_t n, RValue** cells);
    bool HasVariable(const char* name);
    RValue* FindVariableByName(const char* name);
    void CopyVariablesFrom(CScriptObject* source, bool merge);

    // Typed setters: the written cell, or null (and nothing stored) when the
    // object is not extensible or the name has no id.
    RValue* AddObject(const char* name, CScriptObject* value, uint32_t flags);
    RValue* AddBool(const char* name, bool value);
    RValue* AddBoolAt(int32_t id, bool value);
    RValue* AddInt(const char* name, int32_t value, uint32_t flags);
    RValue* AddIntAt(int32_t id, int32_t value);
    RValue* AddReal(const char* name, double value);
    RValue* AddRealAt(int32_t id, double value);
    RValue* AddInt64(const char* name, int64_t value);
    RValue* AddString(const char* name, const char* text);
    RValue* AddStringAt(int32_t id, const char* text);
    RValue* AddRValue(const char* name, const RValue* value, uint32_t flags);
    RValue* AddRValueAt(int32_t id, const RValue* value);
    RValue* AddRef(const char* name, int64_t handle);
    RValue* AddRefAt(int32_t id, int64_t handle);

    // Makes this an instance of an engine class whose shared prototype is
    // kept at prototypeLocation (made on first use with the properties).
    void InitNativeClass(CScriptObject** prototypeLocation, const char* className, const char* prototypeName,
                         const NativePropertyDef* properties, int32_t propertyCount);

    // Registers a weak reference on this object (the array grows by one).
    void AddWeakRef(CWeakRef* ref);
    void RemoveWeakRef(CWeakRef* ref);

    bool IsExtensible() const { return (m_flags & OBJ_EXTENSIBLE) != 0; }
    // The first hook of each kind from this object down its prototype chain.
    GetOwnPropertyFn FindGetOwnPropertyHook() const;
    DefineOwnPropertyFn FindDefineOwnPropertyHook() const;
    // Sets the prototype through the write barrier.
    void SetPrototype(CScriptObject* prototype);

    // Fields. What marking reads comes first, in the object's first cache
    // line (objects start on a 128-byte boundary): a child is checked for
    // being queued, marked or made during the pass before it is queued, and
    // a second line would double the cache misses a child costs. The kind
    // is there too, which marking and every event run and variable look-up
    // read.
    int32_t m_flags = 0;
    int32_t m_lastMarkedCycle = 0;
    int32_t m_generation = 0;
    int32_t m_gcSlot = -1;
    CScriptObject* m_prototype = nullptr;
    VariableMap* m_variables = nullptr;
    RValue* m_fixedSlots = nullptr;  // m_slotCapacity cells when not null
    uint32_t m_weakRefCount = 0;
    int32_t m_objectKind;
    int32_t m_creationCycle = 0;
    int32_t m_slotCapacity;
    CWeakRef** m_weakRefs = nullptr;  // read only when m_weakRefCount > 0
    int32_t m_slotCount;
    int32_t m_defaultKind;
    CScriptObject* m_next = nullptr;
    CScriptObject* m_prev = nullptr;  // a "Locals" object: the scope object of the called method
    const char* m_className = nullptr;
    GetOwnPropertyFn m_getOwnProperty = nullptr;
    DeletePropertyFn m_deleteProperty = nullptr;
    DefineOwnPropertyFn m_defineOwnProperty = nullptr;

    // The fixed slot of an id when the object has fixed slots and the id
    // lies inside them; null otherwise.
    RValue* FixedSlot(int32_t id);
    // The three property hooks of plain objects.
    void SetDefaultHooks();

protected:
    // Gives the object its collector slot, generation and creation cycle.
    void Register();
    RValue* AddOwnCell(int32_t id);
    void ReleaseFixedSlots();
    // The cell a typed setter writes: the fixed slot or the map cell; null
    // when the object is not extensible or the name has no id.
    RValue* TargetCell(int32_t id);
    RValue* TargetCell(const char* name);
    // Copies a value into a cell of this object with this object as owner.
    RValue* CopyInto(RValue* cell, const RValue* value, uint32_t flags);
    // Queues the object children of a value for marking.
    static void QueueValue(const RValue* value);
    void QueueChildren();
    bool MarkSelf(uint32_t* bitmap, int32_t bitCount);
};

// The head of the free list of an object kind (0 to 29).
CScriptObject* ObjectFreeList(int32_t kind);
// Puts a chain of `count` emptied objects of a kind (0 to 29), linked
// through m_next from head to tail, on that kind's free list: the collector
// splices the objects its worker recycled onto it.
void ObjectFreeList_Splice(int32_t kind, CScriptObject* head, CScriptObject* tail, int32_t count);

// Makes an object a plain struct: extensible, class "Object", the default
// hooks, chained to the shared struct prototype ("___struct___").
void Struct_Init(CScriptObject* object);
// The shared struct prototype (made on first use).
CScriptObject* Struct_GetPrototype();
// Forgets it and every native class's prototype once the collector's reset freed them.
void Struct_ForgetPrototype();

// Self and other of native handlers are instances in their signature; any
// object may stand there.
inline CInstance* ObjectAsInstance(CScriptObject* object) { return reinterpret_cast<CInstance*>(object); }
inline CScriptObject* InstanceAsObject(CInstance* instance) { return reinterpret_cast<CScriptObject*>(instance); }

// What the object model calls in the layers above it, filled as they start.
struct ObjectHooks {
    // The game world: true while a game runs; dispose methods are only
    // looked up then. Null: no game runs.
    bool (*gameRunning)() = nullptr;
    // The struct built-ins: copies every member of source into destination
    // with a depth of 1. Null: each member value is copied as it is.
    void (*copyAllDeep)(CScriptObject* destination, CScriptObject* source) = nullptr;
    // The interpreter: runs the script code of a method object with the
    // arguments (making the call's "Locals", and its arguments object when
    // the code uses one); returns 0, or 2 when an exception is pending
    // afterwards. Null: script functions run nothing and leave the result
    // as given.
    int (*runScript)(CScriptObject* self, CScriptObject* other, RValue* result, CScriptMethod* function,
                     int32_t argc, RValue* args) = nullptr;
    // The built-in function table: the name of a reference kind code (e.g.
    // "sprite", "ds_map"). Null, or a null answer: "unknown".
    const char* (*refKindName)(int32_t code) = nullptr;
    // The asset registry: the name of asset index of an asset kind, or null
    // when there is none. Null: no asset has a name.
    const char* (*assetName)(int32_t index, int32_t assetKind) = nullptr;

    // The interpreter's try blocks. openTry records a try block in the
    // running call's frame (byte offsets of the catch and finally code, -1
    // for none); closeTry drops the innermost one of that frame. Null: no
    // script code runs, so there is nothing to record.
    void (*openTry)(int32_t catchTarget, int32_t finallyTarget) = nullptr;
    void (*closeTry)() = nullptr;
    // Looks through the running contexts, innermost first, for a try block
    // with a catch or finally target, unwinds the frames above it and sets
    // the interpreter to resume there with g_PendingException. False when
    // there is none; the running context is then left as it was. Null: no
    // try block anywhere.
    bool (*unwindToHandler)() = nullptr;
    // A catch block ended: the interpreter forgets the handler it resumed
    // at. Null: nothing to forget.
    void (*finishCatch)() = nullptr;
    // A script throw: the interpreter clears its error-recovery flags.
    // Null: nothing to clear.
    void (*clearErrorRecovery)() = nullptr;
    // The text of the running call chain, for error objects. Null: "".
    const char* (*callStackText)() = nullptr;
    // The interpreter: the constructor a script id (100000 + script index)
    // denotes, into out; false when it names no script. Null: none does.
    bool (*scriptConstructor)(int32_t scriptId, RValue* out) = nullptr;
    // The interpreter: an unbound method value for a function id (a
    // built-in index or 100000 + script index); false when there is no such
    // function. Null: none.
    bool (*methodForFunction)(int32_t functionId, RValue* out) = nullptr;
    // The interpreter's statics: copyStatic gives the running function its
    // static struct and chains it to that of the script id (static
    // inheritance); setStatic makes the running function's static struct
    // self's prototype. Null: no code runs, nothing to do.
    void (*copyStatic)(int32_t scriptId) = nullptr;
    void (*setStatic)(CScriptObject* self) = nullptr;

    // The game world: the first instance a target denotes (an instance id,
    // an object index with its children, or a special target). Null: none.
    CScriptObject* (*findInstance)(int32_t target) = nullptr;
    // The game world: the id of an instance object. Null: instances convert
    // to numbers as other objects do.
    int32_t (*instanceId)(CScriptObject* instance) = nullptr;
};
extern ObjectHooks g_ObjectHooks;
inline ObjectHooks& Object_Hooks() { return g_ObjectHooks; }

// The root holder: keeps the rooted objects alive for the collector.
class CRootHolder : public CScriptObject {
public:
    CRootHolder();
    ~CRootHolder() override;
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    PtrHashMap<CScriptObject> m_roots{8};
};

// Native properties ("Property" objects, kind 4): variable 0 the bound self
// (null: whoever reads it), 1 the getter, 2 the setter, all pointer values.
CScriptObject* Property_Create(CScriptObject* self, NativeHandler getter, NativeHandler setter);
// Reads a native property for a reader into out (released first). The
// getter receives the index (0x80000000 for none) as its one argument.
void NativeProperty_Read(RValue* out, CScriptObject* property, CScriptObject* reader, int32_t index);
// True when a cell holds a native property object.
bool RValue_IsNativeProperty(const RValue* value);

// Value helpers for the engine's setters.
inline void RValue_SetReal(RValue* v, double d)
{
    v->real = d;
    v->flags = 0;
    v->kind = RV_NUMBER;
}
inline void RValue_SetObject(RValue* v, CScriptObject* o)
{
    v->obj = o;
    v->flags = 0;
    v->kind = RV_OBJECT;
}
