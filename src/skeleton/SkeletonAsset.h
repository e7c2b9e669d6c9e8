// Skeleton assets loaded from a ".json" file with its ".atlas": the least
// the sprite loaders need. No skeleton can be read yet: every load fails
// cleanly, and the loaders read the name as an image instead.
#pragma once

class CSkeletonAsset {
public:
    // Reads the ".json" file and its ".atlas"; false when it cannot.
    bool LoadFromFile(const char* path);
    // Whether the JSON reader, the skeleton data and the atlas all exist.
    bool Complete() const { return false; }
};
