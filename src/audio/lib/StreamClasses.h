// The three kinds of stream a decoder task can be given, and the probes
// that read a sound's duration, rate and channels without decoding it.
#pragma once

#include "audio/lib/CompressedAudioStream.h"

#include <cstdio>
#include <memory>

// Ogg Vorbis over the encoded bytes (not owned; they outlive the stream).
std::unique_ptr<CompressedAudioStream> VorbisMemoryStream_Create(const uint8_t* data, uint64_t size);
// Files are opened through the host filesystem hooks at Open.
std::unique_ptr<CompressedAudioStream> VorbisFileStream_Create(const char* path);
std::unique_ptr<CompressedAudioStream> WavFileStream_Create(const char* path);

// False when the sound cannot be opened (the reason logged at level 2).
bool Vorbis_ProbeMemory(const uint8_t* data, uint64_t size, StreamInfo* out);
bool Vorbis_ProbeFile(const char* path, StreamInfo* out);
bool Wav_ProbeFile(const char* path, StreamInfo* out);
// Whether the file starts as a RIFF WAVE image (read through the host; a
// file that does not open is not one).
bool Wav_IsWaveFile(const char* path);

// Runs body on the file the host opens at path (body closes it); false with
// "Error: Failed to open file stream\n" logged when the host opens none.
bool Stream_WithHostFile(const char* path, bool (*body)(FILE* file, void* user), void* user);
