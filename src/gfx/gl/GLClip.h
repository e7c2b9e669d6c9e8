// Clip space on drivers without clip control.
#pragma once

// Whether draws into the bound target must flip clip space themselves: a
// texture target on a driver without clip control has its rows bottom-up
// and depth from -1. The built-in shaders read it from their matrix block;
// game shaders get matrices with the flip in them.
bool GL_TargetFlipsClip();

// Before a game shader's draw: its matrices again when the target's need of
// a flip changed since they were given (the shaders' side, in src/gfx).
void Shader_KeepClipFlip();
