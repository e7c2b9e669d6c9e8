// The sample counts render targets can have on this device.
#pragma once

#include <cstdint>

// 2, 4 and 8 as bits, for each count the driver gives in full to colour and
// depth targets; 0 without a device.
uint32_t Graphics_MultisampleMask();
