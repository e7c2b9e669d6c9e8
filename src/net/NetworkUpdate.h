// The frame's networking step and the subsystem's installation.
#pragma once

// Once a frame: interface changes, pending connects and handshakes,
// servers, every socket's reads, and the reliable-datagram timers.
void Network_Update();
// Registers the built-ins, fills the frame loop's networking step and
// frees every socket at program end.
void Network_Install();
