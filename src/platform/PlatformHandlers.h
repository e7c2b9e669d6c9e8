// Handlers of the platform vocabulary that the registry's table names.
// For this folder only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

#define PLATFORM_HANDLER(name)                                                                              \
    void name([[maybe_unused]] RValue& r, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, \
              [[maybe_unused]] RValue* args)

// Releases what r held and makes it the number value.
void Platform_SetReal(RValue& r, double value);

// OS services.
PLATFORM_HANDLER(F_OsGetInfo);
PLATFORM_HANDLER(F_OsGetConfig);
PLATFORM_HANDLER(F_OsGetLanguage);
PLATFORM_HANDLER(F_OsGetRegion);
PLATFORM_HANDLER(F_OsIsNetworkConnected);
PLATFORM_HANDLER(F_OsIsPaused);
PLATFORM_HANDLER(F_WindowHasFocus);
PLATFORM_HANDLER(F_GetTimer);
PLATFORM_HANDLER(F_AnalyticsEventExt);
PLATFORM_HANDLER(F_UrlOpen);
PLATFORM_HANDLER(F_UrlOpenExt);
PLATFORM_HANDLER(F_UrlOpenFull);
PLATFORM_HANDLER(F_UrlGetDomain);
PLATFORM_HANDLER(F_CloudFileSave);
PLATFORM_HANDLER(F_CloudStringSave);
PLATFORM_HANDLER(F_CloudSynchronise);
// Built-ins that answer 0, leave the result alone, or answer "".
PLATFORM_HANDLER(F_ReturnZero);
PLATFORM_HANDLER(F_ReturnNothing);
PLATFORM_HANDLER(F_ExtensionStubString);
// Display.
PLATFORM_HANDLER(F_DisplayGetDpiX);
PLATFORM_HANDLER(F_DisplayGetDpiY);
PLATFORM_HANDLER(F_DisplaySetGuiSize);
PLATFORM_HANDLER(F_DisplaySetGuiMaximise);
PLATFORM_HANDLER(F_DisplayGetGuiWidth);
PLATFORM_HANDLER(F_DisplayGetGuiHeight);
PLATFORM_HANDLER(F_ApplicationGetPosition);

// The clipboard, window_handle and window_device.
void OSServices_RegisterFunctions();
// The display family and the window family beyond the first seven.
void Display_RegisterFunctions();
// InitPlatformFunctions and InitWin8Functions, in the platform category.
void Platform_InstallRegistry();
