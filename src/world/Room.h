// Rooms: the room templates read from the ROOM chunk, the running copies
// made from them at room start, and the room list with its names. Main
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CCodeObject;
class CInstance;
class CPhysicsWorld;
struct CRoom;
struct RoomLayers;
struct WadChunk;

constexpr int32_t kRoomViewCount = 8;

struct CView {
    bool visible = false;
    float x = 0, y = 0, width = 640, height = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    float angle = 0;
    int32_t hborder = 32, vborder = 32;
    int32_t hspeed = -1, vspeed = -1;
    int32_t object = -1;
    int32_t surfaceId = -1;  // -1: the view draws into the application surface
    int32_t camera = -1;
};

// The views' part of room loading, starting, ending and drawing, filled by
// the cameras and views above the world. Unfilled: views have no cameras
// and rooms draw nothing.
struct RoomViewHooks {
    void (*templatesLoaded)() = nullptr;  // every ROOM entry has been read
    void (*roomStart)(CRoom* room, bool fresh) = nullptr;
    void (*roomEnd)(CRoom* room) = nullptr;
    void (*drawFrame)() = nullptr;  // the frame's draw phase
    // A script copied the room: its views' cameras must outlive room ends.
    void (*roomDuplicated)(CRoom* copy) = nullptr;
    // The room rectangle a camera shows as four corners (x, y) in order
    // around it; false when no camera has that id.
    bool (*cameraQuad)(int32_t camera, float corners[8]) = nullptr;
};
RoomViewHooks& Room_ViewHooks();

// One placed instance of a room, with its codes registered.
struct RoomInstanceRecord {
    int32_t x = 0, y = 0;
    int32_t objectIndex = 0;
    int32_t id = 0;
    CCodeObject* creationCode = nullptr;
    float xScale = 1, yScale = 1;
    float imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float angle = 0;
    CCodeObject* preCreateCode = nullptr;
};

struct CRoom {
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Back to the defaults; the instances still listed are detached.
    void Reset();
    // Copies the source into this room; with createInstances its records
    // become instances.
    void Assign(const CRoom& source, bool createInstances);
    // A template becomes a copy of another (room_assign) in place: running
    // copies keep pointing at it, and its creation code, which they share,
    // lives on with the room table.
    void ReplaceWith(const CRoom& source);
    // Clean Up for the instances that stay (unless freeing the game), then
    // everything freed.
    void Teardown(bool cleanUp);
    // Takes an instance out of the room's structures (not freed).
    void RemoveInstance(CInstance* instance, bool dispose, bool leaveLayer, bool checkMembership);
    void AddCreationOrder(int32_t id) { creationOrder.push_back(id); }
    // The layers whose effect the effects step visits, in the order they got one.
    void AddEffectLayer(int32_t layerId);
    // Takes the id out of that list (the last id moves into its place).
    void RemoveEffectLayer(int32_t layerId);
    // Appends a record of the object at (x, y) under a new instance id;
    // returns the id.
    int32_t AddInstanceRecord(float x, float y, int32_t objectIndex);

    std::string name;
    std::string caption;
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    bool viewsEnabled = false;
    bool flag1 = true;
    bool clearFlag = true;
    CView views[kRoomViewCount];
    CCodeObject* creationCode = nullptr;  // a template owns it; copies share it
    bool ownsCreationCode = false;
    bool physicsWorld = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.1f;
    int32_t level = 0;
    // The template this room was read as or copied from (first room test).
    const CRoom* source = nullptr;

    CInstance* activeHead = nullptr;
    CInstance* activeTail = nullptr;
    int32_t activeCount = 0;
    CInstance* deactivatedHead = nullptr;
    CInstance* deactivatedTail = nullptr;
    int32_t deactivatedCount = 0;
    // Counts the changes of the two lists. The per-step walks keep the
    // active list as an array (`ActiveWalkAhead`), true to the list while
    // the count stays the one it was recorded at.
    uint64_t listChanges = 1;
    uint64_t activeOrderAt = 0;
    std::vector<CInstance*> activeOrder;

    std::vector<int32_t> creationOrder;
    std::vector<RoomInstanceRecord> records;
    std::vector<int32_t> effectLayers;
    RoomLayers* layers = nullptr;  // the layer subsystem's, through its hooks
    CPhysicsWorld* physics = nullptr;  // the physics subsystem's, through its hooks
};

// The room list: templates by index (null: no room) and their names.
struct RoomTable {
    std::vector<CRoom*> templates;
    std::vector<std::string> names;
    std::vector<CRoom*> running;  // running copies by index (persistent ones kept)
    int32_t current = -1;
    bool firstRoomStarted = false;
    std::vector<CCodeObject*> retiredCode;  // creation code of replaced templates
};
extern RoomTable g_Rooms;

bool ROOM_Load(const WadChunk& chunk);
bool Room_Exists(int32_t index);
const char* Room_GetName(int32_t index);
int32_t Room_Count();
// The first room of the room order, -1 when the order names none.
int32_t Room_First();
bool Room_IsFirstRoom(const CRoom* room);
// A new blank room "__newroom<index>"; returns its index.
int32_t Room_Add();
// A copy of the room "__newroom<index>" without instances; -1 when the
// index names no room.
int32_t Room_Duplicate(int32_t index);
// Frees every template and running copy.
void Room_FreeAll();

// Instances moving from one room to the next, with their layer names.
extern std::vector<CInstance*> g_CarriedInstances;

// Unlinks an instance from the running room's list it is in.
void Room_UnlinkInstance(CRoom* room, CInstance* instance);
