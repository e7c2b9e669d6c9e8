// The flex subsystem's place in the program: the UILR chunk's owner and the
// UI layers' release when the game is freed.
#pragma once

void Flex_Install();
// Only the layers' hook record (offsets, root nodes, layouts), for tests
// that run the layer built-ins without the rest of the program.
void Flex_InstallLayerHooks();
