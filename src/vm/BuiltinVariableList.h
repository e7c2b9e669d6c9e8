// The built-in variables in registration order, with their accessors.
//
// Each list names every variable once as RW(name, Name) when scripts may
// assign it or RO(name, Name) when they may only read it. The table keeps
// a slot for every name; the subsystem that owns a variable installs its
// accessors when it starts (Variable_BuiltIn_Install). The order is the
// slot order: instance variables from slot 0, the global
// variables from the instance mark (slot 93), then the read-only globals of
// the platform, rollback and wallpaper services.
#pragma once

#include <cstdint>

// Only pointers to the two types appear in the accessor signatures, so these declarations are
// enough and a user of the lists need not pull in the full types. Code that looks inside a value,
// as the getters do, must include core/RValue.h itself.
class CInstance;
// A getter may find a counted value still in its out cell and has to release it before storing, as
// SetGlobalNumber does; a plain overwrite would lose that reference. A setter that keeps its
// value, such as SV_Argument, stores it through RValue_Copy instead of taking over the caller's.
struct RValue;

// Reads the variable of self (ignored by globals) into out; the array
// index is 0x80000000 for an access without one. False: the access failed.
using BuiltInGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* out);
// Writes the value into the variable. False: the access failed.
using BuiltInSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

// Slot numbers come from position alone: x is slot 0, alarm 16 and drawn_by_sequence 92, so the 93
// entries put the first global at 93. Inserting, removing or moving a line renumbers the slots
// after it. async_load, event_data, iap_data, display_aa, delta_time and webgl_enabled keep their
// places here but are marked instance_free by Variable_BuiltIn_AddInstance, which finds them by
// spelling; a renamed entry would silently lose the mark. A // comment between the lines would
// swallow the rest of the list, since the backslashes join the lines before comments are stripped.
#define VXL_INSTANCE_VARIABLES(RW, RO) \
    RW(x, X) \
    RW(y, Y) \
    RW(xprevious, Xprevious) \
    RW(yprevious, Yprevious) \
    RW(xstart, Xstart) \
    RW(ystart, Ystart) \
    RW(hspeed, Hspeed) \
    RW(vspeed, Vspeed) \
    RW(direction, Direction) \
    RW(speed, Speed) \
    RW(friction, Friction) \
    RW(gravity, Gravity) \
    RW(gravity_direction, GravityDirection) \
    RO(in_collision_tree, InCollisionTree) \
    RO(object_index, ObjectIndex) \
    RO(id, Id) \
    RW(alarm, Alarm) \
    RW(solid, Solid) \
    RW(visible, Visible) \
    RO(managed, Managed) \
    RO(collision_space, CollisionSpace) \
    RW(persistent, Persistent) \
    RW(depth, Depth) \
    RO(bbox_left, BboxLeft) \
    RO(bbox_right, BboxRight) \
    RO(bbox_top, BboxTop) \
    RO(bbox_bottom, BboxBottom) \
    RW(sprite_index, SpriteIndex) \
    RW(image_index, ImageIndex) \
    RW(image_single, ImageSingle) \
    RO(image_number, ImageNumber) \
    RO(sprite_width, SpriteWidth) \
    RO(sprite_height, SpriteHeight) \
    RO(sprite_xoffset, SpriteXoffset) \
    RO(sprite_yoffset, SpriteYoffset) \
    RW(image_xscale, ImageXscale) \
    RW(image_yscale, ImageYscale) \
    RW(image_angle, ImageAngle) \
    RW(image_alpha, ImageAlpha) \
    RW(image_blend, ImageBlend) \
    RW(image_speed, ImageSpeed) \
    RW(mask_index, MaskIndex) \
    RO(path_index, PathIndex) \
    RW(path_position, PathPosition) \
    RW(path_positionprevious, PathPositionprevious) \
    RW(path_speed, PathSpeed) \
    RW(path_scale, PathScale) \
    RW(path_orientation, PathOrientation) \
    RW(path_endaction, PathEndaction) \
    RW(timeline_index, TimelineIndex) \
    RW(timeline_position, TimelinePosition) \
    RW(timeline_speed, TimelineSpeed) \
    RW(timeline_running, TimelineRunning) \
    RW(timeline_loop, TimelineLoop) \
    RO(async_load, AsyncLoad) \
    RO(event_data, EventData) \
    RO(iap_data, IapData) \
    RW(phy_rotation, PhyRotation) \
    RW(phy_position_x, PhyPositionX) \
    RW(phy_position_y, PhyPositionY) \
    RW(phy_angular_velocity, PhyAngularVelocity) \
    RW(phy_linear_velocity_x, PhyLinearVelocityX) \
    RW(phy_linear_velocity_y, PhyLinearVelocityY) \
    RW(phy_speed_x, PhySpeedX) \
    RW(phy_speed_y, PhySpeedY) \
    RW(phy_angular_damping, PhyAngularDamping) \
    RW(phy_linear_damping, PhyLinearDamping) \
    RW(phy_bullet, PhyBullet) \
    RW(phy_fixed_rotation, PhyFixedRotation) \
    RW(phy_active, PhyActive) \
    RO(phy_mass, PhyMass) \
    RO(phy_inertia, PhyInertia) \
    RO(phy_com_x, PhyComX) \
    RO(phy_com_y, PhyComY) \
    RO(phy_speed, PhySpeed) \
    RO(phy_dynamic, PhyDynamic) \
    RO(phy_kinematic, PhyKinematic) \
    RO(phy_sleeping, PhySleeping) \
    RO(phy_position_xprevious, PhyPositionXprevious) \
    RO(phy_position_yprevious, PhyPositionYprevious) \
    RO(phy_collision_points, PhyCollisionPoints) \
    RO(phy_collision_x, PhyCollisionX) \
    RO(phy_collision_y, PhyCollisionY) \
    RO(phy_col_normal_x, PhyColNormalX) \
    RO(phy_col_normal_y, PhyColNormalY) \
    RO(display_aa, DisplayAa) \
    RO(delta_time, DeltaTime) \
    RO(webgl_enabled, WebglEnabled) \
    RW(layer, Layer) \
    RO(on_ui_layer, OnUiLayer) \
    RO(in_sequence, InSequence) \
    RO(sequence_instance, SequenceInstance) \
    RW(drawn_by_sequence, DrawnBySequence)

// Registered straight after the instance list, so argument_relative takes slot 93 and argument k
// slot 95 + k: argument3 is 98. RW or RO fixes can_set at registration, and
// Variable_BuiltIn_Install refuses a pair whose setter does not agree with it. Turning
// current_year into RW, for example, would leave its getter uninstalled and the variable raising
// the not-available error until a setter is supplied as well. The second name of an entry is
// pasted into function names, such as GV_CurrentYear and UnavailableCurrentYear, so it must differ
// from those of the other entries in all three lists.
#define VXL_GLOBAL_VARIABLES(RW, RO) \
    RO(argument_relative, ArgumentRelative) \
    RW(argument, Argument) \
    RW(argument0, Argument0) \
    RW(argument1, Argument1) \
    RW(argument2, Argument2) \
    RW(argument3, Argument3) \
    RW(argument4, Argument4) \
    RW(argument5, Argument5) \
    RW(argument6, Argument6) \
    RW(argument7, Argument7) \
    RW(argument8, Argument8) \
    RW(argument9, Argument9) \
    RW(argument10, Argument10) \
    RW(argument11, Argument11) \
    RW(argument12, Argument12) \
    RW(argument13, Argument13) \
    RW(argument14, Argument14) \
    RW(argument15, Argument15) \
    RO(argument_count, ArgumentCount) \
    RO(debug_mode, DebugMode) \
    RO(pointer_invalid, PointerInvalid) \
    RO(pointer_null, PointerNull) \
    RO(undefined, Undefined) \
    RO(NaN, NaN) \
    RO(infinity, Infinity) \
    RW(room, Room) \
    RO(room_first, RoomFirst) \
    RO(room_last, RoomLast) \
    RW(transition_kind, TransitionKind) \
    RW(transition_steps, TransitionSteps) \
    RW(score, Score) \
    RW(lives, Lives) \
    RW(health, Health) \
    RO(game_id, GameId) \
    RO(game_display_name, GameDisplayName) \
    RO(game_project_name, GameProjectName) \
    RO(game_save_id, GameSaveId) \
    RO(working_directory, WorkingDirectory) \
    RO(temp_directory, TempDirectory) \
    RO(cache_directory, CacheDirectory) \
    RO(program_directory, ProgramDirectory) \
    RO(instance_count, InstanceCount) \
    RO(instance_id, InstanceId) \
    RW(room_width, RoomWidth) \
    RW(room_height, RoomHeight) \
    RW(room_caption, RoomCaption) \
    RW(room_speed, RoomSpeed) \
    RW(room_persistent, RoomPersistent) \
    RW(view_enabled, ViewEnabled) \
    RO(view_current, ViewCurrent) \
    RW(view_visible, ViewVisible) \
    RW(view_xview, ViewXview) \
    RW(view_yview, ViewYview) \
    RW(view_wview, ViewWview) \
    RW(view_hview, ViewHview) \
    RW(view_xport, ViewXport) \
    RW(view_yport, ViewYport) \
    RW(view_wport, ViewWport) \
    RW(view_hport, ViewHport) \
    RW(view_angle, ViewAngle) \
    RW(view_hborder, ViewHborder) \
    RW(view_vborder, ViewVborder) \
    RW(view_hspeed, ViewHspeed) \
    RW(view_vspeed, ViewVspeed) \
    RW(view_object, ViewObject) \
    RW(view_surface_id, ViewSurfaceId) \
    RW(view_camera, ViewCamera) \
    RO(mouse_x, MouseX) \
    RO(mouse_y, MouseY) \
    RW(mouse_button, MouseButton) \
    RW(mouse_lastbutton, MouseLastbutton) \
    RW(keyboard_key, KeyboardKey) \
    RW(keyboard_lastkey, KeyboardLastkey) \
    RW(keyboard_lastchar, KeyboardLastchar) \
    RW(keyboard_string, KeyboardString) \
    RW(cursor_sprite, CursorSprite) \
    RW(show_score, ShowScore) \
    RW(show_lives, ShowLives) \
    RW(show_health, ShowHealth) \
    RW(caption_score, CaptionScore) \
    RW(caption_lives, CaptionLives) \
    RW(caption_health, CaptionHealth) \
    RO(fps, Fps) \
    RO(fps_real, FpsReal) \
    RO(current_time, CurrentTime) \
    RO(current_year, CurrentYear) \
    RO(current_month, CurrentMonth) \
    RO(current_day, CurrentDay) \
    RO(current_weekday, CurrentWeekday) \
    RO(current_hour, CurrentHour) \
    RO(current_minute, CurrentMinute) \
    RO(current_second, CurrentSecond) \
    RO(event_type, EventType) \
    RO(event_number, EventNumber) \
    RO(event_object, EventObject) \
    RO(event_action, EventAction) \
    RW(error_occurred, ErrorOccurred) \
    RW(error_last, ErrorLast) \
    RO(application_surface, ApplicationSurface) \
    RW(font_texture_page_size, FontTexturePageSize) \
    RO(audio_bus_main, AudioBusMain)

// Follows the globals without a new mark, so these slots count as globals too: os_type is slot 194
// and wallpaper_subscription_data 207. The entries are all RO, so they are registered with a null
// setter and a subsystem can install only a getter for them. The list takes RW although no entry
// uses it, so the same pair of macros can be passed to all three lists. A name added here gets its
// slot and its error-raising accessor with no further code, but the total must stay within
// kBuiltInVariableCapacity, beyond which Variable_BuiltIn_Add shows a message and drops the name.
#define VXL_SUBSYSTEM_GLOBAL_VARIABLES(RW, RO) \
    RO(os_type, OsType) \
    RO(os_device, OsDevice) \
    RO(os_version, OsVersion) \
    RO(os_browser, OsBrowser) \
    RO(browser_width, BrowserWidth) \
    RO(browser_height, BrowserHeight) \
    RO(rollback_current_frame, RollbackCurrentFrame) \
    RO(rollback_confirmed_frame, RollbackConfirmedFrame) \
    RO(rollback_event_id, RollbackEventId) \
    RO(rollback_event_param, RollbackEventParam) \
    RO(rollback_game_running, RollbackGameRunning) \
    RO(rollback_api_server, RollbackApiServer) \
    RO(wallpaper_config, WallpaperConfig) \
    RO(wallpaper_subscription_data, WallpaperSubscriptionData)
