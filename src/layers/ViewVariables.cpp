// The view variables of the running room (indexed by view number; any index
// outside 0-7 is view 0), view_current, cursor_sprite and
// application_surface.
#include "core/RValue.h"
#include "gfx/Surface.h"
#include "layers/View.h"
#include "layers/ViewFrame.h"
#include "vm/ArgGetters.h"
#include "vm/BuiltinVariables.h"
#include "vm/Conversions.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cmath>

// Gives scripts read and write access to the view fields of g_World.room, to the cursor sprite and
// to the application surface. A getter or setter finds its view through ViewAt and touches the
// live CView directly, so a write shows in the next read. Getters answer through SetNumber or
// SetRef, which replace whatever the result slot held, and setters convert the script value first
// with RValue_ToReal, Rounded, RValue_ToBool or QZGRef. View_InstallVariables ties the script
// names to these functions in one table.
int32_t g_CursorSprite = -1;

namespace {

bool SetNumber(RValue* out, double d)
{
    // A counted value must be released while its pointer is still in the slot; storing the number
    // first would lose it.
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->real = d;
    out->flags = 0;
    out->kind = RV_NUMBER;
    return true;
}

bool SetRef(RValue* out, int32_t kind, int32_t index)
{
    // The old counted value goes first here too, before the handle overwrites the payload.
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->i64 = RefKind_MakeHandle(kind, index);
    out->flags = 0;
    out->kind = RV_REF;
    return true;
}

// Rounds to the nearest whole number, with ties going to the even one under the default rounding
// mode: 2.5 gives 2 and 3.5 gives 4.
int32_t Rounded(const RValue* value)
{
    const double d = std::nearbyint(RValue_ToReal(value));
    // The range is tested on the double, because casting a value outside int32_t is undefined. NaN
    // fails both comparisons, so it ends as INT32_MIN like 1e12 does.
    return d >= INT32_MIN && d <= INT32_MAX ? static_cast<int32_t>(d) : INT32_MIN;
}

CView* ViewAt(int32_t index)
{
    CRoom* room = g_World.room;
    if (!room) return nullptr;
    // The unsigned comparison catches negative indexes as well: -1 becomes 4294967295, which is
    // not below the view count, so view 0 is used.
    return &room->views[static_cast<uint32_t>(index) < static_cast<uint32_t>(kRoomViewCount) ? index : 0];
}

// The field is a template argument, so one body serves the float fields while every instance is
// still a plain function that fits the accessor table.
template <float CView::*Field>
bool GV_ViewFloat(CInstance*, int32_t index, RValue* out)
{
    const CView* v = ViewAt(index);
    return SetNumber(out, v ? v->*Field : -1.0);
}

template <float CView::*Field>
bool SV_ViewFloat(CInstance*, int32_t index, RValue* value)
{
    // Storing narrows to float, so a script that writes 0.1 reads back about 0.1000000015.
    if (CView* v = ViewAt(index)) v->*Field = static_cast<float>(RValue_ToReal(value));
    return true;
}

template <int32_t CView::*Field>
bool GV_ViewInt(CInstance*, int32_t index, RValue* out)
{
    const CView* v = ViewAt(index);
    return SetNumber(out, v ? v->*Field : -1);
}

template <int32_t CView::*Field>
bool SV_ViewInt(CInstance*, int32_t index, RValue* value)
{
    // Fractions are rounded and not cut off, so 10.7 is stored as 11. Without a room the value is
    // not even converted.
    if (CView* v = ViewAt(index)) v->*Field = Rounded(value);
    return true;
}

bool GV_ViewVisible(CInstance*, int32_t index, RValue* out)
{
    const CView* v = ViewAt(index);
    // Three answers are possible: 1 shown, 0 hidden, -1 when no room is running.
    return SetNumber(out, v ? (v->visible ? 1 : 0) : -1);
}

bool SV_ViewVisible(CInstance*, int32_t index, RValue* value)
{
    if (CView* v = ViewAt(index)) v->visible = RValue_ToBool(value);
    return true;
}

bool GV_ViewEnabled(CInstance*, int32_t, RValue* out)
{
    // The switch belongs to the room and not to a view, so the index is ignored.
    const CRoom* room = g_World.room;
    return SetNumber(out, room ? (room->viewsEnabled ? 1 : 0) : -1);
}

bool SV_ViewEnabled(CInstance*, int32_t, RValue* value)
{
    if (CRoom* room = g_World.room) room->viewsEnabled = RValue_ToBool(value);
    return true;
}

bool GV_ViewCurrent(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_World.room ? g_Views.current : -1); }

// Without a room there is no view: reads give -1 and writes are dropped.
bool GV_ViewSurfaceId(CInstance*, int32_t index, RValue* out)
{
    const CView* v = ViewAt(index);
    return SetRef(out, REFKIND_SURFACE, v ? v->surfaceId : -1);
}

bool SV_ViewSurfaceId(CInstance*, int32_t index, RValue* value)
{
    // The reference is resolved before the view is looked up, so the value is converted even when
    // there is no room to store it in.
    const int32_t id = QZGRef(value, 0, REFKIND_SURFACE, false);
    if (CView* v = ViewAt(index)) v->surfaceId = id;
    return true;
}

bool GV_ViewCamera(CInstance*, int32_t index, RValue* out)
{
    const CView* v = ViewAt(index);
    // The answer without a room is 0 here, not -1.
    return SetNumber(out, v ? v->camera : 0);
}

bool SV_ViewCamera(CInstance*, int32_t index, RValue* value)
{
    if (CView* v = ViewAt(index)) v->camera = Rounded(value);
    return true;
}

bool GV_CursorSprite(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_CursorSprite); }

bool SV_CursorSprite(CInstance*, int32_t, RValue* value)
{
    // The sprite index lives outside the room, so it can be set with no room and stays when
    // g_World.room changes.
    g_CursorSprite = Rounded(value);
    return true;
}

bool GV_ApplicationSurface(CInstance*, int32_t, RValue* out)
{
    return SetRef(out, REFKIND_SURFACE, g_Surfaces.appSurface);
}

}  // namespace

void View_InstallVariables()
{
    // Scripts use these names, so renaming an entry breaks the lookup of that variable. A null
    // setter marks an entry without a write function: view_current and application_surface.
    static const BuiltInAccessors kOwn[] = {
        {"view_enabled", GV_ViewEnabled, SV_ViewEnabled},
        {"view_current", GV_ViewCurrent, nullptr},
        {"view_visible", GV_ViewVisible, SV_ViewVisible},
        {"view_xview", GV_ViewFloat<&CView::x>, SV_ViewFloat<&CView::x>},
        {"view_yview", GV_ViewFloat<&CView::y>, SV_ViewFloat<&CView::y>},
        {"view_wview", GV_ViewFloat<&CView::width>, SV_ViewFloat<&CView::width>},
        {"view_hview", GV_ViewFloat<&CView::height>, SV_ViewFloat<&CView::height>},
        {"view_xport", GV_ViewInt<&CView::portX>, SV_ViewInt<&CView::portX>},
        {"view_yport", GV_ViewInt<&CView::portY>, SV_ViewInt<&CView::portY>},
        {"view_wport", GV_ViewInt<&CView::portWidth>, SV_ViewInt<&CView::portWidth>},
        {"view_hport", GV_ViewInt<&CView::portHeight>, SV_ViewInt<&CView::portHeight>},
        {"view_angle", GV_ViewFloat<&CView::angle>, SV_ViewFloat<&CView::angle>},
        {"view_hborder", GV_ViewInt<&CView::hborder>, SV_ViewInt<&CView::hborder>},
        {"view_vborder", GV_ViewInt<&CView::vborder>, SV_ViewInt<&CView::vborder>},
        {"view_hspeed", GV_ViewInt<&CView::hspeed>, SV_ViewInt<&CView::hspeed>},
        {"view_vspeed", GV_ViewInt<&CView::vspeed>, SV_ViewInt<&CView::vspeed>},
        {"view_object", GV_ViewInt<&CView::object>, SV_ViewInt<&CView::object>},
        {"view_surface_id", GV_ViewSurfaceId, SV_ViewSurfaceId},
        {"view_camera", GV_ViewCamera, SV_ViewCamera},
        {"cursor_sprite", GV_CursorSprite, SV_CursorSprite},
        {"application_surface", GV_ApplicationSurface, nullptr},
    };
    Variable_BuiltIn_InstallAll(kOwn);
}
