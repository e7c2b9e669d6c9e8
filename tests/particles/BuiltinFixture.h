// The particle built-ins through their registered handlers, in a running
// room with layers: results shown as text, raised errors and console lines.
#pragma once

#include "ParticleFixture.h"
#include "core/DebugConsole.h"
#include "layers/Layer.h"
#include "particles/ParticleAssets.h"
#include "particles/ParticleBuiltins.h"
#include "particles/ParticleRooms.h"
#include "support/CaptureFd.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "startup/Program.h"
#include "world/Room.h"

// Lets a test call a particle built-in by name and get its result as text, with the room, its
// layers and the particle tables set up around it. Call assembles a small VM program from the name
// and arguments, runs it, and leaves the raw result in last and the printed output in console.
// CallValue and NewSystem build on that when a test needs the value or index itself.
class ParticleBuiltinTest : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        // Removes what the base fixture made, so the first type and system of a test get index 0.
        Particles_Shutdown();
        int32_t id;
        // The function table outlives a single test, so the built-ins are registered just once.
        if (!Function_Find("part_system_create", &id)) InitParticleFunctions();
        g_World.room = &room;
    }
    void TearDown() override
    {
        Particles_Shutdown();
        Layer_ClearRoomLayers(&room);
        g_World.room = nullptr;
        ParticleTest::TearDown();
    }

    static std::string Show(const RValue& v)
    {
        if (RValue_GetKind(&v) == RV_REF)
            return std::string(RefKind_GetName(RefKind_CodeOf(v.i64))) + " " + std::to_string(RefKind_IndexOf(v.i64));
        return ShowValue(v, "%.10g");
    }
    // The result shown, or "error: " and the raised message; `console`
    // holds what the call printed.
    std::string Call(const std::string& name, std::vector<RValue> args)
    {
        std::string text;
        // Pushes the last argument first, so argument 0 ends on top of the stack for the call.
        for (size_t i = args.size(); i-- > 0;) text += "push.v $argument" + std::to_string(i) + "$ {argument}\n";
        text += "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\nret.v\n";
        CaptureFd out;
        const VMRun run = harness->Run(text, args);
        console = out.Finish();
        // The arguments are used up here; a caller must initialise a string again before passing
        // it to another call.
        for (RValue& a : args) RValue_Free(&a);
        last = run.value;
        return run.error.empty() ? Show(run.value) : "error: " + run.error;
    }
    static RValue Sys(int32_t i) { return Ref(REFKIND_PARTICLE_SYSTEM_INSTANCE, i); }
    static RValue Type(int32_t i) { return Ref(REFKIND_PARTICLE_TYPE, i); }
    static RValue Em(int32_t i) { return Ref(REFKIND_PARTICLE_EMITTER, i); }
    int32_t NewSystem() { return RefKind_IndexOf(CallValue("part_system_create", {}).i64); }
    RValue CallValue(const std::string& name, std::vector<RValue> args)
    {
        Call(name, std::move(args));
        return last;
    }
    CLayer* ElementLayer(int32_t system)
    {
        CLayer* layer = nullptr;
        Layer_FindElement(&room, ParticleSystem_Get(system)->elementId, &layer);
        return layer;
    }

    CRoom room;
    std::string console;
    RValue last{};
};
