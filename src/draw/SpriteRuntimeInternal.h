// What the run-time sprite files share: the lookup of local names and the
// leading bytes that tell encoded images apart.
#pragma once

#include <cstdint>
#include <string>

// The save area's copy, else the bundle's (fromBundle set); false when neither exists.
bool Sprite_ResolveLocal(const char* name, std::string* path, bool* fromBundle);
bool Sprite_IsDownload(const char* name);
bool Sprite_IsDataURL(const char* name);
// The extension from the last "." compared without regard to case.
bool Sprite_HasExtension(const char* name, const char* extension);
// Fills the extension libraries' sprite downloads.
void Sprite_InstallLibraryDownloads();

class CSprite;
// Appends copies of the source's own textures and entries (crop and offsets
// scaled); `failure` is printed with the source's index for an entry whose
// page is not among the source's own textures.
void CSprite_CopyOwnFrames(CSprite* destination, const CSprite& source, float scaleX, float scaleY,
                           const char* failure);
