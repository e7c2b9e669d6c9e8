#include "skeleton/SkeletonAsync.h"

bool SkeletonAsync_LoadFiles(CSkeletonAsset*, const char*, const char*, int32_t) { return false; }
void SkeletonAsync_RecordPage(AtlasPage*, const char*) {}
bool SkeletonAsync_SetupAtlasTextures(int32_t) { return false; }
void SkeletonAsync_Install() {}
