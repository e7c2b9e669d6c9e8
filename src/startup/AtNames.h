// Files whose names spell a path with "@" as the separator: a plain file
// "a@b@c.txt" in the working directory is moved to "a/b/c.txt", creating
// the folders. Names that would leave the folder ("." or ".." segments,
// empty segments, backslashes) are refused with a message and left alone.
#pragma once

#include <string>
#include <vector>

// The relative path an "@" name spells, or "" when the name has no "@".
// False (with *why) for a name that is refused.
bool AtName_Path(const std::string& name, std::string* path, std::string* why);
// Unpacks every such file in the folder.
void Unpack_AtNames(const std::string& folder);
