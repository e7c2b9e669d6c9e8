// Reads the model that tests/skeleton/gen_skeleton.py writes and compares
// every field it lists with what the reader made.
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonJson.h"
#include "skeleton/runtime/Timeline.h"

#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace generated_model_test {

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<float> Floats(const float* values, int32_t count)
{
    return {values, values + count};
}

// The reader's value of one field named as in expected.txt.
std::vector<float> Field(const SkeletonData* data, const std::string& field)
{
    // A field name is split at its dots, such as bone, then a bone's name, then x, so the names
    // used in the model must not contain a dot themselves.
    std::vector<std::string> parts;
    std::stringstream split(field);
    for (std::string part; std::getline(split, part, '.');) parts.push_back(part);
    if (parts[0] == "bone") {
        const BoneData* b = SkeletonData_FindBone(data, parts[1].c_str());
        const std::map<std::string, float> fields{{"x", b->x}, {"y", b->y}, {"length", b->length},
                                                  {"rotation", b->rotation}, {"scaleX", b->scaleX}};
        // An attribute that the map lacks makes at() throw, so a new bone attribute in the
        // generator needs an entry here too.
        return {fields.at(parts[2])};
    }
    if (parts[0] == "slot") {
        const Color& c = SkeletonData_FindSlot(data, parts[1].c_str())->color;
        return {c.r, c.g, c.b, c.a};
    }
    if (parts[0] == "event") {
        for (int32_t i = 0; i < data->eventsCount; ++i) {
            const EventData* e = data->events[i];
            if (parts[1] != e->name) continue;
            return {parts[2] == "int" ? static_cast<float>(e->intValue) : e->volume};
        }
        // An unknown event gives no values, which then fails the size comparison in CheckModel.
        return {};
    }
    // Whatever is not a bone, slot or event is taken as an animation; the third part is then
    // timelines, duration or the index of a timeline.
    const Animation* a = SkeletonData_FindAnimation(data, parts[1].c_str());
    if (parts[2] == "timelines") return {static_cast<float>(a->timelines->size)};
    if (parts[2] == "duration") return {a->duration};
    const Timeline* t = a->timelines->items[std::stoi(parts[2])];
    if (parts[3] == "type") return {static_cast<float>(t->timelineType)};
    return Floats(t->frames->items, t->frames->size);
}

void CheckModel(float scale, bool lenient)
{
    SCOPED_TRACE(std::string("scale ") + std::to_string(scale) + (lenient ? " lenient" : ""));
    // Each run gets its own directory, skeleton_model_1, skeleton_model_2 and skeleton_model_2l
    // here. The scale is cut to a whole number, so 1.5 would share the directory of 1.
    const std::filesystem::path dir =
        PythonCheckFile("skeleton_model_" + std::to_string(static_cast<int>(scale)) + (lenient ? "l" : ""));
    std::filesystem::create_directories(dir);
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/skeleton/gen_skeleton.py " +
                                dir.string() + " " + std::to_string(scale) + (lenient ? " 1" : " 0");
    // Stops here if the generator fails, before leftovers of an earlier run could be compared.
    ASSERT_EQ(std::system(command.c_str()), 0);

    const char atlasText[] = "page.png\nsize: 8, 8\n";
    // One page without regions is all the atlas holds. The length leaves out the literal's closing
    // zero.
    Atlas* atlas = Atlas_Create(atlasText, sizeof atlasText - 1, "", nullptr, {});
    SkeletonJson* json = SkeletonJson_Create(atlas);
    // The generator was given the same scale, so the expected numbers already include it; it has
    // to be set before the read.
    json->scale = scale;
    SkeletonData* data = SkeletonJson_ReadSkeletonData(json, Slurp(dir / "skeleton.json").c_str());
    ASSERT_NE(data, nullptr) << (json->error ? json->error : "");

    std::ifstream expected(dir / "expected.txt");
    int checked = 0;
    // A line is a field name followed by its values, separated by spaces.
    for (std::string line; std::getline(expected, line); ++checked) {
        std::stringstream values(line);
        std::string field;
        values >> field;
        std::vector<float> want;
        for (double v; values >> v;) want.push_back(static_cast<float>(v));
        const std::vector<float> got = Field(data, field);
        // An assert rather than an expect, since the loop below indexes both lists by the size of
        // one.
        ASSERT_EQ(got.size(), want.size()) << field;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << field << " " << i;
    }
    // A missing or cut-off expected.txt would otherwise pass with next to nothing compared.
    EXPECT_GT(checked, 20);
    // The reader was created over the atlas, so the atlas is disposed last.
    SkeletonData_Dispose(data);
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}

TEST(SkeletonGeneratedModel, FieldsEqualTheModelAtEveryScaleAndSpelling)
{
    CheckModel(1, false);
    CheckModel(2, false);
    CheckModel(2, true);
}

}  // namespace

}  // namespace generated_model_test
