// ds_maps stored in a form bound to this machine: an 80-digit header
// derived from the machine id, then base64 of the map's JSON text and a
// zero byte. Encoded, not enciphered.
#pragma once

#include <cstdint>
#include <string>

std::string DSMap_SecureHeader();
bool DSMap_SecureHeaderMatches(const char* stored);
// The whole form of a map ("{ }" for a map that is not live).
std::string DSMap_SecureForm(int32_t map);
// A new map from a form's bytes; -1 for another machine's header, a form
// too short to hold one, or a body that is not a JSON object.
int32_t DSMap_SecureLoadBytes(const uint8_t* bytes, int32_t length);

void SecureMap_Register();
// Lets the JSON conversions reach the map and list tables.
void DS_InstallJsonHooks();
