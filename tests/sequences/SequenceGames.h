// Test games whose sequences carry tracks, which the text description does
// not spell: the description is parsed, the tweak adds what it lacks, and
// the built file is written.
#pragma once

#include "builder/GameBuilder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

inline void SequenceGames_Write(const std::string& path, const std::string& text,
                                const std::function<void(GameDescription&)>& tweak)
{
    GameDescription game;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(text, &game, &error)) << error;
    tweak(game);
    BuiltGame built;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
}
