// The live-wallpaper link's holders of the game's config values and of the
// data it subscribed to. Main thread only.
#pragma once

class CScriptObject;

struct WallpaperHolders {
    CScriptObject* config = nullptr;            // the config holder's "value" struct; none until described
    CScriptObject* subscriptionData = nullptr;  // the subscription-data holder's "value"; none until subscribed
};
extern WallpaperHolders g_WallpaperHolders;

// The wallpaper variables, which fail to read while their holder is none.
void Wallpaper_Install();
