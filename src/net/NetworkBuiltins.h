// The network built-ins; registering them also empties the socket table.
#pragma once

void InitNetworkingFunctions();
