// The live-wallpaper variables: the game's current config values and the
// latest subscribed data. Each holder exists only once the game has
// described its config or subscriptions; until then the read fails.
#include "net/Wallpaper.h"

#include "core/RValue.h"
#include "startup/BuiltinRegistry.h"
#include "vm/BuiltinVariables.h"

WallpaperHolders g_WallpaperHolders;

namespace {

bool GiveStruct(CScriptObject* holderValue, RValue* out)
{
    if (!holderValue) return false;
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->obj = holderValue;
    out->flags = 0;
    out->kind = RV_OBJECT;
    return true;
}

bool Wallpaper_GetConfig(CInstance*, int32_t, RValue* out) { return GiveStruct(g_WallpaperHolders.config, out); }
bool Wallpaper_GetSubscriptionData(CInstance*, int32_t, RValue* out)
{
    return GiveStruct(g_WallpaperHolders.subscriptionData, out);
}

void InstallVariables()
{
    Variable_BuiltIn_Install("wallpaper_config", Wallpaper_GetConfig, nullptr);
    Variable_BuiltIn_Install("wallpaper_subscription_data", Wallpaper_GetSubscriptionData, nullptr);
}

}  // namespace

void Wallpaper_Install() { Builtins_AddRegistrar(BUILTINS_NETWORKING, InstallVariables); }
