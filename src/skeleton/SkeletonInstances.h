// The skeleton side of instances (InstanceSkeletonHooks).
#pragma once

void SkeletonInstances_Install();
