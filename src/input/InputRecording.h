// Replaying a game's input. The raw input file ("-record" / "-playback")
// holds one fixed-size copy of the step's keyboard and mouse state per
// step. The debug recorder records chosen parts of the state (mouse device
// 0, devices 0-9, the keyboard) into a recording that, zlib-compressed with
// the random generator's state in its header, plays back step by step.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kRawFrameBytes = 5146;
constexpr int32_t kRecordingVersion = 20833;
enum : int32_t { RECORD_MOUSE = 1, RECORD_ALL_DEVICES = 2, RECORD_KEYBOARD = 4 };

// Opens the raw file the options name (start-up); closes it at exit.
void RawInput_Open();
void RawInput_Close();
// Playing back a raw file: reads the next frame into the step state; false
// when playback is off or the file has no whole frame left.
bool RawInput_ReadFrame();
// Recording a raw file: writes the step's frame.
void RawInput_WriteFrame();

// debug_input_record: starts a recording of the flags' parts.
void InputRecord_Start(int32_t flags);
// Once per step while recording / playing back.
void InputRecord_Step();
void InputPlayback_Step();
// debug_input_save: ends the recording and gives its compressed bytes;
// false (with the line printed) when there is none or it cannot be compressed.
bool InputRecord_Finish(std::vector<uint8_t>* compressed);
// debug_input_playback with the file's bytes (null when no file was
// found): loads the recording and starts playing it; a recording that does
// not load is refused and nothing plays.
void InputPlayback_Start(const char* name, const uint8_t* bytes, int32_t size);
bool InputRecorder_Recording();
bool InputRecorder_Playing();
// Back to idle, with no recording, playback data or text.
void InputRecorder_Reset();
