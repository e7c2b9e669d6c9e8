// The library's one listener. Position, velocity and orientation reach the
// lower layer at the next Update; the gain at once.
#pragma once

#include <cstdint>

class AudioListener {
public:
    void SetPosition(float x, float y, float z);
    void SetVelocity(float x, float y, float z);
    void SetOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
    void SetGain(float gain);
    float GetGain() const { return m_gain; }
    void Update();
    // Position, velocity, look-at and up, in that order.
    void GetData(float* out12) const;

private:
    float m_position[3] = {0, 0, 0};
    float m_velocity[3] = {0, 0, 0};
    float m_orientation[6] = {0, 0, -1, 0, 1, 0};
    float m_gain = 1.0f;
};

// The library's listener: made by QZAL_Init, deleted by QZAL_Quit; null
// outside.
AudioListener* AudioListener_Get();
void AudioListener_Create();
void AudioListener_Delete();

// What new emitters take as their listener mask; survives QZAL_Quit.
uint32_t Audio_GlobalListenerMask();

struct QZAL_ListenerInfo {
    const char* name;
    int32_t mask;
    int32_t index;
};

int32_t QZAL_ListenerGetCount(int32_t* out);
int32_t QZAL_ListenerGetData(int32_t index, float* out12);
int32_t QZAL_ListenerGetGain(int32_t index, float* out);
int32_t QZAL_ListenerGetInfo(int32_t index, QZAL_ListenerInfo* out);
int32_t QZAL_ListenerGetGlobalMask(int32_t* out);
int32_t QZAL_ListenerSetGlobalMask(uint32_t mask);
int32_t QZAL_ListenerSetGain(int32_t index, float gain);
int32_t QZAL_ListenerSetPosition(int32_t index, double x, double y, double z);
int32_t QZAL_ListenerSetVelocity(int32_t index, double x, double y, double z);
int32_t QZAL_ListenerSetOrientation(int32_t index, double atX, double atY, double atZ, double upX, double upY,
                                    double upZ);

void qzalListener3f(int32_t param, float x, float y, float z);
void qzalListenerf(int32_t param, float value);
void qzalListenerfv(int32_t param, const float* values);
