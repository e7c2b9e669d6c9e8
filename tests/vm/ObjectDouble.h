// Real script objects for the tests of this folder. Instances made here
// report their ids through the object model's instance id hook, which the
// fixture fills while it runs.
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
