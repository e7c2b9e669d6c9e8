// Data file builder: writes a complete game data file from a small
// description, so tests (and people, through build-game) can make games
// without an authoring tool.
//
// Code is written as assembler text (tools/assembler). The variables and
// functions it names become VARI and FUNC entries whose occurrence chains
// run through the bytecode exactly as the loader links them. Strings that
// push.s names keep their assembler indices in STRG. Every chunk loader
// that lands adds its chunk's writer here.
#pragma once

#include "builder/AssetWriters.h"
#include "builder/CurveWriter.h"
#include "builder/SequenceWriter.h"
#include "builder/FontWriter.h"
#include "builder/EffectWriters.h"
#include "builder/ParticleWriters.h"
#include "builder/SoundWriters.h"
#include "builder/ShaderWriter.h"
#include "builder/SpriteWriter.h"
#include "builder/UILRWriter.h"
#include "gfx/TextureTable.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct GameCode {
    std::string name;  // the code entry's name
    std::string text;  // assembler text
    int32_t arguments = 0;
};

// EXTN: native extensions. Option values are written in base64.
struct GameExtensionFunctionDesc {
    std::string name;
    std::string externalName;
    int32_t id = 0;
    int32_t kind = 12;
    int32_t returnType = 2;         // 1 text, else real
    std::vector<int32_t> argTypes;  // 1 text, else real; the count is their number
};
struct GameExtensionFileDesc {
    std::string name;
    std::string init;
    std::string final;
    std::vector<GameExtensionFunctionDesc> functions;
};
struct GameExtensionOptionDesc {
    std::string name;
    std::string value;  // plain text
    int32_t kind = 2;   // 0 Boolean, 1 number, 2 text
};
struct GameExtensionDesc {
    std::string folder;
    std::string name;
    std::string version;
    std::vector<GameExtensionFileDesc> files;
    std::vector<GameExtensionOptionDesc> options;
};

struct GameOptionsDesc {
    uint64_t flags = 0;
    uint32_t windowColour = 0;
    std::vector<std::pair<std::string, std::string>> constants;
};

struct GameLanguageDesc {
    std::string name;
    std::string region;
    std::vector<std::string> strings;  // one per key
};

// One event of an object: kind, number and the code entry of its action
// (empty: code index -1; noAction: no action at all).
struct GameEventDesc {
    int32_t kind = 0;
    int32_t number = 0;
    std::string code;
    bool noAction = false;
};

// One object record of OBJT. An unused index writes offset 0.
struct GameObjectDesc {
    bool unused = false;
    std::string name;
    uint32_t sprite = 0xFFFFFFFFu;  // as written (bit 31 and the bits 28-30 rule are the loader's)
    bool visible = true;
    bool managed = false;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    // The physics block (versions above 5); friction, awake and kinematic
    // from version 9.
    bool usesPhysics = false;
    bool sensor = false;
    uint32_t shape = 1;
    float density = 0.5f, restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true, kinematic = false;
    std::vector<std::pair<float, float>> vertices;
    std::vector<GameEventDesc> events;  // written by kind, in this order within a kind
};

// One placed instance of a room (codes by entry name, empty: none).
struct GameRoomInstanceDesc {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 0;
    std::string code;
    std::string preCreateCode;
    float xScale = 1, yScale = 1;
    uint32_t colour = 0xFFFFFFFFu;
};

// One view of a room, as its record stores it.
struct GameViewDesc {
    bool visible = true;
    int32_t x = 0, y = 0, width = 640, height = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t hborder = 32, vborder = 32;
    int32_t hspeed = -1, vspeed = -1;
    int32_t object = -1;  // followed object
    float angle = 0;      // of its camera, set by room creation code (see ViewAngles.h)
};

// One effect property of a layer: kind 0 real, 1 colour, 2 sampler.
struct GameLayerPropertyDesc {
    int32_t kind = 0;
    std::string name;
    std::string value;
};

// One record of an asset layer's list: its name (none for legacy tiles),
// its words after the name, and for texts the text (written after the
// ninth word).
struct GameLayerAssetDesc {
    std::string name;
    std::vector<uint32_t> words;
    std::string text;
};

// One layer of a room. Type 1 background, 2 instances, 3 assets, 4 tiles,
// 6 effect; the type decides which of the fields below are written.
struct GameLayerDesc {
    std::string name;
    int32_t id = 0;
    int32_t type = 2;
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    bool effectEnabled = true;
    std::string effectType;  // none when empty
    std::vector<GameLayerPropertyDesc> properties;
    // Background: visible, foreground, sprite, htiled, vtiled, stretch,
    // colour (0xAABBGGRR), image index (float bits), image speed (float
    // bits), speed type.
    std::vector<uint32_t> background = {1, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 0x3F800000u, 0};
    std::vector<int32_t> instances;
    // Assets, in list order: legacy tiles, sprites, sequences, particle
    // systems, texts.
    std::vector<GameLayerAssetDesc> assets[5];
    // Tiles: the cells are packed with both run forms; a non-empty
    // `packed` is written in their place as it stands.
    int32_t tileSet = 0;
    int32_t tileWidth = 0, tileHeight = 0;
    std::vector<uint32_t> cells;
    std::vector<uint8_t> packed;
};

// One ROOM record. Level 4 writes the creation order; level 1 stops after
// the tile list; level 2 and up write the layer list. No background, tile
// or sequence entries.
struct GameRoomDesc {
    bool unused = false;
    std::string name;
    std::string caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    std::string code;  // room creation code
    int32_t level = 4;
    float gravityX = 0, gravityY = 10.0f;
    bool physicsWorld = false;
    float pixelsToMetres = 0.1f;
    bool viewsEnabled = false;
    bool clearViews = false;  // the views' background is cleared to the window colour first
    std::vector<GameViewDesc> views;
    std::vector<GameRoomInstanceDesc> instances;
    std::vector<int32_t> creationOrder;
    std::vector<GameLayerDesc> layers;
    std::vector<int32_t> sequences;  // the room's own sequence list (level 3 and more)
};

// One TXTR page: encoded image data (PNG, "RAW ", DDS, ...) stored in the
// file, or, without data, a page whose image is not in the file.
struct GameTexturePageDesc {
    std::vector<uint8_t> data;
    uint32_t flags = 0;
    uint32_t mips = 0;
    uint32_t fileNumber = 0;
    int16_t width = 0, height = 0;  // written for every page; read for pages without data
};

// One TGIN texture group. Its pages are indices into texturePages; the
// sprites named join it (by index) with the pages their frames lie on. The
// pages of a group with another load type than 0 leave the data file: each
// becomes a file beside it, named as the engine looks for it.
struct GameTextureGroupDesc {
    std::string name;
    std::string directory;
    std::string extension = ".png";
    int32_t loadType = 0;
    std::vector<int32_t> pages;
    std::vector<std::string> spriteNames;
    std::vector<int32_t> sprites, fonts, tilesets;
};

struct GameDescription {
    // Header. Version 15 or more writes the newer code, VARI and FUNC layouts.
    uint8_t version = 17;
    bool debuggerDisabled = true;
    std::string configName = "Default";
    std::string projectName = "Test";
    std::string displayName;  // none when empty
    uint32_t gameId = 1;
    uint32_t lastInstanceId = 0;  // 0: the highest placed instance id (100000 when none)
    uint32_t secondIdCounter = 0;
    uint32_t windowWidth = 640;
    uint32_t windowHeight = 480;
    uint32_t windowFlags = 0;
    uint64_t optionFlags = 0;
    uint32_t debuggerPort = 6502;
    std::vector<int32_t> roomOrder;
    float gameSpeed = 60.0f;

    bool writeOptions = false;
    GameOptionsDesc options;
    std::vector<std::string> languageKeys;
    std::vector<GameLanguageDesc> languages;

    std::vector<std::string> strings;  // more STRG entries
    std::vector<GameCode> code;
    // Scripts: name as the game gives it (the file gets "vxl_Script_" + name)
    // and the name of its code entry.
    std::vector<std::pair<std::string, std::string>> scripts;
    std::set<std::string> constructors;  // script names whose code is a constructor
    std::vector<std::string> globalScripts;  // code entry names (GLOB)
    std::vector<std::string> gameEnd;        // code entry names (VXEN)
    // Variables declared before those the code names: globals first.
    std::vector<std::string> globals;
    std::vector<std::string> variables;
    std::vector<std::string> functions;  // declared with no use
    uint32_t instanceCount = 0;
    uint32_t localLimit = 0;
    // OBJT, written when writeObjects is set (or any object is given).
    bool writeObjects = false;
    std::vector<GameObjectDesc> objects;
    int32_t eventKinds = 15;  // event lists per object record
    std::vector<GameRoomDesc> rooms;  // ROOM, written when any is given
    // SPRT, written when any is given; the frames are packed onto pages of
    // their own after the given ones (trimmed when trimSpriteFrames is set).
    std::vector<GameSpriteDesc> sprites;
    bool trimSpriteFrames = false;
    // TPAG and TXTR, written when either is given; the entries' page field
    // is the page's index in texturePages.
    std::vector<TPE> pageEntries;
    std::vector<GameTexturePageDesc> texturePages;
    // TGIN, written after TXTR when any group is given.
    std::vector<GameTextureGroupDesc> textureGroups;
    int32_t textureGroupVersion = 1;
    // FONT, written when any entry is given (each font's block image packed
    // onto pages of its own).
    std::vector<GameFontDesc> fonts;
    std::vector<GameShaderDesc> shaders;
    // PATH and TMLN, each written when any entry is given.
    std::vector<GamePathDesc> paths;
    std::vector<GameTimelineDesc> timelines;
    // SEQN when any entry is given.
    using Sequence = GameSequenceDesc;
    std::vector<Sequence> sequences;
    std::vector<GameCurveDesc> curves;  // ACRV when any entry is given, before SEQN
    // BGND when any entry is given; TAGS when tags.write is set.
    std::vector<GameBackgroundDesc> backgrounds;
    GameTagsDesc tags;
    // SOND, AGRP and AUDO, each written when any entry is given.
    std::vector<GameSoundDesc> sounds;
    // Files the game reads from its bundle, written next to the data file.
    std::map<std::string, std::vector<uint8_t>> bundleFiles;
    std::vector<GameAudioGroupDesc> audioGroups;
    std::vector<GameAudioDataDesc> audioData;
    std::vector<GameExtensionDesc> extensions;  // EXTN, written when any is given
    // PSEM, PSYS and EMBI, each written when any entry is given.
    std::vector<GameParticleTemplateDesc> particleTemplates;
    std::vector<GameParticleSystemDesc> particleSystems;
    std::vector<GameEmbeddedImageDesc> embeddedImages;
    std::vector<GameEffectDesc> effects;  // FEDS, written when any is given
    // UILR, written when any layer is given.
    std::vector<UILayerDesc> uiLayers;
    // Chunks written as given after the others, in order (tag, data).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraChunks;

    // A script and its code entry "vxl_Script_<name>".
    void AddScript(const std::string& name, const std::string& text, int32_t arguments = 0);
};

struct BuiltGame {
    std::vector<uint8_t> bytes;
    // File offset of each chunk's data, by tag (the first chunk of a tag).
    std::map<std::string, uint32_t> chunks;
    // File offset of each code entry's first bytecode word, by entry name.
    std::map<std::string, uint32_t> codeAt;
    // OBJT: file offset of each object record (0 unused), of its event
    // table, and of each event record and action record in writing order.
    std::vector<uint32_t> objectAt;
    std::vector<uint32_t> objectEventsAt;
    std::vector<std::vector<uint32_t>> eventAt;
    std::vector<std::vector<uint32_t>> actionAt;
    // ROOM: file offset of each room record (0 unused) and of each
    // instance record by room.
    std::vector<uint32_t> roomAt;
    std::vector<std::vector<uint32_t>> roomInstanceAt;
    // File offset of each layer record by room, and of its type data.
    std::vector<std::vector<uint32_t>> roomLayerAt;
    std::vector<std::vector<uint32_t>> roomLayerDataAt;
    // SPRT: where each entry's parts lie.
    std::vector<BuiltSpriteEntry> spriteAt;
    // FONT: where each entry's parts lie.
    std::vector<BuiltFontEntry> fontAt;
    std::vector<ShaderWritten> shaderAt;
    // TPAG and TXTR: file offset of each page entry, each page record and
    // each page's image data (0 without data).
    std::vector<uint32_t> tpeAt;
    std::vector<uint32_t> texturePageAt;
    std::vector<uint32_t> texturePageDataAt;
    // PATH, TMLN, BGND and TAGS entries.
    BuiltAssetEntries assets;
    // EXTN: file offset of each extension, file and function record, in writing order.
    std::vector<uint32_t> extensionAt;
    std::vector<uint32_t> extensionFileAt;
    std::vector<uint32_t> extensionFunctionAt;
    BuiltSoundEntries sounds;
    // Files that go beside the game (streamed sounds), by file name.
    std::map<std::string, std::vector<uint8_t>> files;
    BuiltParticleEntries particles;
    std::vector<uint32_t> effectAt;  // file offsets of the FEDS entries
};

// The file offsets [begin, end) of a chunk's data; (0, 0) when the game has none.
std::pair<uint32_t, uint32_t> Game_ChunkRange(const BuiltGame& game, const char* tag);

// Packs tilemap cells: runs of equal cells in the repeat form, the rest in
// the literal form.
std::vector<uint8_t> Game_PackTileCells(const std::vector<uint32_t>& cells);

// False (error set) when a code text does not assemble or a name is missing.
bool Game_Build(const GameDescription& game, BuiltGame* out, std::string* error);

// Reads the text form of a description (see tools/bin/build-game.cpp).
bool Game_ParseDescription(const std::string& text, GameDescription* out, std::string* error);
// The same, reading the files it names from `folder` (empty: the working
// directory).
bool Game_ParseDescription(const std::string& text, const std::string& folder, GameDescription* out,
                           std::string* error);
