// Every subsystem the program is built with, installed in one place: the
// program and the tests that run games in process fill the same steps.
#pragma once

// Fills each built subsystem's start-up, frame and shutdown steps and its
// hooks; called once, before the program starts.
void Subsystems_InstallAll();
