// Instances of the running room and the maps that find them: the instance
// record with its flags and variables, the instance id map, the running
// room's active and deactivated lists, and the pending list and the
// activation-changed set where instances wait for the next upkeep. Main
// thread only.
#pragma once

#include "core/HashMap.h"
#include "core/ScriptObject.h"
#include "world/InstanceHandle.h"
#include "world/ObjectType.h"
#include "world/Room.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

class CCodeObject;
class CInstance;
class CPhysicsObject;
class CSkeletonAnimation;
class IBuffer;
struct OrientedBox;
struct SpriteShapeMemo;

// Flags word bits.
enum : uint32_t {
    INSTANCE_DESTROYED = 0x1,
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_CREATED = 0x4,
    INSTANCE_BBOX_STALE = 0x8,
    INSTANCE_VISIBLE = 0x10,
    INSTANCE_SOLID = 0x20,
    INSTANCE_PERSISTENT = 0x40,
    INSTANCE_DESTROY_STARTED = 0x80,
    INSTANCE_PRECISE_COLLISION = 0x200,
    INSTANCE_ON_LAYER = 0x400,
    INSTANCE_TIMELINE_RUNNING = 0x800,
    INSTANCE_TIMELINE_LOOP = 0x1000,
    INSTANCE_OUTSIDE_ROOM = 0x2000,
    INSTANCE_SIMPLE_DRAW = 0x4000,
    INSTANCE_IN_COLLISION_TREE = 0x8000,
    INSTANCE_IN_SEQUENCE = 0x20000,
    INSTANCE_ON_PENDING_LIST = 0x40000,
    INSTANCE_IN_DEACTIVATED_LIST = 0x80000,
    INSTANCE_PENDING_DESTROY = 0x100000,
    INSTANCE_MANAGED = 0x200000,
    INSTANCE_PENDING_DESTROY_EVENTS = 0x400000,  // the deferred destruction runs Destroy
    INSTANCE_SEQUENCE_DRIVEN = 0x800000,  // set with INSTANCE_IN_SEQUENCE; outlives a release
    INSTANCE_DRAWN_BY_SEQUENCE = 0x1000000,
    INSTANCE_UI_LAYER = 0x2000000,
    INSTANCE_GUI_LAYER = 0x4000000,
};
// Any of these bits: being destroyed or deactivated.
constexpr uint32_t kInstanceNotLive = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY;
constexpr int32_t kInstanceIdBase = 100000;
constexpr int32_t kAlarmCount = 12;
// Pi as the world's float geometry uses it (directions are in degrees).
constexpr float kWorldPi = 3.1415927f;

// The link every instance carries for the with-list (collection without
// duplicates).
struct CWithLink {
    CWithLink* next = this;
    CWithLink* prev = this;
    void* list = nullptr;
};

// A link of the collision system's dirty or candidate list (each list has
// its own link in the instance).
struct CCollisionLink {
    CInstance* next = nullptr;
    CInstance* prev = nullptr;
    bool linked = false;
};

// Path and timeline state, made by the first setter of either (kept
// inside the instance, beside the fields the steps read).
struct CInstancePathRecord {
    int32_t pathIndex = -1;
    float position = 0;
    float previousPosition = 0;
    float speed = 0;
    float scale = 0;
    float orientation = 0;
    int32_t endAction = 0;
    float xOrigin = 0, yOrigin = 0;
    int32_t timelineIndex = -1;
    float timelinePreviousPosition = 0;
    float timelinePosition = 0;
    float timelineSpeed = 1.0f;
};

// The phase stamp: the phases that skip instances made during them count it up.
extern int64_t g_PhaseStamp;

// The cache line instances are allocated on.
constexpr size_t kInstanceLineBytes = 64;

class CInstance : public CScriptObject {
public:
    // Joins the object type's instance lists when addToLists is set.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists);
    ~CInstance() override;

    // Every instance made with new starts on a cache line, so that each
    // group of step fields below is one line to fetch. The type itself asks
    // no more than the usual alignment: a struct is read through an
    // instance pointer as self.
    static void* operator new(size_t size) { return ::operator new(size, std::align_val_t{kInstanceLineBytes}); }
    static void operator delete(void* p) { ::operator delete(p, std::align_val_t{kInstanceLineBytes}); }

    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;
    void DetachWeakRefs() override;
    // Also keeps the driving sequence instance alive.
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;

    void AddToIdMap();
    void RemoveFromIdMap();
    // Links the object type, joins its lists (and its ancestors') when asked
    // and takes the type's mask, depth, flags and sprite.
    void SetObjectIndex(int32_t objectIndex, bool addToLists);
    // Takes the new type's properties now; the list moves wait for the upkeep.
    void ChangeObject(int32_t objectIndex);
    void SetSpriteIndex(int32_t spriteIndex);
    void Activate();
    void Deactivate();

    // Copies the source's state (src/world/InstanceCopy.cpp): sprite, image,
    // motion, box, object type (joining its lists when asked), alarms,
    // variables, flags, path record, creation codes and layer. The id is
    // copied too: the caller puts the instance's own id back.
    void CopyFrom(CInstance* source, bool addToLists);

    // The instance's record in a game save (src/world/InstanceSave.cpp).
    // Reading keeps the bits that say which lists, layer and tree hold this
    // instance; it joins the object type's lists when asked, unless the
    // record is of a deactivated instance. False when the record is damaged.
    void Serialise(IBuffer* buffer);
    bool Deserialise(IBuffer* buffer, bool addToLists);
    // Walks one record without reading it in; false when it is damaged.
    static bool SkipRecord(IBuffer* buffer);

    // One step of the image index (src/world/InstanceAnimation.cpp): by the
    // sprite's playback speed, or by the image speed without a sprite, with
    // Animation End when it wraps. A walk over many instances passes one
    // memo to all of them.
    void StepAnimation();
    void StepAnimation(SpriteShapeMemo* memo);

    // Paths (src/world/InstancePath.cpp). Starts the path (a negative,
    // missing or empty one leaves path_index -1): from its start for a
    // speed of 0 or more, else from its end; relative to the position, or
    // moved onto the path.
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // Moves along the path; true when it reached an end while moving.
    bool StepPath();

    CInstancePathRecord* PathRecord();
    void SetPathIndex(int32_t v) { PathRecord()->pathIndex = v; }
    void SetPathPosition(float v);
    void SetPathPrevPosition(float v);
    void SetPathSpeed(float v) { PathRecord()->speed = v; }
    void SetPathScale(float v) { PathRecord()->scale = v; }
    void SetPathOrientation(float v) { PathRecord()->orientation = v; }
    void SetPathOriginX(float v) { PathRecord()->xOrigin = v; }
    void SetPathOriginY(float v) { PathRecord()->yOrigin = v; }
    void SetPathEndAction(int32_t v) { PathRecord()->endAction = v; }
    void SetTimelineIndex(int32_t v) { PathRecord()->timelineIndex = v; }
    void SetTimelinePrevPosition(float v) { PathRecord()->timelinePreviousPosition = v; }
    void SetTimelinePosition(float v) { PathRecord()->timelinePosition = v; }
    void SetTimelineSpeed(float v) { PathRecord()->timelineSpeed = v; }

    // Motion: the setters keep speed, direction, hspeed and vspeed in step
    // and mark the bounding box stale.
    void SetPosition(float x, float y);
    void SetDirection(float degrees);
    void UpdateVelocityFromDirection();
    void UpdateDirectionFromVelocity();
    void AddMotion(float degrees, float speed);

    // Image state (src/world/InstanceImageVariables.cpp).
    // The plain-drawing flag: scale 1, angle 0, white blend, alpha 1.
    void UpdateSimpleDrawFlag();
    float GetImageIndex();
    // Moves the head of the sequence the sprite plays (quiet: no messages).
    void SetSequenceHead(float head, bool quiet);
    float GetImageCount() const;

    // Boxes (src/world/InstanceGeometry.cpp).
    // Recomputes the box from the mask (else the sprite), scale and angle
    // and clears the stale bit; with updateTree the collision tree learns
    // the new box. False (reported) when it comes out NaN or infinite.
    bool ComputeBoundingBox(bool updateTree = false);
    // The sprite whose box and masks the instance collides by: its mask, else its sprite.
    int32_t BoxSpriteIndex() const { return m_maskIndex >= 0 ? m_maskIndex : m_spriteIndex; }
    // Recomputes the box when stale; true when it did.
    bool EnsureBoundingBox();
    // The box, recomputed first when stale.
    const float* BoundingBox();
    // The mask's (else the sprite's) box scaled and turned by the image
    // angle about the position; all four corners at the position without a
    // sprite.
    void ComputeOrientedBox(OrientedBox* box) const;

    // Skeletons of skeleton sprites (src/world/InstanceSkeleton.cpp). The
    // sprite skeleton, made on first use for a skeleton sprite (null for
    // any other sprite); the mask skeleton, kept for a mask sprite that
    // collides by its skeleton; the one collisions use.
    CSkeletonAnimation* GetSkeletonInstance();
    bool CheckSkeleton();
    CSkeletonAnimation* GetMaskSkeleton();
    CSkeletonAnimation* GetCollisionSkeleton();
    bool UsesSkeletonCollision();
    void DestroySkeletons();
    // Poses the collision skeleton from the image index; whether the pose changed.
    bool PoseCollisionSkeleton(CSkeletonAnimation* skeleton);
    // The skeleton's box at the instance's pose into *box (a Box of the
    // geometry file); false when it has none.
    bool SkeletonBox(CSkeletonAnimation* skeleton, void* box);

    bool IsLive() const { return (m_instanceFlags & kInstanceNotLive) == 0; }
    // Whether the instance is of the object index or of one of its descendants.
    bool IsOf(int32_t objectIndex) const;
    // Leaves the lists of its object type (and of the remembered old one).
    void LeaveObjectLists();

    // What the per-step walks read and write of every instance sits on
    // cache lines of its own (checked below the class): the first holds all
    // the animation walk reads, the second what the motion walk reads beside
    // them. The path record, which only instances on a path read, follows in
    // the rest of that line and the next: on a line of its own it is one
    // more line those instances wait for (2.1-2.3x the flat loop against
    // 1.8-2.0x this way).
    CInstance* m_nextInRoom = nullptr;
    CInstancePathRecord* m_path = nullptr;  // null until made; then m_pathStorage
    CObjectType* m_object = nullptr;
    uint32_t m_instanceFlags = INSTANCE_DRAWN_BY_SEQUENCE;
    int32_t m_spriteIndex = -1;
    float m_imageIndex = 0;
    float m_imageWrapCount = 0;
    float m_imageSpeed = 1.0f;
    float m_x = 0, m_y = 0;
    float m_xPrevious = 0, m_yPrevious = 0;
    int32_t m_id = 0;
    float m_direction = 0;
    float m_speed = 0;
    float m_friction = 0;
    float m_gravityDirection = 270.0f;
    float m_gravity = 0;
    float m_hspeed = 0, m_vspeed = 0;
    int32_t m_objectIndex = 0;
    int64_t m_creationStamp = 0;
    CInstance* m_prevInRoom = nullptr;
    CInstancePathRecord m_pathStorage;
    // Sprites that play their own sequence animate by its head.
    float m_sequencePosition = 0, m_lastSequencePosition = 0;
    float m_sequenceSpeedScale = 1.0f;
    float m_xScale = 1.0f, m_yScale = 1.0f;
    float m_angle = 0;
    float m_alpha = 1.0f;
    uint32_t m_blend = 0xFFFFFF;
    float m_xStart = 0, m_yStart = 0;
    float m_bbox[4] = {0, 0, 0, 0};
    int32_t m_alarms[kAlarmCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int64_t m_deferredDestroyFrame = -1;
    CCodeObject* m_creationCode = nullptr;
    CCodeObject* m_preCreationCode = nullptr;
    CObjectType* m_oldObject = nullptr;
    int32_t m_layerId = -1;
    int32_t m_maskIndex = -1;
    int16_t m_mouseState = 2;
    CWithLink m_withLink;
    float m_depth = 0;
    float m_imageCountCache = -1.0f;
    int32_t m_collisionStamp = -1;
    CPhysicsObject* m_physicsObject = nullptr;  // owned, through the physics hooks
    CSkeletonAnimation* m_skeleton = nullptr;      // owned, through the skeleton hooks
    CSkeletonAnimation* m_maskSkeleton = nullptr;  // owned, through the skeleton hooks
    // The sequence instance whose instance track drives (or made) it; the
    // sequence_instance variable. Stored through the write barrier.
    CScriptObject* m_sequenceInstance = nullptr;

    // Object type lists (src/world/InstanceList.h): the type whose own list
    // holds the instance, its position there and in the with-descendants
    // lists by level above that type.
    CObjectType* m_listedIn = nullptr;
    int32_t m_ownListPosition = -1;
    std::vector<int32_t> m_levelPositions;
    // The table of all instances: the order of joining it, the position in
    // it (-1: not in it), and the links among its instances of one type.
    int64_t m_allOrder = -1;
    int32_t m_allPosition = -1;
    CInstance** m_memberList = nullptr;  // head of the type's (or the typeless) members
    CInstance* m_memberPrev = nullptr;
    CInstance* m_memberNext = nullptr;
    // Positions in the waiting lists (-1: not there).
    int32_t m_pendingPosition = -1;
    int32_t m_activationPosition = -1;
    int32_t m_depthQueuePosition = -1;
    // The room whose active (or deactivated) list holds it.
    CRoom* m_listRoom = nullptr;

    // Collision tests (src/world/InstanceCollision.cpp): whether the
    // instance touches a point, a rectangle, the ellipse inside a rectangle,
    // a segment or another instance. `precise` lets precise masks decide;
    // `refresh` recomputes stale boxes first.
    bool CollisionPoint(float x, float y, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionInstance(CInstance* other, bool refresh);
    // For an instance that collides by its skeleton.
    bool CollisionWithSkeleton(CInstance* other);

    // Queries for the calling instance (src/world/CollisionQueries.cpp).
    // Self is the script's self, which may be a struct: they raise "current
    // self is not an instance" then and give their neutral result (null,
    // true, or nothing done). Self stands at the test position only for
    // the test: its position and box are as before on every way out, an
    // error included.
    // The first instance of the target that self would meet at (x, y)
    // (never self); null with a collector (std::vector<CInstance*>).
    static CInstance* PlaceMeeting(CInstance* self, float x, float y, int32_t target,
                                   std::vector<CInstance*>* collector);
    // Whether self at (x, y) meets no instance / no solid instance.
    static bool PlaceEmpty(CInstance* self, float x, float y);
    static bool PlaceFree(CInstance* self, float x, float y);
    // Whether self at (x, y) meets what the handle names (defined in
    // src/world/MotionBuiltins.cpp): an array's elements in order, a
    // tilemap reference, or a target (an instance or object reference, or a
    // number). `found`, when given, receives the first hit as a reference:
    // the tilemap's, or the instance's. Another kind of reference raises
    // the collision test's handle error.
    static bool PlaceMeetingAny(CInstance* self, float x, float y, const RValue& handle, RValue* found);
    // Rounds x and y to the nearest multiple of the grid (ties to even); a
    // grid of 0 or less leaves that coordinate.
    static void MoveSnap(CInstance* self, double horizontal, double vertical);
    // Turns the motion away from what blocks it (all instances, or solid
    // ones only); advanced searches the free directions round the motion.
    static void MoveBounce(CInstance* self, bool advanced, bool all);

    // The collision spaces (src/world/CollisionSpaces.cpp). The box is to
    // be recomputed and re-entered before the next pass or query (only for
    // instances that can be in a tree: of a type kept there, or solid); the
    // instance becomes a candidate. The test is inline: the motion steps
    // ask it several times an instance, mostly of types never in a tree.
    void MarkCollisionDirty()
    {
        if (m_object && ((m_object->m_flags & kTreeObjectFlags) || (m_instanceFlags & INSTANCE_SOLID)))
            PushCollisionDirty();
    }
    // Position, scale, angle, sprite or mask changed: the box is stale and
    // the collision system is told.
    void MarkBoxStale()
    {
        m_instanceFlags |= INSTANCE_BBOX_STALE;
        MarkCollisionDirty();
    }
    // Its collisions are looked for in the next pass (only for object types
    // with collision events).
    void MarkCollisionCandidate();
    // Moves the box in its space's tree from the previous one (normalised
    // on the way); nothing while that tree is being searched.
    void UpdateCollisionTree(const float* previous);
    // Out of the tree and out of the dirty and candidate lists.
    void RemoveFromCollisionTree();

    CCollisionLink m_dirtyLink;
    CCollisionLink m_candidateLink;

private:
    void PushCollisionDirty();
    void LeaveDeferredStructures();
    void TakeSolidity(const CObjectType& object);
};

// The motion step of every instance of the running room: friction,
// gravity, path, then position. Returns true when the room's physics world
// moved the instances instead.
bool Instance_StepMotionAll(bool pathFollowed);

// Whether the fields from first up to last (the members, in declaration
// order) lie on one cache line of an instance.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // offsetof of a class with virtual members: fine in g++
#define INSTANCE_FIELDS_ON_ONE_LINE(first, last)                      \
    (offsetof(CInstance, first) / kInstanceLineBytes ==               \
     (offsetof(CInstance, last) + sizeof(CInstance::last) - 1) / kInstanceLineBytes)
static_assert(offsetof(CInstance, m_nextInRoom) % kInstanceLineBytes == 0 &&
                  INSTANCE_FIELDS_ON_ONE_LINE(m_nextInRoom, m_id),
              "the animation walk's fields fill one line");
static_assert(INSTANCE_FIELDS_ON_ONE_LINE(m_direction, m_prevInRoom), "the motion walk's fields share one line");
#undef INSTANCE_FIELDS_ON_ONE_LINE
#pragma GCC diagnostic pop

// The cache lines of an instance's step fields a walk reads: the animation
// walk the first, the motion walk both.
enum class StepLines { animation = 1, motion = 2 };

// Asks for the step lines a walk reads of an instance, so that the memory
// fetch overlaps other work.
inline void Instance_PrefetchStep(const CInstance* i, StepLines lines)
{
    if (!i) return;
    __builtin_prefetch(&i->m_nextInRoom);
    if (lines == StepLines::motion) __builtin_prefetch(&i->m_direction);
}

// Fetches ahead for a walk over the running room's active list: the walk
// follows the list as ever (what it visits, and instances made, destroyed or
// moved during it, are as the list says), and this asks for the instances
// some places ahead of the one visited, so that a walk over many instances
// does not wait on each in turn. The places ahead come from the room's array
// of the list: a walk that finds it out of date records it as it goes
// (fetching one instance ahead meanwhile), and later walks read it while the
// list stays unchanged.
class ActiveWalkAhead {
public:
    ActiveWalkAhead(CRoom* room, StepLines lines);
    ~ActiveWalkAhead();
    ActiveWalkAhead(const ActiveWalkAhead&) = delete;
    ActiveWalkAhead& operator=(const ActiveWalkAhead&) = delete;

    // Called for each instance the walk visits, before the work on it.
    void Visit(CInstance* i)
    {
        if (m_reading && m_room->listChanges == m_changes && m_place < m_count && m_order[m_place] == i) {
            if (m_place + kDistance < m_count) Instance_PrefetchStep(m_order[m_place + kDistance], m_lines);
            ++m_place;
            return;
        }
        VisitOffArray(i);
    }

private:
    static constexpr size_t kDistance = 12;
    void VisitOffArray(CInstance* i);

    CRoom* m_room;
    StepLines m_lines;
    uint64_t m_changes;
    CInstance* const* m_order = nullptr;
    size_t m_count = 0;
    size_t m_place = 0;
    bool m_reading = false;
    bool m_recording = false;
};

// Gives the room the array of its active list for the walks ahead, when
// order holds the list's instances in its order (a room read in whole).
void Room_KeepActiveOrder(CRoom* room, std::vector<CInstance*> order);

// The entries of the instance id map. Ids are mostly handed out one after
// another and walked in that order (a room's instances), so the hash keeps
// neighbouring ids in neighbouring entries and only folds the high bits in.
struct InstanceIdOps {
    using Key = int32_t;
    using Entry = IntHashEntry<CInstance>;
    static int32_t Hash(int32_t id)
    {
        const auto k = static_cast<uint32_t>(id);
        return hashmap_detail::Finish(k ^ (k >> 7) ^ (k >> 15));
    }
    static bool Same(const Entry& e, int32_t id, int32_t) { return e.key == id; }
};

// The instances that took an id, in order: the first answers for it. The
// first is held in the open table itself; the rare later takers of a taken
// id wait beside it, so an instance costs no allocation of its own.
struct InstanceIds {
    RobinHoodTable<InstanceIdOps, false> first;
    std::unordered_map<int32_t, std::vector<CInstance*>> later;
};

// The world's collections of instances.
struct WorldInstances {
    CRoom* room = nullptr;              // the running room; null before the first
    std::vector<CInstance*> pending;    // object changed since the last upkeep, once each
    std::vector<CInstance*> activationChanged;  // deactivated bit changed, once each
    std::vector<CInstance*> all;        // every instance not yet swept (null: left early)
    int64_t nextAllOrder = 0;
    CInstance* typelessMembers = nullptr;  // instances of `all` without an object type
    std::vector<CInstance*> depthChanged;  // depth set while on a layer, once each
    std::vector<CInstance*> swept;      // swept while no collector holds roots: freed at game end
    int32_t pendingDeletions = 0;       // destroyed since the last sweep
    int32_t deferredDestructions = 0;   // managed instances marked to be destroyed later
    int64_t rollbackFrame = 0;          // the rollback frame running (rollback sets it)
    InstanceIds ids;  // the instance id map
    uint64_t idRemovals = 1;  // counts the id map's removals and clearings (handles check it)
    int32_t lastInstanceId = kInstanceIdBase;
    // The global dummy instance: of the internal object type, in no room
    // list and without an id; made at room start when absent, forgotten at
    // room end.
    CInstance* dummy = nullptr;
    bool instanceIdsWrapped = false;    // ids ran past the largest int32 and started over
};
extern WorldInstances g_World;

// The id of a new instance: one above the last. Past the largest int32 the
// ids start over above the base, skipping ids still in use.
int32_t Instance_NextId();
// Game start: new ids start above the header's last instance id (and above
// every id a room places).
void Instance_ResetIds();

// Null for a negative id; else the first instance that took the id and is
// still in the map.
CInstance* Instance_FindById(int32_t id);
// As Instance_FindById, answered from the handle while it is current and
// remembered in it otherwise.
inline CInstance* Instance_FindByHandle(int32_t id, InstanceHandle& handle)
{
    if (handle.instance && handle.id == id && handle.removals == g_World.idRemovals) return handle.instance;
    handle = {Instance_FindById(id), g_World.idRemovals, id};
    return handle.instance;
}

// The least creation path: a new instance in the running room's active
// list, the id map and its object type's lists, marked created. No events.
CInstance* Instance_Create(float x, float y, int32_t id, int32_t objectIndex);
// Appends the instance to the room's active list (a room is made when none
// runs).
void Room_AddInstance(CInstance* instance);
// The running room; a bare one is made when none runs (tests), which
// Instance_DeleteAll deletes.
CRoom* Room_Running();

void Room_AppendInstance(CRoom* room, CInstance* instance, bool deactivated);
void Room_PushFrontInstance(CRoom* room, CInstance* instance);

// Joins an instance to the running room: active list, id map, root set and
// its layer (the layer subsystem's placement).
void Room_JoinInstance(CInstance* instance);
// A new instance of the internal object type, joined; no events.
CInstance* Room_CreateInstance(float x, float y);
// A new instance at a depth, joined; no events.
CInstance* Room_CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex);
// A new instance on the layer with the id (at its depth), joined; no events.
// A non-negative instanceId is taken as the instance's id (as a room's
// placed instances are; the caller checks that no live instance has it),
// a negative one takes the next id.
CInstance* Room_CreateInstanceOnLayer(float x, float y, int32_t layerId, int32_t depth, int32_t objectIndex,
                                      int32_t instanceId = -1);
// Creation on a layer: Pre-Create, and only when it ran the struct's
// variables and Create.
void Instance_RunLayerCreation(CInstance* instance, CScriptObject* variables);
// Script creation: Pre-Create, the struct's variables, Create. Null without
// a running room; raises for an object index with no type.
CInstance* Instance_CreateDepth(int32_t objectIndex, float x, float y, int32_t depth, CScriptObject* variables);
void Instance_ApplyStructVariables(CInstance* instance, CScriptObject* variables);
// Destroy and Clean Up once; the instance stays listed until the sweep.
void Instance_Destroy(CInstance* instance);
// Every instance the target names (deactivated ones excluded): destroyed
// with its events (perf) or with Clean Up only. While a rollback game runs a
// managed instance is only marked, for the sweep to destroy once its frame
// is confirmed, unless forced.
void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool perf, bool force);
// The instance's object becomes another (instance_change): with events, the
// old object's Destroy and Clean Up (unless its destroy has begun), then the
// new one's Pre-Create and Create. Raises for an unknown object and for a
// self that is not an instance; the same object changes nothing.
void Instance_Change(CScriptObject* self, int32_t objectIndex, bool performEvents);
// Queues a depth change for the next upkeep (once).
void Instance_QueueDepthChange(CInstance* instance);
// The upkeep between phases: activations, object-list moves, depth changes.
void MainLoop_ProcessDeferred();
// Removes the instance from the pending-change records.
void MainLoop_ForgetInstance(CInstance* instance);
// An instance out of every room list and the id map (a carried one): leaves
// its object type's lists and the table of all instances and goes to the
// collector.
void Instance_ReleaseDetached(CInstance* instance);
// Takes the dead instances out of the running room.
void Room_SweepDeadInstances(bool rollbackFrame);
// Applies the pending list and the activation-changed set: list moves
// between object types and between the room's two lists.
void World_ApplyDeferred();
// Applies the pending list alone.
void World_ApplyObjectMoves();
// Game end: deletes every instance and forgets the lists, the room and the
// instances' shared prototype.
void Instance_DeleteAll();

// The table of all instances (src/world/InstanceTable.cpp). Joining appends;
// leaving leaves a hole that the next squeeze removes.
void Instance_JoinAll(CInstance* instance);
void Instance_LeaveAll(CInstance* instance);
// Drops the holes and the instances `drop` names, keeping the order.
void Instance_SqueezeAll(bool (*drop)(const CInstance* instance));
// Puts the instance among the members of its current object type (or the
// typeless ones) while it is in the table of all, among none otherwise.
void Instance_UpdateMembership(CInstance* instance);
// Calls visit for the instances of the table of all that are of the object
// index or of a descendant, in the table's order.
void Instance_ForEachInTableOf(int32_t objectIndex, void (*visit)(CInstance* instance, void* data), void* data);

// The waiting lists (pending, activation-changed, depth-changed) hold an
// instance once; it keeps its position there so that it leaves at once.
using WaitingPosition = int32_t CInstance::*;
void Waiting_Add(std::vector<CInstance*>& list, CInstance* instance, WaitingPosition position);
void Waiting_Remove(std::vector<CInstance*>& list, CInstance* instance, WaitingPosition position);
// Empties the list (the instances forget their positions) and gives what it held.
std::vector<CInstance*> Waiting_Take(std::vector<CInstance*>& list, WaitingPosition position);

// The number to instance conversion of the object model: the first live
// instance of an object index (later waiting ones win) or the instance with
// an id; raises when there is none.
CInstance* Instance_FindByObjectOrId(int32_t index);

// Reads variable `slot` of the first live instance of the object index (its
// own list, then the waiting lists); sets g_VariableNoInstance when there
// is none.
bool Variable_GetValueOnObject(int32_t objectIndex, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow);

// Fills the interpreter's and the object model's world entries, the loader's
// OBJT owner, the world's built-ins and its program steps.
void World_InstallHooks();
