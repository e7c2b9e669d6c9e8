// The flex subsystem's place in the program: the UILR chunk's owner and the
// UI layers' release when the game is freed.
#pragma once

void Flex_Install();
