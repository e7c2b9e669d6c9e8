// The data file's sound chunks: SOND declares the sounds, AGRP the audio
// groups, AUDO the encoded data of group 0. Every count and offset is
// checked against the file before it is read. Main thread, in the chunk
// loop, before the library starts.
#pragma once

struct WadChunk;

bool SOND_Load(const WadChunk& chunk);
bool AGRP_Load(const WadChunk& chunk);
bool AUDO_Load(const WadChunk& chunk);
// Registers the three loaders with the chunk loop.
void Audio_InstallChunks();
