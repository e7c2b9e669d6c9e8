// The particle built-ins through their registered handlers, in a running
// room with layers, and the console lines of the operations behind them.
#include "BuiltinFixture.h"

namespace builtin_test {

// Checks the particle built-ins for index reuse, error texts, console lines, layer placement and
// resets. Each test starts with empty tables and a current room, so expected indices can be
// written out as numbers. Calls made through Call exercise argument checking and script results,
// while direct calls reach the operations behind them and the steps a running game performs
// between frames and rooms. ElementLayer then shows where a system really lies.
TEST_F(ParticleBuiltinTest, TypesAndSystemsReuseTheirIndices)
{
    EXPECT_EQ(Call("part_type_create", {}), "particle_type 0");
    EXPECT_EQ(Call("part_type_create", {}), "particle_type 1");
    EXPECT_EQ(Call("part_type_destroy", {Type(0)}), "undefined");
    EXPECT_EQ(Call("part_type_exists", {Type(0)}), "real 0");
    // A plain number is accepted in place of a reference, and one past the table's end answers 0
    // instead of raising an error.
    EXPECT_EQ(Call("part_type_exists", {Real(40)}), "real 0");
    EXPECT_EQ(Call("part_type_create", {}), "particle_type 0");
    EXPECT_EQ(Call("part_system_create", {}), "particle_system_instance 0");
    EXPECT_EQ(Call("part_system_destroy", {Sys(0)}), "undefined");
    EXPECT_EQ(Call("part_system_exists", {Sys(0)}), "real 0");
    EXPECT_EQ(Call("part_system_create", {}), "particle_system_instance 0");
    EXPECT_EQ(Call("part_type_blend", {Type(1), Real(1)}), "undefined");
    // Clearing a type keeps its blend mode, so the additive flag set above survives.
    Call("part_type_clear", {Type(1)});
    EXPECT_TRUE(ParticleType_Get(1)->additive);
    // Two alphas give the start and the end; the middle one becomes their average, (0 + 1) / 2 =
    // 0.5.
    Call("part_type_alpha2", {Type(1), Real(0), Real(1)});
    EXPECT_EQ(ParticleType_Get(1)->alpha2, 0.5f);
    EXPECT_EQ(ParticleType_Get(1)->alpha3, 1.0f);
    // The message counts arguments from 1, and its "max" is the table's length, here 2 types.
    EXPECT_EQ(Call("part_type_shape", {Type(9), Real(1)}),
              "error: part_type_shape argument 1 invalid reference to (particle_type) - requested 9 max is 2");
}

TEST_F(ParticleBuiltinTest, ADestroyedEmitterDrainsBeforeItsSlotIsReused)
{
    const int32_t ps = NewSystem();
    Call("part_type_create", {});
    // Equal limits fix the life at 3, so the three updates below are sure to end every particle.
    Call("part_type_life", {Type(0), Real(3), Real(3)});
    EXPECT_EQ(Call("part_emitter_create", {Sys(ps)}), "particle_emitter 0");
    // The fraction is cut off, not rounded: 2.9 makes 2 particles.
    EXPECT_EQ(Call("part_emitter_burst", {Sys(ps), Em(0), Type(0), Real(2.9)}), "undefined");
    EXPECT_EQ(Call("part_particles_count", {Sys(ps)}), "real 2");
    Call("part_emitter_destroy", {Sys(ps), Em(0)});
    EXPECT_EQ(Call("part_emitter_exists", {Sys(ps), Em(0)}), "real 0");
    EXPECT_EQ(Call("part_particles_count", {Sys(ps)}), "real 2");
    // Emitter 0 is destroyed but still holds two live particles, so its slot cannot be given out
    // yet and the new emitter gets 1.
    EXPECT_EQ(Call("part_emitter_create", {Sys(ps)}), "particle_emitter 1");
    for (int i = 0; i < 3; ++i) ParticleSystem_Update(ps);
    EXPECT_EQ(Call("part_particles_count", {Sys(ps)}), "real 0");
    Call("part_emitter_destroy", {Sys(ps), Em(1)});
    // Slot 0 has drained by now and slot 1 has just been freed; the lower one is given out first.
    EXPECT_EQ(Call("part_emitter_create", {Sys(ps)}), "particle_emitter 0");
}

TEST_F(ParticleBuiltinTest, MessagesOfTheBuiltinsAndTheOperations)
{
    const int32_t ps = NewSystem();
    Call("part_emitter_create", {Sys(ps)});
    // The system and emitter are valid here, so it is the unit, the fifth argument, that is
    // refused.
    EXPECT_EQ(Call("part_emitter_delay", {Sys(ps), Em(0), Real(1), Real(2), Real(2)}),
              "error: part_emitter_delay invalid argument 5 expecting a time source unit");
    struct Line {
        std::function<void()> call;
        const char* printed;
    };
    // Called directly, these get past the built-ins' argument checks and reach the operations'
    // own. This test makes no type, so in the case of system 7 type 0 is missing too; the message
    // shows that the system is checked first.
    const Line lines[] = {
        {[] { ParticleEmitter_Stream(7, 0, 0, 1); }, "part_emitter_stream :: particle system does not exist!\n"},
        {[&] { ParticleEmitter_Stream(ps, 4, 0, 1); }, "part_emitter_stream :: specified emitter does not exist\n"},
        {[&] { ParticleSystem_CreateParticlesAt(ps, 0, 0, 5, 1, false, 0); },
         "part_particles_create :: particle type does not exist!\n"},
        {[] { ParticleSystem_CreateParticlesAt(7, 0, 0, 0, 1, false, 0); },
         "part_particles_create :: particle system does not exist!\n"},
        {[&] { ParticleSystem_BurstAsset(ps, 0, 0, 3); }, "part_particles_burst :: particle system asset does not exist!\n"},
    };
    for (const Line& l : lines) {
        CaptureFd out;
        l.call();
        EXPECT_EQ(out.Finish(), l.printed);
    }
}

TEST_F(ParticleBuiltinTest, DepthMovesWaitForTheDeferredChanges)
{
    const int32_t ps = NewSystem();
    ASSERT_NE(ElementLayer(ps), nullptr);
    EXPECT_EQ(ElementLayer(ps)->depth, 0);
    Call("part_system_depth", {Sys(ps), Real(-50)});
    // The new depth is just noted at this point; the system changes layers when the pending depths
    // are applied.
    EXPECT_EQ(ElementLayer(ps)->depth, 0);
    ParticleSystem_ApplyPendingDepths();
    EXPECT_EQ(ElementLayer(ps)->depth, -50);
    // A clear brings it back to depth 0; on a depth-0 layer it stays.
    Call("part_system_clear", {Sys(ps)});
    // Unlike a depth change, the clear moves the system at once, with no call to apply pending
    // depths.
    EXPECT_EQ(ElementLayer(ps)->depth, 0);
    const int32_t id = ParticleSystem_Get(ps)->elementId;
    Call("part_system_clear", {Sys(ps)});
    // The same element id shows that the second clear did not take the system off its layer and
    // place it again.
    EXPECT_EQ(ParticleSystem_Get(ps)->elementId, id);
}

TEST_F(ParticleBuiltinTest, APersistentSystemFollowsItsLayerNameIntoTheNextRoom)
{
    CLayer* fx = Layer_Create(&room, 300, "Fx", LAYER_KIND_ROOM);
    Layer_Create(&room, 10, "other", LAYER_KIND_ROOM);
    RValue name{};
    RValue_InitString(&name, "fx");
    // The second argument makes the system persistent. The next one is created without it and so
    // is destroyed when the layers are unlinked.
    const int32_t kept = RefKind_IndexOf(CallValue("part_system_create_layer", {name, Real(1)}).i64);
    RValue_InitString(&name, "FX");
    const int32_t dropped = RefKind_IndexOf(CallValue("part_system_create_layer", {name}).i64);
    EXPECT_EQ(ElementLayer(kept), fx);
    EXPECT_EQ(Call("part_system_get_layer", {Sys(kept)}), "real " + std::to_string(fx->id));
    // Unlinking comes before the layers are cleared, and relinking after the next room's layers
    // exist; the kept system finds its place by name in between.
    ParticleSystem_UnlinkLayers();
    EXPECT_FALSE(ParticleSystem_Exists(dropped));
    Layer_ClearRoomLayers(&room);
    // The depth differs from the first room's 300 on purpose: the match must come from the name.
    CLayer* next = Layer_Create(&room, 5, "fx", LAYER_KIND_ROOM);
    ParticleSystem_RelinkLayers();
    EXPECT_EQ(ElementLayer(kept), next);
    // Without a layer of that name one is made at the system's depth.
    ParticleSystem_UnlinkLayers();
    Layer_ClearRoomLayers(&room);
    ParticleSystem_RelinkLayers();
    ASSERT_NE(ElementLayer(kept), nullptr);
    EXPECT_STREQ(ElementLayer(kept)->name, "fx");
    // 300 is the depth of the first room's layer; the layer at depth 5 it lay on in between did
    // not change it.
    EXPECT_EQ(ElementLayer(kept)->depth, 300);
}

TEST_F(ParticleBuiltinTest, InfoOfASystemWithoutEmitters)
{
    const int32_t ps = NewSystem();
    // The position set here comes back as the info's xorigin.
    Call("part_system_position", {Sys(ps), Real(3), Real(4)});
    Call("part_system_get_info", {Sys(ps)});
    EXPECT_EQ(RValue_GetKind(&last), static_cast<uint32_t>(RV_OBJECT));
    RValue info{};
    ParticleSystem_GetInfo(info, ps);
    EXPECT_EQ(info.obj->FindVariableByName("emitters")->real, 0);
    EXPECT_EQ(info.obj->FindVariableByName("xorigin")->real, 3);
    RValue_Free(&info);
}

// With no room running a system's element cannot be placed: it goes back to
// its pool at once, and the next room start places the system at its depth.
TEST_F(ParticleBuiltinTest, AnElementMadeWithoutARoomGoesBackToItsPool)
{
    g_World.room = nullptr;
    CLayerParticleElement* element = ParticleSystem_CreateElement(-1);
    ASSERT_TRUE(element);
    const int32_t ps = ParticleSystem_Create(-1, true, element);
    EXPECT_EQ(ParticleSystem_Get(ps)->elementId, -1);
    // The pool hands out the element it got back last, so receiving the same pointer proves the
    // return. It is freed again so that the relinking below can use it.
    CLayerParticleElement* again = LayerPool_AllocParticleElement();
    EXPECT_EQ(again, element) << "the element was not given back";
    LayerPool_FreeElement(again);
    g_World.room = &room;
    ParticleSystem_RelinkLayers();
    ASSERT_TRUE(ElementLayer(ps));
    EXPECT_EQ(ElementLayer(ps)->depth, 0);
}

// A restart empties the particle tables through the start-up's reset steps.
TEST_F(ParticleBuiltinTest, TheResetStepsEmptyTheTables)
{
    Particles_Install();
    NewSystem();
    Call("part_type_create", {});
    // Without entries in the table the checks after the reset would prove nothing.
    ASSERT_GT(ParticleType_TableLength(), 0);
    Program_Steps().resetTables.Run();
    // A length of 0 means the slots themselves are gone, not merely marked free.
    EXPECT_EQ(ParticleType_TableLength(), 0);
    EXPECT_EQ(ParticleSystem_TableLength(), 0);
}

}  // namespace builtin_test
