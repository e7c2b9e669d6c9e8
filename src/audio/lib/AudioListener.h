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

private:
    float m_position[3] = {0, 0, 0};
    float m_velocity[3] = {0, 0, 0};
    float m_orientation[6] = {0, 0, -1, 0, 1, 0};
    float m_gain = 1.0f;
};

AudioListener* AudioListener_Get();

void qzalListener3f(int32_t param, float x, float y, float z);
void qzalListenerf(int32_t param, float value);
void qzalListenerfv(int32_t param, const float* values);
