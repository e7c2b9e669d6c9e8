// The script faces of the planners: linear and potential steps and paths
// for the calling instance, and the mp_grid family.
#include "world/MotionPlanning.h"

#include "core/Error.h"
#include "startup/Path.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"
#include "world/MPGrid.h"

namespace {

// Callers that may leave early store false here first, so the result is defined on every way out.
void SetPlanningBool(RValue& result, bool value)
{
    result.kind = RV_BOOL;
    result.real = value ? 1.0 : 0.0;
}

void SetReal(RValue& result, double value)
{
    result.kind = RV_NUMBER;
    result.real = value;
}

// Self as an instance; else raises, since the planners move self.
CInstance* PlanningInstance(CInstance* self)
{
    // Self arrives typed as CInstance* but can be another kind of script object, so the kind tag
    // is read before self is handed on as an instance.
    const CScriptObject* o = InstanceAsObject(self);
    if (o && o->m_objectKind == OBJECT_KIND_INSTANCE) return self;
    Error_Raise("current self is not an instance");
    // The callers test for null, so they stop by themselves and do not rely on Error_Raise leaving
    // the function.
    return nullptr;
}

// The path argument; raises when the index names no path.
CPath* PathArgument(const RValue* args, int32_t index)
{
    CPath* path = Path_Get(QZGI32(args, index));
    if (!path) Error_Raise("Trying to assign to a non-existing path.");
    return path;
}

// --- Linear and potential planners ----------------------------------------

using StepPlanner = bool (*)(CInstance*, float, float, float, int32_t, bool);

// x, y, stepsize, then checkall (over all instances) or an object.
template <StepPlanner step, bool byObject>
void F_Step(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    SetPlanningBool(result, false);
    const float x = QZGF(args, 0), y = QZGF(args, 1), stepSize = QZGF(args, 2);
    // Argument 3 is read one way only, chosen at compile time. mp_linear_step_object with object 7
    // gives target 7 and checkAll true, without a bool conversion; mp_linear_step with false gives
    // target kPlanAll and checkAll false.
    const int32_t target = byObject ? QZGI32(args, 3) : kPlanAll;
    const bool checkAll = byObject || QZGB(args, 3);
    // The arguments are converted before self is checked. When self is not an instance, the
    // planner is not called and the false stored above stands.
    if (CInstance* instance = PlanningInstance(self)) SetPlanningBool(result, step(instance, x, y, stepSize, target, checkAll));
}

// path, xgoal, ygoal, stepsize, the potential planner's factor, then
// checkall or an object.
template <bool potential, bool byObject>
void F_Path(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    SetPlanningBool(result, false);
    CPath* path = PathArgument(args, 0);
    // A missing path skips the check of self, so one call reports at most one of the two errors.
    CInstance* instance = path ? PlanningInstance(self) : nullptr;
    if (!instance) return;
    // The potential planner's factor takes slot 4 and pushes the final argument to slot 5; the
    // linear planner has its final argument in slot 4.
    const int32_t last = potential ? 5 : 4;
    const int32_t target = byObject ? QZGI32(args, last) : kPlanAll;
    const bool checkAll = byObject || QZGB(args, last);
    const float x = QZGF(args, 1), y = QZGF(args, 2), stepSize = QZGF(args, 3);
    // Slot 4 is read as a float in the potential branch alone; for the linear planner the same
    // slot holds checkall or the object.
    SetPlanningBool(result, potential ? MP_PotentialPath(path, instance, x, y, stepSize, QZGF(args, 4), target, checkAll)
                              : MP_LinearPath(path, instance, x, y, stepSize, target, checkAll));
}

void F_PotentialSettings(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // Raises values below 1 to 1: 0.5 and -3 both become 1, while 30 stays 30.
    auto atLeastOne = [](float v) { return v < 1 ? 1.0f : v; };
    // The settings come by reference, so the assignments below change the stored settings and not
    // a local copy.
    PotentialSettings& s = MP_PotentialSettings();
    s.maxRotation = atLeastOne(QZGF(args, 0));
    s.rotationStep = atLeastOne(QZGF(args, 1));
    s.ahead = atLeastOne(QZGF(args, 2));
    s.onSpot = QZGB(args, 3);
}

// --- Grids ----------------------------------------------------------------

MPGrid* GridArgument(const RValue* args) { return MPGrid_Get(QZGI32(args, 0)); }

// The index MPGrid_Create returns goes to the script as a plain number, and the script hands it
// back as argument 0 of the other grid functions.
void F_GridCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetReal(result, MPGrid_Create(QZGI32(args, 0), QZGI32(args, 1), QZGI32(args, 2), QZGI32(args, 3),
                                  QZGI32(args, 4), QZGI32(args, 5)));
}

void F_GridDestroy(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    MPGrid_Destroy(QZGI32(args, 0));
}

// As in the other grid functions that use GridArgument, a null grid makes the call a no-op without
// raising an error here.
void F_GridClearAll(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    if (MPGrid* grid = GridArgument(args)) grid->ClearAll();
}

// The cell value is a template argument, so one body serves both directions: kCellFree for
// mp_grid_clear_cell and kCellBlocked for mp_grid_add_cell.
template <int32_t value>
void F_GridSetCell(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    if (MPGrid* grid = GridArgument(args)) grid->Set(QZGI32(args, 1), QZGI32(args, 2), value);
}

void F_GridGetCell(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const MPGrid* grid = GridArgument(args);
    // A missing grid reads as blocked, so a script that asks before moving sees no passage and not
    // a free cell.
    SetReal(result, grid ? grid->Get(QZGI32(args, 1), QZGI32(args, 2)) : kCellBlocked);
}

// Paired like F_GridSetCell: the table below uses it with kCellFree to clear and with kCellBlocked
// to add.
template <int32_t value>
void F_GridSetRectangle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    if (MPGrid* grid = GridArgument(args))
        grid->SetRectangle(QZGI32(args, 1), QZGI32(args, 2), QZGI32(args, 3), QZGI32(args, 4), value);
}

void F_GridAddInstances(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    MPGrid* grid = GridArgument(args);
    if (!grid) return;
    const bool precise = QZGB(args, 2);
    CInstanceIterator it(QZGI32(args, 1), self, other, false);
    // Next fetches the instance and Advance steps on before the following Next; changes to this
    // loop must keep that order.
    for (CInstance* i = it.Next(); i; it.Advance(), i = it.Next()) {
        // The iterator can yield instances that are no longer live; they must not block cells.
        if (i->IsLive()) grid->AddInstance(i, precise);
    }
}

void F_GridPath(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    SetPlanningBool(result, false);
    MPGrid* grid = GridArgument(args);
    // The grid is looked up first. Without one the call answers false and the path is not
    // examined; a missing path, in contrast, raises through PathArgument.
    CPath* path = grid ? PathArgument(args, 1) : nullptr;
    if (!path) return;
    SetPlanningBool(result, grid->FindPath(path, QZGI32(args, 2), QZGI32(args, 3), QZGI32(args, 4), QZGI32(args, 5),
                                   QZGB(args, 6)));
}

void F_GridDraw(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    if (const MPGrid* grid = GridArgument(args)) grid->Draw();
}

void F_GridToDSGrid(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // Both arguments pass on as bare indices. The grid is not looked up here, so judging them is
    // left to the hook.
    const int32_t grid = QZGI32(args, 0), dsGrid = QZGI32(args, 1);
    // The copy runs through an installed function pointer, which keeps this file free of any call
    // into the ds_grid code. With no hook installed the script gets an error.
    if (MPGrid_DSHooks().toDSGrid) MPGrid_DSHooks().toDSGrid(grid, dsGrid);
    else Error_Raise("Invalid source or destination grid");
}

// The handlers ignore the argument count they are given, so the number in each entry has to cover
// the highest slot the handler reads: mp_grid_path reads up to slot 6 and states 7, and the
// potential paths read up to slot 5 and state 6.
constexpr FunctionEntry kMotionPlanningFunctions[] = {
    {"mp_linear_step", F_Step<MP_LinearStep, false>, 4},
    {"mp_linear_path", F_Path<false, false>, 5},
    {"mp_linear_step_object", F_Step<MP_LinearStep, true>, 4},
    {"mp_linear_path_object", F_Path<false, true>, 5},
    {"mp_potential_settings", F_PotentialSettings, 4},
    {"mp_potential_step", F_Step<MP_PotentialStep, false>, 4},
    {"mp_potential_path", F_Path<true, false>, 6},
    {"mp_potential_step_object", F_Step<MP_PotentialStep, true>, 4},
    {"mp_potential_path_object", F_Path<true, true>, 6},
    {"mp_grid_create", F_GridCreate, 6},
    {"mp_grid_destroy", F_GridDestroy, 1},
    {"mp_grid_clear_all", F_GridClearAll, 1},
    {"mp_grid_clear_cell", F_GridSetCell<kCellFree>, 3},
    {"mp_grid_clear_rectangle", F_GridSetRectangle<kCellFree>, 5},
    {"mp_grid_add_cell", F_GridSetCell<kCellBlocked>, 3},
    {"mp_grid_get_cell", F_GridGetCell, 3},
    {"mp_grid_add_rectangle", F_GridSetRectangle<kCellBlocked>, 5},
    {"mp_grid_add_instances", F_GridAddInstances, 3},
    {"mp_grid_path", F_GridPath, 7},
    {"mp_grid_draw", F_GridDraw, 1},
    {"mp_grid_to_ds_grid", F_GridToDSGrid, 2},
};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const FunctionEntry> MotionPlanning_Functions() { return kMotionPlanningFunctions; }
