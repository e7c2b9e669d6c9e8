// Real script objects for the tests of this folder, and a double of the
// instance id query of vm/VMLinks.h.
//
// The double stands in for the game world: when the world defines
// Instance_GetId, delete it here and make real instances in the tests.
#pragma once

#include "core/ScriptObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Gives each test objects of any kind and frees them afterwards.
class WithObjects : public testing::Test {
protected:
    void TearDown() override;

    // A new object of the kind; an instance (kind 1) reports the id.
    CScriptObject* NewObject(int32_t objectKind, int32_t instanceId = 0);
    RValue NewObjectValue(int32_t objectKind, int32_t instanceId = 0);

private:
    std::vector<CScriptObject*> m_objects;
};
