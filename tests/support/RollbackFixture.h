// A running room in process whose managed instances hold chosen values, for
// the rollback state tests, benchmark and fuzz targets: numbers, strings, an
// array shared by two instances, a struct that holds itself, a method, an
// animation curve, references to an instance, a sprite and a ds_map. It
// saves and loads the room through the state writer and reader, catches
// what they raise and collects the debug console's lines.
#pragma once

#include "world/WorldFixture.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "rollback/RollbackReader.h"
#include "rollback/RollbackWriter.h"
#include "rollback/RollbackRoom.h"
#include "sequences/AnimCurve.h"
#include "vm/FunctionTable.h"
#include "vm/ObjectBuiltins.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/ManagedInstances.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

struct SavedState {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> aux;
};

inline std::string& RollbackConsoleText()
{
    static std::string text;
    return text;
}

class RollbackTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        for (int32_t k : {kBase, kChild, kGrandchild}) objects[k].m_flags |= OBJECT_MANAGED;
        MethodBuiltins_Register();
        NextManagedId() = 200001;
        RollbackConsoleText().clear();
        Console_SetOutputHook([](const char* text) { RollbackConsoleText() += text; });
    }
    void TearDown() override
    {
        Console_SetOutputHook(nullptr);
        AnimCurve_FreeAll();
        WorldTest::TearDown();
    }

    static int32_t& NextManagedId()
    {
        static int32_t id = 0;
        return id;
    }
    static CInstance* MakeManaged(float x, float y) { return Instance_Create(x, y, NextManagedId()++, kBase); }
    CInstance* Managed(float x = 0, float y = 0) { return MakeManaged(x, y); }

    static void Set(CScriptObject* holder, const char* name, const RValue& value) { RollbackRoom_Set(holder, name, value); }
    static void SetNumber(CScriptObject* holder, const char* name, double v) { RollbackRoom_SetNumber(holder, name, v); }
    static void SetString(CScriptObject* holder, const char* name, const char* text)
    {
        RollbackRoom_SetString(holder, name, text);
    }
    static void SetObject(CScriptObject* holder, const char* name, CScriptObject* object)
    {
        RollbackRoom_SetObject(holder, name, object);
    }
    static void SetRef(CScriptObject* holder, const char* name, int32_t code, int32_t index)
    {
        RollbackRoom_SetRef(holder, name, code, index);
    }
    static RValue ArrayValue(ScriptArray* array) { return RollbackRoom_ArrayValue(array); }
    static CScriptObject* NewStruct() { return RollbackRoom_NewStruct(); }
    static ScriptArray* NewArray(std::initializer_list<double> items) { return RollbackRoom_NewArray(items); }
    static CScriptObject* NewMethod() { return RollbackRoom_NewMethod(); }
    static const RValue* Cell(CScriptObject* holder, const char* name) { return holder->FindVariableByName(name); }

    // Three managed instances with every value kind the state carries.
    std::vector<CInstance*> PopulateRoom() { return RollbackRoom_Populate(MakeManaged); }

    SavedState Save()
    {
        StateBytes b;
        uint8_t* aux = nullptr;
        int32_t auxSize = 0, count = 0;
        EXPECT_TRUE(Rollback_WriteInstances(b, &aux, &auxSize, &count));
        SavedState s{b.Copy(), std::vector<uint8_t>(aux, aux + auxSize)};
        std::free(aux);
        return s;
    }
    // "" when the load went through, else the raised message.
    std::string Load(const SavedState& s, bool withAux = true)
    {
        return Raised([&] {
            StateReader r(s.bytes.data(), s.bytes.size());
            EXPECT_TRUE(Rollback_ReadInstances(r, withAux ? s.aux.data() : nullptr, static_cast<int32_t>(s.aux.size())));
        });
    }

    // The message the code raised, "" when it raised nothing.
    static std::string Raised(const std::function<void()>& code)
    {
        try {
            code();
        } catch (const ZAVOZIrorezedu& raised) {
            const RValue* text = raised.m_value.obj ? raised.m_value.obj->FindVariableByName("message") : nullptr;
            return text && RValue_GetKind(text) == RV_STRING && text->str ? text->str->text : "<raised>";
        }
        return "";
    }

    std::vector<CInstance*> LiveManaged() { return Rollback_ManagedInstances(); }
};
