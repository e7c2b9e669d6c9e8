// The description's sound, view, layer, drawn-row, playback and path
// directives: files read from the folder given, and the lines they refuse.
// (The demo's tests run a game made with all of them.)
#include "builder/GameBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace description_directives_test {

namespace {

// Uses real files, since the parser loads bytes from disk while it reads the text. A sound tied to
// audio data by index stays in the group; one given with file= travels as a separate file beside
// the built game.
TEST(DescriptionDirectives, SoundsReadTheirFilesFromTheFolderAndStreamedOnesHaveNoGroupEntry)
{
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable array and
    // not a string literal.
    char name[] = "/tmp/ravlin-description-XXXXXX";
    const std::string folder = mkdtemp(name);
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // parser opens the file.
    std::ofstream(folder + "/a.wav", std::ios::binary) << "RIFF";
    std::filesystem::create_directory(folder + "/sub");
    std::ofstream(folder + "/sub/s.ogg", std::ios::binary) << "OggS!";
    // The paths here are relative and resolve against the folder handed to the parser, not the
    // working directory.
    const std::string text = "audio-group audiogroup_default\naudio-data a.wav\n"
                             "sound snd_a 101 index=0 gain=0.5 duration=0.25\n"
                             "sound snd_s 100 file=sub/s.ogg\nunused-sound\n";
    GameDescription g;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(text, folder, &g, &error)) << error;
    ASSERT_EQ(1u, g.audioData.size());
    EXPECT_EQ((std::vector<uint8_t>{'R', 'I', 'F', 'F'}), g.audioData[0].bytes);
    ASSERT_EQ(3u, g.sounds.size());
    EXPECT_EQ(0, g.sounds[0].index);
    EXPECT_FLOAT_EQ(0.5f, g.sounds[0].gain);
    // Only the last part of sub/s.ogg is kept as the name, and the build below files the bytes
    // under that same name. Index -1 marks a sound with no entry in the group's audio data.
    EXPECT_EQ("s.ogg", g.sounds[1].fileName);
    EXPECT_EQ(-1, g.sounds[1].index);
    EXPECT_EQ(5u, g.sounds[1].file.size());
    EXPECT_TRUE(g.sounds[2].unused);
    BuiltGame built;
    ASSERT_TRUE(Game_Build(g, &built, &error)) << error;
    EXPECT_EQ(1u, built.files.count("s.ogg"));

    // Without the folder the names count from the working directory.
    EXPECT_FALSE(Game_ParseDescription("audio-data a.wav", &g, &error));
    // a.wav exists only in the temporary folder, so the overload without a folder must fail to
    // find it.
    EXPECT_EQ("line 1: cannot read a.wav", error);
    std::filesystem::remove_all(folder);
}

// Parses one sprite and one room and checks the stored fields, then reuses g for smaller texts.
// Each later parse starts g afresh: sprites[0] and rooms[0] are then the newly declared ones.
TEST(DescriptionDirectives, RoomsGainViewsAndLayersAndSpritesDrawnRows)
{
    // The directives depend on order: rows belong to the sprite above them, views and layers to
    // the room, and layer-sprite to the layer just opened, which must have type=3.
    const std::string text = "sprite s 2 2\nrow .w\nrow rk\nroom r\n"
                             "view x=5 w=320 h=240 pw=640 ph=480 object=1 visible=0 angle=30\n"
                             "layer Things 7 depth=-10 instances=100001,100002\n"
                             "layer Above 8 type=3\nlayer-sprite e 0 10 20 xscale=2 colour=0x80FFFFFF angle=45\n";
    GameDescription g;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(text, &g, &error)) << error;
    ASSERT_EQ(1u, g.sprites[0].frames.size());
    // Pixels are stored in reading order, top row first: '.' gives 0, 'w' 0xFFFFFFFF, 'r'
    // 0xFF3030E0 and 'k' 0xFF000000.
    EXPECT_EQ((std::vector<uint32_t>{0, 0xFFFFFFFFu, 0xFF3030E0u, 0xFF000000u}), g.sprites[0].frames[0]);
    const GameRoomDesc& r = g.rooms.at(0);
    // A single view line is enough to turn views on for the room; visible=0 hides that view alone
    // and leaves this flag set.
    EXPECT_TRUE(r.viewsEnabled);
    ASSERT_EQ(1u, r.views.size());
    EXPECT_EQ(5, r.views[0].x);
    EXPECT_EQ(640, r.views[0].portWidth);
    EXPECT_EQ(1, r.views[0].object);
    EXPECT_FALSE(r.views[0].visible);
    EXPECT_FLOAT_EQ(30, r.views[0].angle);
    ASSERT_EQ(2u, r.layers.size());
    EXPECT_EQ((std::vector<int32_t>{100001, 100002}), r.layers[0].instances);
    EXPECT_EQ(-10, r.layers[0].depth);
    // Slot 1 of assets holds what layer-sprite adds; layer-sequence entries go to slot 2, as the
    // test of names shows.
    ASSERT_EQ(1u, r.layers[1].assets[1].size());
    const std::vector<uint32_t>& e = r.layers[1].assets[1][0].words;
    // Scales and angle are stored as the raw bits of 32-bit floats: 0x40000000 is xscale 2.0,
    // 0x3F800000 is 1.0 and 0x42340000 is angle 45.0. The first three words are the sprite index 0
    // and the position 10, 20.
    EXPECT_EQ((std::vector<uint32_t>{0, 10, 20, 0x40000000u, 0x3F800000u, 0x80FFFFFFu, 0x3F800000u, 0, 0,
                                     0x42340000u}),
              e);
    BuiltGame built;
    EXPECT_TRUE(Game_Build(g, &built, &error)) << error;

    // Drawn masks: a new mask once the last is whole; nine pixels take two bytes a row.
    ASSERT_TRUE(Game_ParseDescription("sprite s 9 2 collision=2\nmask #.......#\nmask .##......\nmask .........\n",
                                      &g, &error))
        << error;
    EXPECT_EQ(2, g.sprites[0].collisionKind);
    // The leftmost pixel is the highest bit. '#.......#' sets bit 7 of both bytes, giving 0x80
    // 0x80, and '.##......' gives 0x60 0x00. The third row opens a second mask because the sprite
    // is only two rows high.
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{{0x80, 0x80, 0x60, 0x00}, {0x00, 0x00}}), g.sprites[0].masks);

    // A frame left unfinished is refused when the game is built.
    ASSERT_TRUE(Game_ParseDescription("sprite s 2 2\nrow ww", &g, &error)) << error;
    // The parser can't refuse the short frame, since more rows could still follow; two of the four
    // pixels are there when the build counts them.
    EXPECT_FALSE(Game_Build(g, &built, &error));
    EXPECT_EQ("a frame of s is not W x H pixels", error);

    // A turned view's angle goes into room creation code, with the room's own.
    ASSERT_TRUE(Game_ParseDescription("room r\nview angle=30", &g, &error)) << error;
    // Set after parsing because the parser refuses an unknown code name itself, which would keep
    // the builder's own check from being reached.
    g.rooms[0].code = "missing";
    EXPECT_FALSE(Game_Build(g, &built, &error));
    EXPECT_EQ("room r: no code entry missing", error);
}

// Each text breaks one rule on its last line, so the line number in the message also proves that
// the valid lines before it were accepted and counted.
TEST(DescriptionDirectives, WrongLinesSayWhatIsWrong)
{
    // Covers missing words, unknown keys, unreadable files, directives without their owner, and
    // rows of the wrong width or with unknown characters.
    const std::pair<const char*, const char*> bad[] = {
        {"sound s", "line 1: 'sound' needs NAME KIND"},
        {"sound s 101 volume=1", "line 1: unknown sound key 'volume'"},
        {"sound s 100 file=/nonexistent/x.ogg", "line 1: cannot read /nonexistent/x.ogg"},
        {"audio-data", "line 1: 'audio-data' needs a file"},
        {"view x=1", "line 1: 'view' needs a room before it"},
        {"room r\nview zoom=2", "line 2: unknown view key 'zoom'"},
        {"room r\nlayer L", "line 2: 'layer' needs NAME ID"},
        {"room r\nlayer L 1 colour=3", "line 2: unknown layer key 'colour'"},
        {"room r\nlayer L 1\nlayer-sprite e 0 1 2", "line 3: 'layer-sprite' needs an asset layer (type=3) before it"},
        {"room r\nlayer L 1 type=3\nlayer-sprite e 0 1 2 blend=1", "line 3: unknown layer-sprite key 'blend'"},
        {"row ww", "line 1: row before any sprite"},
        {"sprite s 2 2\nrow www", "line 2: a row of s needs W characters"},
        {"sprite s 2 2\nrow wz", "line 2: no colour for 'z' in a row"},
        {"mask ##", "line 1: mask before any sprite"},
        {"sprite s 2 2\nmask #x", "line 2: a mask row of s needs W characters of # and ."},
    };
    for (const auto& [text, message] : bad) {
        // Made anew for every text, so neither an earlier message nor an earlier sprite or room
        // can satisfy a later case.
        GameDescription g;
        std::string error;
        EXPECT_FALSE(Game_ParseDescription(text, &g, &error)) << text;
        EXPECT_EQ(message, error) << text;
    }
}

}  // namespace

namespace {

TEST(DescriptionDirectives, SpritesTakePlaybackSpeedsAndPathsTheirPoints)
{
    // The first path leaves out every option and the second sets them, so defaults and given
    // values are checked side by side. Likewise only sprite a has playback keys.
    const std::string text = "sprite a 2 2 playback=12.5 playback-type=1\nsprite b 2 2\n"
                             "path p_line\npath-point 1 2\npath-point 3 4 50\n"
                             "path p_loop smooth closed=1 precision=2\npath-point 0 0\n";
    GameDescription g;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(text, &g, &error)) << error;
    EXPECT_FLOAT_EQ(12.5f, g.sprites[0].playbackSpeed);
    EXPECT_EQ(1, g.sprites[0].playbackSpeedType);
    EXPECT_EQ(1, g.sprites[0].version) << "only the version block holds the playback speed";
    // Sprite b gives no playback key and so stays at version 0; giving one is what lifts a sprite
    // to version 1.
    EXPECT_EQ(0, g.sprites[1].version);
    ASSERT_EQ(2u, g.paths.size());
    EXPECT_EQ(0, g.paths[0].kind);
    EXPECT_FALSE(g.paths[0].closed);
    // The third number is the speed at the point: 100 when the line leaves it out, otherwise the
    // value given, here 50.
    EXPECT_EQ((std::vector<std::vector<float>>{{1, 2, 100}, {3, 4, 50}}), g.paths[0].points);
    // The bare word smooth selects kind 1; a path without it has kind 0.
    EXPECT_EQ(1, g.paths[1].kind);
    EXPECT_TRUE(g.paths[1].closed);
    EXPECT_EQ(2, g.paths[1].precision);

    for (const auto& [bad, message] : std::vector<std::pair<std::string, std::string>>{
             {"path-point 1 2", "line 1: 'path-point' needs a path before it"},
             {"path p\npath-point 1", "line 2: 'path-point' needs X Y [SPEED]"},
             {"path p wobbly=1", "line 1: unknown path key 'wobbly'"}}) {
        EXPECT_FALSE(Game_ParseDescription(bad, &g, &error)) << bad;
        EXPECT_EQ(message, error);
    }
}

}  // namespace

namespace {

// Asset references: a whole number is the index as given, a word the asset
// of that name declared before it; code entries may come later. Anything
// else is an error naming the line.
TEST(DescriptionDirectives, NamesResolveToTheirAssetsAndUnknownNamesAreErrors)
{
    // Mixes names and plain numbers in the same places. The code entry later is used by an event
    // and an instance well before its own line, which is allowed for code but not for assets.
    const std::string assets = "sprite s_a 2 2\nsprite s_b 2 2\nsequence q_a 10\nobject o_a\n"
                               "object o_b parent=o_a sprite=s_b mask=1\nevent 0 0 later\n"
                               "room r0\nview object=o_b\nlayer l 1 type=3\nlayer-sprite e s_b 0 0\n"
                               "layer-sequence f q_a 0 0\ninstance o_b 100001 code=later\ninstance 0 100002\n"
                               "room r1\nroom-sequences q_a\nroom-order r1 0\ncode later\nend\n";
    GameDescription g;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(assets, &g, &error)) << error;
    // A name becomes the position of the asset among those of its kind, counted from 0: o_a is
    // object 0, and s_b below is sprite 1.
    EXPECT_EQ(0, g.objects[1].parent);
    EXPECT_EQ(1u, g.objects[1].sprite);
    EXPECT_EQ(1, g.objects[1].mask);
    EXPECT_EQ(1, g.rooms[0].views[0].object);
    // The first word of a placed asset is its index, so the name s_b must have been resolved
    // before the words were stored.
    EXPECT_EQ(1u, g.rooms[0].layers[0].assets[1][0].words[0]);
    EXPECT_EQ(0u, g.rooms[0].layers[0].assets[2][0].words[0]);
    EXPECT_EQ(1, g.rooms[0].instances[0].object);
    EXPECT_EQ(0, g.rooms[0].instances[1].object);
    EXPECT_EQ((std::vector<int32_t>{0}), g.rooms[1].sequences);
    // The name r1 resolves to 1 and the plain 0 is taken as it stands.
    EXPECT_EQ((std::vector<int32_t>{1, 0}), g.roomOrder);

    for (const auto& [bad, message] : std::vector<std::pair<std::string, std::string>>{
             {"object o_a\nroom r0\ninstance o_ctl 100001", "line 3: no object named 'o_ctl' before this line"},
             {"room r0\ninstance o_a 100001\nobject o_a", "line 2: no object named 'o_a' before this line"},
             {"object o_a sprite=s_none", "line 1: no sprite named 's_none' before this line"},
             {"object o_a parent=12abc", "line 1: no object named '12abc' before this line"},
             {"room r0\nview object=o_gone", "line 2: no object named 'o_gone' before this line"},
             {"room r0\nlayer l 1 type=3\nlayer-sprite e s_gone 0 0", "line 3: no sprite named 's_gone' before this line"},
             {"room r0\nlayer l 1 type=1\nlayer-background s_gone", "line 3: no sprite named 's_gone' before this line"},
             {"tileset t s_gone 16 16", "line 1: no sprite named 's_gone' before this line"},
             {"room-order r_gone", "line 1: no room named 'r_gone' before this line"},
             {"sound snd 0 group=g_gone", "line 1: no audio group named 'g_gone' before this line"},
             {"object o_a\nevent 0 0 c_gone\ncode c_here\nend", "line 2: no code entry 'c_gone'"},
             {"room r0 code=c_gone", "line 1: no code entry 'c_gone'"},
             {"object o_a\nroom r0\ninstance 0 100001 precode=c_gone", "line 3: no code entry 'c_gone'"},
             {"global-script c_gone", "line 1: no code entry 'c_gone'"}}) {
        EXPECT_FALSE(Game_ParseDescription(bad, &g, &error)) << bad;
        EXPECT_EQ(message, error);
    }
}

}  // namespace

}  // namespace description_directives_test
