#include "skeleton/SkeletonAsset.h"

bool CSkeletonAsset::LoadFromFile(const char*) { return false; }
