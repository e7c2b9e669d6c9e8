// The debug input recorder's built-ins (the platform registrar's rows). Main thread only.
#pragma once

void InitInputRecordingFunctions();
