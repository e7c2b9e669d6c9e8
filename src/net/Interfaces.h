// The interfaces that have an IPv6 link-local address, where multicast
// sockets are members of the all-nodes group. A change reported by the
// system sets a flag; the next frame reads the list again.
#pragma once

#include <vector>

// Starts watching for changes (once); the first refresh always reads.
void Network_WatchInterfaces();
// The set has changed since the last call: true after reading it again.
bool Network_RefreshInterfaces();
const std::vector<unsigned>& Network_Interfaces();
// What a change notification does (any thread).
void Network_OnInterfaceChange();
