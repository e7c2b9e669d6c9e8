// The physics subsystem: rooms' physics worlds, instances' bodies, the
// phy_* variables and the physics built-ins.
#pragma once

// Fills the world's physics hooks and the collector's, and adds the
// built-ins and variables to their registration.
void Physics_Install();
