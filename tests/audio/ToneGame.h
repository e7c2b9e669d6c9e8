// A test game with one object whose create and step code the test writes,
// and two sounds: 0 a 1 kHz sine at 0.5 (48 kHz mono) for `seconds`, 1
// four seconds of silence (games wait on its position: a loaded machine may
// stall their frames well past the moment they wait for, while the mix
// goes on). Built into t.win in the test's folder.
#pragma once

#include "audio-fixtures/AudioFixtures.h"
#include "program/RunProgram.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

class ToneGame : public program_test::ProgramTest {
protected:
    static constexpr int kSilenceSeconds = 4;
    // `ended`, when given, runs for every sound that ends (event 80).
    void BuildGame(const std::string& create, const std::string& step, int seconds = 1, const std::string& ended = "")
    {
        const std::string endedCode = ended.empty() ? "" : "code ended\n" + ended + "end\n";
        const std::string endedEvent = ended.empty() ? "" : "event 7 80 ended\n";
        const std::string description = "project Test\nspeed 60\ncode create\n" + create + "end\ncode step\n" +
                                        step + "end\n" + endedCode + "object o_tone\nevent 0 0 create\nevent 3 0 step\n" +
                                        endedEvent + "room r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n";
        GameDescription game;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(description, &game, &error)) << error;
        GameSoundDesc tone;
        tone.name = "tone";
        tone.kind = 101;
        tone.duration = float(seconds);
        GameSoundDesc silence = tone;
        silence.duration = float(kSilenceSeconds);
        silence.name = "silence";
        silence.index = 1;
        game.sounds = {tone, silence};
        game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
        fixtures::ToneSpec spec{fixtures::ToneShape::Sine, 1000, 0.5, 48000, 1, 48000 * seconds};
        game.audioData = {{false, fixtures::WavImage(fixtures::Tone(spec), fixtures::WavSpec{})},
                          {false, fixtures::WavImage(std::vector<uint8_t>(96000 * kSilenceSeconds, 0), fixtures::WavSpec{})}};
        BuiltGame built;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    }
};
