// Files whose names spell a path with "@" as the separator: once a game
// file has loaded, a plain file "a@b@c.txt" in its folder is moved to
// "a/b/c.txt", creating the folders, with one line on standard error each. Names that would leave the
// folder ("." or ".." segments, empty segments, backslashes), a target that
// exists already and a target reached through a link are refused with a
// message and left alone.
#pragma once

#include <string>
#include <vector>

// The relative path an "@" name spells, or "" when the name has no "@".
// False (with *why) for a name that is refused.
bool AtName_Path(const std::string& name, std::string* path, std::string* why);
// Unpacks every such file in the folder (the game file's, never the
// working folder as such).
void Unpack_AtNames(const std::string& folder);
