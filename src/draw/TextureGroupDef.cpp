// texturegroup_add: a texture group declared by a script, its pages loaded
// later from image files (in the save area or beside the game) and its
// sprites described by a definition, a struct or JSON text turned into one.
// Members are visited in name order, so a definition makes the same
// sprites however it was given.
#include "draw/Sprite.h"
#include "draw/NineSlice.h"
#include "draw/SpriteRuntime.h"
#include "draw/SpriteSequenceHooks.h"
#include "draw/TextureGroupDef.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableMap.h"
#include "core/VariableNames.h"
#include "gfx/Texture.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureTable.h"
#include "platform/Files.h"
#include "startup/BuiltinRegistry.h"
#include "stdlib/Json.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <algorithm>
#include <cmath>
#include <map>

// Builds a texture group at run time from one script call: it reserves texture page slots for the
// image files, then turns a struct of sprite definitions into sprites. F_TexturegroupAdd adds the
// pages first, because frames parsed later name a page by its position in the group's texture
// list. TextureGroupDef_Apply passes each sprite struct to AddSprite, which reads it into a
// SpriteDef record and fills in the sprite, its frames, masks, nine-slice and sequence from that.
// Problems go through Report, and a bad entry usually leaves a default in place while the build
// carries on. Sequences are reached through the shared hooks returned here.
SpriteSequenceHooks& Sprite_SequenceHooks()
{
    static SpriteSequenceHooks hooks;
    return hooks;
}

namespace {

// Holds only the latest message; F_TexturegroupAdd raises it as its error text when
// TextureGroupDef_Apply returns false.
std::string g_lastMessage;

// Prints a definition message and keeps it as the last one.
void Report(const std::string& message)
{
    g_lastMessage = message;
    g_OutputConsole.Output("%s\n", message.c_str());
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

using Members = std::map<std::string, const RValue*>;

// A struct's set members by name.
Members MembersOf(CScriptObject* object)
{
    // The map borrows pointers to the object's own values, so it is usable only while the object
    // lives and its members stay unchanged.
    Members members;
    VariableMap* map = object ? object->m_variables : nullptr;
    // A null object, or one with no variable storage, gives an empty map. TextureGroupDef_Apply
    // relies on this when it is handed a null definition.
    if (!map || !map->Entries()) return members;
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        const VariableMapEntry& e = map->Entries()[i];
        // Unset values are skipped like missing ones, so a reader keeps its default for both.
        if (e.hash <= 0 || !e.value || RValue_GetKind(e.value) == RV_UNSET) continue;
        if (const char* name = Variable_GetName(e.key)) members.emplace(name, e.value);
    }
    return members;
}

// The pointer is checked along with the kind, so code that passed this test, or IsArray below, may
// follow obj or arr directly.
bool IsStruct(const RValue* v) { return RValue_GetKind(v) == RV_OBJECT && v->obj; }
bool IsArray(const RValue* v) { return RValue_GetKind(v) == RV_ARRAY && v->arr; }
// A box side: any number, kept within what 64-bit mask sizes can hold.
double BoxValue(const RValue* v)
{
    constexpr double kFar = 1 << 30;
    const double d = RValue_NumberOrZero(v);
    // NaN is handled first because std::clamp would hand it back unchanged. With both sides within
    // 2^30, a width is at most 2^31 + 1, which fits the 64-bit sums in SetMasksFromDefinition.
    return std::isnan(d) ? 0 : std::clamp(d, -kFar, kFar);
}

// The struct elements of an array value (others skipped).
std::vector<CScriptObject*> Structs(const RValue* v)
{
    std::vector<CScriptObject*> out;
    // Skipped elements close up the list: [struct, 5, struct] gives two entries, and the third
    // element becomes entry 1.
    for (int32_t i = 0; i < v->arr->length; ++i)
        if (IsStruct(&v->arr->items[i])) out.push_back(v->arr->items[i].obj);
    return out;
}

// Reads the keys of a small struct into integers; unknown keys are reported.
void ReadKeys(CScriptObject* object, const std::map<std::string, int32_t*>& keys, const char* what,
              const std::string& sprite)
{
    // A target whose key is absent is left untouched, so callers set their defaults in the
    // variables before calling.
    for (const auto& [key, value] : MembersOf(object)) {
        const auto at = keys.find(key);
        if (at == keys.end()) Report("unknown " + std::string(what) + " definition key " + Quoted(key) + " for sprite " + Quoted(sprite));
        else *at->second = RValue_Int32OrZero(value);
    }
}

// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t Field(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

TPE* ParseFrame(CScriptObject* frame, const TextureGroup* group, int32_t w, int32_t h, const std::string& sprite)
{
    // An empty frame struct therefore describes a piece of the sprite's full size at (0, 0) of the
    // page, with no offset or cropping.
    int32_t tp = -1, texture = -1, x = 0, y = 0, fw = w, fh = h, xo = 0, yo = 0, cw = w, ch = h, ow = w, oh = h;
    ReadKeys(frame,
             {{"tp", &tp}, {"texture", &texture}, {"x", &x}, {"y", &y}, {"w", &fw}, {"h", &fh}, {"x_offset", &xo},
              {"y_offset", &yo}, {"crop_width", &cw}, {"crop_height", &ch}, {"original_width", &ow},
              {"original_height", &oh}},
             "frame", sprite);
    int32_t page = group->textures.empty() ? -1 : group->textures[0];
    // "tp" counts within the group's own list, while "texture" is a texture id used as it stands
    // and wins over it. With group textures {12, 15}, tp 1 picks 15, tp 5 is reported and stays on
    // 12, and texture 40 picks 40 whatever tp says.
    if (tp >= 0 && static_cast<size_t>(tp) < group->textures.size()) page = group->textures[static_cast<size_t>(tp)];
    else if (tp != -1)
        Report("frame tp " + std::to_string(tp) + " outside texture group for sprite " + Quoted(sprite));
    if (texture != -1) page = texture;
    // The new entry passes to the caller; AddSprite registers it and puts it in the sprite's list
    // of owned entries.
    auto* e = new TPE();
    *e = TPE{Field(x), Field(y), Field(fw), Field(fh), Field(xo), Field(yo), Field(cw), Field(ch), Field(ow), Field(oh), Field(page)};
    return e;
}

struct SpriteDef {
    // A bboxKind of -1 means the definition gave none, which SetMasksFromDefinition tells apart
    // from an explicit 0.
    int32_t width = -1, height = -1, xoffset = 0, yoffset = 0, frameType = 0, bboxKind = -1;
    double bbox[4] = {0, 0, 0, 0};
    // A separate flag is needed because every number, 0 and negatives included, is a legal box
    // side.
    bool hasBox[4] = {false, false, false, false};
    double frameSpeed = 30;
    bool rotated = false;
    // These pointers, and the masks and nineSlice below, borrow from the definition, so the record
    // must not outlive it.
    std::vector<CScriptObject*> frames, messages, frameInfo;
    std::vector<const RValue*> masks;
    CScriptObject* nineSlice = nullptr;
};

// Step 1: the sprite definition's members into a record; wrong kinds reported.
SpriteDef ReadSprite(CScriptObject* definition, const std::string& sprite)
{
    SpriteDef d;
    const std::map<std::string, int32_t*> ints = {{"width", &d.width}, {"height", &d.height}, {"xoffset", &d.xoffset},
                                                  {"yoffset", &d.yoffset}, {"frame_type", &d.frameType},
                                                  {"bbox_kind", &d.bboxKind}};
    static const char* const kBox[] = {"bbox_left", "bbox_top", "bbox_right", "bbox_bottom"};
    const std::string who = "sprite " + Quoted(sprite);
    for (const auto& member : MembersOf(definition)) {
        const std::string& key = member.first;
        const RValue* v = member.second;
        const auto box = std::find_if(std::begin(kBox), std::end(kBox), [&](const char* k) { return key == k; });
        if (ints.count(key)) *ints.at(key) = RValue_Int32OrZero(v);
        else if (box != std::end(kBox)) d.bbox[box - kBox] = BoxValue(v), d.hasBox[box - kBox] = true;
        else if (key == "frame_speed") d.frameSpeed = RValue_NumberOrZero(v);
        else if (key == "rotated_bounds") d.rotated = RValue_NumberOrZero(v) != 0;
        else if (key == "frames") IsArray(v) ? void(d.frames = Structs(v)) : Report(who + " frames entry should be an array");
        else if (key == "messages") IsArray(v) ? void(d.messages = Structs(v)) : Report(who + " messages entry should be an array");
        else if (key == "frame_info") IsArray(v) ? void(d.frameInfo = Structs(v)) : Report(who + " frame_info entry should be an array");
        else if (key == "nineslice") IsStruct(v) ? void(d.nineSlice = v->obj) : Report(who + " nineslice entry should be a struct");
        else if (key == "collision_mask") IsArray(v) ? d.masks.push_back(v) : Report(who + " collision_mask entry should be an array");
        else if (key == "collision_masks") {
            // Elements go in without a kind check. CopyMasks skips those that are not arrays, and
            // so each later mask keeps its frame position.
            if (!IsArray(v)) Report(who + " collision_masks entry should be an array");
            else for (int32_t i = 0; i < v->arr->length; ++i) d.masks.push_back(&v->arr->items[i]);
        } else Report("unknown sprite definition key " + Quoted(key) + " for sprite " + Quoted(sprite));
    }
    // Defaults wait until the loop is over because the bbox keys sort before "height" and "width".
    // Right and bottom are inclusive, so a width of 32 gives a right side of 31.
    const double defaults[4] = {0, 0, d.width - 1.0, d.height - 1.0};
    for (int i = 0; i < 4; ++i)
        if (!d.hasBox[i]) d.bbox[i] = defaults[i];
    // Ordered sides keep the width and height worked out in SetMasksFromDefinition at 1 or more.
    if (d.bbox[0] > d.bbox[2]) std::swap(d.bbox[0], d.bbox[2]);
    if (d.bbox[1] > d.bbox[3]) std::swap(d.bbox[1], d.bbox[3]);
    return d;
}

void FillEllipseOrDiamond(std::vector<uint8_t>* mask, int64_t rowBytes, const CSprite* s, int32_t kind)
{
    const double left = s->bboxLeft, top = s->bboxTop, right = s->bboxRight, bottom = s->bboxBottom;
    // The extra half pixel lets the outermost pixels count. For a box from 0 to 3, cx is 1.5 and
    // rx is 2, so column 0 lies at dx -0.75 instead of exactly on the rim.
    const double cx = (left + right) / 2, cy = (top + bottom) / 2, rx = cx - left + 0.5, ry = cy - top + 0.5;
    if (rx <= 0 || ry <= 0) return;
    for (auto y = static_cast<int64_t>(top); y <= static_cast<int64_t>(bottom); ++y)
        for (auto x = static_cast<int64_t>(left); x <= static_cast<int64_t>(right); ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            // Kind 2 tests an ellipse and any other kind a diamond; points on the rim stay clear.
            // In a 4 by 4 box the ellipse sets columns 1 and 2 of the top row: column 1 gives
            // 0.0625 + 0.5625, while column 0 gives 1.125.
            if (kind == 2 ? dx * dx + dy * dy >= 1 : std::fabs(dx) + std::fabs(dy) >= 1) continue;
            // Rows start at the box's top left, with the leftmost pixel in the highest bit. A
            // pixel 10 columns in lands in byte 1 of its row, as bit 0x20.
            const int64_t at = rowBytes * (y - static_cast<int64_t>(top)) + (x - static_cast<int64_t>(left)) / 8;
            if (at >= 0 && static_cast<size_t>(at) < mask->size())
                (*mask)[static_cast<size_t>(at)] |= static_cast<uint8_t>(0x80u >> ((x - static_cast<int64_t>(left)) % 8));
        }
}

void CopyMasks(CSprite* s, const std::string& name, const std::vector<const RValue*>& given, size_t size)
{
    // builtMasks must already be sized and cleared. A wrong count is only reported: with 4 masks
    // expected and 3 given, the first three are filled and the last stays clear.
    const size_t count = s->builtMasks.size();
    if (given.size() != count)
        Report("error unexpected number of masks for sprite " + Quoted(name) + " expected " + std::to_string(count) +
               " got " + std::to_string(given.size()));
    for (size_t m = 0; m < std::min(count, given.size()); ++m) {
        if (!IsArray(given[m])) continue;
        const ScriptArray* a = given[m]->arr;
        // A negative length is raised to 0 before the cast, since -1 as a size_t would be huge.
        const auto length = static_cast<size_t>(std::max(a->length, 0));
        if (length > size)
            Report("error unexpected size of mask " + std::to_string(m) + " for sprite " + Quoted(name) + " expected " +
                   std::to_string(size) + " got " + std::to_string(length));
        // Each array element is a packed byte of eight pixels, not a single pixel, and only its
        // low 8 bits are kept. Elements past the mask's size are ignored and missing ones stay 0.
        for (size_t i = 0; i < std::min(length, size); ++i) s->builtMasks[m][i] = static_cast<uint8_t>(RValue_Int32OrZero(&a->items[i]));
    }
}

}  // namespace

void CSprite::SetMasksFromDefinition(const std::string& name, const std::vector<const RValue*>& masks, int32_t kind)
{
    // With neither a kind nor any masks given, the sprite's mask fields are left as they were.
    if (kind < 0 && masks.empty()) return;
    // 64-bit sizes: a script's box can be anything.
    const int64_t w = static_cast<int64_t>(bboxRight) - static_cast<int64_t>(bboxLeft) + 1;
    const int64_t h = static_cast<int64_t>(bboxBottom) - static_cast<int64_t>(bboxTop) + 1;
    // This check comes before the multiplication and the allocation, so that a script's enormous
    // box cannot ask for an enormous mask.
    if (w > kTextureHardCap || h > kTextureHardCap) {
        Report("error collision box of sprite " + Quoted(name) + " is larger than a texture can be");
        return;
    }
    // Rows are padded to whole bytes: 10 columns take 2 bytes, so a box 10 wide and 4 high needs
    // 8.
    const int64_t rowBytes = w > 0 ? (w + 7) / 8 : 0;
    const int64_t size = h > 0 ? rowBytes * h : 0;
    if (size <= 0) return;
    const bool fromData = kind == -1 || kind == 0;
    // Two or more supplied masks mean one for each frame. A single mask, or a shape computed from
    // the box, is shared by all frames.
    const size_t count = fromData && masks.size() > 1 ? static_cast<size_t>(std::max(frameCount, 1)) : 1;
    maskPerFrame = count > 1;
    builtMasks.assign(count, std::vector<uint8_t>(static_cast<size_t>(size), 0));
    if (fromData) CopyMasks(this, name, masks, static_cast<size_t>(size));
    else if (kind == 2 || kind == 3) FillEllipseOrDiamond(&builtMasks[0], rowBytes, this, kind);
    else if (kind == 4) Report("error unable to set a spine collision for sprite " + Quoted(name));
    masksBuilt = true;
}

namespace {

void AttachNineSlice(CSprite* s, CScriptObject* definition, const std::string& name)
{
    // The mode order is left, top, right, bottom, centre, which differs from the order of the
    // margins declared beside it. Keep the key table below in step with it.
    int32_t left = -1, right = -1, top = -1, bottom = -1, modes[kNineSliceModes] = {0, 0, 0, 0, 0};
    ReadKeys(definition,
             {{"left", &left}, {"right", &right}, {"top", &top}, {"bottom", &bottom}, {"tilemode_left", &modes[0]},
              {"tilemode_top", &modes[1]}, {"tilemode_right", &modes[2]}, {"tilemode_bottom", &modes[3]},
              {"tilemode_centre", &modes[4]}},
             "nineslice", name);
    auto* n = new CNineSlice();
    n->left = left, n->top = top, n->right = right, n->bottom = bottom;
    std::copy(std::begin(modes), std::end(modes), n->modes);
    n->enabled = true;
    s->SetNineSlice(n);
}

// Messages at the same frame in a row share one keyframe.
void AttachSequence(const CSprite* s, const SpriteDef& d, const std::string& name)
{
    // The values are copied out of the sprite, so AddSprite must have set its speed, origin, size
    // and frame count before this runs.
    SpriteSequenceDefinition q;
    q.spriteIndex = s->index;
    q.playbackSpeed = s->playbackSpeed;
    q.playbackSpeedType = s->playbackSpeedType;
    q.length = static_cast<float>(s->frameCount);
    q.originX = s->originX, q.originY = s->originY, q.width = s->width, q.height = s->height;
    for (CScriptObject* m : d.messages) {
        float frame = 0;
        std::string text;
        for (const auto& [key, v] : MembersOf(m)) {
            if (key == "frame") frame = static_cast<float>(RValue_NumberOrZero(v));
            else if (key == "message") text = RValue_GetKind(v) == RV_STRING ? QZGS(v, 0) : "";
            else Report("unknown broadcast message definition key " + Quoted(key) + " for sprite " + Quoted(name));
        }
        // Only the last keyframe is compared, so the list's order matters: messages at frames 2,
        // 2, 5, 2 make three keyframes, at 2, 5 and 2.
        if (q.messages.empty() || q.messages.back().frame != frame) q.messages.push_back({frame, {}});
        q.messages.back().messages.push_back(text);
    }
    for (CScriptObject* f : d.frameInfo) {
        SpriteSequenceFrame k;
        for (const auto& [key, v] : MembersOf(f)) {
            if (key == "frame") k.frame = static_cast<float>(RValue_NumberOrZero(v));
            else if (key == "duration") k.duration = static_cast<float>(RValue_NumberOrZero(v));
            else if (key == "image_index") k.imageIndex = RValue_Int32OrZero(v);
            else Report("unknown frame info definition key " + Quoted(key) + " for sprite " + Quoted(name));
        }
        q.frames.push_back(k);
    }
    // Without frame_info every image gets a key of its own: image k starts at k and lasts 1.
    if (d.frameInfo.empty())
        for (int32_t k = 0; k < s->frameCount; ++k) q.frames.push_back({static_cast<float>(k), 1, k});
    // With no attach hook installed the finished definition is simply dropped.
    if (auto attach = Sprite_SequenceHooks().attach) attach(q);
}

int32_t AddSprite(const TextureGroup* group, const std::string& name, CScriptObject* definition)
{
    const SpriteDef d = ReadSprite(definition, name);
    const int32_t index = Sprite_AddNew(name.c_str());
    CSprite* s = Sprite_Get(index);
    s->width = d.width, s->height = d.height;
    s->originX = d.xoffset, s->originY = d.yoffset;
    // Counts only the struct elements of "frames", so it matches the number of entries pushed to
    // tpes below.
    s->frameCount = static_cast<int32_t>(d.frames.size());
    s->bboxLeft = static_cast<float>(d.bbox[0]), s->bboxTop = static_cast<float>(d.bbox[1]);
    s->bboxRight = static_cast<float>(d.bbox[2]), s->bboxBottom = static_cast<float>(d.bbox[3]);
    s->playbackSpeed = static_cast<float>(d.frameSpeed);
    s->playbackSpeedType = d.frameType;
    s->collisionKind = d.rotated ? 2 : 0;
    for (CScriptObject* f : d.frames) {
        TPE* e = ParseFrame(f, group, d.width, d.height, name);
        TPE_Register(e);
        s->tpes.push_back(e);
    }
    s->ownsTpes = true;
    s->ownedTpeCount = s->frameCount;
    s->ComputeCullRadius();
    // Reads the box and the frame count from the sprite, so both must be set by now.
    s->SetMasksFromDefinition(name, d.masks, d.bboxKind);
    if (d.nineSlice) AttachNineSlice(s, d.nineSlice, name);
    // A sprite gets a sequence only when its definition carries messages or frame info.
    if (!d.messages.empty() || !d.frameInfo.empty()) AttachSequence(s, d, name);
    return index;
}

}  // namespace

bool TextureGroupDef_Apply(int32_t groupIndex, CScriptObject* definition)
{
    bool ok = true;
    std::vector<int32_t> sprites;
    for (const auto& [key, value] : MembersOf(definition)) {
        if (key != "sprites") {
            // An unknown key makes the result false but does not stop the loop, so the sprites are
            // still made.
            Report("unknown texture group style key " + key);
            ok = false;
            continue;
        }
        // A "sprites" value that is not a struct is passed over without a message and does not
        // change the result.
        if (!IsStruct(value)) continue;
        for (const auto& [name, sprite] : MembersOf(value->obj)) {
            if (IsStruct(sprite)) sprites.push_back(AddSprite(GR_TextureGroup_Get(groupIndex), name, sprite->obj));
            else Report("sprite definition for " + Quoted(name) + " must be a struct");
        }
    }
    // Replaces the group's whole list, leaving it empty when the definition described no sprites.
    GR_TextureGroup_Get(groupIndex)->sprites = std::move(sprites);
    return ok;
}

namespace {

// The resolved path of a texture file: the save area's copy first.
bool FindTexture(const char* name, std::string* path)
{
    // Both attempts write to the same string, so after a failure it holds no useful path; AddPage
    // puts the plain name back in that case.
    if (File_ResolveSavePath(*path, name) == 0 && File_ExistsAtPath(*path)) return true;
    return File_ResolveBundlePath(*path, name) == 0 && File_ExistsAtPath(*path);
}

void AddPage(int32_t groupIndex, const char* name)
{
    std::string path;
    if (!FindTexture(name, &path)) {
        Error_Raise("unable to find texture %s\n", name);
        path = name;  // errors suppressed: the page still has a name to fail on
    }
    TextureGroup* group = GR_TextureGroup_Get(groupIndex);
    const int32_t id = GR_Texture_AllocSlot();
    TexturePage* page = GR_Texture_Entry(id);
    page->inUse = 1;
    // Until the image is read the page counts as 1 by 1, which agrees with a texel size of 1.0.
    page->width = page->height = page->actualWidth = page->actualHeight = 1;
    page->texelWidth = page->texelHeight = 1.0f;
    page->group = groupIndex;
    page->fileIndex = -2;  // freeing keeps the slot; the file name comes from the group
    // textures and fileNames grow together, so one position means the same page in both.
    group->textures.push_back(id);
    group->fileNames.push_back(path);
}

void F_TexturegroupAdd(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = QZGS(args, 0);
    if (!name) return;
    // Checked before anything is created, so a duplicate name leaves the existing group untouched
    // and adds nothing.
    if (GR_TextureGroup_Find(name) >= 0)
        return Error_Raise("texturegroup_add(): error - texture group with name \"%s\" already exists\n", name);
    int32_t index = -1;
    TextureGroup* group = GR_TextureGroup_Add(&index);
    group->name = name;
    group->loadType = TEXGROUP_RUNTIME;
    if (IsArray(&args[1])) {
        // The order of the names fixes the numbers frames use as "tp": in ["a.png", "b.png"], tp 1
        // is b.png.
        for (int32_t i = 0; i < args[1].arr->length; ++i) AddPage(index, QZGS(args[1].arr->items, i));
    } else {
        AddPage(index, QZGS(args, 1));
    }
    RValue parsed{};
    // Starts as undefined because it is freed below even when the caller passed a struct and
    // nothing was parsed.
    parsed.kind = RV_UNDEFINED;
    const RValue* definition = &args[2];
    if (!IsStruct(definition)) {
        std::string error;
        if (!JSON_Parse(&parsed, QZGS(args, 2), &error)) return Error_Raise("json parsing error - %s", error.c_str());
        definition = &parsed;
    }
    // JSON that parses to something other than a struct, such as a list, becomes a null
    // definition: the group keeps its pages and has no sprites.
    const bool ok = TextureGroupDef_Apply(index, IsStruct(definition) ? definition->obj : nullptr);
    // Freed only after the definition has been applied, since definition may point into it and the
    // records built there borrow its values.
    RValue_Free(&parsed);
    // Raised last, when the group, its pages and its sprites are already in place.
    if (!ok) Error_Raise("%s", g_lastMessage.c_str());
}

// The function reads args[0] to args[2] without looking at the passed count, so the 3 here has to
// match it.
void RegisterGroupFunctions() { Function_Add("texturegroup_add", F_TexturegroupAdd, 3); }

}  // namespace

void Draw_InstallTextureGroupDefinitions() { Builtins_AddRegistrar(BUILTINS_GRAPHIC, RegisterGroupFunctions); }
