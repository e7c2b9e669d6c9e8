// What the library's parts share besides the lower layer: the device-change
// flags, the mix clock and the tick time stamp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class AudioDebugCapture;
class BufferQueuePool;
class DecodeTask;
class DecodeTaskManager;
struct DecodeMessage;
class SyncGroup;

// The default-device notification: clears both device-change flags and
// returns the old value of the 32-bit one. Any thread.
int32_t QZAL_NotifyDeviceChanged();
// Whether a device made now should catch up (the first-device flag is clear).
bool QZAL_DeviceShouldCatchUp();
// Sets the 32-bit flag and returns its old value (the tick's step 2).
int32_t QZAL_TakeDeviceCurrent();
// Puts both flags back to their start values.
void QZAL_ResetDeviceFlags();

// Nanoseconds of the audio time base.
int64_t Audio_Now();
// The time stamp of the last tick, read by the source start.
int64_t Audio_TickTime();
void Audio_SetTickTime(int64_t nanos);
// The last mix time: 0 until a block was rendered or the tick set it.
int64_t MixClock_LastMix();
void MixClock_SetLastMix(int64_t nanos);
// After a mix of frames at rate: the reference time moves on.
void MixClock_Mixed(int64_t now, uint32_t frames, uint32_t rate);
// Frames elapsed at rate beyond frames, waiting 1 ms at a time until at
// least that many have passed.
int64_t MixClock_ElapsedBeyond(uint32_t frames, uint32_t rate);
void MixClock_Reset();

// Reads and clears the lower layer's error; logs it with where it happened.
int32_t CheckALError(const char* action, const char* unit, const char* function, int32_t line);
// The unit that the main entry points name in those logs.
constexpr const char* kAudioMainUnit = "QZAL/src/Audio_Main";

// The engine object: the buffer-queue pool and the decode-task manager.
// QZAL_Init makes it (threaded decoding) and QZAL_Quit destroys it; tests
// may make it alone, decoding on the main thread. Without it the accessors
// give null and decoder messages go nowhere.
void AudioEngine_Create(bool threadedDecoding = true);
void AudioEngine_Destroy();
BufferQueuePool* AudioEngine_Pool();
DecodeTaskManager* AudioEngine_Decoder();
// Stops the decode workers, sizes the pool for n voices, starts them again.
void AudioEngine_SetVoiceCount(int32_t n);
// The debug-mode switch: false without an engine object. While it is on the
// mixer copies every mixed block into the debug capture (null without an
// engine object).
bool AudioEngine_SetDebugMode(bool on);
bool AudioEngine_DebugMode();
AudioDebugCapture* AudioEngine_DebugCapture();
void AudioEngine_AddDecodeTask(std::unique_ptr<DecodeTask> task);
void AudioEngine_PostDecodeMessage(int32_t instanceId, const DecodeMessage& message);
// The sync-group table (null slots are free); null without the engine.
std::vector<std::unique_ptr<SyncGroup>>* AudioEngine_SyncGroups();
