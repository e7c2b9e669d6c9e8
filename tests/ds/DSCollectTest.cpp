/*
 * Checks that a struct reachable just through a ds container survives forced garbage collection,
 * and is collected once that container is destroyed or cleared. One table drives it: each row
 * creates a container, stores a fresh struct in it, collects, releases and collects again. A
 * rooted weak reference reports whether the struct is still there. The collector's enabled and
 * headless settings are global, so they are saved first and put back at the end.
 */
#include "ds/DSFixture.h"

#include "core/GarbageCollector.h"
#include "core/WeakRef.h"

#include <gtest/gtest.h>

#include <vector>

namespace dscollect_test {

namespace {

using namespace dstest;

RValue Obj(CScriptObject* o)
{
    RValue v = {{0.0}, 0, RV_OBJECT};
    v.obj = o;
    return v;
}

// A struct held only by a container: each family keeps it through forced
// collections, and lets it go when destroyed or cleared.
TEST_F(DS, AStructHeldOnlyByAContainerLivesUntilItIsLetGo)
{
    if (!g_GCRootHolder) GC_CreateRootHolder();
    const bool wasEnabled = GC_IsEnabled();
    const bool wasHeadless = GC_IsHeadless();
    GC_Enable(true);
    GC_SetHeadless(false);
    struct Case {
        const char* create;
        std::vector<double> sizes;
        const char* store;
        int32_t position;  // where the struct goes among the store's arguments
        std::vector<RValue> extra;
        const char* release;
        // Set for ds_grid_clear, which takes a fill value; overwriting the cells with 0 is what
        // drops the struct.
        bool releaseTakesValue;
    };
    const Case cases[] = {
        {"ds_map_create", {}, "ds_map_add", 1, {Num(1)}, "ds_map_destroy", false},
        {"ds_map_create", {}, "ds_map_add", 2, {Num(1)}, "ds_map_clear", false},
        {"ds_list_create", {}, "ds_list_add", 1, {}, "ds_list_destroy", false},
        {"ds_list_create", {}, "ds_list_add", 1, {}, "ds_list_clear", false},
        {"ds_stack_create", {}, "ds_stack_push", 1, {}, "ds_stack_clear", false},
        {"ds_queue_create", {}, "ds_queue_enqueue", 1, {}, "ds_queue_destroy", false},
        {"ds_grid_create", {2, 2}, "ds_grid_set", 3, {Num(1), Num(1)}, "ds_grid_destroy", false},
        {"ds_grid_create", {2, 2}, "ds_grid_set", 3, {Num(0), Num(1)}, "ds_grid_clear", true},
        {"ds_priority_create", {}, "ds_priority_add", 1, {Num(1)}, "ds_priority_clear", false},
        {"ds_priority_create", {}, "ds_priority_add", 2, {Num(1)}, "ds_priority_destroy", false},
    };
    for (const Case& c : cases) {
        std::vector<RValue> sizes;
        for (double d : c.sizes) sizes.push_back(Num(d));
        RValue container = Call(c.create, sizes);
        CScriptObject* held = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Struct_Init(held);
        auto* watch = new CWeakRef();
        watch->SetTarget(held);
        held->AddWeakRef(watch);
        // Rooting the weak reference keeps it readable through the collections below. It does not
        // hold the struct, or the final nullptr check could not pass.
        GC_AddRoot(watch);

        std::vector<RValue> args = {container};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The position counts the container as argument 0. With extra {1}, position 1 gives
        // {container, struct, 1}, so a map gets the struct as key; position 2 gives {container, 1,
        // struct}, making it the value.
        args.insert(args.begin() + c.position, Obj(held));
        Call(c.store, args);
        for (int pass = 0; pass < 3; ++pass) {
            GC_Collect(4);
            GC_CollectAll();
        }
        EXPECT_EQ(held, watch->m_target) << c.store << " " << c.release;
        if (c.releaseTakesValue) {
            Call(c.release, {container, Num(0)});
        } else {
            Call(c.release, {container});
        }
        GC_Collect(4);
        GC_CollectAll();
        EXPECT_EQ(nullptr, watch->m_target) << c.store << " " << c.release;
        GC_RemoveRoot(watch);
    }
    GC_CollectAll();
    GC_Enable(wasEnabled);
    GC_SetHeadless(wasHeadless);
}

}  // namespace

}  // namespace dscollect_test
