// Test programs run their tests on what the engine treats as its main
// thread, as the game loop would.
#pragma once

#include "core/EngineThread.h"

#include <gtest/gtest.h>

class MainThreadEnvironment : public testing::Environment {
public:
    void SetUp() override { Thread_MarkMainThread(); }
};

inline testing::Environment* const g_mainThreadEnvironment =
    testing::AddGlobalTestEnvironment(new MainThreadEnvironment);
