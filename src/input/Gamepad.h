// Gamepad slots: 0-3 hold the controllers (the classic pad layout), 4-11
// the plain joysticks, each a GamepadDevice with current and previous
// button, axis and hat values, its mapping, description and connection.
// Scripts address controls by codes that GamePad_MapButton and
// GamePad_MapAxis translate per slot. Main thread only.
#pragma once

#include "input/GamepadMapping.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t kControllerSlotCount = 4;
constexpr int32_t kJoystickRecordCount = 8;
constexpr int32_t kControllerButtons = 16, kControllerAxes = 4;
constexpr int32_t kJoystickButtons = 128, kJoystickAxes = 40;

// Raw-index bits of script codes below 0x8000.
enum : int32_t { PAD_AXIS_AS_BUTTON = 0x1000, PAD_NEGATIVE = 0x2000, PAD_IGNORED = 0x4000, PAD_INVERT = 0x8000 };

class GamepadDevice {
public:
    void Init(int32_t buttons, int32_t axes);
    void SetCounts(int32_t buttons, int32_t axes);
    void SetHatCount(int32_t hats);
    void ClearValues();
    // Posts "gamepad discovered" or "gamepad lost" when the flag changes;
    // a lost pad's values are cleared.
    void SetConnected(bool connected);
    // Writes the GUID text and looks its mapping up.
    void SetGUID(const uint8_t guid[16]);
    // Replaces the pad's own (unlisted) mapping; null removes it.
    void SetMapping(std::unique_ptr<GamepadMapping> own);
    void RemoveMapping();
    // Moves current values to previous ones and stores new ones.
    void Store(const float* buttons, const float* axes, const int32_t* hats);

    bool ButtonCheck(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    float AxisValue(int32_t code) const;

    bool connected = false;
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0;
    std::vector<float> buttons, previousButtons, axes, previousAxes;
    std::vector<int32_t> hats, previousHats;
    const GamepadMapping* mapping = nullptr;
    std::string guid;  // 32 lower-case hex digits; empty for controllers
    float threshold = 0.5f, deadZone = 0.0f;
    float vibrationLeft = 0.0f, vibrationRight = 0.0f;
    float appliedLeft = 0.0f, appliedRight = 0.0f;  // what the motors were last given
    std::string description;
    std::string name;  // the device's own name, for the console

private:
    float Counted(int32_t code, const std::vector<float>& b, const std::vector<float>& a) const;
    std::unique_ptr<GamepadMapping> m_own;
};

// The slot table; the count is 4 without joysticks, else 12.
std::vector<GamepadDevice*>& GamePad_Slots();
int32_t GamePad_Count();
// The slot's record, null outside the table.
GamepadDevice* GamePad_Get(int32_t slot);
void GamePad_SetCount(int32_t count);
// Builds the table: four controller records and `joysticks` joystick records.
void GamePad_CreateDevices(int32_t joysticks);
void GamePad_Shutdown();
// The joystick record pool (slots 4 on), handed out and given back.
GamepadDevice* GamePad_TakeJoystickRecord();
void GamePad_ReturnJoystickRecord(GamepadDevice* record);

int32_t GamePad_MapButton(int32_t slot, int32_t code);
int32_t GamePad_MapAxis(int32_t slot, int32_t code);

// Announces every connected pad again ("gamepad discovered"), as a restart does.
void GamePad_AnnounceConnected();
