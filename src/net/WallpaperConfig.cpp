// The live-wallpaper side the game sees: the config it describes with
// wallpaper_set_config, the data it subscribes to with
// wallpaper_set_subscriptions, the messages it exchanges with the companion
// about them, and events 79 and 81 when they change.
#include "net/WallpaperConfig.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/RValue.h"
#include "net/NetLog.h"
#include "net/Wallpaper.h"
#include "net/WallpaperLink.h"
#include "net/WallpaperMouse.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Options.h"
#include "stdlib/Json.h"
#include "vm/FunctionTable.h"
#include "world/Events.h"
#include "world/FrameLoop.h"

#include <json-c/json.h>

#include <memory>
#include <string>

namespace {

constexpr int32_t kAsyncEventKind = 7;
constexpr int32_t kConfigEvent = 79;
constexpr int32_t kSubscriptionEvent = 81;

// Drops one reference; json-c frees the object when the last one goes. A Json therefore owns
// exactly one reference, and handing an object to a call that takes it needs release() or an extra
// json_object_get.
struct JsonDeleter {
    void operator()(json_object* json) const { json_object_put(json); }
};
using Json = std::unique_ptr<json_object, JsonDeleter>;

// The saved message texts; empty when never made.
struct WallpaperTexts {
    // Sent when the game describes its config and again each time the companion reports
    // "connected".
    std::string definition;
    // The defaults alone, without the message wrapping, because ResetConfig parses them back into
    // a struct.
    std::string initialConfig;
    std::string subscriptions;
};
WallpaperTexts g_texts;

std::string Text(json_object* json)
{
    // json-c represents JSON null as a null pointer, so a null argument gives the text "null".
    const char* text = json ? json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN) : nullptr;
    return text ? text : "null";
}

// {"type": type, "value": value} as text; takes the value.
std::string Message(const char* type, json_object* value)
{
    // The object owns the type string and the value once they are added, so releasing it at the
    // end frees all three. Text has copied the result by then.
    Json message(json_object_new_object());
    json_object_object_add(message.get(), "type", json_object_new_string(type));
    json_object_object_add(message.get(), "value", value);
    return Text(message.get());
}

// Swaps a holder's struct, keeping the one in use alive.
void Hold(CScriptObject*& holder, CScriptObject* value)
{
    // Setting the same struct again must not take its root away, even for a moment.
    if (holder == value) return;
    if (holder) GC_RemoveRoot(holder);
    holder = value;
    if (holder) GC_AddRoot(holder);
}

// An empty struct, used to make a holder exist before any data has come: ApplyStruct ignores
// updates for a holder that is none.
CScriptObject* NewStruct()
{
    RValue made = {{0.0}, 0, RV_UNDEFINED};
    return Object_NewPlain(&made);
}

// Reads the string field without looking at the kind, so callers check for RV_STRING first.
const char* StringOf(const RValue& value) { return value.str ? ScriptString_GetText(value.str) : ""; }

bool InWallpaperMode() { return g_ProgramOptions.wallpaper; }

void SendSaved(const std::string& text)
{
    if (InWallpaperMode() && !text.empty()) Wallpaper_SendText(text);
}

// The kind number of a JSON value as a script value would have it.
int KindOf(json_object* json)
{
    switch (json_object_get_type(json)) {
    case json_type_array: return RV_ARRAY;
    case json_type_object: return RV_OBJECT;
    case json_type_null: return RV_UNDEFINED;
    default: return RV_NUMBER;
    }
}

// A member that is present but JSON null also gives nullptr, so callers treat it like a missing
// one.
json_object* Member(json_object* entry, const char* name)
{
    json_object* member = nullptr;
    return json_object_object_get_ex(entry, name, &member) ? member : nullptr;
}

// Fills `target` with the defaults of a definition array: none when done,
// else the error text.
std::string FillDefaults(json_object* target, json_object* entries)
{
    // Null entries count as an empty array. Anything else must really be an array, which the
    // built-in checks for the outermost level and the section branch checks before it recurses.
    // For example, a section "look" whose children hold "size" = 3, followed by "on" = true, fills
    // the target with {"look": {"size": 3}, "on": 1.0}.
    const size_t count = entries ? json_object_array_length(entries) : 0;
    for (size_t i = 0; i < count; ++i) {
        json_object* entry = json_object_array_get_idx(entries, i);
        if (!json_object_is_type(entry, json_type_object))
            return "Error in LiveWallpaper config definition. Array members should be objects.";
        json_object* type = Member(entry, "type");
        json_object* name = Member(entry, "name");
        json_object* value = Member(entry, "value");
        json_object* children = Member(entry, "children");
        const bool named = json_object_is_type(name, json_type_string);
        // A section without children is not special: it falls through and is stored only if it has
        // a name and a value.
        if (json_object_is_type(type, json_type_string) && std::string(json_object_get_string(type)) == "section" &&
            children) {
            if (!json_object_is_type(children, json_type_array))
                return "Error in LiveWallpaper config definition. Expected array in children property in section.";
            Json section(json_object_new_object());
            // The children fill an object of their own, which is freed if one of them fails. They
            // are checked even when the section has no name.
            const std::string failed = FillDefaults(section.get(), children);
            if (!failed.empty()) return failed;
            // A section without a name has no place in the values.
            if (named) json_object_object_add(target, json_object_get_string(name), section.release());
            continue;
        }
        // Entries without a name or a value are skipped without an error, so a definition may hold
        // items that carry no setting.
        if (!named || !value) continue;
        // The value is copied into a new object, since the original still belongs to the
        // definition. Booleans become the numbers 1 and 0.
        json_object* stored = nullptr;
        switch (json_object_get_type(value)) {
        case json_type_boolean: stored = json_object_new_double(json_object_get_boolean(value) ? 1 : 0); break;
        case json_type_double: stored = json_object_new_double(json_object_get_double(value)); break;
        case json_type_int: stored = json_object_new_int64(json_object_get_int64(value)); break;
        case json_type_string: stored = json_object_new_string(json_object_get_string(value)); break;
        // Arrays and objects end here; a JSON null was already skipped as missing. The buffer is
        // copied into the returned string, and a long name is cut to fit.
        default: {
            char text[512];
            snprintf(text, sizeof text,
                     "Error in LiveWallpaper config definition. Unsupported value of property '%s' of kind '%i'.",
                     json_object_get_string(name), KindOf(value));
            return text;
        }
        }
        // The target takes ownership of the new value. A later entry with the same name replaces
        // the earlier one.
        json_object_object_add(target, json_object_get_string(name), stored);
    }
    return {};
}

void SendConfig()
{
    if (!InWallpaperMode() || !g_WallpaperHolders.config) return;
    // Only borrows the held struct, which stays rooted by its holder, so nothing is freed here.
    RValue value = {{0.0}, 0, RV_OBJECT};
    value.obj = g_WallpaperHolders.config;
    Wallpaper_SendText(Message("config", JSON_FromRValue("value", &value)));
}

// A config or subscription-data update: none when taken, else the error.
const char* ApplyStruct(CScriptObject*& holder, const RValue& value, int32_t event)
{
    // An update that comes before the game has described its config or subscriptions is ignored
    // without an error.
    if (!holder) return nullptr;
    if ((value.kind & RV_KIND_MASK) != RV_OBJECT || !value.obj)
        return "Error in LiveWallpaper config update. Expected object as argument.";
    // The new struct is in place before the event runs, so handlers that read the wallpaper
    // variables see the new data. The root also keeps it alive after the caller frees its parsed
    // message.
    Hold(holder, value.obj);
    Event_PerformAll(kAsyncEventKind, event);
    return nullptr;
}

// Parses the saved defaults anew each time, so changes the game or the companion made to the
// current struct cannot leak into the reset one. The config is sent back even when the reset
// failed, which tells the companion what is in force.
const char* ResetConfig()
{
    const char* failed = nullptr;
    if (!g_texts.initialConfig.empty()) {
        RValue parsed = {{0.0}, 0, RV_UNDEFINED};
        std::string error;
        if (JSON_Parse(&parsed, g_texts.initialConfig.c_str(), &error))
            failed = ApplyStruct(g_WallpaperHolders.config, parsed, kConfigEvent);
        else failed = "JSON parse error of LiveWallpaper config update.";
        RValue_Free(&parsed);
    }
    SendConfig();
    return failed;
}

// A message from the companion; a bad one is logged and ignored.
const char* HandleMessage(const RValue& message)
{
    if ((message.kind & RV_KIND_MASK) != RV_OBJECT || !message.obj) return "Unsupported structure of packet.";
    // The value starts as unset, so a message without one can be told apart. Unset and undefined
    // both count as no value below.
    RValue type = {{0.0}, 0, RV_UNDEFINED}, value = {{0.0}, 0, RV_UNSET};
    Object_GetProperty(message.obj, &type, "type");
    Object_GetProperty(message.obj, &value, "value");
    const bool hasValue = (value.kind & RV_KIND_MASK) != RV_UNSET && (value.kind & RV_KIND_MASK) != RV_UNDEFINED;
    const char* failed = nullptr;
    // A type that is not a string or not known is ignored without an error, and so is an update or
    // subscription message without a value.
    if ((type.kind & RV_KIND_MASK) == RV_STRING) {
        const std::string kind = StringOf(type);
        if (kind == "config_update" && hasValue) failed = ApplyStruct(g_WallpaperHolders.config, value, kConfigEvent);
        else if (kind == "config_reset") failed = ResetConfig();
        else if (kind == "subscription_data" && hasValue)
            failed = ApplyStruct(g_WallpaperHolders.subscriptionData, value, kSubscriptionEvent);
        else if (kind == "connected") {
            // The companion may bring config values of its own. They are applied before the config
            // is sent, so the answer already contains them.
            if (hasValue) failed = ApplyStruct(g_WallpaperHolders.config, value, kConfigEvent);
            SendSaved(g_texts.definition);
            SendConfig();
            SendSaved(g_texts.subscriptions);
        }
    }
    RValue_Free(&type);
    RValue_Free(&value);
    return failed;
}

void OnLinkMessage(const char* text, size_t length)
{
    RValue parsed = {{0.0}, 0, RV_UNDEFINED};
    std::string error;
    // The copy adds the terminating null that JSON_Parse needs, as the text comes only with a
    // length.
    const std::string message(text, length);
    const char* failed = JSON_Parse(&parsed, message.c_str(), &error) ? HandleMessage(parsed) : "JSON parse error of packet.";
    if (failed) NetLog_Remote("Live wallpaper message ignored: %s\n", failed);
    RValue_Free(&parsed);
}

#define WALLPAPER_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)

WALLPAPER_BUILTIN(F_WallpaperSetConfig)
{
    // Set before the checks, so that the early returns leave a defined result too.
    result.kind = RV_UNDEFINED;
    if ((args[0].kind & RV_KIND_MASK) != RV_ARRAY)
        return Error_Raise("Error in LiveWallpaper config definition. Expected array.");
    Json definition(JSON_FromRValue("", &args[0]));
    Json values(json_object_new_object());
    // The whole definition is checked before anything is saved. A bad one leaves the earlier texts
    // and the held config as they were.
    const std::string failed = FillDefaults(values.get(), definition.get());
    if (!failed.empty()) return Error_Raise("%s", failed.c_str());
    // Message takes a reference, while the Json above still drops its own at the end; the extra
    // json_object_get pays for the second.
    g_texts.definition = Message("config_definition", json_object_get(definition.get()));
    g_texts.initialConfig = Text(values.get());
    RValue config = {{0.0}, 0, RV_UNDEFINED};
    JSON_ToRValue(&config, "", values.get());
    // Outside wallpaper mode the config is held and the event still runs; only the two sends below
    // do nothing.
    Hold(g_WallpaperHolders.config, config.obj);
    // Runs before the sends, so what handlers change in the config during this call is part of
    // what the companion gets.
    Event_PerformAll(kAsyncEventKind, kConfigEvent);
    SendSaved(g_texts.definition);
    SendConfig();
}

// The names as a JSON array; false (raised) when one is not a string.
bool SubscriptionNames(const RValue& names, json_object* out, bool* mouse)
{
    // A null array counts as no names and succeeds. On failure the output may hold the names
    // before the bad one, and the caller throws it away. The mouse flag is only ever set here, so
    // it must start as false.
    ScriptArray* array = names.arr;
    const int32_t count = array ? array->length : 0;
    for (int32_t i = 0; i < count; ++i) {
        const RValue* name = &array->items[i];
        if (!name || (name->kind & RV_KIND_MASK) != RV_STRING) {
            Error_Raise("Error in LiveWallpaper subscriptions definition. Array members should be strings.");
            return false;
        }
        const char* text = StringOf(*name);
        if (std::string(text) == "desktop_mouse") *mouse = true;
        json_object_array_add(out, json_object_new_string(text));
    }
    return true;
}

WALLPAPER_BUILTIN(F_WallpaperSetSubscriptions)
{
    result.kind = RV_UNDEFINED;
    // Outside wallpaper mode the call does nothing at all, not even check its argument.
    if (!InWallpaperMode()) return;
    if ((args[0].kind & RV_KIND_MASK) != RV_ARRAY)
        return Error_Raise("Error in LiveWallpaper subscriptions definition. Expected array.");
    Json names(json_object_new_array());
    bool mouse = false;
    if (!SubscriptionNames(args[0], names.get(), &mouse)) return;
    // The hook is touched only when the wanted state differs, because WallpaperMouse_Hook forgets
    // the last seen position and buttons.
    if (mouse && !WallpaperMouse_Hooked()) {
        g_DebugConsole.Output("#######!!!!!####### Hooking Mouse Input\n");
        WallpaperMouse_Hook(true);
    } else if (!mouse && WallpaperMouse_Hooked()) {
        WallpaperMouse_Hook(false);
    }
    json_object* value = json_object_new_object();
    json_object_object_add(value, "subscriber", json_object_new_string("win_ravlin"));
    // The array now belongs to the message value, hence the release.
    json_object_object_add(value, "subscriptions", names.release());
    g_texts.subscriptions = Message("subscriptions", value);
    // Earlier data is replaced by an empty struct, so the variable reads as empty until the first
    // "subscription_data" message, which would be ignored without a holder.
    Hold(g_WallpaperHolders.subscriptionData, NewStruct());
    SendSaved(g_texts.subscriptions);
}

void RegisterBuiltins()
{
    Function_Add("wallpaper_set_config", F_WallpaperSetConfig, 1);
    Function_Add("wallpaper_set_subscriptions", F_WallpaperSetSubscriptions, 1);
}

void FrameStep()
{
    // There is no manager unless the start-up step made one. Messages go first, so a handler that
    // hooks or unhooks the mouse takes effect in the same frame.
    if (NetworkManager* manager = Wallpaper_Manager()) manager->Process();
    WallpaperMouse_Step();
}

}  // namespace

void Wallpaper_HandleMessage(const char* text, size_t length) { OnLinkMessage(text, length); }

// Only fills hooks and adds the registrar. Until the message hook is set, whole messages that
// arrive are taken off the link and dropped.
void WallpaperConfig_Install()
{
    WallpaperLink_Install();
    WallpaperLink_Hooks().message = OnLinkMessage;
    FrameLoop_Hooks().wallpaperProcess = FrameStep;
    Builtins_AddRegistrar(BUILTINS_NETWORKING, RegisterBuiltins);
}
