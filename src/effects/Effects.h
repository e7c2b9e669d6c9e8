// The effects subsystem's entry: the FEDS chunk's owner and the release of
// the descriptions at exit.
#pragma once

void Effects_Install();
