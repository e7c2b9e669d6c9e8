// The room resource built-ins: existence, names, size, persistence, views
// and cameras of room templates, adding, copying and assigning rooms, and
// their instance records.
#include "world/RoomBuiltins.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/Room.h"

namespace {

// The room of an argument after the range check: an index outside the
// table raises, an empty slot inside it is passed over quietly (null).
CRoom* CheckedRoom(const RValue* args, int32_t index)
{
    const int32_t room = QZGRefChecked(args, index, REFKIND_ROOM, Room_Count(), nullptr, false, false);
    // The index is tested again before the lookup, so callers need to handle only null, whether
    // the number was bad or the slot empty.
    return Room_Exists(room) ? g_Rooms.templates[static_cast<size_t>(room)] : nullptr;
}

// View `argument` of the room: null when either does not exist.
CView* CheckedView(const RValue* args, int32_t argument)
{
    CRoom* room = CheckedRoom(args, 0);
    // The cast lets one comparison refuse both ends: view -1 becomes 4294967295 and fails the test
    // against kRoomViewCount.
    const uint32_t view = static_cast<uint32_t>(QZGI32(args, argument));
    return room && view < kRoomViewCount ? &room->views[view] : nullptr;
}

void F_RoomExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The index stays -1, which gives the answer 0, for undefined, for objects and for references
    // of another kind. A reference to a sprite numbered 3 thus answers 0 even when room 3 exists.
    int32_t index = -1;
    const uint32_t kind = RValue_GetKind(&args[0]);
    if (kind == RV_REF) {
        if (RefKind_CodeOf(args[0].i64) == REFKIND_ROOM) index = RefKind_IndexOf(args[0].i64);
    } else if (kind != RV_UNDEFINED && kind != RV_OBJECT) {
        index = QZGI32(args, 0);
    }
    Builtin_SetReal(result, Room_Exists(index) ? 1.0 : 0.0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_InitString(&result, Room_GetName(QZGRef(args, 0, REFKIND_ROOM, false)));
}

void F_RoomSetWidth(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Changes the template in g_Rooms. The value argument is read only once the room is known, so
    // a call on an empty slot does nothing at all.
    if (CRoom* room = CheckedRoom(args, 0)) room->width = QZGI32(args, 1);
}

void F_RoomSetHeight(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CRoom* room = CheckedRoom(args, 0)) room->height = QZGI32(args, 1);
}

void F_RoomSetPersistent(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CRoom* room = CheckedRoom(args, 0)) room->persistent = QZGB(args, 1);
}

void F_RoomSetViewEnabled(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CRoom* room = CheckedRoom(args, 0)) room->viewsEnabled = QZGB(args, 1);
}

void F_RoomSetViewport(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CView* view = CheckedView(args, 1);
    if (!view) return;
    // The arguments follow the order in which F_RoomGetViewport returns them: visible, x, y,
    // width, height. A change to one order needs the same change in the other.
    view->visible = QZGB(args, 2);
    view->portX = QZGI32(args, 3);
    view->portY = QZGI32(args, 4);
    view->portWidth = QZGI32(args, 5);
    view->portHeight = QZGI32(args, 6);
}

void F_RoomGetViewport(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CView* view = CheckedView(args, 1);
    if (!view) {
        // A missing view still gives an array of five zeros, so a script can index the result
        // without testing it first.
        Array_CreateReals(&result, 5, 0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    Array_CreateReals(&result, 5, view->visible ? 1.0 : 0.0, double(view->portX), double(view->portY),
                      double(view->portWidth), double(view->portHeight));
}

void F_RoomGetCamera(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CView* view = CheckedView(args, 1);
    // The answer -1 means no camera and is also what a missing room or view gives.
    Builtin_SetReal(result, view ? view->camera : -1);
}

void F_RoomSetCamera(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CView* view = CheckedView(args, 1)) view->camera = QZGI32(args, 2);
}

void F_RoomAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Builtin_SetRef(result, REFKIND_ROOM, Room_Add());
}

void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // CheckedRoom serves only as the test here; the index is fetched again because Room_Duplicate
    // works by number. An empty slot gives a room reference of -1.
    Builtin_SetRef(result, REFKIND_ROOM, CheckedRoom(args, 0) ? Room_Duplicate(QZGRef(args, 0, REFKIND_ROOM, false)) : -1);
}

// The replaced room is not freed: the running room may still refer to it.
void F_RoomAssign(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CRoom* destination = CheckedRoom(args, 0);
    const CRoom* source = CheckedRoom(args, 1);
    // Both rooms are looked up before anything changes. Here an empty slot does raise an error,
    // unlike in the setters, which pass over it.
    if (!destination || !source) {
        Error_Raise("Error assigning a room.");
        return;
    }
    destination->ReplaceWith(*source);
}

void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    CRoom* room = CheckedRoom(args, 0);
    // The record goes into the template's list, and the id given to it comes back as an instance
    // reference, or -1 when the slot is empty.
    Builtin_SetRef(result, REFKIND_INSTANCE, room ? room->AddInstanceRecord(QZGF(args, 1), QZGF(args, 2), QZGI32(args, 3)) : -1);
}

// Rooms keep their backgrounds on layers; this older call only answers 0.
void F_RoomSetBackgroundColour(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { Builtin_SetReal(result, 0.0); }

void F_RoomInstanceClear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Swapping with an empty temporary gives back the vector's memory as well, which clear() would
    // keep as capacity.
    if (CRoom* room = CheckedRoom(args, 0)) std::vector<RoomInstanceRecord>().swap(room->records);
}

}  // namespace

// The number beside each function is its argument count, and the functions index args without
// testing it. F_RoomSetViewport, for instance, reads args[0] to args[6] and so is registered with
// 7. Both spellings of the background call share one function.
void World_RegisterRoomResourceFunctions()
{
    Function_Add("room_exists", F_RoomExists, 1);
    Function_Add("room_get_name", F_RoomGetName, 1);
    Function_Add("room_set_width", F_RoomSetWidth, 2);
    Function_Add("room_set_height", F_RoomSetHeight, 2);
    Function_Add("room_set_persistent", F_RoomSetPersistent, 2);
    Function_Add("room_set_background_color", F_RoomSetBackgroundColour, 3);
    Function_Add("room_set_background_colour", F_RoomSetBackgroundColour, 3);
    Function_Add("room_set_view_enabled", F_RoomSetViewEnabled, 2);
    Function_Add("room_set_viewport", F_RoomSetViewport, 7);
    Function_Add("room_get_viewport", F_RoomGetViewport, 2);
    Function_Add("room_get_camera", F_RoomGetCamera, 2);
    Function_Add("room_set_camera", F_RoomSetCamera, 3);
    Function_Add("room_add", F_RoomAdd, 0);
    Function_Add("room_duplicate", F_RoomDuplicate, 1);
    Function_Add("room_assign", F_RoomAssign, 2);
    Function_Add("room_instance_add", F_RoomInstanceAdd, 4);
    Function_Add("room_instance_clear", F_RoomInstanceClear, 1);
}
