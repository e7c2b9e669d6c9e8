// sprite_get_info's skeleton members (SpriteInfoHooks).
#pragma once

void SkeletonInfo_Install();
