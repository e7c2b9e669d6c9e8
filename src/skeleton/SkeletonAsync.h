// Skeleton sprites added at run time with a load job: the texts and page
// images are read and parsed on job workers; the page textures are made
// on the main thread when the sprite is completed.
#pragma once

#include <cstdint>

class CSkeletonAsset;
struct AtlasPage;

// Starts the load of the pair for the job, which keeps the asset from now
// on; false when no pending job has the id.
bool SkeletonAsync_LoadFiles(CSkeletonAsset* asset, const char* baseName, const char* directory, int32_t jobId);
// The job body that parses the texts once both are counted (argument: the job id).
void SkeletonAsync_ParseJob(void* jobId);
// The page hook while a job's atlas is read (on a worker): records the page.
void SkeletonAsync_RecordPage(AtlasPage* page, const char* path);
// After the load (main thread): gives every recorded page its texture and
// hands the asset over; null when the job holds no parsed skeleton.
CSkeletonAsset* SkeletonAsync_SetupAtlasTextures(int32_t jobId);
// Fills the texture load manager's skeleton entries.
void SkeletonAsync_Install();

// Tests: while held, finished page reads wait; released, they are delivered.
void SkeletonAsync_HoldPageReads(bool hold);
int32_t SkeletonAsync_HeldPageReadCount();
