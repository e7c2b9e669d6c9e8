// The virtual-key block of saved games: the marker 854, the key count and
// eleven fields per key. It lives with the buffers, above the input
// subsystem whose table it carries. Main thread only.
#pragma once

class IBuffer;

void VirtualKeys_Save(IBuffer* buffer);
// Replaces the table's first keys and its count with the block's. False,
// with the table unchanged, for another marker, a count below 0 or above
// the table, or a block the buffer cannot hold.
bool VirtualKeys_Load(IBuffer* buffer);
// Walks one block without applying it; false where the load would fail.
bool VirtualKeys_SkipRecord(IBuffer* buffer);
